"""A PDF of one page showing a JPEG, written as picture tools write it: the
photo's stream gives its /Length by reference (4 0 obj ... /Length 5 0 R)."""


def pdf(jpeg, width, height):
    out, offsets = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"), []

    def obj(text):
        offsets.append(len(out))
        out.extend(b"%d 0 obj\n%s\nendobj\n" % (len(offsets), text))

    obj(b"<< /Type /Catalog /Pages 2 0 R >>")
    obj(b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    obj(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << /XObject << /Im0 4 0 R >> >> "
        b"/Contents 6 0 R >>" % (width, height))
    offsets.append(len(out))
    out.extend(b"4 0 obj\n<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
               b"/BitsPerComponent 8 /Filter /DCTDecode /Length 5 0 R >>\nstream\n" % (width, height)
               + jpeg + b"\nendstream\nendobj\n")
    obj(b"%d" % len(jpeg))
    content = b"q %d 0 0 %d 0 0 cm /Im0 Do Q" % (width, height)
    obj(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content))
    xref = len(out)
    out.extend(b"xref\n0 7\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offsets))
    out.extend(b"trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref)
    return bytes(out)
