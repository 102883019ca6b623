// Quick Undelete on FAT volumes as they come from the field: an image one
// sector shorter than the size its boot sector states, folders whose ".."
// entry is wrong or that go on at a lower cluster, and photos written over
// one another. The Sleuth Kit is the oracle of the deleted files.
#include "tests/support/chooser_script.h"
#include "tests/support/fixtures.h"
#include "tests/support/responder.h"
#include "tests/undelete/undelete_support.h"

#include "drive/chooserpath.h"
#include "drive/driveinfo.h"
#include "drive/sectors.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace testing_support;
using namespace undelete_test;

namespace {

quint32 le(const QByteArray &b, int at, int bytes)
{
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | uchar(b[at + i]);
    return v;
}

// Points a folder entry (its 32 bytes at `at`) at a cluster.
bool pointAt(const QString &image, qint64 at, quint32 cluster)
{
    QByteArray high(2, '\0'), low(2, '\0');
    high[0] = char((cluster >> 16) & 0xFF);
    high[1] = char(cluster >> 24);
    low[0] = char(cluster & 0xFF);
    low[1] = char((cluster >> 8) & 0xFF);
    return patchFile(image, at + 20, high) && patchFile(image, at + 26, low);
}

quint32 clusterOfEntry(const QString &image, qint64 at)
{
    const QByteArray e = readFileBytes(image, at, 32);
    return le(e, 20, 2) << 16 | le(e, 26, 2);
}

// mcopy of data at a time a camera's clock gives.
bool copyAt(const QString &when, const QString &image, const QString &path, const QByteArray &data)
{
    const QString src = makeTempDir("at") + "/data";
    return writeFileBytes(src, data) && runTool("faketime", {when, "mcopy", "-i", image, src, "::" + path}) == 0;
}

} // namespace

TEST(FieldMedia, AVolumeOneSectorShortIsListedAndSavedLikeTheSleuthKit)
{
    for (const int bits : {16, 32}) {
        SCOPED_TRACE(bits);
        // Without alignment mkfs.fat states the image's whole size, which
        // leaves sectors after the last cluster, as Windows does.
        FatImageSpec spec;
        spec.fatBits = bits;
        spec.sizeKiB = bits == 16 ? 20001 : 70000;
        spec.sectorsPerCluster = bits == 16 ? 8 : 2;
        spec.reservedSectors = bits == 16 ? -1 : 33;
        spec.align = false;
        const QString image = makeFatImage(makeTempDir("short"), "card.img", spec);
        ASSERT_FALSE(image.isEmpty());
        const QByteArray photo = photoBytes(30000, 1), hidden = patternBytes(700, 2), last = patternBytes(8000, 3);
        ASSERT_TRUE(mmd(image, "/DCIM") && mcopyData(image, "/DCIM/PHOTO.JPG", photo)
                    && mcopyData(image, "/.hidden.txt", hidden) && mcopyData(image, "/KEEP.TXT", "kept\r\n"));
        // The rest of the volume but its last clusters, then a file there.
        ASSERT_TRUE(mcopyData(image, "/PAD.BIN", patternBytes(mdirBytesFree(image) - 8192, 4)));
        ASSERT_TRUE(mcopyData(image, "/LAST.BIN", last));
        ASSERT_TRUE(mdel(image, "/DCIM/PHOTO.JPG") && mdel(image, "/.hidden.txt") && mdel(image, "/LAST.BIN"));
        // The image loses its last sector, which lies after the last cluster.
        const QByteArray boot = readFileBytes(image, 0, 512);
        const qint64 total = le(boot, 19, 2) ? le(boot, 19, 2) : le(boot, 32, 4);
        const qint64 meta = le(boot, 14, 2) + qint64(boot[16]) * (le(boot, 22, 2) ? le(boot, 22, 2) : le(boot, 36, 4))
            + le(boot, 17, 2) * 32 / 512;
        ASSERT_GE((total - meta) % spec.sectorsPerCluster, 1) << "a sector must follow the last cluster";
        ASSERT_EQ(QFile(image).size(), total * 512);
        ASSERT_TRUE(QFile::resize(image, total * 512 - 512));

        MessageScript boxes;   // no "No directory information"
        WindowOnImage on(image);
        frmRecover &w = on.w;
        EXPECT_EQ(DriveInfo().FileSystem, bits == 16 ? "FAT16" : "FAT32");
        int64_t got = 0;
        EXPECT_TRUE(ReadSectors("E:", total - 1, 0, 512, got).isEmpty()) << "past the medium nothing is read";
        w.CmdQuickUndelete_Click();

        const QString target = makeTempDir("shortsaved");
        ChooserStartPath = plat::toInternal(target) + '\\';
        {
            ChooserScript chooser;
            chooser.ok();
            w.CmdSaveAll_Click();
        }
        // Each deleted file The Sleuth Kit lists is saved, byte for byte,
        // under its name: a dot-file keeps its dot.
        const QMap<QString, qint64> tsk = flsDeleted(image);
        const QMap<QString, QString> savedAs{
            {"DCIM/_HOTO.JPG", "%HOTO.JPG"}, {".hidden.txt", ".hidden.txt"}, {"_AST.BIN", "%AST.BIN"}};
        for (auto it = savedAs.cbegin(); it != savedAs.cend(); ++it) {
            ASSERT_TRUE(tsk.contains(it.key())) << it.key().toStdString();
            EXPECT_EQ(readFileBytes(target + "/" + it.value()), icat(image, tsk[it.key()])) << it.value().toStdString();
        }
        EXPECT_EQ(readFileBytes(target + "/%AST.BIN"), last);
        EXPECT_EQ(readFileBytes(target + "/.hidden.txt"), hidden);
        EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden).size(), 3);
    }
}

TEST(FieldMedia, ALiveFolderWithAWrongDotDotKeepsItsFilesADeletedOneDoesNot)
{
    FatImageSpec spec;
    spec.fatBits = 32;
    spec.sizeKiB = 40960;
    spec.sectorsPerCluster = 1;   // folders of several clusters
    const QString image = makeFatImage(makeTempDir("dotdot"), "card.img", spec);
    ASSERT_FALSE(image.isEmpty());
    QList<QPair<QString, QByteArray>> files;
    for (int i = 0; i < 40; ++i)
        files.append({QStringLiteral("F%1.JPG").arg(i, 3, 10, QChar('0')), patternBytes(600, quint32(i))});
    ASSERT_TRUE(mmd(image, "/LOOP") && mcopyFiles(image, "/LOOP", files) && mmd(image, "/LOOP/SUB")
                && mcopyData(image, "/LOOP/SUB/IN.TXT", "inside\r\n") && mdel(image, "/LOOP/F007.JPG"));
    ASSERT_TRUE(mmd(image, "/OTHER") && mmd(image, "/GONE") && mcopyData(image, "/GONE/LOST.TXT", patternBytes(900, 50))
                && mdeltree(image, "/GONE"));
    const qint64 rootCluster = le(readFileBytes(image, 0, 512), 44, 4);
    const quint32 loop = clusterOfEntry(image, findShortEntry(image, rootCluster, "LOOP       ", false));
    const quint32 other = clusterOfEntry(image, findShortEntry(image, rootCluster, "OTHER      ", false));
    const quint32 gone = clusterOfEntry(image, findShortEntry(image, rootCluster, "GONE       ", true));
    // The live folder's ".." names the folder itself, as on a published
    // image of directory loops; the deleted folder's names another folder.
    ASSERT_TRUE(pointAt(image, clusterOffset(image, loop) + 32, loop));
    ASSERT_TRUE(pointAt(image, clusterOffset(image, gone) + 32, other));

    WindowOnImage on(image);
    on.w.SearchDeletedEntries("E:");
    const auto &entries = on.w.DeletedEntries;
    EXPECT_FALSE(on.w.LastFatWalk.timedOut);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(countPath(entries, QStringLiteral("LOOP\\%1%2.JPG").arg(i == 7 ? "?" : "F").arg(i, 3, 10, QChar('0'))),
                  1)
            << i;
    EXPECT_EQ(countPath(entries, "LOOP\\SUB\\IN.TXT"), 1);
    // The Sleuth Kit lists the deleted file inside the live folder too.
    EXPECT_TRUE(flsDeleted(image).contains("LOOP/_007.JPG"));
    // Nothing is put under the deleted folder whose ".." is not its parent.
    EXPECT_EQ(on.w.LastFatWalk.foldersRefused, 1);
    for (const DeletedEntryRecord &r : entries)
        EXPECT_FALSE(r.Path.startsWith("?ONE\\")) << r.Path.toStdString();
    EXPECT_LT(entries.size(), 60u);
}

TEST(FieldMedia, AFolderThatLostItsOwnEntryAndAPhotoInPiecesAroundLiveOnesComeBackAsTheSleuthKitReadsThem)
{
    for (const int bits : {16, 32}) {
        SCOPED_TRACE(bits);
        const QString image = makeCard(bits, "lost");
        ASSERT_FALSE(image.isEmpty());
        const qint64 c = bits == 16 ? 2048 : 512;
        QList<QPair<QString, QByteArray>> photos;
        for (int i = 1; i <= 5; ++i)
            photos.append({QStringLiteral("IMG_000%1.JPG").arg(i), photoBytes(3 * c + 100 * i, quint32(i), i % 2)});
        ASSERT_TRUE(mmd(image, "/DCIM") && mmd(image, "/DCIM/100CAM") && mcopyFiles(image, "/DCIM/100CAM", photos)
                    && mmd(image, "/DCIM/LIVE") && mcopyData(image, "/DCIM/LIVE/KEEP.JPG", patternBytes(3000, 9)));
        const QByteArray boot = readFileBytes(image, 0, 512);
        // A photo deleted, a larger one filling its gap and running on past
        // the live photo after it, then one behind it; both deleted. (FAT32:
        // its hint of the next free cluster unknown, so mtools takes the first.)
        const QByteArray large = photoBytes(5 * c - 100, 6), small = photoBytes(2 * c - 50, 7);
        ASSERT_TRUE(mcopyData(image, "/P1.JPG", patternBytes(3 * c, 1)) && mcopyData(image, "/P2.JPG", patternBytes(3 * c, 2))
                    && mcopyData(image, "/P3.JPG", patternBytes(3 * c, 3)) && mdel(image, "/P2.JPG")
                    && (bits == 16 || patchFile(image, le(boot, 48, 2) * 512 + 492, "\xFF\xFF\xFF\xFF"))
                    && mcopyData(image, "/LARGE.JPG", large) && mcopyData(image, "/SMALL.JPG", small));
        QByteArray shown;
        ASSERT_EQ(runTool("mshowfat", {"-i", image, "::/LARGE.JPG"}, &shown), 0);
        ASSERT_TRUE(shown.contains("> <")) << "in pieces: " << shown.toStdString();
        ASSERT_TRUE(mdel(image, "/LARGE.JPG") && mdel(image, "/SMALL.JPG"));

        // The folder's own entry marked deleted, its chain and its photos'
        // (the clusters up to LIVE's) cleared in both FATs; the photos'
        // entries keep their first byte.
        const quint32 dcim = clusterOfEntry(image, findShortEntry(image, bits == 32 ? le(boot, 44, 4) : 0, "DCIM       ", false));
        const qint64 camAt = findShortEntry(image, dcim, "100CAM     ", false);
        const quint32 cam = clusterOfEntry(image, camAt), live = clusterOfEntry(image, findShortEntry(image, dcim, "LIVE       ", false));
        const qint64 fatBytes = qint64(le(boot, 11, 2)) * (bits == 16 ? le(boot, 22, 2) : le(boot, 36, 4));
        for (const qint64 fat : {0LL, fatBytes})
            ASSERT_TRUE(patchFile(image, fatEntryOffset(image, cam) + fat, QByteArray((live - cam) * bits / 8, '\0')));
        ASSERT_TRUE(patchFile(image, camAt, "\xE5"));

        MessageScript boxes;
        boxes.expect(plat::id::OK, "possibly damaged");   // LARGE.JPG lay around a live photo
        WindowOnImage on(image);
        frmRecover &w = on.w;
        w.CmdQuickUndelete_Click();
        auto listed = [](const plat::ListBox &list, const QString &text) {
            for (int i = 0; i < list.ListCount(); ++i)
                if (list.List(i).endsWith("  " + text))
                    return true;
            return false;
        };
        EXPECT_TRUE(listed(w.List1, "keep.jpg")) << "a live folder's file stays an existing one";
        for (const plat::ListBox *list : {&w.List1, &w.List2})
            EXPECT_FALSE(listed(*list, ".") || listed(*list, "..")) << "a folder's own entries are no files";
        // Saved as The Sleuth Kit reads them (it too takes a deleted file's
        // free clusters only) under the names listed (the occupied group's
        // in lower case).
        QList<std::tuple<QString, QString, QByteArray>> saved{{"%arge.jpg", "_ARGE.JPG", large}, {"%MALL.JPG", "_MALL.JPG", small}};
        for (const auto &[name, data] : photos) {
            EXPECT_TRUE(listed(w.List2, name) && !listed(w.List1, name.toLower())) << name.toStdString();
            saved.append({name, "DCIM/_00CAM/" + name, data});
        }
        const QString target = saveAllInto(w, "lostsaved");
        const QMap<QString, qint64> tsk = flsDeleted(image);
        for (const auto &[name, path, data] : saved) {
            ASSERT_TRUE(tsk.contains(path)) << path.toStdString();
            EXPECT_EQ(readFileBytes(target + "/" + name), icat(image, tsk[path])) << path.toStdString();
            EXPECT_EQ(readFileBytes(target + "/" + name), data) << path.toStdString();
        }
        EXPECT_EQ(w.LastSaveTally.saved, 6);
        EXPECT_EQ(w.LastSaveTally.partial, 1);
    }
}

TEST(FieldMedia, APhotoWhoseClustersInARowRunIntoAnotherDeletedPhotoIsSavedAsPossiblyDamaged)
{
    for (const int bits : {16, 32}) {
        SCOPED_TRACE(bits);
        const QString image = makeCard(bits, "cross");
        ASSERT_FALSE(image.isEmpty());
        const qint64 c = bits == 16 ? 2048 : 512;
        const QByteArray boot = readFileBytes(image, 0, 512);
        // FRAG fills the gap of IMG2 and goes on after IMG4 (FAT32: mtools
        // takes the first free cluster); all deleted, its clusters in a row
        // run into IMG3's, the others' end where the next photo begins.
        const QByteArray one = photoBytes(2 * c - 10, 1), three = photoBytes(2 * c, 3, false), four = photoBytes(c + 1, 4),
                         frag = photoBytes(5 * c - 100, 6);
        ASSERT_TRUE(mcopyData(image, "/IMG1.JPG", one) && mcopyData(image, "/IMG2.JPG", photoBytes(3 * c, 2))
                    && mcopyData(image, "/IMG3.JPG", three) && mcopyData(image, "/IMG4.JPG", four)
                    && mdel(image, "/IMG2.JPG")
                    && (bits == 16 || patchFile(image, le(boot, 48, 2) * 512 + 492, "\xFF\xFF\xFF\xFF"))
                    && mcopyData(image, "/FRAG.JPG", frag));
        for (const char *name : {"/IMG1.JPG", "/IMG3.JPG", "/IMG4.JPG", "/FRAG.JPG"})
            ASSERT_TRUE(mdel(image, name));

        MessageScript boxes;
        boxes.expect(plat::id::OK, "possibly damaged");
        WindowOnImage on(image);
        frmRecover &w = on.w;
        w.CmdQuickUndelete_Click();
        bool fragOccupied = false;
        for (int i = 0; i < w.List2.ListCount(); ++i)
            fragOccupied |= w.List2.List(i).endsWith("@ ?rag.jpg");
        EXPECT_TRUE(fragOccupied) << "listed in the occupied group";
        const QString target = saveAllInto(w, "crosssaved");
        EXPECT_EQ(w.LastSaveTally.saved, 3);
        EXPECT_EQ(w.LastSaveTally.partial, 1);
        // The bytes are those The Sleuth Kit reads: whole photos, and FRAG
        // with IMG3's bytes from its fourth cluster on.
        const QMap<QString, qint64> tsk = flsDeleted(image);
        const QList<std::tuple<QString, QString, QByteArray>> saved{
            {"%MG1.JPG", "_MG1.JPG", one}, {"%MG3.JPG", "_MG3.JPG", three}, {"%MG4.JPG", "_MG4.JPG", four},
            {"%rag.jpg", "_RAG.JPG", frag.left(3 * c) + three.left(2 * c - 100)}};
        for (const auto &[name, path, data] : saved) {
            ASSERT_TRUE(tsk.contains(path)) << path.toStdString();
            EXPECT_EQ(readFileBytes(target + "/" + name), icat(image, tsk[path])) << path.toStdString();
            EXPECT_EQ(readFileBytes(target + "/" + name), data) << path.toStdString();
        }
    }
}

TEST(FieldMedia, APhotoWrittenOverDeletedEntriesIsSavedWholeAndTheEntriesItOverwroteAsPossiblyDamaged)
{
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder);
        // GAP (a type without a signature) and two photos, or a folder of
        // them, deleted; then NEWC takes all their clusters in one run, from
        // GAP's first on, and is deleted too.
        const QString image = makeCard(16, "over");
        const QByteArray photo = photoBytes((folder ? 9 : 8) * 2048 - 100, 3);
        ASSERT_TRUE(!image.isEmpty() && mmd(image, "/NEW") && (folder || mmd(image, "/OLD"))
                    && mcopyData(image, "/GAP.BIN", patternBytes(4096, 4)) && (!folder || mmd(image, "/OLD"))
                    && mcopyData(image, "/OLD/OLDA.JPG", photoBytes(6000, 1)) && mcopyData(image, "/OLD/OLDB.JPG", photoBytes(6144, 2, false))
                    && mdel(image, "/GAP.BIN") && (folder ? mdeltree(image, "/OLD") : mdel(image, "/OLD/OLD?.JPG"))
                    && mcopyData(image, "/NEW/NEWC.JPG", photo) && mdel(image, "/NEW/NEWC.JPG"));
        MessageScript boxes;
        if (!folder)
            boxes.expect(plat::id::OK, "possibly damaged");
        WindowOnImage on(image);
        on.w.CmdQuickUndelete_Click();
        // NEWC whole; the photos it overwrote in the occupied group (in the
        // folder's case their entries went with it).
        for (const auto &[path, occupied] : {std::pair{"NEW\\?EWC.JPG", 0}, {"OLD\\?LDA.JPG", -1}, {"OLD\\?LDB.JPG", -1}}) {
            const DeletedEntryRecord *e = byPath(on.w.DeletedEntries, path);
            EXPECT_EQ(e ? e->Occupied : 1, folder && occupied ? 1 : occupied) << path;
        }
        const QString target = saveAllInto(on.w, "oversaved");
        EXPECT_EQ(on.w.LastSaveTally.saved, 2);   // NEWC, and GAP as before (NEWC's bytes)
        EXPECT_EQ(on.w.LastSaveTally.partial, folder ? 0 : 2);
        EXPECT_EQ(readFileBytes(target + "/%EWC.JPG"), photo);
        EXPECT_EQ(icat(image, flsDeleted(image).value("NEW/_EWC.JPG")), photo);
    }
}

TEST(FieldMedia, OnACardAgedInRoundsOfShotsEveryWholePhotoInARowIsSavedWhole)
{
    // Five rounds, each into a folder of its own: nine photos (with EXIF or
    // JFIF only) and a memo of a type without a signature; then six of the
    // round's photos deleted (the last round's memo too), whose clusters the
    // next round takes first. The truth: who wrote each cluster last.
    const QString image = makeCard(16, "aged");
    ASSERT_TRUE(!image.isEmpty() && mmd(image, "/DCIM"));
    QStringList paths;
    QList<QByteArray> data;
    QList<QList<int>> clusters;
    QList<int> deleted;
    QHash<int, int> writer;
    QSet<int> firsts;
    for (int n = 0; n < 50; ++n) {
        const QString folder = QStringLiteral("/DCIM/%1CAM").arg(100 + n / 10);
        paths << QStringLiteral("%1/IMG_%2.%3").arg(folder).arg(n, 4, 10, QChar('0')).arg(n % 10 == 9 ? "AMR" : "JPG");
        data << (n % 10 == 9 ? patternBytes(5000, n) : photoBytes(2048 * (2 + n * 6 % 7) - n * 37 % 2000, n, n % 3));
        QByteArray shown;
        ASSERT_TRUE((n % 10 || mmd(image, folder)) && mcopyData(image, paths[n], data[n])
                    && runTool("mshowfat", {"-i", image, "::" + paths[n]}, &shown) == 0);
        clusters.append(QList<int>());
        for (auto m = QRegularExpression("<(\\d+)(-(\\d+))?>").globalMatch(shown); m.hasNext();) {
            const auto r = m.next();
            for (int cl = r.captured(1).toInt(), last = std::max(cl, r.captured(3).toInt()); cl <= last; ++cl)
                clusters[n] << cl, writer[cl] = n;
        }
        for (int k : {1, 2, 4, 5, 7, 8, n == 49 ? 9 : -1})
            if (n % 10 == 9 && k >= 0 && mdel(image, paths[n - 9 + k]))
                deleted << n - 9 + k, firsts << clusters[n - 9 + k][0];
    }
    MessageScript boxes;
    boxes.expect(plat::id::OK, "possibly damaged");
    WindowOnImage on(image);
    on.w.CmdQuickUndelete_Click();
    const QString target = saveAllInto(on.w, "agedsaved");
    const QMap<QString, qint64> tsk = flsDeleted(image);
    int whole = 0, overwritten = 0, acrossDeadStarts = 0;
    for (const int n : deleted) {
        SCOPED_TRACE(paths[n].toStdString());
        const QList<int> &cl = clusters[n];
        const QString name = paths[n].section('/', -1).mid(1), folder = paths[n].section('/', 1, -2);
        const DeletedEntryRecord *e = byPath(on.w.DeletedEntries, QString(folder).replace('/', '\\') + "\\?" + name);
        ASSERT_NE(e, nullptr);
        if (cl.last() - cl[0] == cl.size() - 1 && std::all_of(cl.begin(), cl.end(), [&](int c) { return writer[c] == n; })) {
            ++whole;   // whole, in a row: saved whole, as The Sleuth Kit reads it
            acrossDeadStarts += std::any_of(cl.begin() + 1, cl.end(), [&](int c) { return firsts.contains(c); });
            EXPECT_EQ(e->Occupied, 0);
            EXPECT_EQ(readFileBytes(target + "/%" + name), data[n]);
            EXPECT_EQ(icat(image, tsk.value(folder + "/_" + name)), data[n]);
        } else if (clusters[writer[cl[0]]][0] != cl[0]) {
            ++overwritten;   // its first cluster holds the middle of a later file
            EXPECT_EQ(e->Occupied, -1);
        }
    }
    EXPECT_GE(whole, 4);
    EXPECT_GE(overwritten, 8);
    EXPECT_GE(acrossDeadStarts, 1);
}

TEST(FieldMedia, AFolderThatGoesOnAtALowerClusterIsReadToItsEnd)
{
    for (const int bits : {16, 32}) {
        SCOPED_TRACE(bits);
        // The card filled but its last cluster, the folder made there and the
        // filler deleted: the folder grows into the first clusters.
        const QString image = makeCard(bits, "wrap"), oracle = makeTempDir("wraptsk");
        const qint64 c = bits == 16 ? 2048 : 512;
        ASSERT_TRUE(!image.isEmpty() && mcopyData(image, "/FILL.BIN", patternBytes(mdirBytesFree(image) - c, 1))
                    && mmd(image, "/DCIM") && mdel(image, "/FILL.BIN"));
        QList<QPair<QString, QByteArray>> photos;
        for (int i = 1; i <= 80; ++i)
            photos.append({QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QChar('0')), photoBytes(c + 37 * i, quint32(i), i % 2)});
        const QList<int> deleted{70, 75, 78, 80};
        ASSERT_TRUE(mcopyFiles(image, "/DCIM", photos) && std::all_of(deleted.begin(), deleted.end(), [&](int i) {
            return mdel(image, "/DCIM/" + photos[i - 1].first);
        }) && runTool("tsk_recover", {image, oracle}) == 0);

        MessageScript boxes;
        WindowOnImage on(image);
        on.w.CmdQuickUndelete_Click();
        const QString target = saveAllInto(on.w, "wrapsaved");
        for (int i = 1; i <= 80; ++i) {
            const QString name = photos[i - 1].first, gone = name.mid(1);
            EXPECT_EQ(countPath(on.w.DeletedEntries, "DCIM\\" + (deleted.contains(i) ? "?" + gone : name)), 1) << i;
            if (deleted.contains(i))   // as the photo was, and as tsk_recover saves it
                EXPECT_TRUE(readFileBytes(target + "/%" + gone) == photos[i - 1].second
                            && readFileBytes(oracle + "/DCIM/_" + gone) == photos[i - 1].second) << i;
        }
    }
}

TEST(FieldMedia, AStartIsWrittenOverOnlyByAnotherFilesMiddleOrByALaterEntryFromTheSameCluster)
{
    const auto at = copyAt;
    // Two photos of March deleted, a larger one of May from the first one's
    // cluster over both; a PNG named .JPG and a JPEG whose first segment is
    // an XMP block; a photo whose first cluster a later file's middle took,
    // that file's entry gone (a live file took it). All deleted.
    const QString image = makeCard(16, "starts"), dir = makeTempDir("startspictures");
    const QByteArray png = imageMagickPicture(dir, "p.png", {"-size", "64x48", "-seed", "5", "plasma:"});
    imageMagickPicture(dir, "x.jpg", {"-size", "64x48", "-seed", "6", "plasma:"});
    ASSERT_EQ(runTool("exiftool", {"-q", "-overwrite_original", "-all=", "-XMP-dc:Title=Holiday", dir + "/x.jpg"}), 0);
    const QByteArray xmp = readFileBytes(dir + "/x.jpg"), c = photoBytes(9 * 2048 - 100, 3);
    ASSERT_TRUE(png.startsWith("\x89PNG") && xmp.startsWith("\xFF\xD8\xFF\xE1") && xmp.mid(6, 4) == "http");
    ASSERT_TRUE(!image.isEmpty() && mmd(image, "/OLD") && mmd(image, "/NEW")
                && at("2024-03-02 10:00:00", image, "/OLD/IMGA0001.JPG", photoBytes(6000, 1))
                && at("2024-03-02 10:00:10", image, "/OLD/IMGB0002.JPG", photoBytes(6144, 2, false))
                && mdel(image, "/OLD/IMG?000?.JPG") && at("2024-05-20 16:30:00", image, "/NEW/IMGC0003.JPG", c)
                && mcopyData(image, "/PIC.JPG", png) && mcopyData(image, "/XMP.JPG", xmp) && mcopyData(image, "/SEP.TXT", "-")
                && mcopyData(image, "/A.BIN", patternBytes(2048, 2)) && mcopyData(image, "/PHOTO.JPG", photoBytes(5000, 4))
                && mdel(image, "/A.BIN") && mdel(image, "/PHOTO.JPG") && mcopyData(image, "/LATER.BIN", patternBytes(20000, 3))
                && mdel(image, "/LATER.BIN") && mcopyData(image, "/KEEP.TXT", "-") && mdel(image, "/NEW/IMGC0003.JPG")
                && mdel(image, "/PIC.JPG") && mdel(image, "/XMP.JPG"));
    const QMap<QString, qint64> tsk = flsDeleted(image);
    ASSERT_FALSE(tsk.contains("_ATER.BIN")) << "the later file's entry is gone";
    ASSERT_EQ(icat(image, tsk.value("OLD/_MGA0001.JPG")), c.left(6000)) << "one first cluster";

    MessageScript boxes;
    boxes.expect(plat::id::OK, "possibly damaged");
    WindowOnImage on(image);
    on.w.CmdQuickUndelete_Click();
    for (const auto &[path, occupied] : {std::pair{"NEW\\?MGC0003.JPG", 0}, {"OLD\\?MGA0001.JPG", -1},
                                         {"OLD\\?MGB0002.JPG", -1}, {"?IC.JPG", 0}, {"?MP.JPG", 0}, {"?HOTO.JPG", -1}}) {
        const DeletedEntryRecord *e = byPath(on.w.DeletedEntries, path);
        EXPECT_EQ(e ? e->Occupied : 1, occupied) << path;
    }
    const QString target = saveAllInto(on.w, "startssaved");
    EXPECT_EQ(on.w.LastSaveTally.partial, 3);
    for (const auto &[name, data] : {std::pair{"%MGC0003.JPG", c}, {"%IC.JPG", png}, {"%MP.JPG", xmp}})
        EXPECT_EQ(readFileBytes(target + "/" + name), data) << name;
    EXPECT_EQ(icat(image, tsk.value("NEW/_MGC0003.JPG")), c);
}

TEST(FieldMedia, OfTwoEntriesFromOneClusterTheOneWhoseSizeItsBytesEndAtHoldsItWhateverTheClock)
{
    // Three pairs, each from one first cluster: the earlier file deleted, the
    // later one written over it. A camera whose clock was reset dates its
    // new photo 2000-01-01 (ImageMagick's JFIF, no EXIF); the same with a
    // PNG named .JPG; two copies of one photo, where only the times can
    // tell. The later ones are deleted last; every entry in a folder of its
    // own, so that no slot is taken again.
    const QString image = makeCard(16, "clock"), dir = makeTempDir("clockpictures");
    const auto picture = [&](const char *name, const char *size) {
        return imageMagickPicture(dir, name, {"-size", size, "-seed", "9", "plasma:"});
    };
    const QByteArray a = picture("a.jpg", "96x72"), b = picture("b.jpg", "200x150"), copy = picture("c.jpg", "120x90"),
                     g = picture("g.jpg", "64x48"), png = picture("h.png", "96x72");
    ASSERT_TRUE(b.size() > a.size() + 2048 && png.size() > g.size() + 2048 && png.startsWith("\x89PNG"));
    ASSERT_TRUE(!image.isEmpty() && mmd(image, "/OLD1") && mmd(image, "/OLD2") && mmd(image, "/OLD3") && mmd(image, "/NEW")
                && copyAt("2024-03-02 10:00:00", image, "/OLD1/IMG_0001.JPG", a) && mdel(image, "/OLD1/IMG_0001.JPG")
                && copyAt("2000-01-01 00:00:00", image, "/NEW/IMG_0002.JPG", b)
                && copyAt("2024-03-02 10:01:00", image, "/OLD2/IMG_0003.JPG", g) && mdel(image, "/OLD2/IMG_0003.JPG")
                && copyAt("2000-01-01 00:01:00", image, "/NEW/IMG_0004.JPG", png)
                && copyAt("2024-03-02 10:02:00", image, "/OLD3/IMG_0005.JPG", copy) && mdel(image, "/OLD3/IMG_0005.JPG")
                && copyAt("2024-05-20 16:30:00", image, "/NEW/IMG_0006.JPG", copy) && mdel(image, "/NEW/IMG_0002.JPG")
                && mdel(image, "/NEW/IMG_0004.JPG") && mdel(image, "/NEW/IMG_0006.JPG"));
    const QMap<QString, qint64> tsk = flsDeleted(image);
    ASSERT_EQ(icat(image, tsk.value("OLD1/_MG_0001.JPG")), b.left(a.size())) << "one first cluster";
    ASSERT_EQ(icat(image, tsk.value("OLD2/_MG_0003.JPG")), png.left(g.size())) << "one first cluster";

    MessageScript boxes;
    boxes.expect(plat::id::OK, "possibly damaged");
    WindowOnImage on(image);
    on.w.CmdQuickUndelete_Click();
    for (const auto &[path, occupied] : {std::pair{"NEW\\?MG_0002.JPG", 0}, {"OLD1\\?MG_0001.JPG", -1},
                                         {"NEW\\?MG_0004.JPG", 0}, {"OLD2\\?MG_0003.JPG", -1},
                                         {"NEW\\?MG_0006.JPG", 0}, {"OLD3\\?MG_0005.JPG", -1}}) {
        const DeletedEntryRecord *e = byPath(on.w.DeletedEntries, path);
        EXPECT_EQ(e ? e->Occupied : 1, occupied) << path;
    }
    const QString target = saveAllInto(on.w, "clocksaved");
    EXPECT_EQ(on.w.LastSaveTally.partial, 3);
    for (const auto &[name, data] : {std::pair{"%MG_0002.JPG", b}, {"%MG_0004.JPG", png}, {"%MG_0006.JPG", copy}})
        EXPECT_EQ(readFileBytes(target + "/" + name), data) << name;
}

TEST(FieldMedia, ALaterFileFromAnEarlierOnesFirstClusterIsWholeWhereItEndsInsideItAndWhateverItsTypeIsCalled)
{
    // Pairs from one first cluster, each file in a folder of its own: the
    // earlier one deleted, a later, smaller one written from its first
    // cluster, both deleted. A shorter untagged CBR MP3 (lame) over a longer,
    // whose frames go on behind it; a smaller PDF (ghostscript) over a
    // larger, once with the later one's clock reset; a PDF over a .JPEG, a
    // JPEG over an .MP4 (ffmpeg). The earlier files are written in a row and
    // the pairs made from the last on, so that each later file takes the
    // lowest free cluster: its earlier one's first.
    const QString image = makeCard(16, "pairs"), dir = makeTempDir("pairsdata");
    auto made = [&](const QString &program, const QStringList &args, const QString &out) {
        return runTool(program, args) == 0 ? readFileBytes(dir + '/' + out) : QByteArray();
    };
    auto mp3 = [&](const QString &name, const QString &seconds) {
        return made("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", dir + "/t.wav", "synth", seconds, "sine", "440"}, "t.wav")
                       .isEmpty()
                   ? QByteArray()
                   : made("lame", {"--quiet", "-b", "128", "--cbr", "-t", dir + "/t.wav", dir + '/' + name}, name);
    };
    auto pdf = [&](const QString &name, const QString &program) {
        return made("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-o", dir + '/' + name, "-c", program}, name);
    };
    const QByteArray longMp3 = mp3("long.mp3", "6"), shortMp3 = mp3("short.mp3", "3");
    const QByteArray report = pdf("report.pdf", "/Courier findfont 9 scalefont setfont 1 srand 1 1 3 { pop 0 1 70 { 20 exch "
                                                "10 mul 40 add moveto 0 1 7 { pop rand 20 string cvs show ( ) show } for } for "
                                                "showpage } for");
    const QByteArray letter = pdf("letter.pdf", "/Helvetica findfont 24 scalefont setfont 72 700 moveto (A letter) show showpage");
    const QByteArray clip = made("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=2:size=96x64:rate=10",
                                            "-c:v", "mpeg4", "-q:v", "3", dir + "/clip.mp4"}, "clip.mp4");
    const QByteArray big = imageMagickPicture(dir, "big.jpg", {"-size", "200x150", "-seed", "4", "plasma:"}),
                     small = imageMagickPicture(dir, "small.jpg", {"-size", "64x48", "-seed", "5", "plasma:"});
    for (const QByteArray *b : {&longMp3, &shortMp3, &report, &letter, &clip, &big, &small})
        ASSERT_FALSE(b->isEmpty()) << "sox, lame, ghostscript, ffmpeg and ImageMagick are needed";
    ASSERT_TRUE(longMp3.startsWith("\xFF\xFB") && clip.mid(4, 4) == "ftyp" && letter.size() < big.size()
                && small.size() < clip.size() && letter.size() + 2048 < report.size());

    struct Pair {
        QString folder, early, late;
        QByteArray earlyData, lateData;
        const char *lateAt;
    };
    const QList<Pair> pairs{
        {"MP3", "LONG.MP3", "SHORT.MP3", longMp3, shortMp3, "2024-05-20 16:30:00"},
        {"PDF", "REPORT1.PDF", "LETTER1.PDF", report, letter, "2024-05-20 16:31:00"},
        {"CLOCK", "REPORT2.PDF", "LETTER2.PDF", report, letter, "2000-01-01 00:00:00"},
        {"JPEG", "IMG_0004.JPEG", "LETTER3.PDF", big, letter, "2024-05-20 16:33:00"},
        {"MP4", "CLIP0005.MP4", "IMG_0006.JPG", clip, small, "2024-05-20 16:34:00"},
    };
    ASSERT_FALSE(image.isEmpty());
    for (const Pair &p : pairs)
        ASSERT_TRUE(mmd(image, "/O" + p.folder) && mmd(image, "/N" + p.folder));
    for (const Pair &p : pairs)
        ASSERT_TRUE(copyAt("2024-03-02 10:00:00", image, "/O" + p.folder + '/' + p.early, p.earlyData));
    for (auto p = pairs.crbegin(); p != pairs.crend(); ++p)
        ASSERT_TRUE(mdel(image, "/O" + p->folder + '/' + p->early)
                    && copyAt(p->lateAt, image, "/N" + p->folder + '/' + p->late, p->lateData));
    for (const Pair &p : pairs)
        ASSERT_TRUE(mdel(image, "/N" + p.folder + '/' + p.late));
    // The earlier file's bytes go on behind the later one's.
    const QMap<QString, qint64> tsk = flsDeleted(image);
    for (const Pair &p : pairs.mid(0, 2))
        ASSERT_EQ(icat(image, tsk.value("O" + p.folder + "/_" + p.early.mid(1))), p.lateData + p.earlyData.mid(p.lateData.size()))
            << p.folder.toStdString();

    MessageScript boxes;
    boxes.expect(plat::id::OK, "possibly damaged");
    WindowOnImage on(image);
    on.w.CmdQuickUndelete_Click();
    for (const Pair &p : pairs) {
        SCOPED_TRACE(p.folder.toStdString());
        // A long name keeps its first letter.
        const QString early = p.early.section('.', -1).size() > 3 ? p.early : '?' + p.early.mid(1);
        const DeletedEntryRecord *e = byPath(on.w.DeletedEntries, 'O' + p.folder + '\\' + early),
                                 *l = byPath(on.w.DeletedEntries, 'N' + p.folder + "\\?" + p.late.mid(1));
        EXPECT_EQ(e ? e->Occupied : 1, -1);
        EXPECT_EQ(l ? l->Occupied : 1, 0);
    }
    const QString target = saveAllInto(on.w, "pairssaved");
    EXPECT_EQ(on.w.LastSaveTally.saved, 5);
    EXPECT_EQ(on.w.LastSaveTally.partial, 5);
    for (const Pair &p : pairs)
        EXPECT_EQ(readFileBytes(target + "/%" + p.late.mid(1)), p.lateData) << p.late.toStdString();
}
