#!/usr/bin/env python3
# hostile_lists.py IMAGE: gives every file record of an NTFS image from
# record 16 on, in use or not, that has room for it and no list of its own, a
# non-resident $ATTRIBUTE_LIST that states 2^37 bytes and maps 64 clusters
# from cluster 0 (where no entry parses): the lists of a damaged or crafted
# volume, for the benchmark of the NTFS listing's memory. Prints how many.
import mmap
import struct
import sys

def runs_of(rec, at):
    """(first VCN, LCN, clusters) of a non-resident attribute's mapping pairs."""
    p = at + struct.unpack_from('<H', rec, at + 0x20)[0]
    vcn, lcn, out = struct.unpack_from('<Q', rec, at + 0x10)[0], 0, []
    while rec[p]:
        h = rec[p]
        nl, no = h & 15, h >> 4
        length = int.from_bytes(rec[p + 1:p + 1 + nl], 'little')
        delta = int.from_bytes(rec[p + 1 + nl:p + 1 + nl + no], 'little', signed=True) if no else 0
        lcn += delta
        out.append((vcn, lcn, length))
        vcn += length
        p += 1 + nl + no
    return out

def unfix(rec):
    usa, count = struct.unpack_from('<HH', rec, 4)
    for s in range(1, count):
        rec[s * 512 - 2:s * 512] = rec[usa + 2 * s:usa + 2 * s + 2]

def refix(rec):
    usa, count = struct.unpack_from('<HH', rec, 4)
    for s in range(1, count):
        rec[usa + 2 * s:usa + 2 * s + 2] = rec[s * 512 - 2:s * 512]
        rec[s * 512 - 2:s * 512] = rec[usa:usa + 2]

def main():
    with open(sys.argv[1], 'r+b') as f:
        m = mmap.mmap(f.fileno(), 0)
        bps, spc = struct.unpack_from('<HB', m, 11)
        cluster = bps * spc
        raw = struct.unpack_from('<b', m, 0x40)[0]
        size = 1 << -raw if raw < 0 else raw * cluster
        mft = struct.unpack_from('<Q', m, 0x30)[0] * cluster
        rec0 = bytearray(m[mft:mft + size])
        unfix(rec0)
        at = struct.unpack_from('<H', rec0, 0x14)[0]
        while struct.unpack_from('<I', rec0, at)[0] != 0x80:
            at += struct.unpack_from('<I', rec0, at + 4)[0]
        per = cluster // size
        hostile = bytearray(0x48)
        struct.pack_into('<IIBBHHH', hostile, 0, 0x20, 0x48, 1, 0, 0x40, 0, 0x20)
        struct.pack_into('<QqH', hostile, 0x10, 0, 63, 0x40)
        struct.pack_into('<QQQ', hostile, 0x28, 1 << 37, 1 << 37, 1 << 37)
        hostile[0x40:0x43] = b'\x11\x40\x00'
        patched = 0
        for vcn, lcn, length in runs_of(rec0, at):
            for c in range(length):
                for k in range(per):
                    number = (vcn + c) * per + k
                    off = (lcn + c) * cluster + k * size
                    if number < 16 or m[off:off + 4] != b'FILE':
                        continue
                    rec = bytearray(m[off:off + size])
                    unfix(rec)
                    used = struct.unpack_from('<I', rec, 0x18)[0]
                    if struct.unpack_from('<Q', rec, 0x20)[0] or used + len(hostile) > size - 8:
                        continue
                    p = struct.unpack_from('<H', rec, 0x14)[0]
                    while struct.unpack_from('<I', rec, p)[0] not in (0xFFFFFFFF,) and struct.unpack_from('<I', rec, p)[0] <= 0x20:
                        if struct.unpack_from('<I', rec, p)[0] == 0x20:
                            break
                        p += struct.unpack_from('<I', rec, p + 4)[0]
                    if struct.unpack_from('<I', rec, p)[0] == 0x20:
                        continue
                    rec[p:p] = hostile
                    del rec[size:]
                    struct.pack_into('<I', rec, 0x18, used + len(hostile))
                    refix(rec)
                    m[off:off + size] = rec
                    patched += 1
        m.flush()
        print(patched)

main()
