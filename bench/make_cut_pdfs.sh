#!/usr/bin/env bash
# make_cut_pdfs.sh IMAGE [MiB] [COUNT]: raw media (no file system, 512-byte
# sectors) of MiB (default 256) of random bytes holding COUNT (default 16)
# PDFs cut short inside their image stream, each written on a sector at an
# even spacing: a photo (ImageMagick's plasma, 1600x1200) as a DCTDecode image
# whose /Length an object behind it gives ("5 0 R", as ghostscript, pdfTeX
# and ImageMagick write it), the PDF kept up to the middle of the photo; and
# after every other one a whole PDF of the same kind. With PDFS=FOLDER set,
# the whole PDFs are kept there, to compare the found files with.
set -euo pipefail
image=${1:?usage: make_cut_pdfs.sh IMAGE [MiB] [COUNT]}
mib=${2:-256}
count=${3:-16}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
im=convert
for p in /usr/bin/convert-im6.q16 /usr/bin/convert; do [ -x "$p" ] && { im=$p; break; }; done
for ((i = 0; i < count; i++)); do
  "$im" -seed $(( 40 + i )) -size 1600x1200 plasma:fractal -quality 90 "$work/p$i.jpg"
done
python3 - "$image" "$mib" "$count" "$work" "${PDFS:-}" <<'PY'
import os, random, sys
image, mib, count, work, keep = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]

def pdf(jpeg):
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    def obj(text):
        offsets.append(len(out))
        out.extend(b"%d 0 obj\n%s\nendobj\n" % (len(offsets), text))
    obj(b"<< /Type /Catalog /Pages 2 0 R >>")
    obj(b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    obj(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1600 1200] /Resources << /XObject << /Im0 4 0 R >> >> "
        b"/Contents 6 0 R >>")
    offsets.append(len(out))
    out.extend(b"4 0 obj\n<< /Type /XObject /Subtype /Image /Width 1600 /Height 1200 /ColorSpace /DeviceRGB "
               b"/BitsPerComponent 8 /Filter /DCTDecode /Length 5 0 R >>\nstream\n" + jpeg + b"\nendstream\nendobj\n")
    obj(b"%d" % len(jpeg))
    content = b"q 1600 0 0 1200 0 0 cm /Im0 Do Q"
    obj(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content))
    xref = len(out)
    out.extend(b"xref\n0 7\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offsets))
    out.extend(b"trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref)
    return bytes(out)

rnd = random.Random(5)
size = mib << 20
with open(image, "wb") as f:
    for _ in range(mib):
        f.write(rnd.randbytes(1 << 20))
    step = size // count // 512 * 512
    for i in range(count):
        jpeg = open(os.path.join(work, "p%d.jpg" % i), "rb").read()
        whole = pdf(jpeg)
        f.seek(i * step + 512 * rnd.randrange(64))
        f.write(whole[: whole.index(jpeg) + len(jpeg) // 2])
        if i % 2:
            f.seek(i * step + step // 2)
            f.write(whole)
            if keep:
                os.makedirs(keep, exist_ok=True)
                open(os.path.join(keep, "whole%02d.pdf" % i), "wb").write(whole)
print("%s: %d MiB, %d PDFs cut short, %d whole" % (image, mib, count, count // 2))
PY
