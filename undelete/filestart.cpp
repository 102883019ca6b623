#include "undelete/filestart.h"

#include "scan/prefixindex.h"
#include "scan/signatures.h"
#include "scan/structurewalk.h"

#include <QByteArray>
#include <QSet>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

// The scan's head (a sector) and window of a unit.
constexpr size_t kHeadBytes = 512;
constexpr size_t kWindowBytes = 1024;

const SignaturePrefixIndex &builtInIndex()
{
    static const SignaturePrefixIndex index(BuiltInSignatureRows());
    return index;
}

// Whether a type (".jpg") has a walk of `format`: one of its rows in the
// built-in table begins with bytes that call for that walk.
bool typeWalks(const QByteArray &ext, StructureFormat format, bool bmp, bool pcx, bool mp3)
{
    for (const SignatureRecord &r : BuiltInSignatureRows())
        if (r.Ext == ext && !r.Sig1.isEmpty()
            && StructureFormatOfHeader(reinterpret_cast<const unsigned char *>(r.Sig1.constData()),
                                       size_t(r.Sig1.size()), bmp, pcx, mp3)
                == format)
            return true;
    return false;
}

// Everyday extensions of the table's types, and the table's own.
constexpr struct {
    const char *name, *table;
} kExtensionAliases[] = {
    {".mp4", ".mov"},  {".m4v", ".mov"},  {".m4a", ".mov"},  {".3gp", ".mov"},  {".3g2", ".mov"},
    {".qt", ".mov"},   {".jpeg", ".jpg"}, {".jpe", ".jpg"},  {".jfif", ".jpg"}, {".tiff", ".tif"},
    {".docx", ".zip"}, {".xlsx", ".zip"}, {".pptx", ".zip"}, {".odt", ".zip"},  {".ods", ".zip"},
    {".odp", ".zip"},  {".epub", ".zip"}, {".jar", ".zip"},  {".apk", ".zip"},  {".xls", ".doc"},
    {".ppt", ".doc"},  {".wma", ".asf"},  {".mpeg", ".mpg"},
};

// The names above as eight bytes each, the first in the lowest: compared
// in one step.
constexpr auto kAliasKeys = [] {
    std::array<uint64_t, std::size(kExtensionAliases)> keys{};
    for (size_t i = 0; i < keys.size(); ++i)
        for (size_t j = 0; kExtensionAliases[i].name[j] != 0 && j < 8; ++j)
            keys[i] |= uint64_t(uint8_t(kExtensionAliases[i].name[j])) << (8 * j);
    return keys;
}();

} // namespace

QByteArray TableExtensionOf(const QString &extension)
{
    // Lower case with its dot, looked up without a detour through other
    // strings: the listing asks this of every deleted file.
    char own[8];
    size_t n = 0;
    const bool dotted = extension.startsWith(QLatin1Char('.'));
    if (!dotted)
        own[n++] = '.';
    bool plain = size_t(extension.size()) + n <= sizeof own;
    for (qsizetype i = 0; plain && i < extension.size(); ++i) {
        const char16_t c = extension[i].unicode();
        plain = c < 0x80;
        own[n++] = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    if (!plain) {
        QByteArray ext = extension.toLower().toLatin1();
        if (!ext.isEmpty() && !dotted)
            ext.prepend('.');
        return ext;
    }
    if (extension.isEmpty())
        return QByteArray();
    uint64_t key = 0;
    for (size_t i = 0; i < n; ++i)
        key |= uint64_t(uint8_t(own[i])) << (8 * i);
    for (size_t i = 0; i < std::size(kExtensionAliases); ++i)
        if (kAliasKeys[i] == key)
            return QByteArray::fromRawData(kExtensionAliases[i].table, qsizetype(std::strlen(kExtensionAliases[i].table)));
    return QByteArray(own, qsizetype(n));
}

bool BeginsAsFile(const unsigned char *bytes, size_t n, const QString &extension, int64_t mediumLeft)
{
    if (!bytes || n == 0)
        return false;
    const size_t head = std::min(n, kHeadBytes);
    const size_t window = std::min(n, kWindowBytes);
    if (builtInIndex().match(bytes, head, bytes, window, bytes, n, mediumLeft) >= 0)
        return true;

    // The walk of the entry's own type, where the bytes call for it.
    const QByteArray ext = TableExtensionOf(extension);
    if (ext.isEmpty())
        return false;
    const bool bmp = ext == ".bmp", pcx = ext == ".pcx", mp3 = ext == ".mp3";
    const StructureFormat format = StructureFormatOfHeader(bytes, n, bmp, pcx, mp3);
    if (format == StructureFormat::None || !typeWalks(ext, format, bmp, pcx, mp3))
        return false;
    // A run of empty sectors does not end it here: only the structure is asked.
    StructureWalker walker(format, EmptyRunLimits{0, 0});
    if (mediumLeft >= 0)
        walker.setRoom(mediumLeft);
    walker.feed(bytes, n);
    return !walker.brokeOff();
}

bool IsBuiltInFileType(const QString &extension)
{
    static const QSet<QByteArray> types = [] {
        QSet<QByteArray> t;
        for (const SignatureRecord &r : BuiltInSignatureRows())
            if (!r.Sig1.isEmpty())
                t.insert(r.Ext);
        return t;
    }();
    const QByteArray ext = TableExtensionOf(extension);
    return ext.size() > 1 && types.contains(ext);
}

QString TypeOfStart(const unsigned char *bytes, size_t n, int64_t mediumLeft)
{
    if (!bytes || n == 0)
        return {};
    const int row = builtInIndex().match(bytes, std::min(n, kHeadBytes), bytes, std::min(n, kWindowBytes), bytes, n,
                                         mediumLeft);
    if (row < 0 || size_t(row) >= BuiltInSignatureRows().size())
        return {};
    return QString::fromLatin1(BuiltInSignatureRows()[size_t(row)].Ext).toLower();
}

const SignatureRows &BuiltInSignatureRows()
{
    static const SignatureRows rows = [] {
        SignatureRows r;
        BuildSignatureTable("all", r);
        return r;
    }();
    return rows;
}
