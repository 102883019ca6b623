#!/usr/bin/env bash
# Seeds of the NTFS record fuzzer: groups of four records of the committed
# image, as read from disk.   seeds.sh ROOT SEED_FOLDER
set -euo pipefail
root=$1 seeds=$2
command -v xz >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1 || exit 1
image=$(mktemp)
trap 'rm -f "$image"' EXIT
xz -dc "$root/tests/ntfs/data/basic.img.xz" > "$image"
python3 - "$image" "$seeds" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read()
bps, = struct.unpack_from("<H", d, 0x0B)
mft, = struct.unpack_from("<Q", d, 0x30)
base = mft * bps * d[0x0D]
for i in range(0, 128, 4):
    with open("%s/rec%03d" % (sys.argv[2], i), "wb") as f:
        f.write(bytes([0]) + d[base + i * 1024: base + (i + 4) * 1024])

# A file whose name and second piece of data lie in extension records named
# by a resident attribute list (records 0 to 2), and one whose list lies on
# the volume (record 3).
def attr(kind, ident, body, nonresident=False):
    if nonresident:   # body: first VCN, last VCN, size, run bytes
        first, last, size, runs = body
        a = struct.pack("<IIBBHHHQqHHIQQQ", kind, 0, 1, 0, 0x40, 0, ident, first, last, 0x40, 0, 0, size, size, size) + runs + b"\0"
    else:
        a = struct.pack("<IIBBHHHIHBB", kind, 0, 0, 0, 0x18, 0, ident, len(body), 0x18, 0, 0) + body
    a += b"\0" * (-len(a) % 8)
    return a[:4] + struct.pack("<I", len(a)) + a[8:]
def entry(kind, rec, ident, vcn=0):
    return struct.pack("<IHBBQQH", kind, 0x20, 0, 0x1A, vcn, rec | 1 << 48, ident) + b"\0" * 6
def record(flags, base_ref, attrs):
    body = b"".join(attrs) + b"\xff" * 4 + b"\0" * 4
    r = bytearray(struct.pack("<IHHQHHHHIIQHHI", 0x454C4946, 0x30, 3, 0, 1, 1, 0x38, flags, 0x38 + len(body), 1024, base_ref, 0, 0, 0))
    r += b"\0" * (0x38 - len(r)) + body + b"\0" * (1024 - 0x38 - len(body))
    r[0x30:0x32] = r[510:512] = r[1022:1024] = b"\1\0"
    return bytes(r)
name = "x.bin".encode("utf-16-le")
fn = struct.pack("<Q", 5 | 5 << 48) + b"\0" * 56 + bytes([5, 1]) + name
si = b"\0" * 0x30
listed = entry(0x10, 0, 0) + entry(0x30, 1, 0) + entry(0x80, 0, 2) + entry(0x80, 2, 0, 4)
size = 8 * 4096
with open("%s/extents" % sys.argv[2], "wb") as f:
    f.write(bytes([0]) + record(1, 0, [attr(0x10, 0, si), attr(0x20, 1, listed), attr(0x80, 2, (0, 3, size, b"\x11\x04\x10"), True)])
            + record(1, 1 << 48, [attr(0x30, 0, fn)])
            + record(1, 1 << 48, [attr(0x80, 0, (4, 7, size, b"\x11\x04\x20"), True)])
            + record(1, 0, [attr(0x10, 0, si), attr(0x20, 1, (0, 0, 0x80, b"\x11\x01\x05"), True), attr(0x30, 2, fn)]))
PY
