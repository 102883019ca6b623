// Quick undelete on NTFS through Fennick: the committed ntfs-3g images, an
// image made by mkntfs and ntfscp with a record's in-use flag cleared, The
// Sleuth Kit as the oracle, the filters, damaged tables, a deleted file
// whose clusters a later file took, a record claiming more than its runs;
// and whole-disk images (sfdisk) holding NTFS and FAT volumes.
#include "tests/ntfs/ntfs_images.h"
#include "tests/support/chooser_script.h"
#include "tests/support/fixtures.h"
#include "tests/support/responder.h"
#include "tests/undelete/undelete_support.h"

#include "drive/chooserpath.h"
#include "drive/driveinfo.h"
#include "drive/sectors.h"
#include "platform/paths.h"
#include "platform/ui/msgbox.h"
#include "recovery/imageindex.h"

#include <QDir>
#include <QSet>
#include <QStorageInfo>
#include <QFile>
#include <QTemporaryFile>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tuple>

using namespace testing_support;
using namespace undelete_test;

namespace {

QByteArray saved(frmRecover &w, const DeletedEntryRecord &e, NtfsWrite *result = nullptr)
{
    QTemporaryFile out;
    if (!out.open())
        return {};
    const NtfsWrite r = w.RecoverNtfsEntry("E:", e.MftIndex, out);
    if (result)
        *result = r;
    out.flush();
    return readFileBytes(out.fileName());
}

const DeletedEntryRecord *byIndex(const std::vector<DeletedEntryRecord> &entries, int32_t mftIndex)
{
    for (const DeletedEntryRecord &r : entries)
        if (r.MftIndex == mftIndex)
            return &r;
    return nullptr;
}

uint64_t le64(const QByteArray &b, int at)
{
    uint64_t v = 0;
    std::memcpy(&v, b.constData() + at, 8);
    return v;
}

// The byte offset of MFT record `record` in an image made by mkntfs (its
// table starts contiguous).
qint64 recordOffset(const QString &image, uint32_t record)
{
    const QByteArray boot = readFileBytes(image, 0, 512);
    const qint64 bps = uchar(boot[11]) | uchar(boot[12]) << 8;
    const qint64 cluster = bps * uchar(boot[13]);
    const int8_t raw = int8_t(boot[0x40]);
    const qint64 recordSize = raw > 0 ? raw * cluster : qint64(1) << -raw;
    return qint64(le64(boot, 0x30)) * cluster + qint64(record) * recordSize;
}

// Deletes the named files (and the records given) as the file system's own
// driver leaves them: their records' in-use flags and their clusters' bits in
// $Bitmap cleared, every attribute kept.
bool clearInUse(const QString &image, const QStringList &deleted, QList<uint32_t> records = {})
{
    ntfs_test::Loaded v;
    if (!v.load(image))
        return false;
    // Where $Bitmap (record 6) keeps its bits.
    const QByteArray boot = readFileBytes(image, 0, 512);
    const qint64 cluster = qint64(uchar(boot[11]) | uchar(boot[12]) << 8) * uchar(boot[13]);
    uint64_t vcn = 0, bitmapLcn = 0, run = 0;
    if (!MapVCN2LCN(GetFileRecordAttribute(v.block, 6, FENNICK_ATTR_DATA), &vcn, &bitmapLcn, &run))
        return false;
    for (const ntfs_test::Record &r : ntfs_test::namedRecords(v))
        if (deleted.contains(r.name))
            records.append(r.index);
    for (const uint32_t rec : records) {
        // The record's in-use flag, and its clusters in the bitmap.
        const qint64 at = recordOffset(image, rec);
        QByteArray flags = readFileBytes(image, at + 0x16, 2);
        flags[0] = char(uchar(flags[0]) & ~1);
        if (readFileBytes(image, at, 4) != "FILE" || !patchFile(image, at + 0x16, flags))
            return false;
        const void *data = GetFileRecordAttribute(v.block, rec, FENNICK_ATTR_DATA);
        uint64_t first = 0, lcn = 0, length = 0;
        for (; data && static_cast<const uint8_t *>(data)[8] != 0 && MapVCN2LCN(data, &first, &lcn, &length);
             first += length)
            for (uint64_t c = lcn; c < lcn + length; ++c) {
                const qint64 byteAt = qint64(bitmapLcn) * cluster + qint64(c / 8);
                QByteArray b = readFileBytes(image, byteAt, 1);
                b[0] = char(uchar(b[0]) & ~(1u << (c % 8)));
                patchFile(image, byteAt, b);
            }
    }
    return true;
}

// An NTFS image with the files copied in by ntfscp (no mount needed); the
// records of those named in `deleted` get their in-use flag cleared.
QString makeNtfsImage(const QString &dir, const QList<QPair<QString, QByteArray>> &files, const QStringList &deleted,
                      QString *skip, qint64 sizeMiB = 16)
{
    if (!haveTool("mkntfs") || !haveTool("ntfscp")) {
        *skip = "mkntfs and ntfscp are needed";
        return {};
    }
    const QString image = dir + "/ntfs.img";
    QFile f(image);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(sizeMiB << 20))
        return {};
    f.close();
    if (runTool("mkntfs", {"-F", "-f", "-q", image}) != 0)
        return {};
    for (const auto &file : files) {
        const QString src = dir + "/src.bin";
        writeFileBytes(src, file.second);
        if (runTool("ntfscp", {"-f", image, src, file.first}) != 0)
            return {};
    }
    return clearInUse(image, deleted) ? image : QString();
}

// A new volume of sizeMiB made by mkntfs and mounted through ntfs-3g;
// false where this machine cannot.
bool mountNewNtfs(const QString &image, const QString &mount, int sizeMiB)
{
    QFile f(image);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(sizeMiB) << 20))
        return false;
    f.close();
    QDir().mkpath(mount);
    return haveTool("ntfs-3g") && runTool("mkntfs", {"-F", "-f", "-q", image}) == 0
           && runTool("ntfs-3g", {image, mount}) == 0;
}

// Whether a file of `size` bytes holds the pieces (offset, bytes) and zeros
// elsewhere; read 8 MiB at a time.
bool holdsPieces(const QString &path, qint64 size, const QList<QPair<qint64, QByteArray>> &pieces)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() != size)
        return false;
    for (qint64 at = 0; at < size; at += 8 << 20) {
        QByteArray want(std::min<qint64>(8 << 20, size - at), '\0');
        for (const auto &[off, bytes] : pieces) {
            const qint64 from = std::max(off, at), to = std::min(off + bytes.size(), at + want.size());
            if (from < to)
                want.replace(from - at, to - from, bytes.mid(from - off, to - from));
        }
        if (f.read(want.size()) != want)
            return false;
    }
    return true;
}

// Where record `rec` (of 1,024 bytes) lies in an image, through the
// table's own runs; -1 where they do not map it.
qint64 tableRecordOffset(const QString &image, ntfs_test::Loaded &v, uint32_t rec)
{
    const QByteArray boot = readFileBytes(image, 0, 512);
    const qint64 cluster = qint64(uchar(boot[11]) | uchar(boot[12]) << 8) * uchar(boot[13]);
    const void *table = GetFileRecordAttribute(v.block, 0, FENNICK_ATTR_DATA);
    uint64_t vcn = uint64_t(rec) * 1024 / uint64_t(cluster), lcn = 0, run = 0;
    if (!table || !MapVCN2LCN(table, &vcn, &lcn, &run))
        return -1;
    return qint64(lcn) * cluster + qint64(rec) * 1024 % cluster;
}

uint32_t le32(const QByteArray &b, int at)
{
    uint32_t v = 0;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

// Edits the 1,024-byte record at `at` as it reads after its update-sequence
// fix-up; the fix-up is made again after the edit.
bool editRecord(const QString &image, qint64 at, const std::function<bool(QByteArray &)> &edit)
{
    QByteArray r = readFileBytes(image, at, 1024);
    if (at < 0 || r.size() != 1024 || !r.startsWith("FILE"))
        return false;
    const int usa = uchar(r[4]) | uchar(r[5]) << 8;
    for (const int sector : {1, 2})
        r.replace(sector * 512 - 2, 2, r.mid(usa + 2 * sector, 2));
    if (!edit(r))
        return false;
    for (const int sector : {1, 2})
        r.replace(usa + 2 * sector, 2, r.mid(sector * 512 - 2, 2)).replace(sector * 512 - 2, 2, r.mid(usa, 2));
    return patchFile(image, at, r);
}

// Puts an attribute into a record's bytes before its first one of a higher
// type, where the record has room for it.
bool insertAttribute(QByteArray &r, const QByteArray &attr)
{
    const uint32_t used = le32(r, 0x18), type = le32(attr, 0);
    int at = uchar(r[0x14]) | uchar(r[0x15]) << 8;
    while (at + 8 <= int(used) && le32(r, at) != 0xffffffff && le32(r, at) <= type && le32(r, at + 4) >= 0x18)
        at += int(le32(r, at + 4));
    if (used + attr.size() > 1024 - 8)
        return false;
    r.insert(at, attr);
    r.truncate(1024);
    const uint32_t grown = used + uint32_t(attr.size());
    r.replace(0x18, 4, QByteArray(reinterpret_cast<const char *>(&grown), 4));
    return true;
}

qint64 peakRssKiB()
{
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

TEST(NtfsUndelete, CommittedImageListsAndSavesEveryDeletedFile)
{
    const QString image = ntfs_test::committedImage("basic");
    ASSERT_FALSE(image.isEmpty());
    const auto manifest = ntfs_test::readManifest(image);
    WindowOnImage on(image);
    ASSERT_EQ(DriveInfo().FileSystem, "NTFS");
    on.w.SearchDeletedEntries("E:");
    const auto &entries = on.w.DeletedEntries;
    EXPECT_TRUE(entries[0].IsEmpty());
    EXPECT_FALSE(entries[1].IsEmpty()) << "the first entry lands in slot 1";

    int checked = 0;
    for (const ntfs_test::ManifestEntry &m : manifest) {
        if (m.state != "deleted")
            continue;
        SCOPED_TRACE(m.path.toStdString());
        const DeletedEntryRecord *r = byPath(entries, m.path);
        ASSERT_NE(r, nullptr);
        const QString ownName = m.path.mid(m.path.lastIndexOf('\\') + 1);
        EXPECT_EQ(r->LongName, ownName.toLower());
        EXPECT_EQ(r->Size, m.size);
        EXPECT_EQ(r->Recoverable, m.size);
        EXPECT_GT(r->MftIndex, 15);
        EXPECT_GT(r->Modified, OleDateSerial(2000, 1, 1));
        NtfsWrite how;
        EXPECT_TRUE(saved(on.w, *r, &how) == m.expected());
        EXPECT_EQ(how, NtfsWrite::Complete);
        if (m.size < 600) {
            EXPECT_EQ(r->FirstCluster, 0) << "resident data has no cluster";
        }
        ++checked;
    }
    EXPECT_GE(checked, 9);
    // Every deleted file The Sleuth Kit knows is listed, with the same data.
    const QMap<uint32_t, QString> tsk = ntfs_test::tskDeletedFiles(image);
    for (auto it = tsk.cbegin(); it != tsk.cend(); ++it) {
        const DeletedEntryRecord *r = byIndex(entries, int32_t(it.key()));
        if (!r) {
            // Only the program's own rule on "temp" paths may leave one out.
            EXPECT_TRUE(it.value().contains("temp", Qt::CaseInsensitive)) << it.value().toStdString();
            continue;
        }
        EXPECT_EQ(r->Path, it.value());
        EXPECT_TRUE(saved(on.w, *r) == ntfs_test::tskData(image, it.key())) << it.value().toStdString();
    }
}

TEST(NtfsUndelete, AnImageShortOfItsLastSectorsIsStillListed)
{
    // The volume states one sector less than its image (the backup boot
    // sector lies after it); an image that lost the last three sectors has
    // lost nothing but part of the last, partial cluster.
    const QString image = ntfs_test::committedImage("basic");
    ASSERT_FALSE(image.isEmpty());
    ASSERT_TRUE(QFile::resize(image, QFile(image).size() - 3 * 512));
    WindowOnImage on(image);
    ASSERT_EQ(DriveInfo().FileSystem, "NTFS");
    on.w.SearchDeletedEntries("E:");
    const DeletedEntryRecord *r = byPath(on.w.DeletedEntries, "frag.bin");
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(saved(on.w, *r) == ntfs_test::findEntry(ntfs_test::readManifest(image), "frag.bin")->expected());
}

TEST(NtfsUndelete, FragmentedFileSavedExactFromItsRuns)
{
    const QString image = ntfs_test::committedImage("fragmented");
    ASSERT_FALSE(image.isEmpty());
    const auto manifest = ntfs_test::readManifest(image);
    const ntfs_test::ManifestEntry *big = ntfs_test::findEntry(manifest, "big.bin");
    ASSERT_NE(big, nullptr);
    WindowOnImage on(image);
    on.w.SearchDeletedEntries("E:");
    const DeletedEntryRecord *r = byPath(on.w.DeletedEntries, "big.bin");
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(saved(on.w, *r) == big->expected());
}

TEST(NtfsUndelete, ClearedInUseFlagFiltersAndTheLists)
{
    QString skip;
    const QString dir = makeTempDir("ntfs");
    const QByteArray photo = photoBytes(30000, 1);
    const QString image = makeNtfsImage(dir,
                                        {{"/photo.jpg", photo},
                                         {"/tiny.txt", QByteArray("resid\n")},
                                         {"/Temp.jpg", patternBytes(5000, 2)},
                                         {"/-%inuse.jpg", patternBytes(3000, 3)},
                                         {"/kept.doc", patternBytes(4000, 4)}},
                                        {"photo.jpg", "tiny.txt", "Temp.jpg"}, &skip);
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    ASSERT_FALSE(image.isEmpty());
    WindowOnImage on(image, false);
    frmRecover &w = on.w;

    std::vector<DeletedEntryRecord> all(1);
    ASSERT_TRUE(w.QuickUndeleteNtfs("E:", all, "all", 0, 0));
    const DeletedEntryRecord *p = byPath(all, "photo.jpg");
    const DeletedEntryRecord *t = byPath(all, "tiny.txt");
    ASSERT_TRUE(p && t);
    EXPECT_EQ(saved(w, *p), photo);
    EXPECT_EQ(saved(w, *t), "resid\n");
    EXPECT_EQ(t->FirstCluster, 0);
    EXPECT_EQ(byPath(all, "Temp.jpg"), nullptr) << "paths holding Temp are the program's own";
    EXPECT_NE(byPath(all, "-%inuse.jpg"), nullptr) << "a \"-%\" name is listed while in use";
    EXPECT_EQ(byPath(all, "kept.doc"), nullptr) << "records in use are not deleted";

    std::vector<DeletedEntryRecord> jpg(1);
    w.QuickUndeleteNtfs("E:", jpg, ".jpg.png", 0, 0);
    EXPECT_NE(byPath(jpg, "photo.jpg"), nullptr);
    EXPECT_EQ(byPath(jpg, "tiny.txt"), nullptr);
    std::vector<DeletedEntryRecord> big(1);
    w.QuickUndeleteNtfs("E:", big, "all", 1, 0);
    EXPECT_EQ(big.size(), 1u) << "nothing reaches 1 MB";

    // The command: the long names, the information with its path.
    MessageScript boxes;
    w.CmdQuickUndelete_Click();
    bool listed = false;
    for (int i = 0; i < w.List2.ListCount(); ++i)
        if (w.List2.List(i).endsWith("  photo.jpg")) {
            listed = true;
            w.ShowEntryInformation(w.EntryIndexOfLine(w.List2, i));
        }
    EXPECT_TRUE(listed);
    EXPECT_TRUE(w.lblSpecs.Caption().contains("Recovery: probable"));
    EXPECT_FALSE(w.lblSpecs.Caption().contains("Attributes:"));
}

TEST(NtfsUndelete, DamagedTablesListWithoutHarm)
{
    const QString image = ntfs_test::committedImage("basic");
    ASSERT_FALSE(image.isEmpty());
    const QByteArray pristine = readFileBytes(image);
    const qint64 mft = recordOffset(image, 0);
    // Attribute lengths and parent references made absurd in every user
    // record, then the table cut short.
    for (int round = 0; round < 3; ++round) {
        writeFileBytes(image, pristine);
        for (uint32_t rec = 16; rec < 120; ++rec) {
            const qint64 at = mft + qint64(rec) * 1024;
            const QByteArray r = readFileBytes(image, at, 1024);
            if (!r.startsWith("FILE"))
                continue;
            const int first = uchar(r[0x14]) | uchar(r[0x15]) << 8;
            if (round == 0)
                patchFile(image, at + first + 4, QByteArray::fromHex("ff7f0000"));
            else if (round == 1)
                patchFile(image, at + first + 0x40, QByteArray::fromHex("00ca9a3b00000000"));   // 10^9
        }
        if (round == 2)
            QFile::resize(image, mft + 40 * 1024);
        WindowOnImage on(image);
        // A table that cannot be loaded is refused with its message.
        int refused = 0;
        plat::setMessageResponder([&](const plat::MessageRequest &r) {
            refused += r.text.contains("MFT");
            return plat::id::OK;
        });
        std::vector<DeletedEntryRecord> entries(1);
        on.w.QuickUndeleteNtfs("E:", entries, "all", 0, 0);
        plat::setMessageResponder({});
        EXPECT_LE(refused, 1);
        for (const DeletedEntryRecord &e : entries)
            if (!e.IsEmpty())
                saved(on.w, e);
    }
}

TEST(NtfsUndelete, ClustersInUseAgainAreNeverSavedAsWhole)
{
    // Made by mkntfs and ntfs-3g: reused.bin deleted, then its first cluster
    // written by one.bin, deleted again, and all the others by a later file;
    // intact.bin and .hidden.txt deleted with their clusters free.
    QString skip, error;
    const QString image = ntfs_test::liveImage("reused", 8, {}, &skip, &error);
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const auto manifest = ntfs_test::readManifest(image);
    MessageScript boxes;
    WindowOnImage on(image);
    frmRecover &w = on.w;
    w.CmdQuickUndelete_Click();
    int reused = -1;
    for (int i = 0; i < w.List2.ListCount(); ++i)
        if (EntryLineText(w.List2.List(i)) == "reused.bin")
            reused = i;
    ASSERT_GT(reused, 1);
    EXPECT_TRUE(w.List2.List(reused).contains('@')) << "one.bin, deleted later, holds its first cluster";

    // Save Selected: written, with the notice that it may be damaged.
    const QString one = makeTempDir("ntfsone");
    ChooserStartPath = plat::toInternal(one) + '\\';
    w.List2.setSelected(reused, true);
    boxes.expect(plat::id::OK, "it may be damaged");
    {
        DialogScript dialogs;
        dialogs.expect(plat::toInternal(one) + "\\reused.bin");
        w.CmdSaveAs_Click();
    }
    EXPECT_EQ(boxes.pending(), 0);
    EXPECT_EQ(w.LastSaveTally.partial, 1);
    EXPECT_EQ(w.LastSaveTally.saved, 0);
    EXPECT_TRUE(QFile::exists(one + "/reused.bin"));

    // Save All passes it over; the intact files beside it come out as The
    // Sleuth Kit reads them, the dot-file under its own name.
    const QString all = makeTempDir("ntfsall");
    ChooserStartPath = plat::toInternal(all) + '\\';
    {
        ChooserScript chooser;
        chooser.ok();
        w.CmdSaveAll_Click();
    }
    EXPECT_FALSE(QFile::exists(all + "/reused.bin"));
    const QMap<uint32_t, QString> tsk = ntfs_test::tskDeletedFiles(image);
    for (const QString name : {"intact.bin", ".hidden.txt", "one.bin"}) {
        SCOPED_TRACE(name.toStdString());
        const uint32_t rec = tsk.key(name);
        ASSERT_GT(rec, 15u);
        EXPECT_EQ(readFileBytes(all + "/" + name), ntfs_test::tskData(image, rec));
        EXPECT_EQ(readFileBytes(all + "/" + name), ntfs_test::findEntry(manifest, name)->expected());
    }
    EXPECT_EQ(w.LastSaveTally.partial + w.LastSaveTally.notSaved, 0);
}

TEST(NtfsUndelete, ClustersTwoDeletedRecordsNameAreTheLaterOnesAndAStartWrittenOverIsDamaged)
{
    // Through ntfs-3g, which gives a new file the lowest free record (after
    // a mount) and, on a full volume, the first free clusters: photo.jpg,
    // early.bin and intact.jpg written (cover.bin and later.bin made empty
    // before them, so that they keep records of their own), the volume
    // filled, the first two deleted; cover.bin written over photo.jpg's
    // clusters and later.bin over early.bin's, both deleted; mounted again,
    // cover.bin's record taken by new.txt, and intact.jpg deleted.
    const QString dir = makeTempDir("later"), image = dir + "/ntfs.img", mount = dir + "/mnt";
    if (!mountNewNtfs(image, mount, 16))
        GTEST_SKIP() << "mkntfs and an ntfs-3g mount are needed";
    const QByteArray photo = photoBytes(20000, 1), early = patternBytes(70000, 2), intact = photoBytes(30000, 3, false),
                     later = patternBytes(70000, 5);
    auto put = [&](const QString &name, const QByteArray &bytes) {
        QFile f(mount + '/' + name);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    auto gone = [&](const QString &name) { return QFile::remove(mount + '/' + name); };
    QFile pad(mount + "/pad.bin");
    bool written = !photo.isEmpty() && put("cover.bin", {}) && put("photo.jpg", photo) && put("early.bin", early)
        && put("later.bin", {}) && put("intact.jpg", intact) && pad.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    while (written && pad.write(QByteArray(4096, '\1')) == 4096) {
    }
    pad.close();
    written = written && gone("photo.jpg") && gone("early.bin") && put("cover.bin", patternBytes(20000, 4))
        && put("later.bin", later) && gone("cover.bin");
    ASSERT_EQ(runTool("umount", {mount}), 0);
    ASSERT_TRUE(written);
    ASSERT_EQ(runTool("ntfs-3g", {image, mount}), 0);
    written = put("new.txt", "new\n") && gone("later.bin") && gone("intact.jpg");
    ASSERT_EQ(runTool("umount", {mount}), 0);
    ASSERT_TRUE(written);
    const QMap<uint32_t, QString> tsk = ntfs_test::tskDeletedFiles(image);
    ASSERT_TRUE(tsk.key("early.bin") > 15 && tsk.key("later.bin") > 15 && !tsk.key("cover.bin"));

    auto judged = [&](const QString &hint, const QMap<QString, int> &occupied, int whole, int damaged) {
        MessageScript boxes;
        boxes.expect(plat::id::OK, "possibly damaged");
        WindowOnImage on(image);
        on.w.CmdQuickUndelete_Click();
        for (auto it = occupied.cbegin(); it != occupied.cend(); ++it) {
            const DeletedEntryRecord *e = byPath(on.w.DeletedEntries, it.key());
            EXPECT_EQ(e ? e->Occupied : 1, it.value()) << it.key().toStdString();
        }
        const QString all = saveAllInto(on.w, hint);
        EXPECT_EQ(boxes.pending(), 0);
        EXPECT_EQ(on.w.LastSaveTally.saved, whole);
        EXPECT_EQ(on.w.LastSaveTally.partial, damaged);
        return all;
    };
    // later.bin holds the clusters it shares with early.bin; photo.jpg's
    // first cluster begins as no file begins. The whole ones are exact.
    const QString all = judged("laterall", {{"early.bin", -1}, {"photo.jpg", -1}, {"later.bin", 0}, {"intact.jpg", 0}}, 2, 2);
    EXPECT_TRUE(readFileBytes(all + "/later.bin") == later);
    EXPECT_TRUE(readFileBytes(all + "/intact.jpg") == intact);
    EXPECT_TRUE(ntfs_test::tskData(image, tsk.key("later.bin")) == later);
    EXPECT_TRUE(ntfs_test::tskData(image, tsk.key("intact.jpg")) == intact);

    // Modified at the same time, neither of the two is whole.
    ntfs_test::Loaded v;
    ASSERT_TRUE(v.load(image));
    auto modifiedAt = [&](uint32_t rec) {
        const auto *si = static_cast<const char *>(GetFileStandardInformation(v.block, rec));
        const int valueOffset = uchar(si[0x14]) | uchar(si[0x15]) << 8;
        return recordOffset(image, rec) + (si - static_cast<const char *>(GetFileRecordFromBuffer(v.block, rec)))
            + valueOffset + 8;
    };
    const qint64 from = modifiedAt(tsk.key("early.bin")), to = modifiedAt(tsk.key("later.bin"));
    ASSERT_LT(to % 512, 502) << "clear of the sector's fix-up";
    ASSERT_TRUE(patchFile(image, to, readFileBytes(image, from, 8)));
    judged("sameall", {{"early.bin", -1}, {"later.bin", -1}}, 1, 3);
}

TEST(NtfsUndelete, AFileOfATablesTypeUnderAnEverydayNameWhoseStartWasWrittenOverIsDamaged)
{
    // A movie of ffmpeg's deleted under .mp4 three times and .mov once, and a
    // JPEG under .jpeg; the first clusters of two of the movies then take
    // the start of a letter whose record is gone.
    QString skip;
    const QString dir = makeTempDir("everyday");
    const QByteArray photo = photoBytes(30000, 1), letter = QByteArray("Minutes of the camera club\r\n").repeated(400);
    const QByteArray clip = runTool("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=2:size=96x64:rate=10",
                                               "-c:v", "mpeg4", "-q:v", "3", dir + "/c.mp4"}) == 0
                                ? readFileBytes(dir + "/c.mp4")
                                : QByteArray();
    ASSERT_TRUE(clip.mid(4, 4) == "ftyp" && clip.size() > 8192) << "ffmpeg is needed";
    const QStringList names{"intact.mp4", "clip.mp4", "clip.mov", "photo.jpeg"};
    const QString image = makeNtfsImage(dir, {{"/intact.mp4", clip}, {"/clip.mp4", clip}, {"/clip.mov", clip}, {"/photo.jpeg", photo}},
                                        names, &skip);
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    ASSERT_FALSE(image.isEmpty());
    {
        ntfs_test::Loaded v;
        ASSERT_TRUE(v.load(image));
        const QByteArray boot = readFileBytes(image, 0, 512);
        const qint64 cluster = qint64(uchar(boot[11]) | uchar(boot[12]) << 8) * uchar(boot[13]);
        int covered = 0;
        for (const ntfs_test::Record &r : ntfs_test::namedRecords(v)) {
            uint64_t vcn = 0, lcn = 0, run = 0;
            if ((r.name == "clip.mp4" || r.name == "clip.mov")
                && MapVCN2LCN(GetFileRecordAttribute(v.block, r.index, FENNICK_ATTR_DATA), &vcn, &lcn, &run))
                covered += patchFile(image, qint64(lcn) * cluster, letter.left(cluster));
        }
        ASSERT_EQ(covered, 2);
    }
    MessageScript boxes;
    boxes.expect(plat::id::OK, "possibly damaged");
    WindowOnImage on(image);
    on.w.CmdQuickUndelete_Click();
    for (const auto &[name, occupied] : {std::pair{"intact.mp4", 0}, {"clip.mp4", -1}, {"clip.mov", -1}, {"photo.jpeg", 0}}) {
        const DeletedEntryRecord *e = byPath(on.w.DeletedEntries, name);
        EXPECT_EQ(e ? e->Occupied : 1, occupied) << name;
    }
    const QString all = saveAllInto(on.w, "everydayall");
    EXPECT_EQ(on.w.LastSaveTally.saved, 2);
    EXPECT_EQ(on.w.LastSaveTally.partial, 2);
    EXPECT_EQ(readFileBytes(all + "/intact.mp4"), clip);
    EXPECT_EQ(readFileBytes(all + "/photo.jpeg"), photo);
}

TEST(NtfsUndelete, ARecordClaimingMoreThanItsRunsIsSavedAsFarAsTheyGoAndAStopLeavesNoFile)
{
    QString skip;
    // The large file takes a dozen pieces, so that the save yields to the
    // window (at most every 20 ms) while it writes, however fast the machine.
    const QByteArray photo = photoBytes(300000, 1), big = patternBytes(96 << 20, 2);
    const QString image =
        makeNtfsImage(makeTempDir("claim"), {{"/claim.jpg", photo}, {"/big.bin", big}}, {"claim.jpg", "big.bin"}, &skip, 128);
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    ASSERT_FALSE(image.isEmpty());
    {
        // The record's allocated, data and initialized sizes made 3 GiB.
        ntfs_test::Loaded v;
        ASSERT_TRUE(v.load(image));
        uint32_t claim = 0;
        for (const ntfs_test::Record &r : ntfs_test::namedRecords(v))
            claim = r.name == "claim.jpg" ? r.index : claim;
        const auto *data = static_cast<const char *>(GetFileRecordAttribute(v.block, claim, FENNICK_ATTR_DATA));
        const qint64 at = recordOffset(image, claim) + (data - static_cast<const char *>(GetFileRecordFromBuffer(v.block, claim)));
        ASSERT_LE(at % 512 + 0x40, 510) << "the sizes lie clear of the sector's fix-up";
        ASSERT_TRUE(patchFile(image, at + 0x28, QByteArray::fromHex("000000c000000000").repeated(3)));
    }
    const qint64 volume = QFile(image).size();
    MessageScript boxes;
    WindowOnImage on(image);
    frmRecover &w = on.w;
    w.CmdQuickUndelete_Click();
    QMap<QString, int> lines;
    for (int i = 2; i < w.List2.ListCount(); ++i)
        lines.insert(EntryLineText(w.List2.List(i)), i);
    ASSERT_TRUE(lines.contains("claim.jpg") && lines.contains("big.bin"));
    const int claim = w.EntryIndexOfLine(w.List2, lines["claim.jpg"]);
    const DeletedEntryRecord &e = w.DeletedEntries[size_t(claim)];
    EXPECT_EQ(e.Size, 3LL << 30) << "its own size";
    EXPECT_TRUE(e.Recoverable >= photo.size() && e.Recoverable < volume && e.RecoverableInPart());
    w.ShowEntryInformation(claim);
    EXPECT_TRUE(w.lblSpecs.Caption().contains("Recovery: probable partly"));

    auto saveSelected = [&](const QString &name, const QString &hint) {
        const QString folder = makeTempDir(hint);
        ChooserStartPath = plat::toInternal(folder) + '\\';
        w.List2.setSelected(lines[name], true);
        DialogScript dialogs;
        dialogs.expect(plat::toInternal(folder) + '\\' + name);
        w.CmdSaveAs_Click();
        return folder;
    };
    // Save Selected and Save All write the runs' bytes, say so, and end.
    boxes.expect(plat::id::Yes, "not complete").expect(plat::id::OK, "may be damaged");
    const QString one = saveSelected("claim.jpg", "claimone");
    boxes.expect(plat::id::OK, "possibly damaged");
    const QString all = saveAllInto(w, "claimall");
    EXPECT_EQ(boxes.pending(), 0);
    for (const QString &folder : {one, all}) {
        const QByteArray saved = readFileBytes(folder + "/claim.jpg");
        EXPECT_TRUE(saved.size() <= volume && saved.startsWith(photo)) << saved.size();
    }
    EXPECT_TRUE(readFileBytes(all + "/big.bin") == big);
    EXPECT_EQ(w.LastSaveTally.partial, 1);

    // A stop while the large file is written leaves no file behind.
    bool stopped = false;
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, [&] {
        if (QFile::exists(plat::toNative(ChooserStartPath) + ".big.bin.part")) {
            w.OperationRunning = false;
            stopped = true;
        }
    });
    stop.start(0);
    const QString none = saveSelected("big.bin", "claimstop");
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(QDir(none).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(NtfsUndelete, ASparseFileIsSavedWithItsHolesAsHoles)
{
    // 24 MiB of which two stretches hold data, written through an ntfs-3g
    // mount (skipped where FUSE is not at hand) and deleted there; the
    // volume of 32 MiB could hold it whole.
    const QString dir = makeTempDir("sparse"), image = dir + "/ntfs.img", mount = dir + "/mnt";
    QByteArray original(24 << 20, '\0');
    const QByteArray data = patternBytes(100000, 3);
    original.replace(0, data.size(), data).replace(16 << 20, data.size(), data);
    if (!mountNewNtfs(image, mount, 32))
        GTEST_SKIP() << "mkntfs and an ntfs-3g mount are needed";
    QFile out(mount + "/sparse.bin");
    const bool written = out.open(QIODevice::WriteOnly) && out.write(data) == data.size() && out.seek(16 << 20)
        && out.write(data) == data.size() && out.resize(original.size());
    out.close();
    const bool removed = QFile::remove(mount + "/sparse.bin");
    ASSERT_EQ(runTool("umount", {mount}), 0);
    ASSERT_TRUE(written && removed);

    MessageScript boxes;
    WindowOnImage on(image);
    on.w.CmdQuickUndelete_Click();
    const QString saved = saveAllInto(on.w, "sparseall") + "/sparse.bin";
    EXPECT_EQ(boxes.pending(), 0);
    EXPECT_TRUE(readFileBytes(saved) == original);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(saved).constData(), &st), 0);
    EXPECT_LT(qint64(st.st_blocks) * 512, 8 << 20) << "the holes take no room on the target";
}

TEST(NtfsUndelete, SparseFilesLargerThanTheirVolumeAreSavedWholeWithTheirHoles)
{
    // Written through an ntfs-3g mount on a 64 MiB volume and deleted there:
    // 64 MiB + 4 KiB with data at 0 and at 64 MiB, and 200 MiB with three
    // pieces of data (the start, after a hole, the end).
    struct Sparse {
        QString name;
        qint64 size;
        QList<QPair<qint64, QByteArray>> pieces;
    };
    const QList<Sparse> files{
        {"edge.bin", (64 << 20) + 4096, {{0, patternBytes(4096, 1)}, {64 << 20, patternBytes(4096, 2)}}},
        {"three.bin",
         200 << 20,
         {{0, patternBytes(100000, 3)},
          {100 << 20, patternBytes(100000, 4)},
          {(200 << 20) - 100000, patternBytes(100000, 5)}}}};
    const QString dir = makeTempDir("sparsebig"), image = dir + "/ntfs.img", mount = dir + "/mnt";
    if (!mountNewNtfs(image, mount, 64))
        GTEST_SKIP() << "mkntfs and an ntfs-3g mount are needed";
    bool written = true;
    for (const Sparse &s : files) {
        QFile out(mount + '/' + s.name);
        written = written && out.open(QIODevice::WriteOnly) && out.resize(s.size);
        for (const auto &[at, bytes] : s.pieces)
            written = written && out.seek(at) && out.write(bytes) == bytes.size();
        out.close();
    }
    for (const Sparse &s : files)   // deleted after all are written
        written = QFile::remove(mount + '/' + s.name) && written;
    ASSERT_EQ(runTool("umount", {mount}), 0);
    ASSERT_TRUE(written);

    MessageScript boxes;   // none: nothing is counted damaged
    WindowOnImage on(image);
    frmRecover &w = on.w;
    w.CmdQuickUndelete_Click();
    for (const DeletedEntryRecord &e : w.DeletedEntries)
        if (!e.IsEmpty()) {
            EXPECT_EQ(e.Size, e.LongName == "edge.bin" ? files[0].size : files[1].size);
            EXPECT_TRUE(e.Recoverable == e.Size && !e.RecoverableInPart()) << e.LongName.toStdString();
        }
    const QString all = saveAllInto(w, "sparsebigall");
    EXPECT_EQ(boxes.pending(), 0);
    EXPECT_EQ(w.LastSaveTally.saved, 2);
    for (const Sparse &s : files) {
        SCOPED_TRACE(s.name.toStdString());
        const QString saved = all + '/' + s.name;
        EXPECT_TRUE(holdsPieces(saved, s.size, s.pieces));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(saved).constData(), &st), 0);
        EXPECT_LT(qint64(st.st_blocks) * 512, 2 << 20) << "the holes take no room on the target";
    }
    // The Sleuth Kit reads the first whole (the second's runs pass its
    // volume, which it refuses).
    const QMap<uint32_t, QString> tsk = ntfs_test::tskDeletedFiles(image);
    ASSERT_GT(tsk.key("edge.bin"), 15u);
    EXPECT_TRUE(readFileBytes(all + "/edge.bin") == ntfs_test::tskData(image, tsk.key("edge.bin")));
}

TEST(NtfsUndelete, FilesWhoseRecordsContinueElsewhereAreListedWholeAndCutWhereTheirPartsAreGone)
{
    // Two files grown by turns, 4 KiB at a time, through ntfs-3g (two
    // downloads at once): hundreds of runs each, which go on in extension
    // records named by an attribute list, as does the file's name. One is
    // deleted by ntfs-3g, which takes the name out with it: it is listed
    // under its record's number and the type its bytes begin as. The other
    // is deleted as the system's own driver deletes, its name kept.
    const QString dir = makeTempDir("extents"), image = dir + "/ntfs.img", mount = dir + "/mnt";
    if (!mountNewNtfs(image, mount, 32))
        GTEST_SKIP() << "mkntfs and an ntfs-3g mount are needed";
    const QByteArray a = patternBytes(1600 * 4096 + 1234, 11), b = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000") + patternBytes(1600 * 4096, 12);
    bool written = true;
    for (qint64 at = 0; at < a.size(); at += 4096)
        for (const auto &[name, bytes] : {qMakePair(QString("a.bin"), &a), qMakePair(QString("b.bin"), &b)}) {
            QFile f(mount + '/' + name);
            const QByteArray piece = bytes->mid(at, 4096);
            written = written && (piece.isEmpty() || (f.open(QIODevice::Append) && f.write(piece) == piece.size()));
        }
    struct stat st {}, st2 {};
    written = written && ::stat(QFile::encodeName(mount + "/a.bin").constData(), &st) == 0
              && ::stat(QFile::encodeName(mount + "/b.bin").constData(), &st2) == 0;
    const uint32_t rec = uint32_t(st.st_ino);
    const QString bName = QString("record%1.jpg").arg(st2.st_ino);
    ASSERT_TRUE(QFile::remove(mount + "/b.bin"));
    ASSERT_EQ(runTool("umount", {mount}), 0);
    ASSERT_TRUE(written && clearInUse(image, {}, {rec}));

    // The entry of a.bin's list that names its second piece of data, the
    // extension record holding that piece, and the piece's first run.
    qint64 entryAt = 0, cutAt = 0, pairAt = 0;
    uint32_t extension = 0;
    {
        ntfs_test::Loaded v;
        ASSERT_TRUE(v.load(image));
        const auto *list = static_cast<const uint8_t *>(GetFileRecordAttribute(v.block, rec, 0x20));
        ASSERT_TRUE(list && list[8] == 1) << "the attribute list lies on the volume";
        uint64_t vcn = 0, lcn = 0, run = 0;
        ASSERT_TRUE(MapVCN2LCN(list, &vcn, &lcn, &run));
        const QByteArray entries = readFileBytes(image, qint64(lcn) * 4096, 4096);
        for (int at = 0; at + 0x1A <= entries.size() && entries[at] != 0; at += uchar(entries[at + 4])) {
            const qint64 start = qint64(le64(entries, at + 8)) * 4096;
            if (uchar(entries[at]) == 0x80 && start > 0 && (cutAt == 0 || start < cutAt)) {
                entryAt = qint64(lcn) * 4096 + at;
                cutAt = start;
                extension = uint32_t(le64(entries, at + 0x10));
            }
        }
        ASSERT_GT(cutAt, 0);
        const auto *record = static_cast<const char *>(GetFileRecordFromBuffer(v.block, extension));
        const auto *piece = static_cast<const char *>(GetFileRecordAttribute(v.block, extension, FENNICK_ATTR_DATA));
        ASSERT_TRUE(record && piece);
        pairAt = recordOffset(image, extension) + (piece - record) + uchar(piece[0x20]);
        const uchar header = uchar(readFileBytes(image, pairAt, 1)[0]);
        ASSERT_GE(header >> 4, 2) << "an LCN offset of two bytes or more";
        ASSERT_LT(pairAt % 512, 500) << "clear of the sector's fix-up";
        pairAt += (header & 15) + (header >> 4);   // the top byte of the offset
    }

    // Intact: both listed whole in the root, and saved byte for byte. Then
    // the list naming a record past the table, the extension record naming
    // itself as its base, and its runs leaving the volume: a.bin is listed
    // from what is left, saved up to its lost piece and counted damaged.
    QByteArray itself(8, '\0');
    std::memcpy(itself.data(), &extension, 4);
    const QList<std::tuple<const char *, qint64, QByteArray>> patches{
        {"intact", 0, {}},
        {"past the table", entryAt + 0x10, QByteArray::fromHex("ffffff7f0000")},
        {"itself", recordOffset(image, extension) + 0x20, itself},
        {"past the volume", pairAt, QByteArray::fromHex("7f")}};
    for (const auto &[what, at, bytes] : patches) {
        SCOPED_TRACE(what);
        const QString copy = dir + "/copy.img";
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(image, copy) && (at == 0 || patchFile(copy, at, bytes)));
        const bool intact = at == 0;
        MessageScript boxes;
        WindowOnImage on(copy);
        frmRecover &w = on.w;
        w.CmdQuickUndelete_Click();
        const DeletedEntryRecord *ra = byPath(w.DeletedEntries, "a.bin"), *rb = byPath(w.DeletedEntries, bName);
        ASSERT_TRUE(ra && rb);
        EXPECT_EQ(ra->Size, a.size());
        EXPECT_EQ(ra->Recoverable, intact ? a.size() : cutAt);
        EXPECT_EQ(ra->RecoverableInPart(), !intact);
        EXPECT_TRUE(rb->Size == b.size() && rb->Recoverable == b.size() && !rb->RecoverableInPart());
        if (!intact)
            boxes.expect(plat::id::OK, "possibly damaged");
        const QString all = saveAllInto(w, "extentsall");
        EXPECT_EQ(boxes.pending(), 0);
        EXPECT_TRUE(readFileBytes(all + "/a.bin") == (intact ? a : a.left(cutAt)));
        EXPECT_TRUE(readFileBytes(all + '/' + bName) == b);
        EXPECT_EQ(w.LastSaveTally.saved, intact ? 2 : 1);
        EXPECT_EQ(w.LastSaveTally.partial, intact ? 0 : 1);
    }
}

TEST(NtfsUndelete, DeletedFilesAreListedInTheirOwnFolderOnly)
{
    // Through ntfs-3g: old/ and gone/ deleted with their files; live/ with
    // 3,000 files, every other one deleted, whose growing index moves the
    // folder's name into an extension record; after a new mount, new/ takes
    // the record old/ had.
    const QString dir = makeTempDir("folders"), image = dir + "/ntfs.img", mount = dir + "/mnt";
    if (!mountNewNtfs(image, mount, 32))
        GTEST_SKIP() << "mkntfs and an ntfs-3g mount are needed";
    auto record = [&](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(mount + '/' + path).constData(), &st) == 0 ? uint32_t(st.st_ino) : 0u;
    };
    bool made = QDir(mount).mkpath("old") && QDir(mount).mkpath("gone") && QDir(mount).mkpath("live");
    for (int i = 0; i < 3; ++i)
        made = made && writeFileBytes(mount + QString("/old/kept_%1.txt").arg(i), "old")
               && writeFileBytes(mount + QString("/gone/g_%1.txt").arg(i), "gone");
    for (int i = 0; i < 3000; ++i)
        made = made && writeFileBytes(mount + QString("/live/f_%1.txt").arg(i, 4, 10, QChar('0')), patternBytes(700 + i % 300, i));
    for (int i = 0; i < 3000; i += 2)
        made = made && QFile::remove(mount + QString("/live/f_%1.txt").arg(i, 4, 10, QChar('0')));
    const uint32_t old = record("old"), live = record("live");
    made = made && QDir(mount + "/old").removeRecursively() && QDir(mount + "/gone").removeRecursively();
    ASSERT_EQ(runTool("umount", {mount}), 0);
    ASSERT_EQ(runTool("ntfs-3g", {image, mount}), 0);
    made = made && QDir(mount).mkpath("new") && record("new") == old;
    ASSERT_EQ(runTool("umount", {mount}), 0);
    ASSERT_TRUE(made);
    {
        ntfs_test::Loaded v;
        ASSERT_TRUE(v.load(image));
        ASSERT_TRUE(GetFileRecordAttribute(v.block, live, 0x20)) << "live/ has an attribute list";
    }

    // Where The Sleuth Kit finds a deleted file's folder, the list shows it;
    // old/'s files are not new/'s: they stand where files of a lost folder do.
    WindowOnImage on(image);
    on.w.SearchDeletedEntries("E:");
    const auto &entries = on.w.DeletedEntries;
    const QMap<uint32_t, QString> tsk = ntfs_test::tskDeletedFiles(image);
    int inLive = 0, elsewhere = 0;
    for (auto it = tsk.cbegin(); it != tsk.cend(); ++it) {
        const DeletedEntryRecord *r = byIndex(entries, int32_t(it.key()));
        ASSERT_TRUE(r) << it.value().toStdString();
        elsewhere += r->Path != it.value();
        inLive += it.value().startsWith("live\\");
    }
    EXPECT_EQ(inLive, 1500);
    EXPECT_EQ(elsewhere, 0);
    EXPECT_EQ(countPath(entries, "gone\\g_1.txt"), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(countPath(entries, QString("kept_%1.txt").arg(i)), 1);
}

TEST(NtfsUndelete, RunsThatCannotBeTrueAreSavedAsFarAsTheyCanBeAndCountedDamaged)
{
    // Deleted files of 300,000 bytes (one run of 74 clusters) on a 32 MiB
    // volume by mkntfs and ntfscp, not sparse; their runs then followed by a
    // hole of 2^30 clusters, by a hole of 16 clusters and a cluster after it,
    // by the first run named 39 times more, or put after a hole of 2^30
    // clusters: the mapping pairs and sizes rewritten in the record, its
    // update-sequence fix-up undone and made again.
    QString skip;
    const QStringList names{"hole.jpg", "between.jpg", "twice.jpg", "first.jpg"};
    const QByteArray bigHole = QByteArray::fromHex("0400000040"), smallHole = QByteArray::fromHex("0110");
    auto runsOf = [&](int n, const QByteArray &own) -> QPair<QByteArray, uint64_t> {
        if (n == 0)
            return {own + bigHole, 74 + (1ull << 30)};
        if (n == 1)
            return {own + smallHole + QByteArray::fromHex("110164"), 74 + 16 + 1};
        if (n == 2)
            return {own + QByteArray::fromHex("114a00").repeated(39), 40 * 74};
        return {bigHole + own, (1ull << 30) + 74};
    };
    QList<QPair<QString, QByteArray>> files;
    for (const QString &name : names)
        files.append({'/' + name, photoBytes(300000, uint32_t(files.size() + 1))});
    const QString image = makeNtfsImage(makeTempDir("untrue"), files, names, &skip, 32);
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    ASSERT_FALSE(image.isEmpty());
    QMap<QString, uint64_t> clusters;
    ntfs_test::Loaded v;
    ASSERT_TRUE(v.load(image));
    for (const ntfs_test::Record &r : ntfs_test::namedRecords(v)) {
        const int n = int(names.indexOf(r.name));
        if (n < 0)
            continue;
        const qint64 at = recordOffset(image, r.index);
        QByteArray rec = readFileBytes(image, at, 1024);
        const int attr = int(static_cast<const char *>(GetFileRecordAttribute(v.block, r.index, FENNICK_ATTR_DATA))
                             - static_cast<const char *>(GetFileRecordFromBuffer(v.block, r.index)));
        auto put = [&](int o, uint64_t value, int bytes) { rec.replace(o, bytes, QByteArray((const char *)&value, bytes)); };
        // The update sequence at 0x30: its number, then the words it stands for.
        ASSERT_TRUE(rec.mid(4, 4) == QByteArray::fromHex("30000300"));
        for (const int sector : {1, 2})
            rec.replace(sector * 512 - 2, 2, rec.mid(0x30 + 2 * sector, 2));
        // One pair (21 4a and two bytes of LCN), $DATA the last attribute.
        const int pairs = attr + 0x40;
        ASSERT_TRUE(rec.mid(attr + 0x20, 2) == QByteArray("\x40\0", 2) && rec.mid(pairs, 2) == "\x21\x4a"
                    && rec[pairs + 4] == 0 && rec.mid(attr + 0x48, 4) == "\xff\xff\xff\xff"
                    && rec.mid(attr + 0x0C, 2) == QByteArray(2, '\0'));
        const auto [runs, count] = runsOf(n, rec.mid(pairs, 4));
        clusters[r.name] = count;
        const int length = (0x40 + int(runs.size()) + 1 + 7) / 8 * 8;
        rec.replace(pairs, length - 0x40, (runs + QByteArray(length, '\0')).left(length - 0x40));
        put(attr + 4, length, 4);
        put(attr + length, 0xffffffff, 8);
        put(0x18, attr + length + 8, 4);
        put(attr + 0x18, count - 1, 8);
        for (const int field : {0x28, 0x30, 0x38})
            put(attr + field, count * 4096, 8);
        for (const int sector : {1, 2})
            rec.replace(0x30 + 2 * sector, 2, rec.mid(sector * 512 - 2, 2)).replace(sector * 512 - 2, 2, rec.mid(0x30, 2));
        ASSERT_TRUE(patchFile(image, at, rec));
    }
    MessageScript boxes;
    WindowOnImage on(image);
    frmRecover &w = on.w;
    w.CmdQuickUndelete_Click();
    int listed = 0;
    for (int i = 2; i < w.List2.ListCount(); ++i)
        listed += names.contains(EntryLineText(w.List2.List(i)));
    EXPECT_EQ(listed, 4);
    // The list through an image's index: each entry keeps its own size (the
    // first over 4 GiB) and is recoverable in part, as far as its first run
    // or not at all where a hole comes first.
    DiskImageIndex index;
    index.imagePath = "/images/untrue.img";
    index.bytesPerSector = 512;
    index.sectorsPerCluster = 8;
    index.lastEntryIndex = w.DeletedEntriesUpperBound();
    index.entryRecords = w.DeletedEntriesFileForm();
    const QString indexPath = plat::toInternal(makeTempDir("untrueindex")) + "\\untrue.img.dat";
    ASSERT_TRUE(WriteDiskImageIndex(indexPath, index) && ReadDiskImageIndex(indexPath, index));
    const std::vector<DeletedEntryRecord> listedEntries = w.DeletedEntries;
    w.LoadDeletedEntriesFromIndex(index.entryRecords, index.lastEntryIndex);
    EXPECT_EQ(w.DeletedEntries, listedEntries);
    int seen = 0;
    for (size_t k = 1; k < w.DeletedEntries.size(); ++k) {
        const DeletedEntryRecord &e = w.DeletedEntries[k];
        if (!names.contains(e.LongName))
            continue;
        SCOPED_TRACE(e.LongName.toStdString());
        ++seen;
        EXPECT_EQ(e.Size, int64_t(clusters[e.LongName] * 4096));
        EXPECT_TRUE(e.RecoverableInPart());
        EXPECT_EQ(e.Recoverable, e.LongName == "first.jpg" ? 0 : 74 * 4096);
        if (e.LongName == "twice.jpg") {   // the others The Sleuth Kit refuses
            EXPECT_EQ(e.Size, ntfs_test::tskDataSize(image, uint32_t(e.MftIndex))) << "as The Sleuth Kit reads it";
        }
        w.ShowEntryInformation(int(k));
        const QString info = w.lblSpecs.Caption();
        EXPECT_TRUE(info.contains(e.LongName == "first.jpg" ? "Recovery: impossible" : "Recovery: probable partly"));
        if (e.LongName == "hole.jpg") {
            EXPECT_TRUE(info.contains("File size: 4,398,046,814,208 bytes"));
        }
    }
    EXPECT_EQ(seen, 4);

    // Save All: three written as far as their runs go, one not at all.
    boxes.expect(plat::id::OK, "Saved whole: 0. Saved, but possibly damaged (incomplete, or from clusters another "
                               "file uses now): 3. Not saved: 1.");
    const QString folder = saveAllInto(w, "untrueall");
    EXPECT_EQ(boxes.pending(), 0);
    for (const auto &[path, bytes] : files) {
        const QByteArray saved = readFileBytes(folder + path);
        if (path == "/first.jpg")
            EXPECT_FALSE(QFile::exists(folder + path));
        else
            EXPECT_TRUE(saved.startsWith(bytes) && saved.size() == 74 * 4096) << path.toStdString();
    }
}

namespace {

// A whole-disk image made by sfdisk, its partitions (MBR or GPT type) from
// sector 2048 on holding copies of the volumes given; with `extended`, an MBR
// whose only entry is an extended partition holding them as logical ones.
QString wholeDisk(const QString &label, const QList<QPair<QString, QString>> &volumes, bool extended = false)
{
    const QString disk = makeTempDir("disk") + "/disk.img";
    QByteArray script;
    QList<qint64> starts{extended ? 4096 : 2048};
    for (const auto &v : volumes) {
        const qint64 sectors = QFile(v.first).size() / 512;
        script += QStringLiteral("start=%1, size=%2, type=%3\n").arg(starts.last()).arg(sectors).arg(v.second).toLatin1();
        starts << starts.last() + (sectors + 2047) / 2048 * 2048 + (extended ? 2048 : 0);
    }
    if (extended)
        script.prepend(QStringLiteral("start=2048, size=%1, type=5\n").arg(starts.last() - 2048).toLatin1());
    if (!writeFileBytes(disk, {}) || !QFile::resize(disk, (starts.last() + 2048) * 512)
        || runTool("sfdisk", {"-q", disk}, nullptr, "label: " + label.toLatin1() + "\n" + script) != 0)
        return {};
    for (int i = 0; i < volumes.size(); ++i)
        if (!patchFile(disk, starts[i] * 512, readFileBytes(volumes[i].first)))
            return {};
    return disk;
}

// The contents of the files in a folder, sorted.
QByteArrayList fileContents(const QString &folder)
{
    QByteArrayList out;
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        out << readFileBytes(folder + "/" + name);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(WholeDiskImage, IsReadFromItsFirstVolumeOrThePartitionNamed)
{
    QString skip;
    const QByteArray photo = photoBytes(70000, 1), other = photoBytes(9000, 2);
    const QString ntfs = makeNtfsImage(makeTempDir("whole"), {{"/photo.jpg", photo}}, {"photo.jpg"}, &skip);
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    const QString fat32 = makeCard(32, "whole32"), fat16 = makeCard(16, "whole16");   // 40 MiB, 16 MiB
    ASSERT_TRUE(!ntfs.isEmpty() && mcopyData(fat32, "/PHOTO.JPG", photo) && mdel(fat32, "/PHOTO.JPG")
                && mcopyData(fat16, "/OTHER.JPG", other) && mdel(fat16, "/OTHER.JPG"));
    struct Case {
        QString label;
        QList<QPair<QString, QString>> volumes;
        int partition;   // named in the drive file; 0: none
        qint64 start;    // the volume's first sector
        QString saved;   // the deleted photo's name when saved
    };
    const QString basicData = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
    for (const Case &c : QList<Case>{{"dos", {{fat32, "c"}}, 0, 2048, "%HOTO.JPG"},
                                     {"dos", {{ntfs, "7"}}, 0, 2048, "photo.jpg"},
                                     {"gpt", {{fat32, basicData}}, 0, 2048, "%HOTO.JPG"},
                                     {"dos", {{fat32, "c"}, {fat16, "6"}}, 2, 2048 + 81920, "%THER.JPG"}}) {
        SCOPED_TRACE((c.label + c.saved).toStdString());
        const QString disk = wholeDisk(c.label, c.volumes);
        ASSERT_FALSE(disk.isEmpty());
        MessageScript boxes;
        WindowOnImage on(disk, true, c.partition);
        // Quick Undelete reads the volume; a scan of the image without a
        // partition named still reads all of it.
        EXPECT_EQ(MediumBytes("E:"), QFile(c.volumes[std::max(c.partition, 1) - 1].first).size());
        EXPECT_EQ(WholeMediumBytes("E:"), c.partition ? -1 : QFile(disk).size());
        on.w.CmdQuickUndelete_Click();
        const QByteArray saved = readFileBytes(saveAllInto(on.w, "wholesaved") + "/" + c.saved);
        EXPECT_TRUE(saved == (c.partition ? other : photo));
        const DeletedEntryRecord *e = byPath(on.w.DeletedEntries, QString(c.saved).replace('%', '?'));
        ASSERT_NE(e, nullptr);
        const qint64 address = e->MftIndex > 0 ? e->MftIndex : flsDeleted(disk, c.start).value("_" + c.saved.mid(1), -1);
        EXPECT_TRUE(saved == icat(disk, address, c.start)) << "as The Sleuth Kit reads it";
    }
}

TEST(WholeDiskImage, ALogicalVolumeIsFollowedAndAnEfiSystemPartitionPassedOver)
{
    if (!haveTool("tsk_recover"))
        GTEST_SKIP() << "tsk_recover is needed";
    const QByteArray photo = photoBytes(70000, 3), loader = photoBytes(9000, 4);
    const QString fat32 = makeCard(32, "logical32"), esp = makeCard(16, "esp16");   // 40 MiB, 16 MiB
    ASSERT_TRUE(mcopyData(fat32, "/PHOTO.JPG", photo) && mdel(fat32, "/PHOTO.JPG")
                && mcopyData(esp, "/LOADER.JPG", loader) && mdel(esp, "/LOADER.JPG"));
    const QString efi = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B", basicData = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
    const QString logical = wholeDisk("dos", {{fat32, "c"}}, true);
    const QString gpt = wholeDisk("gpt", {{esp, efi}, {fat32, basicData}});
    const QString mbr = wholeDisk("dos", {{esp, "ef"}, {fat32, "c"}});
    ASSERT_FALSE(logical.isEmpty() || gpt.isEmpty() || mbr.isEmpty());
    struct Case {
        QString disk;
        int partition;   // named in the drive file; 0: none
        qint64 start;    // the first sector of the volume read
        QString volume;  // the image copied there
    };
    for (const Case &c : QList<Case>{{logical, 0, 4096, fat32}, {logical, 5, 4096, fat32},
                                     {gpt, 0, 2048 + 32768, fat32}, {gpt, 1, 2048, esp},
                                     {mbr, 0, 2048 + 32768, fat32}, {mbr, 1, 2048, esp}}) {
        SCOPED_TRACE(QStringLiteral("%1 partition=%2")
                         .arg(c.disk == logical ? "logical" : c.disk == gpt ? "gpt" : "mbr")
                         .arg(c.partition)
                         .toStdString());
        MessageScript boxes;
        WindowOnImage on(c.disk, true, c.partition);
        EXPECT_EQ(MediumBytes("E:"), QFile(c.volume).size());
        on.w.CmdQuickUndelete_Click();
        const QByteArrayList saved = fileContents(saveAllInto(on.w, "wholesaved"));
        const QString oracle = makeTempDir("tsk");
        ASSERT_EQ(runTool("tsk_recover", {"-o", QString::number(c.start), c.disk, oracle}), 0);
        EXPECT_TRUE(saved.contains(c.volume == fat32 ? photo : loader));
        EXPECT_TRUE(saved == fileContents(oracle)) << "as tsk_recover -o saves them";
    }
}

TEST(NtfsUndelete, ATableContinuedInAnExtensionRecordIsReadToItsEndWhateverItsRecordsListsState)
{
    // Through ntfs-3g on a 64 MiB volume: 12,000 files of 1,000 to 1,899
    // bytes in one folder, every other one deleted. The table grows in
    // pieces between the files' clusters until record 0 has no room left
    // for its runs: the rest go on in an extension record that its
    // attribute list names, and map the records of the last files.
    const QString dir = makeTempDir("table"), image = dir + "/ntfs.img", mount = dir + "/mnt";
    if (!mountNewNtfs(image, mount, 64) || !haveTool("tsk_recover"))
        GTEST_SKIP() << "mkntfs, an ntfs-3g mount and tsk_recover are needed";
    const int files = 12000;
    auto name = [](int i) { return QString("f%1.txt").arg(i, 5, 10, QChar('0')); };
    auto content = [](int i) { return patternBytes(1000 + i % 900, uint32_t(i)); };
    bool written = QDir(mount).mkpath("d");
    for (int i = 0; i < files && written; ++i)
        written = writeFileBytes(mount + "/d/" + name(i), content(i));
    for (int i = 0; i < files && written; i += 2)
        written = QFile::remove(mount + "/d/" + name(i));
    ASSERT_EQ(runTool("umount", {mount}), 0);
    ASSERT_TRUE(written);
    const QMap<uint32_t, QString> tsk = ntfs_test::tskDeletedFiles(image);
    ASSERT_EQ(tsk.size(), files / 2);
    uint32_t firstPiece = 0;   // the records record 0's own runs map
    QList<qint64> deletedAt;   // where the deleted files' records lie
    {
        ntfs_test::Loaded v;
        ASSERT_TRUE(v.load(image));
        const auto *own = static_cast<const char *>(
            FindUnnamedAttribute(GetFileRecordFromBuffer(v.block, 0), FENNICK_ATTR_DATA));
        ASSERT_TRUE(own && GetFileRecordAttribute(v.block, 0, 0x20));
        firstPiece = uint32_t((le64(QByteArray(own, 0x20), 0x18) + 1) * 4);
        ASSERT_LT(firstPiece + 200, v.info.RecordCount) << "the table goes on past record 0's runs";
        for (auto it = tsk.cbegin(); it != tsk.cend(); ++it)
            deletedAt << tableRecordOffset(image, v, it.key());
    }
    const QString tskDir = dir + "/tsk";
    ASSERT_EQ(runTool("tsk_recover", {"-e", image, tskDir}), 0);

    // Every deleted file is listed and saved as The Sleuth Kit saves it, the
    // ones past the table's first piece too.
    auto listAndSave = [&](const QString &hint, int *pastFirstPiece) {
        MessageScript boxes;
        WindowOnImage on(image);
        on.w.CmdQuickUndelete_Click();
        const QString all = saveAllInto(on.w, hint);
        EXPECT_EQ(boxes.pending(), 0);
        int exact = 0;
        *pastFirstPiece = 0;
        for (auto it = tsk.cbegin(); it != tsk.cend(); ++it) {
            const DeletedEntryRecord *r = byIndex(on.w.DeletedEntries, int32_t(it.key()));
            const QString own = it.value().mid(2);
            const bool same = r && r->Path == it.value() && readFileBytes(all + '/' + own) == readFileBytes(tskDir + "/d/" + own);
            exact += same;
            *pastFirstPiece += same && it.key() >= firstPiece;
        }
        return exact;
    };
    int past = 0;
    EXPECT_EQ(listAndSave("tableall", &past), files / 2);
    EXPECT_GT(past, 100);

    // Lists that state 2^37 bytes in 3,000 of the deleted records (their
    // runs map 64 clusters from the boot sector, where no entry parses), and
    // in one more a list that names its data in a record not its own: every
    // file still saved from its own record, in about the memory the volume
    // takes without them.
    auto field = [](QByteArray &b, int at, uint64_t value, int bytes) {
        b.replace(at, bytes, QByteArray(reinterpret_cast<const char *>(&value), bytes));
    };
    QByteArray hostile(0x48, '\0'), stale(0x38, '\0');
    field(hostile, 0, 0x20, 4);                 // $ATTRIBUTE_LIST, non-resident
    field(hostile, 4, 0x48, 4);
    field(hostile, 8, 1, 1);
    field(hostile, 0x0A, 0x40, 2);
    field(hostile, 0x0E, 0x20, 2);
    field(hostile, 0x18, 63, 8);               // last VCN
    field(hostile, 0x20, 0x40, 2);             // the runs
    for (const int size : {0x28, 0x30, 0x38})
        field(hostile, size, 1ull << 37, 8);
    field(hostile, 0x40, 0x004011, 3);         // 64 clusters at cluster 0
    field(stale, 0, 0x20, 4);                  // $ATTRIBUTE_LIST, resident
    field(stale, 4, 0x38, 4);
    field(stale, 0x0A, 0x18, 2);
    field(stale, 0x0E, 0x20, 2);
    field(stale, 0x10, 0x20, 4);               // one entry at 0x18
    field(stale, 0x14, 0x18, 2);
    field(stale, 0x18, 0x80, 4);               // $DATA from VCN 0 in record 5
    field(stale, 0x1C, 0x20, 2);
    field(stale, 0x1F, 0x1A, 1);
    field(stale, 0x28, 5 | 5ull << 48, 8);
    for (int k = 0; k <= 3000; ++k)
        ASSERT_TRUE(editRecord(image, deletedAt[k], [&](QByteArray &r) { return insertAttribute(r, k < 3000 ? hostile : stale); }))
            << k;
    const qint64 before = peakRssKiB();
    EXPECT_EQ(listAndSave("hostileall", &past), files / 2);
    EXPECT_LT(peakRssKiB() - before, 48 * 1024);

    // The extension record that holds the table's second piece names
    // another base: the records it mapped are passed over, those before
    // them still read.
    int firstPieceFiles = 0;
    for (auto it = tsk.cbegin(); it != tsk.cend(); ++it)
        firstPieceFiles += it.key() < firstPiece;
    {
        ntfs_test::Loaded v;
        ASSERT_TRUE(v.load(image));
        uint32_t extension = 0;
        for (uint32_t rec = 1; rec < 64 && !extension; ++rec) {
            const auto *r = static_cast<const uchar *>(GetFileRecordFromBuffer(v.block, rec));
            extension = r && std::memcmp(r, "FILE", 4) == 0 && le64(QByteArray((const char *)r, 0x28), 0x20) == (1ull << 48)
                            ? rec : 0;
        }
        ASSERT_GT(extension, 0u);
        ASSERT_TRUE(editRecord(image, tableRecordOffset(image, v, extension), [](QByteArray &r) {
            r[0x20] = 5;
            return true;
        }));
    }
    EXPECT_EQ(listAndSave("pieceall", &past), firstPieceFiles);
    EXPECT_EQ(past, 0);
}

TEST(NtfsUndelete, DeletedRecordsWithoutANameAreListedAndTheFilesABigOneWasWrittenOverAreDamaged)
{
    // Through ntfs-3g on a 16 MiB volume: four small files whose records
    // their resident data nearly fills, renamed to long names (which go on
    // into extension records, named by an attribute list); the volume filled
    // with files of 3,000 bytes, every other one deleted after a new mount;
    // after another, big.bin written over 95% of the free clusters, the
    // gaps of the deleted files, in many runs, and deleted; then the small
    // files deleted. ntfs-3g takes out their names, and big.bin's, with the
    // lists: records that keep their data and no name.
    const QString dir = makeTempDir("nameless"), image = dir + "/ntfs.img", mount = dir + "/mnt";
    if (!mountNewNtfs(image, mount, 16) || !haveTool("tsk_recover"))
        GTEST_SKIP() << "mkntfs, an ntfs-3g mount and tsk_recover are needed";
    auto longName = [](int k) { return QString("renamed_to_a_long_name_%1_").arg(k).repeated(6) + ".txt"; };
    auto fill = [](int i) { return QString("/fill/f%1.bin").arg(i, 5, 10, QChar('0')); };
    auto record = [&](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(mount + path).constData(), &st) == 0 ? uint32_t(st.st_ino) : 0u;
    };
    QList<QByteArray> small;
    QList<uint32_t> smallRecords;
    bool done = QDir(mount).mkpath("fill");
    for (int k = 0; k < 4 && done; ++k) {
        small << QByteArray(640 + k, char('A' + k));
        done = writeFileBytes(mount + QString("/s%1.txt").arg(k), small[k]);
    }
    for (int k = 0; k < 4 && done; ++k)
        done = QFile::rename(mount + QString("/s%1.txt").arg(k), mount + '/' + longName(k));
    int fills = 0;
    while (done && writeFileBytes(mount + fill(fills), patternBytes(3000, uint32_t(fills))))
        ++fills;
    QFile::remove(mount + fill(fills));
    ASSERT_TRUE(done && runTool("umount", {mount}) == 0 && runTool("ntfs-3g", {image, mount}) == 0);
    for (int i = 0; i < fills && done; i += 2)
        done = QFile::remove(mount + fill(i));
    ASSERT_TRUE(done && runTool("umount", {mount}) == 0 && runTool("ntfs-3g", {image, mount}) == 0);
    const qint64 free = QStorageInfo(mount).bytesAvailable();
    const QByteArray big = patternBytes(free * 95 / 100 / 4096 * 4096, 99);
    done = writeFileBytes(mount + "/big.bin", big);
    const uint32_t bigRecord = record("/big.bin");
    for (int k = 0; k < 4; ++k)
        smallRecords << record('/' + longName(k));
    done = done && QFile::remove(mount + "/big.bin");
    for (int k = 0; k < 4 && done; ++k)
        done = QFile::remove(mount + '/' + longName(k));
    ASSERT_EQ(runTool("umount", {mount}), 0);
    ASSERT_TRUE(done && fills > 2000);
    {
        ntfs_test::Loaded v;
        ASSERT_TRUE(v.load(image));
        for (const uint32_t rec : smallRecords + QList<uint32_t>{bigRecord}) {
            void *longAttr = nullptr, *dosAttr = nullptr;
            ASSERT_TRUE(GetFileName(v.block, rec, &longAttr, &dosAttr) && !longAttr && !dosAttr
                        && !GetFileRecordAttribute(v.block, rec, 0x20))
                << rec << " has lost its name and its list";
        }
    }
    const QString tskDir = dir + "/tsk";
    ASSERT_EQ(runTool("tsk_recover", {"-e", image, tskDir}), 0);

    // Each is listed under its record's number and saved as The Sleuth Kit
    // saves the orphan; big.bin is later than the deleted fill files and
    // holds the clusters it took: exactly the files holding its bytes are
    // possibly damaged. (One more holds its attribute list, which no record
    // names any more, and those whose record a later file took are gone.)
    MessageScript boxes;
    boxes.expect(plat::id::OK, "possibly damaged");
    WindowOnImage on(image);
    on.w.CmdQuickUndelete_Click();
    const QString all = saveAllInto(on.w, "namelessall");
    EXPECT_EQ(boxes.pending(), 0);
    for (int k = 0; k <= 4; ++k) {
        const uint32_t rec = k < 4 ? smallRecords[k] : bigRecord;
        SCOPED_TRACE(rec);
        const DeletedEntryRecord *r = byIndex(on.w.DeletedEntries, int32_t(rec));
        ASSERT_TRUE(r && r->Path == QString("record%1").arg(rec) && r->Occupied == 0);
        const QByteArray bytes = readFileBytes(all + '/' + r->Path);
        EXPECT_TRUE(bytes == (k < 4 ? small[k] : big));
        EXPECT_TRUE(bytes == readFileBytes(tskDir + QString("/$OrphanFiles/OrphanFile-%1").arg(rec)));
    }
    QSet<QByteArray> bigClusters;
    for (qint64 at = 0; at < big.size(); at += 4096)
        bigClusters.insert(big.mid(at, 3000));
    int writtenOver = 0, wrong = 0, neither = 0;
    for (int i = 0; i < fills; i += 2) {
        const DeletedEntryRecord *r = byPath(on.w.DeletedEntries, fill(i).mid(1).replace('/', '\\'));
        const QByteArray bytes = readFileBytes(all + fill(i).mid(5));
        const bool intact = bytes == patternBytes(3000, uint32_t(i)), byBig = bigClusters.contains(bytes);
        writtenOver += byBig;
        neither += !intact && !byBig;
        wrong += r && (byBig ? r->Occupied == 0 : intact && r->Occupied != 0);
    }
    EXPECT_GT(writtenOver, fills / 4);
    EXPECT_EQ(wrong, 0);
    EXPECT_LE(neither, 8);
}
