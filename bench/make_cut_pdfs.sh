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
PYTHONPATH="$(cd "$(dirname "$0")" && pwd)" python3 - "$image" "$mib" "$count" "$work" "${PDFS:-}" <<'PY'
import pdf_by_reference
import os, random, sys
image, mib, count, work, keep = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]

def pdf(jpeg):
    return pdf_by_reference.pdf(jpeg, 1600, 1200)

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
