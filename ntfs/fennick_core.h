// Bounded parsers of NTFS on-disk structures, used by the exports in
// fennick.cpp. Every function takes the bytes it may look at as a pointer and
// a length and never reads outside them. Nothing here is exported from the
// library (hidden visibility); tests and the fuzz target compile it directly.
#pragma once

#include "ntfs/fennick_boot.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace fennick_core {

inline void st16(uint8_t *p, uint16_t v) { memcpy(p, &v, 2); }

constexpr uint32_t kFileSignature = 0x454C4946;   // "FILE"
constexpr uint32_t kBadSignature = 0x44414142;    // "BAAD"
constexpr uint32_t kEndMarker = 0xFFFFFFFF;
// The boot sector's reader (Geometry, recordSizeFrom, parseBootSector) is in
// fennick_boot.h, shared with the program's volume facts.

// The update-sequence fix-up of one record in place, stride 512 whatever the
// sector size. Idempotent: a sector whose last word already holds its saved
// value is left as it is. Returns false, leaving the record unchanged, when the
// update-sequence fields do not fit the record or a sector's last word holds
// neither the sequence number nor its saved value (a torn or damaged record).
bool applyFixup(uint8_t *rec, size_t recSize);

bool isFileRecord(const uint8_t *rec, size_t recSize);

// An attribute found in a record, with its own bytes bounded.
struct Attr {
    const uint8_t *p = nullptr;
    uint32_t length = 0;
    uint32_t type = 0;
    bool nonResident = false;
    uint8_t nameLength = 0;
};

// Walks the well-formed attributes of a record (bounded by the record and its
// bytes-in-use). `next` starts at 0; each call gives the next attribute.
// Malformed attributes whose length is sound are stepped over; a length that
// leaves the record ends the walk.
struct AttrWalk {
    const uint8_t *rec;
    size_t limit;
    size_t next = 0;
    AttrWalk(const uint8_t *record, size_t recSize);
    bool step(Attr *out);
};

// Checks one attribute against the bytes available from its start.
bool attrFromBytes(const uint8_t *p, size_t avail, Attr *out);

// First well-formed attribute of the type; for $DATA only an unnamed one.
bool findAttribute(const uint8_t *rec, size_t recSize, uint32_t type, Attr *out);

// Resident value of a well-formed resident attribute.
inline const uint8_t *residentValue(const Attr &a, uint32_t *length)
{
    *length = ld32(a.p + 0x10);
    return a.p + ld16(a.p + 0x14);
}

// One decoded data run.
struct Run {
    uint64_t startVcn = 0;
    uint64_t length = 0;
    int64_t lcn = 0;    // for a sparse run, the running sum of the runs before
    bool sparse = false;
};

// Decodes the run list of a well-formed non-resident attribute; stops at the
// end byte, at a malformed entry, or where the list would leave the
// attribute.
struct RunWalk {
    const uint8_t *p;
    const uint8_t *end;
    uint64_t vcn;
    int64_t lcn = 0;
    explicit RunWalk(const Attr &a);
    bool step(Run *out);
};

uint32_t countRuns(const Attr &a);

struct NonResidentInfo {
    uint64_t firstVcn;
    int64_t lastVcn;
    uint64_t allocatedSize;
    uint64_t dataSize;
    uint64_t initializedSize;
};
inline NonResidentInfo nonResidentInfo(const Attr &a)
{
    return {ld64(a.p + 0x10), static_cast<int64_t>(ld64(a.p + 0x18)), ld64(a.p + 0x28), ld64(a.p + 0x30),
            ld64(a.p + 0x38)};
}

// VCN to LCN: false when no run covers the VCN.
bool mapVcn(const Attr &a, uint64_t vcn, Run *run);

// A $FILE_NAME value checked against its attribute.
struct FileName {
    const uint8_t *attr = nullptr;
    uint64_t parent = 0;        // 48-bit record number
    uint16_t parentSequence = 0;
    uint8_t nameSpace = 0;
    uint8_t length = 0;         // characters
    const uint8_t *name = nullptr;
};
// fixedOffset: the value must lie at 0x18, as readers at fixed offsets expect.
bool fileNameOf(const Attr &a, bool fixedOffset, FileName *out);

// The long name (namespaces 0, 1, 3) and the DOS name (2, 3) of a record; a
// later attribute overrides an earlier one.
void namesOf(const uint8_t *rec, size_t recSize, FileName *longName, FileName *dosName);

// The fields of a record header that tie records together: its sequence
// number, and for an extension record the reference of its base record.
constexpr uint64_t kRecordNumberMask = 0xFFFFFFFFFFFFull;
inline uint16_t recordSequence(const uint8_t *rec) { return ld16(rec + 0x10); }
inline bool recordInUse(const uint8_t *rec) { return (ld16(rec + 0x16) & 0x0001) != 0; }
inline uint64_t baseRecordOf(const uint8_t *rec) { return ld64(rec + 0x20) & kRecordNumberMask; }
// A base record's reference is 0 (the $MFT's own extension records name
// record 0 with a sequence number).
inline bool isExtensionRecord(const uint8_t *rec) { return ld64(rec + 0x20) != 0; }
inline uint16_t baseSequenceOf(const uint8_t *rec) { return uint16_t(ld64(rec + 0x20) >> 48); }
inline uint16_t attrId(const Attr &a) { return ld16(a.p + 0x0E); }

// Whether a reference's sequence number names the record: the same number,
// or, for a record no longer in use, the number before it (freeing a record
// counts its sequence number on, skipping 0).
bool sequenceNames(uint16_t referenceSequence, const uint8_t *rec);

// One entry of an $ATTRIBUTE_LIST value.
struct ListEntry {
    uint32_t type = 0;
    uint8_t nameLength = 0;
    uint64_t startVcn = 0;
    uint64_t record = 0;        // 48-bit record number
    uint16_t sequence = 0;
    uint16_t id = 0;
};

// Walks the entries of an $ATTRIBUTE_LIST value of `length` bytes; ends at
// the first entry that does not fit or is malformed.
struct ListWalk {
    const uint8_t *p;
    size_t length;
    size_t next = 0;
    ListWalk(const uint8_t *value, size_t valueLength) : p(value), length(valueLength) {}
    bool step(ListEntry *out);
};

// The bytes of the whole, well-formed entries at the start of `length`
// bytes of an attribute list (those ListWalk gives). *more is set when the
// entry after them runs past `length` and more bytes may complete it; clear
// where the entries end there (an end, or a malformed entry).
size_t listEntriesLength(const uint8_t *value, size_t length, bool *more);

// Encodes one mapping pair (a run of `length` clusters, `delta` clusters
// from the LCN of the run before; no offset for a hole) into out; the bytes
// written, 0 when they do not fit in `room` (at most 17 are needed).
size_t encodeRun(uint8_t *out, size_t room, uint64_t length, bool sparse, int64_t delta);

} // namespace fennick_core
