// The scan on the main window: a reformatted card attached as a removable
// drive is scanned into a cache root; the found files, List3, the list file,
// the status line and the captions; a stop and a resume through the window
// give the files of one scan; a disk image with and without its index file;
// the end message of a wiped card.
#include "app/frmrecover.h"

#include "drive/driveinfo.h"
#include "drive/ui/msgbox.h"
#include "platform/drives.h"
#include "platform/paths.h"
#include "recovery/imageindex.h"
#include "recovery/scanlist.h"
#include "scan/foundagain.h"
#include "scan/signatures.h"
#include "tests/scan/picture_cards.h"
#include "tests/scan/scan_images.h"
#include "tests/scan/scan_window.h"
#include "tests/support/fixtures.h"
#include "tests/support/responder.h"
#include "undelete/fatwalk.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace testing_support;
using namespace scan_images;

namespace {

struct Card {
    QString dir, image;
    QList<CorpusFile> files;
};

// One corpus on a small FAT32 card (512-byte clusters) for the binary.
const Card &card()
{
    static Card c = [] {
        Card k;
        k.dir = makeTempDir("wcorpus");
        k.files = makeCorpus(k.dir);
        if (!k.files.isEmpty())
            k.image = makeReformattedImage(k.dir, "card.img", k.files, 1, 40960);
        return k;
    }();
    return c;
}

#define REQUIRE_CARD()                                                                                    \
    if (card().image.isEmpty())                                                                           \
    GTEST_SKIP() << "mkfs.fat, mtools, exiftool, imagemagick, zip or sox missing"

class ScanWindow : public ScanWindowTest {
protected:
    void scanDrive(QChar letter)
    {
        w->SourceName = QString(letter) + QLatin1Char(':');
        GetDriveInfo(w->SourceName);
        w->OperationRunning = true;
        w->ScanDisk();
    }
};

QStringList cacheFiles(const QString &native)
{
    return QDir(native).entryList(QDir::Files, QDir::Name);
}

} // namespace

TEST_F(ScanWindow, ScansARemovableCardIntoTheCacheAndListsTheFoundFiles)
{
    REQUIRE_CARD();
    ASSERT_TRUE(attachRemovable('E', card().image));
    const QString cache = useNewCache();
    MessageScript boxes;   // a full scan with files found asks nothing
    w->SizeLimitMax = 1;
    // While the scan runs, the drive list and the learning take no click.
    w->CmdLearn.setEnabled(true);
    bool idleDuringScan = false;
    w->AdjustScanCallbacks = [&](ScanCallbacks &cb) {
        auto shown = cb.fileKept;
        cb.fileKept = [&, shown](const FoundFileEvent &e) {
            shown(e);
            idleDuringScan |= w->CmdLearn.Enabled() || w->Drive1.Enabled();
        };
    };
    scanDrive('E');
    EXPECT_FALSE(idleDuringScan);
    EXPECT_TRUE(w->CmdLearn.Enabled());

    const ScanResult &r = w->LastScanResult;
    EXPECT_EQ(r.end, ScanEnd::Finished) << r.messageText.toStdString();
    EXPECT_TRUE(w->ScanFinished);
    EXPECT_EQ(compareFound(cache, w->FoundFiles, card().files), QStringList());
    EXPECT_EQ(w->List3.ListCount(), w->FoundFiles.FoundFileNames.size());
    for (int i = 0; i < w->List3.ListCount(); ++i) {
        EXPECT_EQ(w->FoundFilePaths.value(i), w->FoundFiles.FoundFileNames[i]);
        EXPECT_TRUE(w->List3.List(i).startsWith(QString::number(i).rightJustified(3, '0'))) << w->List3.List(i).toStdString();
    }
    EXPECT_TRUE(w->lblStatus.Caption().startsWith("Finished: ")) << w->lblStatus.Caption().toStdString();
    EXPECT_EQ(w->CmdScan.Caption(), "Scan");
    EXPECT_EQ(w->ScanResumeUnit(), 0);
    EXPECT_EQ(w->LastScanSource, "E:");
    EXPECT_EQ(w->LastScanDriveType, "Removable");
    EXPECT_TRUE(w->Drive1.Enabled());
    EXPECT_FALSE(w->OperationRunning);

    // The list file of the root names the files in their order.
    ScanListData d;
    ASSERT_EQ(ReadScanListFile(w->ScanListFile(), int(cacheFiles(cache).size()), d), ScanListStatus::Loaded);
    ASSERT_EQ(int(d.items.size()), w->List3.ListCount());
    for (size_t i = 0; i < d.items.size(); ++i)
        EXPECT_EQ(d.items[i].fileName, w->FoundFiles.FoundFileNames[int(i)]);
    EXPECT_EQ(d.resumePosition, 0);
    EXPECT_EQ(d.lastScanSource, "E:");
}

TEST_F(ScanWindow, StopAndResumeThroughTheWindowGiveTheFilesOfOneScan)
{
    REQUIRE_CARD();
    ASSERT_TRUE(attachRemovable('E', card().image));
    w->SizeLimitMax = 1;
    const QString whole = useNewCache();
    scanDrive('E');
    ASSERT_EQ(w->LastScanResult.end, ScanEnd::Finished);
    const QStringList wholeNames = w->FoundFiles.FoundFileNames;
    const auto wholeDigest = folderDigest(whole);

    const QString cache = useNewCache();
    // The Stop button: the running flag is cleared after the third found file.
    int kept = 0;
    w->AdjustScanCallbacks = [&](ScanCallbacks &cb) {
        auto shown = cb.fileKept;
        cb.fileKept = [&, shown](const FoundFileEvent &e) {
            shown(e);
            if (++kept == 3)
                w->OperationRunning = false;
        };
    };
    scanDrive('E');
    ASSERT_EQ(w->LastScanResult.end, ScanEnd::Stopped);
    EXPECT_GT(w->ScanResumeUnit(), 2);
    EXPECT_EQ(w->ResumePosition, w->ScanResumeUnit());
    EXPECT_EQ(w->CmdScan.Caption(), "Scan");
    const int listedAtStop = w->List3.ListCount();
    EXPECT_GE(listedAtStop, 3);

    w->AdjustScanCallbacks = nullptr;
    scanDrive('E');
    EXPECT_EQ(w->LastScanResult.end, ScanEnd::Finished);
    EXPECT_EQ(w->FoundFiles.FoundFileNames, wholeNames);
    EXPECT_EQ(folderDigest(cache), wholeDigest);
    EXPECT_EQ(w->List3.ListCount(), wholeNames.size());
    EXPECT_EQ(w->ScanResumeUnit(), 0);
}

TEST_F(ScanWindow, ADiskImageTakesItsUnitsFromItsIndexOrItsBootSector)
{
    REQUIRE_CARD();
    const QString cache = useNewCache();
    w->ScanningImage = true;
    w->SourceName = plat::toInternal(card().image);
    w->SizeLimitMax = 1;

    // No index: the boot sector's units and DeepScan's care.
    w->OperationRunning = true;
    QList<ScanMode> modes;
    UnitGeometry used;
    w->AdjustScanCallbacks = [&](ScanCallbacks &cb) {
        auto tick = cb.modeChanged;
        cb.modeChanged = [&, tick](ScanMode m) {
            modes << m;
            tick(m);
        };
    };
    w->ScanDisk();
    EXPECT_EQ(w->LastScanResult.end, ScanEnd::Finished);
    EXPECT_EQ(DriveInfo().DriveType, "File");
    EXPECT_EQ(compareFound(cache, w->FoundFiles, card().files), QStringList());
    EXPECT_EQ(w->ChkDeep.Value(), 0);   // back to a plain scan at the end
    EXPECT_EQ(modes.value(modes.size() - 1), ScanMode::Normal);

    // An index with the medium's geometry names the same files.
    DiskImageIndex index;
    index.imagePath = w->SourceName;
    index.bytesPerSector = 512;
    index.sectorsPerCluster = 1;
    ASSERT_TRUE(attachRemovable('E', card().image));
    GetDriveInfo("E:");
    index.totalClusters = DriveInfo().TotalClusters;
    index.firstDataSector = DriveInfo().FirstDataSector;
    ASSERT_TRUE(WriteDiskImageIndex(DiskImageIndexPath(w->WorkFolder, w->SourceName), index));
    DiskImageIndex back;
    ASSERT_TRUE(ReadDiskImageIndex(DiskImageIndexPath(w->WorkFolder, w->SourceName), back));
    EXPECT_EQ(back.firstDataSector, index.firstDataSector);
    EXPECT_EQ(back.totalClusters, index.totalClusters);

    const QString cache2 = useNewCache();
    modes.clear();
    w->OperationRunning = true;
    w->ScanDisk();
    EXPECT_EQ(w->LastScanResult.end, ScanEnd::Finished);
    EXPECT_TRUE(modes.isEmpty());   // the index's units need no care
    EXPECT_EQ(compareFound(cache2, w->FoundFiles, card().files), QStringList());
}

TEST_F(ScanWindow, AWipedCardEndsWithItsMessage)
{
    const QString dir = makeTempDir("wiped");
    const QString image = dir + "/zero.img";
    {
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(4 << 20));
    }
    ASSERT_TRUE(attachRemovable('E', image));
    const QString cache = useNewCache();
    MessageScript boxes;
    boxes.expect(plat::id::OK, "Not any data retrievable.");
    scanDrive('E');
    EXPECT_EQ(w->LastScanResult.end, ScanEnd::Wiped);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_TRUE(boxes.boxes()[0].text.contains("Disk E: is wiped and entirely empty!"));
    EXPECT_EQ(w->List3.ListCount(), 0);
    EXPECT_TRUE(cacheFiles(cache).isEmpty());
}

// A cache on a small file system that fills halfway through a photo, or a
// page before its end (where its last read held its end mark): the photo
// is removed or listed and counted cut short ("!"); every other file is
// whole; the list file and the cache hold the listed files. The resume
// with room brings every photo back whole.
TEST_F(ScanWindow, APhotoTheFullCacheCouldNotHoldIsRemovedOrListedCutShort)
{
    const QString dir = makeTempDir("fullcache");
    QList<QByteArray> photos;
    QList<int> sizes;   // KiB
    QByteArray raw = picture_cards::nonZeroBytes(8192, 1);
    for (int k = 0, before = 0; k < 5; ++k) {
        const QByteArray p = imageMagickPicture(dir, QStringLiteral("p%1.jpg").arg(k),
                                                {"-seed", QString::number(20 + k), "-size", "640x480", "plasma:fractal"});
        if (p.isEmpty())
            GTEST_SKIP() << "ImageMagick missing";
        photos << p;
        raw += p + picture_cards::nonZeroBytes(4096 - p.size() % 512, 2 + k);
        const int kib = int((p.size() + 4095) / 4096) * 4;
        sizes << before + kib / 2 << before + kib - 4;
        before += kib;
    }
    ASSERT_TRUE(writeFileBytes(dir + "/raw.img", raw) && attachRemovable('E', dir + "/raw.img"));
    w->AdjustScanCallbacks = [](ScanCallbacks &cb) {
        cb.freeSpaceMB = [](const QString &) { return int64_t(1) << 20; };   // not the drive's reserve
        cb.message = [](const QString &, const QString &) {};
    };
    int cut = 0;
    for (const int kib : sizes) {
        SmallDisk disk(kib);
        if (disk.path().isEmpty())
            GTEST_SKIP() << "mounting a small tmpfs needs root";
        w->CacheRoot = cacheInternal(disk.path()) + QStringLiteral("RIVozud\\");
        w->MakeDirNames();
        w->ScanResume = ScanResumePoint{};
        scanDrive('E');
        const std::string at = std::to_string(kib) + " KiB";
        ASSERT_EQ(w->LastScanResult.end, ScanEnd::OutOfSpace) << at;
        const QString cache = plat::toNative(w->CacheRoot);
        QStringList names = w->FoundFiles.FoundFileNames;
        ScanListData d;
        ReadScanListFile(w->ScanListFile(), int(names.size()), d);
        ASSERT_EQ(int(d.items.size()), names.size()) << at;
        int marked = 0;
        for (int i = 0; i < names.size(); ++i) {
            const QByteArray b = readFileBytes(cache + '/' + names[i]);
            const bool mark = FoundLineMarked(w->List3.List(i));
            marked += mark;
            EXPECT_EQ(d.items[size_t(i)].fileName + d.items[size_t(i)].displayText, names[i] + w->List3.List(i));
            EXPECT_TRUE(mark ? b.size() < photos[i].size() && photos[i].startsWith(b) : b == photos[i])
                << at << ": " << names[i].toStdString() << " of " << b.size() << " bytes";
        }
        EXPECT_EQ(w->LastScanResult.cutFiles, marked) << at;
        cut += marked;
        names.sort();
        EXPECT_EQ(cacheFiles(cache), names) << at;

        ASSERT_TRUE(disk.grow(64 * 1024));
        scanDrive('E');
        EXPECT_EQ(w->LastScanResult.end, ScanEnd::Finished) << at;
        ASSERT_EQ(w->FoundFiles.FoundFileNames.size(), photos.size()) << at;
        for (int i = 0; i < photos.size(); ++i) {
            EXPECT_EQ(readFileBytes(cache + '/' + w->FoundFiles.FoundFileNames[i]), photos[i]) << at;
            EXPECT_FALSE(FoundLineMarked(w->List3.List(i))) << at;
        }
    }
    EXPECT_GE(cut, 5);
}

// Two deleted photos from one first cluster, the later written over the
// earlier (an empty file's entry keeps their entries apart): the later one
// is found under its own entry's name, byte for byte, and nothing longer,
// whichever is the smaller and however its camera's clock was set.
TEST_F(ScanWindow, OfTwoDeletedEntriesAtOneUnitTheFoundFileTakesTheOneItsBytesFit)
{
    const QString dir = makeTempDir("shared");
    const QByteArray small = imageMagickPicture(dir, "s.jpg", {"-seed", "3", "-size", "320x240", "plasma:fractal"});
    const QByteArray large = imageMagickPicture(dir, "l.jpg", {"-seed", "4", "-size", "800x600", "plasma:fractal"});
    if (small.isEmpty() || large.isEmpty() || !haveTool("faketime"))
        GTEST_SKIP() << "ImageMagick or faketime missing";
    // mcopy at the time a camera's clock gives.
    const auto copyAt = [&](const QString &when, const QString &image, const char *file, const QString &as) {
        return runTool("faketime", {when, "mcopy", "-i", image, dir + file, "::" + as}) == 0;
    };
    for (const auto &[earlier, later, laterAt] : {std::tuple{"/l.jpg", "/s.jpg", "2024-05-02 10:00:00"},
                                                  std::tuple{"/l.jpg", "/s.jpg", "2000-01-01 00:00:00"},
                                                  std::tuple{"/s.jpg", "/l.jpg", "2024-05-02 10:00:00"}}) {
        const std::string what = std::string(later) + " over " + earlier + " at " + laterAt;
        FatImageSpec spec;
        spec.sizeKiB = 8192;
        spec.sectorsPerCluster = 8;
        const QString image = makeFatImage(makeTempDir("card"), "shared.img", spec);
        ASSERT_TRUE(!image.isEmpty() && copyAt("2024-05-01 10:00:00", image, earlier, "/DSC00001.JPG")
                    && mcopyData(image, "/KEEP.TXT", {}) && mdel(image, "/DSC00001.JPG")
                    && copyAt(laterAt, image, later, "/Later.jpg") && mdel(image, "/Later.jpg")
                    && attachRemovable('E', image));
        w->SourceName = "E:";
        GetDriveInfo(w->SourceName);
        w->ResetDeletedEntries();
        w->SearchDeletedEntries(w->SourceName);
        const DeletedEntryStarts starts(w->DeletedEntries, DriveInfo(), w->SourceName);
        for (int i = 1; i <= w->DeletedEntriesUpperBound(); ++i)
            w->CheckDeletedChain(i, &starts);
        const QString cache = useNewCache();
        w->ScanResume = ScanResumePoint{};
        w->OperationRunning = true;
        w->ScanDisk();
        ASSERT_EQ(w->LastScanResult.end, ScanEnd::Finished) << what;
        EXPECT_EQ(w->FoundFiles.FoundFileNames, QStringList{"Later.jpg"}) << what;
        EXPECT_EQ(readFileBytes(cache + "/Later.jpg"), readFileBytes(dir + later)) << what;
    }
}
