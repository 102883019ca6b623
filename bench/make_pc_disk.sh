#!/usr/bin/env bash
# make_pc_disk.sh IMAGE [ROUNDS] [MiB]: the disk image of a PC's everyday
# files for the scan benchmarks (needs root and FUSE for the ntfs-3g mount).
# An MBR (sfdisk) with one NTFS partition from sector 2048 (mkntfs) over a
# disk of MiB (default 1024); through an ntfs-3g mount, ROUNDS (default 12)
# rounds of files are written, and after each round a third of the files of
# the round before are deleted: photos (ImageMagick's plasma as JPEG, every
# other one with a camera's EXIF block by exiftool) and PNG pictures, PDFs
# from ghostscript (ps2pdf of a text page, and of a photo) and PDFs written
# byte by byte as picture tools write them (a DCTDecode photo whose /Length
# an object behind it gives), office documents (the ZIP of XML parts a word
# processor and a spreadsheet write), ZIP archives, MP3s by lame of sox's
# tones (-V 4 with its Info frame; -t --id3v2-only without one nor an ID3v1
# tag), movies by ffmpeg (H.264 MP4, motion-JPEG AVI) and text files. With
# FILES=FOLDER set, the files still on the disk are kept there, to compare
# the found files with.
set -euo pipefail
image=${1:?usage: make_pc_disk.sh IMAGE [ROUNDS] [MiB]}
rounds=${2:-12}
mib=${3:-1024}
work=$(mktemp -d)
trap 'mountpoint -q "$work/mnt" 2>/dev/null && umount "$work/mnt"; rm -rf "$work"' EXIT
im=convert
for p in /usr/bin/convert-im6.q16 /usr/bin/convert; do [ -x "$p" ] && { im=$p; break; }; done
mkdir "$work/mnt" "$work/f"

# The files of round r, in $work/f/r$r.
makeRound() {
  local r=$1 d=$work/f/r$1 i
  mkdir -p "$d"
  for ((i = 0; i < 10; i++)); do
    "$im" -seed $(( r * 100 + i )) -size $(( 1024 + i * 64 ))x768 plasma:fractal -quality 88 "$d/IMG_$r$i.JPG"
  done
  exiftool -q -overwrite_original -Make=Testcam -Model=T100 -DateTimeOriginal="2024:05:06 07:08:09" \
    "$d"/IMG_"$r"[02468].JPG > /dev/null
  for ((i = 0; i < 3; i++)); do
    "$im" -seed $(( r * 100 + 50 + i )) -size 640x480 plasma:fractal "$d/shot$i.png"
  done
  PYTHONPATH="$(cd "$(dirname "$0")" && pwd)" python3 - "$d" "$r" <<'PY'
import pdf_by_reference
import os, random, sys, zipfile
d, r = sys.argv[1], int(sys.argv[2])
rnd = random.Random(r)
words = "the of and to in is that for it as was with be by on not he this are or his from at which but have".split()
def text(n):
    return " ".join(rnd.choice(words) for _ in range(n))
# A text page as PostScript, for ps2pdf.
with open(os.path.join(d, "page.ps"), "w") as f:
    f.write("%!PS\n/Times-Roman findfont 11 scalefont setfont\n")
    for line in range(60):
        f.write("72 %d moveto (%s) show\n" % (760 - line * 12, text(12)))
    f.write("showpage\n")
# PDFs as picture tools write them: the photo's length by reference.
def pdf(jpeg):
    return pdf_by_reference.pdf(jpeg, 1024, 768)
for i in (1, 3):
    jpeg = open(os.path.join(d, "IMG_%d%d.JPG" % (r, i)), "rb").read()
    open(os.path.join(d, "scan%d.pdf" % i), "wb").write(pdf(jpeg))
# Office documents: the ZIP of XML parts.
for name, part in (("letter%d.docx" % r, "word/document.xml"), ("sums%d.xlsx" % r, "xl/worksheets/sheet1.xml")):
    with zipfile.ZipFile(os.path.join(d, name), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types/>')
        z.writestr(part, "<doc>%s</doc>" % "".join("<p>%s</p>" % text(30) for _ in range(400)))
for i in range(5):
    with open(os.path.join(d, "notes%d.txt" % i), "w") as f:
        f.write("\n".join(text(14) for _ in range(200 + 100 * i)))
PY
  ps2pdf "$d/page.ps" "$d/page.pdf"
  "$im" "$d/IMG_${r}5.JPG" eps3:"$d/photo.eps"
  ps2pdf -dEPSCrop "$d/photo.eps" "$d/photo.pdf"
  rm -f "$d/page.ps" "$d/photo.eps"
  (cd "$d" && zip -q -j "backup$r.zip" notes*.txt IMG_"$r"7.JPG)
  sox -n -r 44100 -b 16 -c 2 "$work/s.wav" synth $(( 20 + r % 5 * 5 )) sine $(( 400 + r * 7 )) sine $(( 600 + r * 3 ))
  lame --quiet -V 4 --add-id3v2 --tt "Song $r" "$work/s.wav" "$d/song$r.mp3"
  lame --quiet -t --id3v2-only -b 128 --tt "Rip $r" "$work/s.wav" "$d/rip$r.mp3"
  if (( r % 2 )); then
    ffmpeg -loglevel error -f lavfi -i testsrc=duration=6:size=640x480:rate=25 -c:v mjpeg -q:v 5 "$d/clip$r.avi"
  else
    ffmpeg -loglevel error -f lavfi -i testsrc=duration=6:size=640x480:rate=25 -c:v libx264 -pix_fmt yuv420p \
      "$d/clip$r.mp4"
  fi
}

truncate -s $(( (mib - 1) << 20 )) "$work/part.img"
mkntfs -F -f -q -p 2048 -H 255 -S 63 -L DATA "$work/part.img"
ntfs-3g "$work/part.img" "$work/mnt"
for ((r = 0; r < rounds; r++)); do
  makeRound "$r"
  mkdir -p "$work/mnt/Round$r"
  cp "$work/f/r$r"/* "$work/mnt/Round$r/"
  sync
  if (( r > 0 )); then
    # A third of the round before: every third file in name order.
    ls "$work/mnt/Round$(( r - 1 ))" | awk 'NR % 3 == 1' | while read -r n; do
      rm -f "$work/mnt/Round$(( r - 1 ))/$n" "$work/f/r$(( r - 1 ))/$n"
    done
  fi
done
if [ -n "${FILES:-}" ]; then
  mkdir -p "$FILES"
  for ((r = 0; r < rounds; r++)); do
    for f in "$work/f/r$r"/*; do cp "$f" "$FILES/r$r-${f##*/}"; done
  done
fi
written=$(find "$work/mnt" -type f | wc -l)
umount "$work/mnt"
rm -f "$image"
truncate -s $(( mib << 20 )) "$image"
echo 'start=2048, type=7, bootable' | sfdisk -q "$image"
dd if="$work/part.img" of="$image" bs=1M seek=1 conv=notrunc status=none
echo "$image: $mib MiB, MBR and NTFS, $rounds rounds, $written files on it"
