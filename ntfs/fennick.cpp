// The exports of the library: volumes, the MFT block and the record calls.
// Written as plain C-style C++ (no exceptions, no standard library beyond the
// C headers) so that the library needs only libc.
#include "ntfs/fennick.h"
#include "ntfs/fennick_internal.h"
#include "ntfs/fennick_core.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace fennick_core;

namespace {

constexpr uint64_t kPiece = 0x2000000;              // 32 MiB
constexpr uint64_t kMaxTable = uint64_t(1) << 32;   // 4 GiB: refused
constexpr size_t kMaxVolumes = 64;
constexpr int kMaxPathDepth = 16384;
constexpr uint64_t kMaxAttributeList = 256 * 1024;   // the format's own limit
// The attribute lists on the volume that a block keeps read, in bytes: a
// list past this is read again when asked for, and the oldest ones kept
// make room for it. However many records hold lists, and whatever sizes
// they state, a listing keeps no more than this of them.
constexpr uint64_t kListBudget = 4 * 1024 * 1024;

// An open volume: its descriptor, the window of the file that holds it and
// the geometry of its own boot sector.
struct Volume {
    int fd = -1;
    Geometry geometry;
    uint64_t base = 0;          // byte of the file where the volume starts
    uint64_t deviceBytes = 0;   // bytes from base to the end of the file or window; 0 when unknown
};
Volume g_volumes[kMaxVolumes];

// The boot sector of the volume opened last (module state).
uint8_t g_boot[512];
Geometry g_bootGeometry;    // recordSize 0 when the copy holds no valid volume

// What the library keeps of a file whose record continues in extension
// records: its attribute list where that lies on the volume, and its $DATA
// put together from its pieces, for as long as the block lives.
struct FileParts {
    uint32_t record;
    bool listRead;
    bool dataBuilt;
    uint8_t *list;          // null: none could be read
    uint32_t listLength;
    uint8_t *data;          // null: the pieces needed none of their own
    uint32_t dataLength;
};

// Blocks that MapMFT handed out (or that tests registered).
struct Block {
    uint8_t *base;
    uint64_t size;
    size_t mapLength;   // 0: not mapped by the library
    uint32_t recordSize;
    uint64_t records;
    FennickHandle volume;   // the volume the records came from; 0: none
    uint32_t clusterSize;   // of that volume; 0: not known
    FileParts *parts;       // by record number
    size_t partCount;
    size_t partCapacity;
    // The records whose lists are kept, oldest first (from listHead), and
    // the bytes they hold.
    uint32_t *listKept = nullptr;
    size_t listHead = 0, listCount = 0, listCapacity = 0;
    uint64_t listBytes = 0;
};
Block *g_blocks = nullptr;
size_t g_blockCount = 0;
size_t g_blockCapacity = 0;

Volume *volumeOf(FennickHandle h)
{
    if (h <= 0 || h > INT32_MAX)
        return nullptr;
    for (Volume &v : g_volumes)
        if (v.fd == int(h))
            return &v;
    return nullptr;
}

Block *blockAt(const void *base)
{
    for (size_t i = 0; i < g_blockCount; ++i)
        if (g_blocks[i].base == base)
            return &g_blocks[i];
    return nullptr;
}

Block *blockContaining(const void *p)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    for (size_t i = 0; i < g_blockCount; ++i) {
        const uintptr_t b = reinterpret_cast<uintptr_t>(g_blocks[i].base);
        if (a >= b && a - b < g_blocks[i].size)
            return &g_blocks[i];
    }
    return nullptr;
}

bool addBlock(const Block &b)
{
    if (g_blockCount == g_blockCapacity) {
        const size_t capacity = g_blockCapacity ? g_blockCapacity * 2 : 8;
        void *grown = realloc(g_blocks, capacity * sizeof(Block));
        if (!grown)
            return false;
        g_blocks = static_cast<Block *>(grown);
        g_blockCapacity = capacity;
    }
    g_blocks[g_blockCount++] = b;
    return true;
}

void removeBlock(Block *b)
{
    for (size_t i = 0; i < b->partCount; ++i) {
        free(b->parts[i].list);
        free(b->parts[i].data);
    }
    free(b->parts);
    free(b->listKept);
    *b = g_blocks[--g_blockCount];
}

// Where the parts of a record are kept, or would be put (by record number).
size_t partsIndex(const Block *b, uint32_t rec)
{
    size_t lo = 0, hi = b->partCount;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (b->parts[mid].record < rec)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The parts kept for a record, made (empty) when there are none yet; null
// when memory ran out. Valid until the next call.
FileParts *partsOf(Block *b, uint32_t rec)
{
    const size_t lo = partsIndex(b, rec);
    if (lo < b->partCount && b->parts[lo].record == rec)
        return &b->parts[lo];
    if (b->partCount == b->partCapacity) {
        const size_t capacity = b->partCapacity ? b->partCapacity * 2 : 16;
        void *grown = realloc(b->parts, capacity * sizeof(FileParts));
        if (!grown)
            return nullptr;
        b->parts = static_cast<FileParts *>(grown);
        b->partCapacity = capacity;
    }
    memmove(b->parts + lo + 1, b->parts + lo, (b->partCount - lo) * sizeof(FileParts));
    ++b->partCount;
    FileParts *p = &b->parts[lo];
    memset(p, 0, sizeof *p);
    p->record = rec;
    return p;
}

// The length of an attribute the library put together, when p is one.
bool builtAttribute(const void *p, size_t *length)
{
    for (size_t i = 0; i < g_blockCount; ++i)
        for (size_t j = 0; j < g_blocks[i].partCount; ++j)
            if (g_blocks[i].parts[j].data == p) {
                *length = g_blocks[i].parts[j].dataLength;
                return true;
            }
    return false;
}

// Record `rec` of a registered block, fixed up; null when the block is not
// ours, the record does not lie inside it, or it is not a sound "FILE" record.
uint8_t *usableRecordIn(Block *b, uint32_t rec, uint32_t *recSize)
{
    if (!b || rec >= b->records)
        return nullptr;
    uint8_t *r = b->base + uint64_t(rec) * b->recordSize;
    if (!isFileRecord(r, b->recordSize))
        return nullptr;
    if (!applyFixup(r, b->recordSize)) {
        // Damaged: mark it as the file system itself does, so no call uses it.
        memcpy(r, "BAAD", 4);
        return nullptr;
    }
    *recSize = b->recordSize;
    return r;
}

uint8_t *usableRecord(void *block, uint32_t rec, uint32_t *recSize)
{
    return usableRecordIn(block ? blockAt(block) : nullptr, rec, recSize);
}

// The bytes an attribute given by address may occupy: up to the end of its
// record inside a registered block, else its own length (at most a record).
bool attrAt(const void *p, Attr *a)
{
    if (!p)
        return false;
    const uint8_t *q = static_cast<const uint8_t *>(p);
    size_t avail;
    if (const Block *b = blockContaining(p)) {
        const uint64_t offset = uint64_t(q - b->base);
        const uint64_t recEnd = (offset / b->recordSize + 1) * b->recordSize;
        if (recEnd > b->size)
            return false;
        avail = size_t(recEnd - offset);
    } else {
        avail = ld32(q + 4);
        if (avail > kMaxRecordSize && !builtAttribute(p, &avail))
            return false;
    }
    return attrFromBytes(q, avail, a);
}

// Positioned read of the whole count, retrying interrupted and short reads.
// Bytes that could not be read are zeroed. Returns the bytes read.
uint64_t readFully(int fd, uint64_t offset, uint8_t *buf, uint64_t count)
{
    uint64_t done = 0;
    while (done < count) {
        const uint64_t want = count - done < kPiece ? count - done : kPiece;
        if (offset + done > uint64_t(INT64_MAX))
            break;
        const ssize_t n = pread(fd, buf + done, size_t(want), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += uint64_t(n);
    }
    if (done < count)
        memset(buf + done, 0, size_t(count - done));
    return done;
}

// Reads count bytes at a cluster, inside the volume (and its window) only;
// 1 when all arrived.
bool readClusters(const Volume &v, uint64_t lcn, uint8_t *buf, uint64_t count)
{
    const Geometry &g = v.geometry;
    // Only whole clusters belong to the volume, and only what its window holds.
    uint64_t end = g.volumeBytes / g.clusterSize * g.clusterSize;
    if (v.deviceBytes && v.deviceBytes < end)
        end = v.deviceBytes;
    if (lcn >= end / g.clusterSize) {
        memset(buf, 0, size_t(count));
        return count == 0;
    }
    const uint64_t offset = lcn * g.clusterSize;
    const uint64_t inside = end - offset;
    const uint64_t want = count < inside ? count : inside;
    const uint64_t got = readFully(v.fd, v.base + offset, buf, want);
    if (want < count)
        memset(buf + want, 0, size_t(count - want));
    return got == count;
}

// The read loop of ReadVCN on a checked attribute.
bool readAttribute(const Volume &v, const Attr &a, uint64_t *vcn, uint64_t count, uint8_t *buf)
{
    const uint64_t cluster = v.geometry.clusterSize;
    const NonResidentInfo info = nonResidentInfo(a);
    // Bytes above the initialized size are stale on disk: they read as zeros.
    // The sizes are valid in the extent that starts at VCN 0.
    const bool initKnown = info.firstVcn == 0 && info.initializedSize < info.dataSize;
    RunWalk walk(a);
    Run run;
    bool haveRun = false;
    bool complete = true;
    uint64_t pos = 0;
    while (pos < count) {
        const uint64_t at = *vcn;
        if (at > uint64_t(INT64_MAX) || int64_t(at) > info.lastVcn)
            break;
        while (!haveRun || at - run.startVcn >= run.length) {
            if (!walk.step(&run)) {
                haveRun = false;
                break;
            }
            haveRun = true;
            if (at < run.startVcn) {
                haveRun = false;
                break;
            }
        }
        if (!haveRun)
            break;
        const uint64_t clustersLeft = run.length - (at - run.startVcn);
        const uint64_t remaining = count - pos;
        const uint64_t piece = clustersLeft > remaining / cluster ? remaining : clustersLeft * cluster;
        if (run.sparse) {
            memset(buf + pos, 0, size_t(piece));
        } else {
            const uint64_t lcn = uint64_t(run.lcn) + (at - run.startVcn);
            if (!readClusters(v, lcn, buf + pos, piece))
                complete = false;
        }
        if (initKnown) {
            const uint64_t fileOffset = at <= UINT64_MAX / cluster ? at * cluster : UINT64_MAX;
            const uint64_t from = fileOffset >= info.initializedSize ? 0 : info.initializedSize - fileOffset;
            if (from < piece)
                memset(buf + pos + from, 0, size_t(piece - from));
        }
        *vcn = at + piece / cluster;
        pos += piece;
    }
    if (pos < count) {
        memset(buf + pos, 0, size_t(count - pos));
        return false;
    }
    return complete;
}

// Reads and fixes MFT record 0 into a buffer of its own (free() it), and finds
// its unnamed, non-resident $DATA.
uint8_t *readRecordZero(const Volume &v, Attr *data)
{
    const Geometry &g = v.geometry;
    uint8_t *rec = static_cast<uint8_t *>(malloc(g.recordSize));
    if (!rec)
        return nullptr;
    if (!readClusters(v, g.mftLcn, rec, g.recordSize) || !isFileRecord(rec, g.recordSize)
        || !applyFixup(rec, g.recordSize) || !findAttribute(rec, g.recordSize, 0x80, data)
        || !data->nonResident || nonResidentInfo(*data).firstVcn != 0) {
        free(rec);
        return nullptr;
    }
    return rec;
}

// A window named by the path: "FILE@FIRST+LENGTH" (decimal bytes) for a
// path that names no file itself. The file's path goes into *file (free()
// it); false for a path of no such form.
bool windowOfPath(const char *path, char **file, uint64_t *first, uint64_t *length)
{
    const char *at = strrchr(path, '@');
    if (!at || at == path)
        return false;
    char *end = nullptr;
    errno = 0;
    const char *p = at + 1;
    if (*p < '0' || *p > '9')
        return false;
    *first = strtoull(p, &end, 10);
    if (errno || *end != '+' || end[1] < '0' || end[1] > '9')
        return false;
    p = end + 1;
    *length = strtoull(p, &end, 10);
    if (errno || *end != '\0' || *first > uint64_t(INT64_MAX) || *length > uint64_t(INT64_MAX) - *first)
        return false;
    const size_t n = size_t(at - path);
    *file = static_cast<char *>(malloc(n + 1));
    if (!*file)
        return false;
    memcpy(*file, path, n);
    (*file)[n] = '\0';
    return true;
}

void decodeRuns(const Attr &a, RunEntry *entries, uint32_t capacity)
{
    RunWalk walk(a);
    Run r;
    uint32_t i = 0;
    while (i < capacity && walk.step(&r)) {
        RunEntry e;
        e.NextVcn = r.startVcn + r.length;
        e.Lcn = uint64_t(r.lcn);
        memcpy(entries + i, &e, sizeof e);
        ++i;
    }
}

// Copies a name into a UTF-16 field of `capacity` units (which may be
// unaligned inside a packed record).
void copyName(const FileName &fn, uint8_t *dst, size_t capacity)
{
    const size_t n = fn.length < capacity ? fn.length : capacity;
    memcpy(dst, fn.name, n * 2);
    if (n < capacity)
        st16(dst + 2 * n, 0);
}

// ---- Files whose record continues in extension records ----
//
// A record that holds an $ATTRIBUTE_LIST names there every attribute of its
// file and the record that holds it: itself or an extension record. An
// extension record counts only while it still names this record as its base
// (number and sequence number); what lies in others is lost, and the file
// is what is left.

// The value of an attribute list that lies on the volume: its whole,
// well-formed entries, read from VCN 0 only as far as its runs map clusters
// one after another, its entries go on and `stated` bytes reach (at most
// the format's 256 KiB). A list whose header states more than that costs
// no more than what it holds. A new buffer (free() it), or null with
// *length 0 when no entry could be read.
uint8_t *readListValue(const Volume &v, const Attr &a, uint64_t stated, uint32_t *length)
{
    *length = 0;
    const uint64_t cluster = v.geometry.clusterSize;
    if (nonResidentInfo(a).firstVcn != 0 || cluster == 0)
        return nullptr;
    uint64_t limit = stated < kMaxAttributeList ? stated : kMaxAttributeList;
    // What the runs map from VCN 0 without a hole.
    RunWalk walk(a);
    Run run;
    uint64_t mapped = 0;
    while (mapped < limit && walk.step(&run) && !run.sparse) {
        const uint64_t wanted = (limit - mapped + cluster - 1) / cluster;
        mapped += (run.length < wanted ? run.length : wanted) * cluster;
    }
    if (mapped < limit)
        limit = mapped;
    uint8_t *list = nullptr;
    size_t have = 0, whole = 0, capacity = 0;
    uint64_t vcn = 0;
    bool more = limit > 0;
    while (more && have < limit) {
        // A cluster at a time; the entries read so far tell whether the
        // list goes on.
        const uint64_t piece = limit - have < cluster ? limit - have : cluster;
        if (have + piece > capacity) {
            size_t grown = capacity ? 2 * capacity : size_t(piece);
            if (grown < have + piece)
                grown = size_t(have + piece);
            if (grown > limit)
                grown = size_t(limit);
            void *p = realloc(list, grown);
            if (!p)
                break;
            list = static_cast<uint8_t *>(p);
            capacity = grown;
        }
        if (!readAttribute(v, a, &vcn, piece, list + have))
            more = false;   // zeros from there on: the entries end in them
        have += size_t(piece);
        bool goesOn = false;
        whole += listEntriesLength(list + whole, have - whole, &goesOn);
        more = more && goesOn;
    }
    if (whole == 0) {
        free(list);
        return nullptr;
    }
    if (whole < capacity)
        if (void *fitted = realloc(list, whole))
            list = static_cast<uint8_t *>(fitted);
    *length = uint32_t(whole);
    return list;
}

// The parts kept for a record, when there are; null otherwise.
FileParts *keptPartsOf(Block *b, uint32_t rec)
{
    const size_t lo = partsIndex(b, rec);
    return lo < b->partCount && b->parts[lo].record == rec ? &b->parts[lo] : nullptr;
}

// Keeps a list read for record rec within the block's budget: the oldest
// lists kept are dropped (read again when asked for) to make room. False
// when it cannot be kept.
bool keepList(Block *b, uint32_t rec, uint32_t length)
{
    while (b->listCount > 0 && b->listBytes + length > kListBudget) {
        FileParts *old = keptPartsOf(b, b->listKept[b->listHead]);
        ++b->listHead;
        --b->listCount;
        if (old && old->list) {
            b->listBytes -= old->listLength;
            free(old->list);
            old->list = nullptr;
            old->listLength = 0;
            old->listRead = false;
        }
    }
    if (b->listHead + b->listCount == b->listCapacity) {
        if (b->listHead > 0) {
            memmove(b->listKept, b->listKept + b->listHead, b->listCount * sizeof *b->listKept);
            b->listHead = 0;
        } else {
            const size_t capacity = b->listCapacity ? b->listCapacity * 2 : 64;
            void *grown = realloc(b->listKept, capacity * sizeof *b->listKept);
            if (!grown)
                return false;
            b->listKept = static_cast<uint32_t *>(grown);
            b->listCapacity = capacity;
        }
    }
    b->listKept[b->listHead + b->listCount++] = rec;
    b->listBytes += length;
    return true;
}

// The value of a record's attribute list a; *value null when it could not
// be read. One on the volume is read as readListValue reads it and kept
// while the block's budget for lists allows; the pointer holds until the
// next call for another record.
void listValue(Block *b, uint32_t rec, const Attr &a, const uint8_t **value, size_t *length)
{
    *value = nullptr;
    *length = 0;
    if (!a.nonResident) {
        uint32_t n;
        *value = residentValue(a, &n);
        *length = n;
        return;
    }
    FileParts *p = partsOf(b, rec);
    if (!p)
        return;
    if (!p->listRead) {
        p->listRead = true;
        const Volume *v = volumeOf(b->volume);
        const NonResidentInfo info = nonResidentInfo(a);
        // ntfs-3g, deleting a file whose name had gone on into an extension
        // record, shortens the list's stated size in the record but leaves
        // the entries on the volume as they were, the last ones past that
        // size: a deleted record's list is read to its allocated end (an
        // entry there counts only where its record still names this one).
        uint64_t stated = info.dataSize;
        const uint8_t *self = b->base + uint64_t(rec) * b->recordSize;
        if (!recordInUse(self) && info.allocatedSize > stated)
            stated = info.allocatedSize;
        uint32_t bytes = 0;
        uint8_t *list = v ? readListValue(*v, a, stated, &bytes) : nullptr;
        if (list && !keepList(b, rec, bytes)) {
            free(list);
            list = nullptr;
            p->listRead = false;
        }
        // keepList may have dropped other records' parts' lists, never
        // moved them: p still stands.
        p->list = list;
        p->listLength = list ? bytes : 0;
    }
    *value = p->list;
    *length = p->listLength;
}

// The record an entry of the list names, when it belongs to the file: the
// base record itself, or an extension record inside the block that still
// names the base as its own.
const uint8_t *memberRecord(Block *b, uint32_t baseRec, const uint8_t *base, const ListEntry &e, uint32_t *recSize)
{
    if (e.record == baseRec) {
        *recSize = b->recordSize;
        return base;
    }
    if (e.record >= b->records)
        return nullptr;
    const uint8_t *m = usableRecordIn(b, uint32_t(e.record), recSize);
    if (!m || !isExtensionRecord(m) || baseRecordOf(m) != baseRec || !sequenceNames(baseSequenceOf(m), base))
        return nullptr;
    return m;
}

// The attribute an entry of the list names, inside its record.
bool listedAttribute(const uint8_t *m, uint32_t recSize, const ListEntry &e, Attr *out)
{
    AttrWalk walk(m, recSize);
    Attr a;
    while (walk.step(&a)) {
        if (a.type != e.type || attrId(a) != e.id || a.nameLength != e.nameLength)
            continue;
        if (a.nonResident ? nonResidentInfo(a).firstVcn != e.startVcn : e.startVcn != 0)
            continue;
        *out = a;
        return true;
    }
    return false;
}

// The long and DOS names of a file (namesOf, through its attribute list).
void fileNamesOf(Block *b, uint32_t rec, const uint8_t *r, uint32_t recSize, FileName *longName, FileName *dosName)
{
    // Most records have no list: one walk finds their names (attributes
    // are sorted by type, the list before the names).
    *longName = FileName();
    *dosName = FileName();
    AttrWalk own(r, recSize);
    Attr a, listAttr;
    bool hasList = false;
    while (own.step(&a) && a.type <= 0x30) {
        FileName fn;
        if (a.type == 0x20 && !hasList) {
            listAttr = a;
            hasList = true;
        } else if (a.type == 0x30 && fileNameOf(a, true, &fn)) {
            if (fn.nameSpace == 0 || fn.nameSpace == 1 || fn.nameSpace == 3)
                *longName = fn;
            if (fn.nameSpace == 2 || fn.nameSpace == 3)
                *dosName = fn;
        }
    }
    const uint8_t *list;
    size_t length;
    if (!hasList)
        return;
    listValue(b, rec, listAttr, &list, &length);
    if (!list)
        return;
    const FileName ownLong = *longName, ownDos = *dosName;
    *longName = FileName();
    *dosName = FileName();
    bool any = false;
    ListWalk walk(list, length);
    ListEntry e;
    while (walk.step(&e)) {
        uint32_t memberSize;
        const uint8_t *m = e.type == 0x30 ? memberRecord(b, rec, r, e, &memberSize) : nullptr;
        FileName fn;
        if (!m || !listedAttribute(m, memberSize, e, &a) || !fileNameOf(a, true, &fn))
            continue;
        any = true;
        if (fn.nameSpace == 0 || fn.nameSpace == 1 || fn.nameSpace == 3)
            *longName = fn;
        if (fn.nameSpace == 2 || fn.nameSpace == 3)
            *dosName = fn;
    }
    if (!any) {
        *longName = ownLong;
        *dosName = ownDos;
    }
}

// The first $FILE_NAME of a file whose name lies inside its value.
bool firstFileNameOf(Block *b, uint32_t rec, const uint8_t *r, uint32_t recSize, FileName *out)
{
    const uint8_t *list = nullptr;
    size_t length = 0;
    AttrWalk own(r, recSize);
    Attr a;
    while (own.step(&a) && a.type <= 0x30) {
        if (a.type == 0x20) {
            listValue(b, rec, a, &list, &length);
            break;
        }
        if (a.type == 0x30 && fileNameOf(a, false, out))
            return true;
    }
    if (list) {
        ListWalk walk(list, length);
        ListEntry e;
        while (walk.step(&e)) {
            uint32_t memberSize;
            const uint8_t *m = e.type == 0x30 ? memberRecord(b, rec, r, e, &memberSize) : nullptr;
            if (m && listedAttribute(m, memberSize, e, &a) && fileNameOf(a, false, out))
                return true;
        }
    }
    AttrWalk walk(r, recSize);
    while (walk.step(&a))
        if (a.type == 0x30 && fileNameOf(a, false, out))
            return true;
    return false;
}

// A piece of a file's $DATA: one in its own record, or one its attribute
// list names in another.
struct DataPiece {
    uint64_t startVcn;
    Attr attr;
    bool found;
    bool own;   // in the file's own record
};

// In VCN order; of pieces from one VCN, the record's own first, then those
// found elsewhere, then those not found.
int comparePieces(const void *x, const void *y)
{
    const DataPiece *a = static_cast<const DataPiece *>(x), *b = static_cast<const DataPiece *>(y);
    if (a->startVcn != b->startVcn)
        return a->startVcn < b->startVcn ? -1 : 1;
    const int ra = a->own ? 0 : a->found ? 1 : 2, rb = b->own ? 0 : b->found ? 1 : 2;
    return ra - rb;
}

// Mapping pairs written into a growing buffer.
struct PairWriter {
    uint8_t *bytes = nullptr;
    size_t used = 0;
    size_t capacity = 0;
    bool failed = false;
    void put(uint64_t length, bool sparse, int64_t delta)
    {
        if (failed)
            return;
        if (capacity - used < 17) {
            const size_t grown = capacity ? capacity * 2 : 256;
            void *p = realloc(bytes, grown);
            if (!p) {
                failed = true;
                return;
            }
            bytes = static_cast<uint8_t *>(p);
            capacity = grown;
        }
        used += encodeRun(bytes + used, capacity - used, length, sparse, delta);
    }
};

// Puts the pieces of a file's $DATA together into one non-resident
// attribute of the library's own: the header of the piece at VCN 0, and the
// runs of the pieces in VCN order as far as they follow each other without
// a gap. Without the piece at VCN 0 the header is made up, its sizes those
// its names state, at least as far as the list says its pieces reach.
uint8_t *joinPieces(Block *b, uint32_t rec, const uint8_t *r, uint32_t recSize, const DataPiece *pieces, size_t n,
                    uint32_t *lengthOut)
{
    const DataPiece *head = n > 0 && pieces[0].found && pieces[0].startVcn == 0 ? &pieces[0] : nullptr;
    const uint32_t headerBytes = head ? ld16(head->attr.p + 0x20) : 0x40;
    PairWriter w;
    uint64_t expected = 0;
    int64_t lcn = 0;
    for (size_t i = 0; i < n; ++i) {
        const DataPiece &p = pieces[i];
        if (p.startVcn < expected)
            continue;   // a piece before it holds these VCNs
        if (!p.found || !p.attr.nonResident || p.startVcn != expected)
            break;
        const NonResidentInfo info = nonResidentInfo(p.attr);
        if (info.lastVcn < 0 || uint64_t(info.lastVcn) < expected)
            break;
        const uint64_t end = uint64_t(info.lastVcn) + 1;
        RunWalk walk(p.attr);
        Run run;
        uint64_t at = expected;
        while (at < end && walk.step(&run)) {
            const uint64_t length = run.length < end - at ? run.length : end - at;
            w.put(length, run.sparse, run.sparse ? 0 : run.lcn - lcn);
            if (!run.sparse)
                lcn = run.lcn;
            at += length;
        }
        expected = at;
        if (at < end)
            break;   // its runs end before its last VCN
    }
    const uint64_t total = (uint64_t(headerBytes) + w.used + 1 + 7) / 8 * 8;
    uint8_t *attr = w.failed || total > UINT32_MAX ? nullptr : static_cast<uint8_t *>(calloc(1, size_t(total)));
    if (!attr) {
        free(w.bytes);
        return nullptr;
    }
    if (head) {
        memcpy(attr, head->attr.p, headerBytes);
    } else {
        uint64_t size = 0;
        FileName l, d;
        fileNamesOf(b, rec, r, recSize, &l, &d);
        if (const uint8_t *fn = l.attr ? l.attr : d.attr) {
            const uint64_t allocated = ld64(fn + 0x18 + 0x28), real = ld64(fn + 0x18 + 0x30);
            size = allocated > real ? allocated : real;
        }
        const uint64_t last = n > 0 ? pieces[n - 1].startVcn : 0;
        if (b->clusterSize && last < UINT64_MAX / b->clusterSize - 1) {
            const uint64_t reach = (last + 1) * b->clusterSize;
            size = size > reach ? size : reach;
        }
        if (size > uint64_t(INT64_MAX))
            size = uint64_t(INT64_MAX);
        const uint32_t type = 0x80;
        memcpy(attr, &type, 4);
        attr[0x0A] = 0x40;
        memcpy(attr + 0x28, &size, 8);
        memcpy(attr + 0x30, &size, 8);
        memcpy(attr + 0x38, &size, 8);
    }
    const uint32_t length = uint32_t(total);
    const uint64_t firstVcn = 0, lastVcn = expected - 1;   // -1: no runs
    const uint16_t runOffset = uint16_t(headerBytes);
    memcpy(attr + 4, &length, 4);
    attr[8] = 1;
    attr[9] = 0;
    memcpy(attr + 0x10, &firstVcn, 8);
    memcpy(attr + 0x18, &lastVcn, 8);
    memcpy(attr + 0x20, &runOffset, 2);
    if (w.used)
        memcpy(attr + headerBytes, w.bytes, w.used);
    free(w.bytes);
    *lengthOut = length;
    return attr;
}

// The unnamed $DATA of a file, through its attribute list: the one piece
// where it lies whole in one attribute, else the pieces put together once
// and kept for the block's life. The record's own pieces always count for
// the VCNs they map, whatever its list says; a piece the list names in
// another record joins them where that record still belongs to the file.
bool fileDataOf(Block *b, uint32_t rec, const uint8_t *r, uint32_t recSize, Attr *out)
{
    Attr own, a, listAttr;
    bool hasOwn = false, hasList = false;
    AttrWalk ownWalk(r, recSize);
    while (!hasOwn && ownWalk.step(&a)) {
        if (a.type == 0x80 && a.nameLength == 0) {
            own = a;
            hasOwn = true;
        } else if (a.type == 0x20 && !hasList) {
            listAttr = a;
            hasList = true;
        }
    }
    const uint8_t *list = nullptr;
    size_t length = 0;
    if (hasList)
        listValue(b, rec, listAttr, &list, &length);
    if (!list) {
        if (hasOwn)
            *out = own;
        return hasOwn;
    }
    FileParts *kept = partsOf(b, rec);
    if (kept && kept->dataBuilt)
        return kept->data && attrFromBytes(kept->data, kept->dataLength, out);
    // The pieces in other records the list names, and the record's own.
    size_t elsewhere = 0, mine = 0;
    ListWalk walk(list, length);
    ListEntry e;
    while (walk.step(&e))
        elsewhere += e.type == 0x80 && e.nameLength == 0 && e.record != rec;
    if (elsewhere == 0) {
        if (hasOwn)
            *out = own;
        return hasOwn;
    }
    AttrWalk mineWalk(r, recSize);
    while (mineWalk.step(&a))
        mine += a.type == 0x80 && a.nameLength == 0;
    const size_t n = elsewhere + mine;
    DataPiece *pieces = static_cast<DataPiece *>(malloc(n * sizeof(DataPiece)));
    if (!pieces)
        return false;
    size_t i = 0;
    mineWalk = AttrWalk(r, recSize);
    while (i < mine && mineWalk.step(&a))
        if (a.type == 0x80 && a.nameLength == 0)
            pieces[i++] = {a.nonResident ? nonResidentInfo(a).firstVcn : 0, a, true, true};
    walk = ListWalk(list, length);
    while (i < n && walk.step(&e)) {
        if (e.type != 0x80 || e.nameLength != 0 || e.record == rec)
            continue;
        uint32_t memberSize;
        const uint8_t *m = memberRecord(b, rec, r, e, &memberSize);
        pieces[i].startVcn = e.startVcn;
        pieces[i].own = false;
        pieces[i].found = m && listedAttribute(m, memberSize, e, &pieces[i].attr);
        ++i;
    }
    qsort(pieces, i, sizeof *pieces, comparePieces);
    bool found = false;
    if (pieces[0].found && pieces[0].startVcn == 0 && (i == 1 || !pieces[0].attr.nonResident)) {
        // Whole in one attribute (resident data has a single piece).
        *out = pieces[0].attr;
        found = true;
    } else {
        uint32_t builtLength = 0;
        uint8_t *built = joinPieces(b, rec, r, recSize, pieces, i, &builtLength);
        kept = partsOf(b, rec);
        if (built && kept) {
            kept->dataBuilt = true;
            kept->data = built;
            kept->dataLength = builtLength;
            found = attrFromBytes(built, builtLength, out);
        } else {
            free(built);
        }
    }
    free(pieces);
    return found;
}

// ---- The $MFT's own data ----
//
// A table that grew in many pieces keeps the rest of its own run list in
// extension records: record 0 then holds an attribute list naming them.
// They lie in the table itself, in the part its earlier pieces map.

// Reads record `record` of the table through the runs known so far (one
// after another from VCN 0, holes as sparse runs), fixed up; false where
// they do not map it, or it is no sound "FILE" record.
bool readTableRecord(const Volume &v, const Run *runs, size_t n, uint64_t record, uint8_t *buf)
{
    const uint64_t cluster = v.geometry.clusterSize, recSize = v.geometry.recordSize;
    uint64_t end = v.geometry.volumeBytes / cluster * cluster;
    if (v.deviceBytes && v.deviceBytes < end)
        end = v.deviceBytes;
    if (record > UINT32_MAX)
        return false;
    const uint64_t first = record * recSize;
    uint64_t done = 0;
    size_t i = 0;
    while (done < recSize) {
        const uint64_t vcn = (first + done) / cluster, within = (first + done) % cluster;
        while (i < n && vcn - runs[i].startVcn >= runs[i].length && vcn >= runs[i].startVcn)
            ++i;
        if (i == n || vcn < runs[i].startVcn || runs[i].sparse)
            return false;
        const uint64_t lcn = uint64_t(runs[i].lcn) + (vcn - runs[i].startVcn);
        if (lcn >= end / cluster)
            return false;
        const uint64_t inRun = (runs[i].startVcn + runs[i].length - vcn) * cluster - within;
        const uint64_t take = recSize - done < inRun ? recSize - done : inRun;
        const uint64_t at = lcn * cluster + within;
        if (take > end - at || readFully(v.fd, v.base + at, buf + done, take) != take)
            return false;
        done += take;
    }
    return isFileRecord(buf, size_t(recSize)) && applyFixup(buf, size_t(recSize));
}

int compareListEntries(const void *x, const void *y)
{
    const ListEntry *a = static_cast<const ListEntry *>(x), *b = static_cast<const ListEntry *>(y);
    return a->startVcn < b->startVcn ? -1 : a->startVcn > b->startVcn ? 1 : 0;
}

// Appends a run to a growing array.
bool addRun(Run **runs, size_t *n, size_t *capacity, const Run &r)
{
    if (*n == *capacity) {
        const size_t grown = *capacity ? *capacity * 2 : 64;
        void *p = realloc(*runs, grown * sizeof(Run));
        if (!p)
            return false;
        *runs = static_cast<Run *>(p);
        *capacity = grown;
    }
    (*runs)[(*n)++] = r;
    return true;
}

// The $MFT's unnamed $DATA in a buffer of its own (free() it), *data in it:
// record 0's own attribute; where record 0 holds an attribute list, its
// pieces in the extension records the list names (those that still name
// record 0 as their base) joined in VCN order, each read through the pieces
// before it. A piece that cannot be found is a hole: the records it held
// read as zeros, and those after it are read all the same.
uint8_t *tableDataOf(const Volume &v, Attr *data)
{
    uint8_t *rec = readRecordZero(v, data);
    const uint32_t recSize = v.geometry.recordSize;
    Attr listAttr;
    if (!rec || !findAttribute(rec, recSize, 0x20, &listAttr))
        return rec;
    const NonResidentInfo own = nonResidentInfo(*data);
    if (own.firstVcn != 0 || own.lastVcn < 0 || own.dataSize / recSize == 0) {
        free(rec);
        return nullptr;
    }
    // The list's entries of pieces in other records.
    const uint8_t *value = nullptr;
    uint8_t *read = nullptr;
    uint32_t length = 0;
    if (listAttr.nonResident) {
        read = readListValue(v, listAttr, nonResidentInfo(listAttr).dataSize, &length);
        value = read;
    } else {
        value = residentValue(listAttr, &length);
    }
    size_t n = 0;
    ListEntry *entries = static_cast<ListEntry *>(malloc(length / 0x1A * sizeof(ListEntry) + 1));
    if (entries && value) {
        ListWalk walk(value, length);
        ListEntry e;
        while (walk.step(&e))
            if (e.type == 0x80 && e.nameLength == 0 && e.record != 0 && e.startVcn > uint64_t(own.lastVcn))
                entries[n++] = e;
    }
    free(read);
    if (!entries || n == 0) {
        free(entries);
        return rec;
    }
    qsort(entries, n, sizeof *entries, compareListEntries);

    // Record 0's own runs, then each piece found, in VCN order.
    Run *runs = nullptr;
    size_t count = 0, capacity = 0;
    bool failed = false;
    uint64_t expected = uint64_t(own.lastVcn) + 1;
    {
        RunWalk walk(*data);
        Run r;
        uint64_t at = 0;
        while (!failed && at < expected && walk.step(&r)) {
            if (r.length > expected - at)
                r.length = expected - at;
            failed = !addRun(&runs, &count, &capacity, r);
            at += r.length;
        }
        expected = at;
    }
    // No piece maps clusters past the table's size: the runs kept are
    // bounded by it, whatever the pieces state.
    const uint64_t records = own.dataSize / recSize;
    const uint64_t cluster = v.geometry.clusterSize;
    const uint64_t tableClusters = (own.dataSize + cluster - 1) / cluster;
    uint8_t *member = static_cast<uint8_t *>(malloc(recSize));
    for (size_t k = 0; k < n && member && !failed && expected < tableClusters; ++k) {
        const ListEntry &e = entries[k];
        Attr piece;
        if (e.startVcn < expected || e.startVcn >= tableClusters || e.record >= records
            || !readTableRecord(v, runs, count, e.record, member)
            || !isExtensionRecord(member) || baseRecordOf(member) != 0 || !sequenceNames(baseSequenceOf(member), rec)
            || !listedAttribute(member, recSize, e, &piece) || !piece.nonResident)
            continue;
        const NonResidentInfo info = nonResidentInfo(piece);
        if (info.lastVcn < 0 || uint64_t(info.lastVcn) < e.startVcn)
            continue;
        if (e.startVcn > expected) {
            Run hole;
            hole.startVcn = expected;
            hole.length = e.startVcn - expected;
            hole.sparse = true;
            failed = !addRun(&runs, &count, &capacity, hole);
        }
        const uint64_t end = uint64_t(info.lastVcn) < tableClusters ? uint64_t(info.lastVcn) + 1 : tableClusters;
        RunWalk walk(piece);
        Run r;
        uint64_t at = e.startVcn;
        while (!failed && at < end && walk.step(&r)) {
            r.startVcn = at;
            if (r.length > end - at)
                r.length = end - at;
            failed = !addRun(&runs, &count, &capacity, r);
            at += r.length;
        }
        expected = at;
    }
    free(member);
    free(entries);

    // One attribute of the library's own: record 0's header, the runs joined.
    PairWriter w;
    int64_t lcn = 0;
    for (size_t k = 0; k < count && !failed; ++k) {
        w.put(runs[k].length, runs[k].sparse, runs[k].sparse ? 0 : runs[k].lcn - lcn);
        if (!runs[k].sparse)
            lcn = runs[k].lcn;
    }
    free(runs);
    const uint32_t headerBytes = ld16(data->p + 0x20);
    const uint64_t total = (uint64_t(headerBytes) + w.used + 1 + 7) / 8 * 8;
    uint8_t *attr = failed || w.failed ? nullptr : static_cast<uint8_t *>(calloc(1, size_t(total)));
    if (attr) {
        memcpy(attr, data->p, headerBytes);
        const uint32_t attrLength = uint32_t(total);
        const uint64_t lastVcn = expected - 1;
        memcpy(attr + 4, &attrLength, 4);
        memcpy(attr + 0x18, &lastVcn, 8);
        if (w.used)
            memcpy(attr + headerBytes, w.bytes, w.used);
    }
    free(w.bytes);
    free(rec);
    if (!attr || !attrFromBytes(attr, size_t(total), data)) {
        free(attr);
        return nullptr;
    }
    return attr;
}

// Whether a $FILE_NAME's parent reference names a folder record: the
// number, and the sequence number of the record (or the one before it, for
// a folder deleted since).
bool parentFolder(Block *b, const FileName &name)
{
    uint32_t recSize;
    if (name.parent > UINT32_MAX)
        return false;
    const uint8_t *r = usableRecordIn(b, uint32_t(name.parent), &recSize);
    return r && (ld16(r + 0x16) & 0x0002) != 0 && sequenceNames(name.parentSequence, r);
}

// One step of the path walk: the name of a record and its parent.
struct PathLevel {
    FileName name;
    bool isDirectory;
};

bool pathLevel(Block *b, uint64_t rec, PathLevel *out)
{
    uint32_t recSize;
    if (rec > UINT32_MAX)
        return false;
    const uint8_t *r = usableRecordIn(b, uint32_t(rec), &recSize);
    if (!r)
        return false;
    FileName longName, dosName;
    fileNamesOf(b, uint32_t(rec), r, recSize, &longName, &dosName);
    out->name = longName.attr ? longName : dosName;
    out->isDirectory = (ld16(r + 0x16) & 0x0002) != 0;
    return out->name.attr != nullptr;
}

} // namespace

namespace fennick_internal {

bool registerBlock(void *base, uint64_t size, uint32_t recordSize, FennickHandle volume)
{
    if (!base || recordSize < kMinRecordSize || blockAt(base))
        return false;
    const Volume *v = volumeOf(volume);
    return addBlock({static_cast<uint8_t *>(base), size, 0, recordSize, size / recordSize, v ? volume : 0,
                     v ? v->geometry.clusterSize : 0, nullptr, 0, 0});
}

void unregisterBlock(void *base)
{
    if (Block *b = blockAt(base))
        if (b->mapLength == 0)
            removeBlock(b);
}

} // namespace fennick_internal

extern "C" {

FennickHandle OpenVolume(const char *path)
{
    memset(g_boot, 0, sizeof g_boot);
    g_bootGeometry = Geometry();
    if (!path)
        return FENNICK_INVALID_HANDLE;
    Volume *slot = nullptr;
    for (Volume &v : g_volumes)
        if (v.fd < 0) {
            slot = &v;
            break;
        }
    if (!slot)
        return FENNICK_INVALID_HANDLE;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    // A volume inside a larger file: a partition of a whole-disk image.
    uint64_t base = 0, windowBytes = 0;
    bool window = false;
    char *file = nullptr;
    if (fd < 0 && errno == ENOENT && windowOfPath(path, &file, &base, &windowBytes)) {
        fd = open(file, O_RDONLY | O_CLOEXEC);
        free(file);
        window = true;
    }
    if (fd < 0)
        return FENNICK_INVALID_HANDLE;
    if (fd < 3) {
        // Callers use 0 for "no volume": keep the standard descriptors free.
        const int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        if (high < 0)
            return FENNICK_INVALID_HANDLE;
        fd = high;
    }
    Geometry g;
    if ((window && windowBytes < sizeof g_boot) || readFully(fd, base, g_boot, sizeof g_boot) != sizeof g_boot
        || !parseBootSector(g_boot, &g)) {
        close(fd);
        return FENNICK_INVALID_HANDLE;
    }
    uint64_t deviceBytes = 0;
    struct stat st;
    if (fstat(fd, &st) == 0) {
        if (S_ISREG(st.st_mode))
            deviceBytes = uint64_t(st.st_size);
        else if (S_ISBLK(st.st_mode) && ioctl(fd, BLKGETSIZE64, &deviceBytes) != 0)
            deviceBytes = 0;
    }
    if (window) {
        // What lies after the window belongs to another volume, or to none.
        deviceBytes = deviceBytes > base ? deviceBytes - base : 0;
        if (deviceBytes == 0 || windowBytes < deviceBytes)
            deviceBytes = windowBytes;
    }
    g_bootGeometry = g;
    slot->fd = fd;
    slot->geometry = g;
    slot->base = base;
    slot->deviceBytes = deviceBytes;
    return FennickHandle(fd);
}

int32_t CloseVolume(FennickHandle h)
{
    Volume *v = volumeOf(h);
    if (!v)
        return 0;
    const int fd = v->fd;
    v->fd = -1;
    return close(fd) == 0 ? 1 : 0;
}

int32_t ReadBootSector(FennickHandle h, void *buf512)
{
    Volume *v = volumeOf(h);
    if (!v || !buf512)
        return 0;
    return readFully(v->fd, v->base, static_cast<uint8_t *>(buf512), 512) == 512 ? 1 : 0;
}

int32_t GetMFTInfo(FennickHandle h, MftInfo *info)
{
    uint32_t capacity = 0;
    RunEntry *entries = nullptr;
    if (info) {
        capacity = info->RunCount;
        entries = info->Runs.Entries;
        memset(info, 0, sizeof *info);
        info->Runs.Entries = entries;
    }
    Volume *v = volumeOf(h);
    if (!v || !info)
        return 0;
    Attr data;
    uint8_t *rec = tableDataOf(*v, &data);
    if (!rec)
        return 0;
    const NonResidentInfo nr = nonResidentInfo(data);
    const uint64_t limit = v->deviceBytes ? v->deviceBytes : v->geometry.volumeBytes;
    int32_t ok = 0;
    if (nr.dataSize >= v->geometry.recordSize && nr.dataSize < kMaxTable && nr.dataSize <= limit) {
        const uint32_t runs = countRuns(data);
        info->Runs.Count = runs;
        if (entries) {
            decodeRuns(data, entries, capacity < runs ? capacity : runs);
            info->Runs.Valid = 1;
        }
        info->RunCount = runs;
        info->RecordCount = uint32_t(nr.dataSize / v->geometry.recordSize);
        info->DataSize = nr.dataSize;
        ok = 1;
    }
    free(rec);
    return ok;
}

uint32_t GetMFTRuns(FennickHandle h)
{
    Volume *v = volumeOf(h);
    if (!v)
        return 0;
    Attr data;
    uint8_t *rec = tableDataOf(*v, &data);
    if (!rec)
        return 0;
    const uint32_t runs = countRuns(data);
    free(rec);
    return runs;
}

void *MapMFT(FennickHandle h, const uint64_t *byteCount)
{
    Volume *v = volumeOf(h);
    if (!v || !byteCount)
        return nullptr;
    const uint64_t size = *byteCount;
    const uint32_t recSize = v->geometry.recordSize;
    const uint64_t limit = v->deviceBytes ? v->deviceBytes : v->geometry.volumeBytes;
    if (size < recSize || size >= kMaxTable || size > limit)
        return nullptr;
    Attr data;
    uint8_t *rec = tableDataOf(*v, &data);
    if (!rec)
        return nullptr;
    const size_t mapLength = size_t(size);
    void *m = mmap(nullptr, mapLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) {
        free(rec);
        return nullptr;
    }
    uint8_t *block = static_cast<uint8_t *>(m);
    uint64_t vcn = 0;
    // An incomplete table (unreadable clusters, or a piece of its $DATA that
    // cannot be found) keeps what was read; the rest stays zero.
    readAttribute(*v, data, &vcn, size, block);
    free(rec);
    const uint64_t records = size / recSize;
    for (uint64_t i = 0; i < records; ++i) {
        uint8_t *r = block + i * recSize;
        if (ld32(r) == kFileSignature && !applyFixup(r, recSize))
            memcpy(r, "BAAD", 4);
    }
    if (!addBlock({block, size, mapLength, recSize, records, h, v->geometry.clusterSize, nullptr, 0, 0})) {
        munmap(block, mapLength);
        return nullptr;
    }
    return block;
}

void UnmapMFT(void *block)
{
    Block *b = block ? blockAt(block) : nullptr;
    if (!b || b->mapLength == 0)
        return;
    munmap(b->base, b->mapLength);
    removeBlock(b);
}

int32_t ReadVCN(FennickHandle h, const void *nonResidentAttr, uint64_t *vcn, const int64_t *byteCount,
                void *buf)
{
    Volume *v = volumeOf(h);
    Attr a;
    if (!v || !vcn || !byteCount || !buf || *byteCount < 0 || !attrAt(nonResidentAttr, &a) || !a.nonResident)
        return 0;
    return readAttribute(*v, a, vcn, uint64_t(*byteCount), static_cast<uint8_t *>(buf)) ? 1 : 0;
}

int32_t ReadLCN(FennickHandle h, const uint64_t *lcn, void *buf, const uint64_t *byteCount)
{
    Volume *v = volumeOf(h);
    if (!v || !lcn || !buf || !byteCount || *byteCount == 0)
        return 0;
    return readClusters(*v, *lcn, static_cast<uint8_t *>(buf), *byteCount) ? 1 : 0;
}

int32_t MapVCN2LCN(const void *nonResidentAttr, const uint64_t *vcn, uint64_t *lcn, uint64_t *runLength)
{
    if (!vcn || !lcn || !runLength)
        return 0;
    *lcn = 0;
    *runLength = 0;
    Attr a;
    Run r;
    if (!attrAt(nonResidentAttr, &a) || !mapVcn(a, *vcn, &r))
        return 0;
    *lcn = uint64_t(r.lcn) + (*vcn - r.startVcn);
    *runLength = r.length;
    return 1;
}

void *GetFileRecordFromBuffer(void *block, uint32_t record)
{
    Block *b = block ? blockAt(block) : nullptr;
    if (!b || record >= b->records)
        return nullptr;
    return b->base + uint64_t(record) * b->recordSize;
}

int32_t GetFileRecordRunsCount(void *block, uint32_t record)
{
    uint32_t recSize;
    Block *b = block ? blockAt(block) : nullptr;
    const uint8_t *r = usableRecordIn(b, record, &recSize);
    if (!r)
        return 0;
    Attr data;
    if ((ld16(r + 0x16) & 0x0002) || !fileDataOf(b, record, r, recSize, &data))
        return -1;
    return int32_t(countRuns(data) & 0x7FFFFFFF);
}

int32_t GetFileRecordClustersFromBuffer(void *block, uint32_t record, RunList *runs)
{
    uint32_t recSize;
    Block *b = block ? blockAt(block) : nullptr;
    const uint8_t *r = runs ? usableRecordIn(b, record, &recSize) : nullptr;
    if (!r)
        return 0;
    const uint32_t capacity = runs->Count;
    st16(reinterpret_cast<uint8_t *>(runs) + offsetof(RunList, Name), 0);
    Attr data;
    if (!(ld16(r + 0x16) & 0x0002) && fileDataOf(b, record, r, recSize, &data) && data.nonResident) {
        const uint32_t count = countRuns(data);
        RunEntry *entries = runs->Entries;
        if (entries)
            decodeRuns(data, entries, capacity < count ? capacity : count);
        runs->Valid = 1;
        runs->Count = count;
    }
    FileName fn;
    if (firstFileNameOf(b, record, r, recSize, &fn))
        copyName(fn, reinterpret_cast<uint8_t *>(runs) + offsetof(RunList, Name), 255);
    return 1;
}

void *GetFileStandardInformation(void *block, uint32_t record)
{
    uint32_t recSize;
    const uint8_t *r = usableRecord(block, record, &recSize);
    Attr a;
    if (!r || !findAttribute(r, recSize, 0x10, &a) || a.nonResident)
        return nullptr;
    uint32_t length;
    residentValue(a, &length);
    return length >= 16 ? const_cast<uint8_t *>(a.p) : nullptr;
}

int32_t GetFileName(void *block, uint32_t record, void **longName, void **dosName)
{
    if (longName)
        *longName = nullptr;
    if (dosName)
        *dosName = nullptr;
    uint32_t recSize;
    Block *b = block ? blockAt(block) : nullptr;
    const uint8_t *r = usableRecordIn(b, record, &recSize);
    if (!r)
        return 0;
    // An extension record holds parts of its base record's file: no file of
    // its own.
    if (isExtensionRecord(r))
        return 1;
    FileName l, d;
    fileNamesOf(b, record, r, recSize, &l, &d);
    if (longName)
        *longName = const_cast<uint8_t *>(l.attr);
    if (dosName)
        *dosName = const_cast<uint8_t *>(d.attr);
    return 1;
}

void *GetFileRecordAttribute(void *block, uint32_t record, uint32_t type)
{
    uint32_t recSize;
    Block *b = block ? blockAt(block) : nullptr;
    const uint8_t *r = usableRecordIn(b, record, &recSize);
    if (!r)
        return nullptr;
    Attr a;
    if (type == 0x80) {
        // The file's data, wherever its pieces lie.
        if (!fileDataOf(b, record, r, recSize, &a))
            return nullptr;
    } else if (!findAttribute(r, recSize, type, &a)) {
        FileName fn;
        if (type != 0x30 || !firstFileNameOf(b, record, r, recSize, &fn))
            return nullptr;
        return const_cast<uint8_t *>(fn.attr);
    }
    return const_cast<uint8_t *>(a.p);
}

void *FindUnnamedAttribute(void *fileRecord, uint32_t type)
{
    if (!fileRecord)
        return nullptr;
    uint8_t *r = static_cast<uint8_t *>(fileRecord);
    size_t recSize;
    if (const Block *b = blockContaining(fileRecord)) {
        const uint64_t offset = uint64_t(r - b->base);
        const uint64_t recEnd = (offset / b->recordSize + 1) * b->recordSize;
        if (recEnd > b->size)
            return nullptr;
        recSize = size_t(recEnd - offset);
    } else {
        recSize = g_bootGeometry.recordSize;
    }
    if (recSize < kMinRecordSize || !isFileRecord(r, recSize))
        return nullptr;
    if (recSize % 512 == 0 && !applyFixup(r, recSize)) {
        memcpy(r, "BAAD", 4);
        return nullptr;
    }
    Attr a;
    return findAttribute(r, recSize, type, &a) ? const_cast<uint8_t *>(a.p) : nullptr;
}

int32_t GetFilePath(void *block, uint32_t record, uint16_t *buf, int32_t budgetBytes)
{
    Block *b = block ? blockAt(block) : nullptr;
    if (!buf || !b || budgetBytes < 0)
        return 0;
    // The text already in the buffer (normally none).
    const int64_t room = int64_t(budgetBytes) / 2;
    int64_t start = 0;
    while (start <= room && buf[start] != 0)
        ++start;
    if (start > room)
        return 0;
    const int64_t budget = int64_t(budgetBytes) - 2 * start;

    // First pass: walk up to the root and size what each level appends.
    enum { Fail, Root } outcome = Fail;
    int64_t total = 0;      // UTF-16 units appended
    int depth = 0;
    int64_t levelBudget = budget;
    uint64_t rec = record;
    int topAppends = -1;    // index of the top level that appends, -1 none
    bool topNameOnly = false;
    for (;; ++depth) {
        PathLevel level;
        if (depth >= kMaxPathDepth || !pathLevel(b, rec, &level))
            break;
        const int64_t nameBytes = 2 * int64_t(level.name.length);
        const uint64_t parent = level.name.parent;
        // A folder whose record another took since is not this file's folder.
        if (!parentFolder(b, level.name)) {
            if (nameBytes <= levelBudget) {
                total += level.name.length;
                topAppends = depth;
                topNameOnly = true;
            }
            break;
        }
        if (parent == rec) {
            outcome = Root;
            break;
        }
        // The name, and the separator after a folder's name, must fit.
        if (nameBytes + (level.isDirectory ? 2 : 0) > levelBudget)
            break;
        total += level.name.length + (level.isDirectory ? 1 : 0);
        topAppends = depth;
        topNameOnly = false;
        levelBudget -= nameBytes + 2;
        rec = parent;
    }
    // Reaching the root is a success only for a record below it.
    const bool success = outcome == Root && depth > 0;

    // Second pass: write each level's text, from the record upwards, at its
    // place from the end.
    int64_t end = start + total;
    buf[end] = 0;
    rec = record;
    for (int i = 0; i <= topAppends; ++i) {
        PathLevel level;
        if (!pathLevel(b, rec, &level))
            break;
        const bool nameOnly = i == topAppends && topNameOnly;
        if (!nameOnly && level.isDirectory)
            buf[--end] = u'\\';
        end -= level.name.length;
        memcpy(buf + end, level.name.name, size_t(level.name.length) * 2);
        rec = level.name.parent;
    }
    return success ? 1 : 0;
}

int32_t ReadBytes(FennickHandle h, const uint64_t *lcn, void *buf, const uint32_t *byteCount)
{
    Volume *v = volumeOf(h);
    if (!v || !lcn || !buf || !byteCount || *byteCount == 0)
        return 0;
    return readClusters(*v, *lcn, static_cast<uint8_t *>(buf), *byteCount) ? 1 : 0;
}

} // extern "C"
