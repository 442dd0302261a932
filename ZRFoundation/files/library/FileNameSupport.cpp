/*
 * Cleans text for use in file names and answers questions about names and paths by comparing text,
 * without looking at the disk. The functions keep no state of their own and can be called in any
 * order; text that needs no change is returned as it came. Only the MIME type lookup leaves this
 * code, asking the shared import controller.
 */
#include "ZRFoundation/files/library/FileNameSupport.h"

#include "ZRFoundation/import/core/ZRImportController.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>

namespace zr {

namespace {

// Whether a character may not stand in a file name. Printable ASCII is
// decided by a table; only other characters need their Unicode category.
bool isProhibitedInFilename(char16_t character)
{
    // Built at compile time, so a lookup costs one index. The blank is 0x20 and the loop stops
    // before it, which is why blanks stay.
    static constexpr auto table = [] {
        std::array<bool, 128> prohibited{};
        for (int c = 0; c < 0x20; ++c)
            prohibited[c] = true;
        prohibited[0x7f] = true;
        for (const char c : {',', ':', ';', '/', '~', '?', '<', '>', '"', '\\', '|', '*'})
            prohibited[size_t(c)] = true;
        return prohibited;
    }();
    if (character < 0x80)
        return table[character];
    // The bullet is punctuation by category, so the category test below would let it through.
    if (character == 0x2022)
        return true;
    // One UTF-16 unit is judged at a time. Surrogates have a category of their own, so both halves
    // of a character beyond U+FFFF are kept.
    const QChar::Category category = QChar(character).category();
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

} // namespace

QString stringByRemovingProhibitedFilenameCharacters(const QString& text)
{
    const auto first = std::find_if(text.cbegin(), text.cend(), [](QChar c) { return isProhibitedInFilename(c.unicode()); });
    if (first == text.cend())
        return text;
    QString out;
    out.reserve(text.size());
    out.append(text.constData(), first - text.cbegin());
    for (auto it = first; it != text.cend(); ++it) {
        if (!isProhibitedInFilename(it->unicode()))
            out.append(*it);
    }
    return out;
}

QString stringByTrimmingCharacters(const QString& text, const QString& characters)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && characters.contains(text.at(start)))
        ++start;
    // Stopping at start matters for text made up of trimmed characters only: the range becomes
    // empty instead of crossing over.
    while (end > start && characters.contains(text.at(end - 1)))
        --end;
    return start == 0 && end == text.size() ? text : text.mid(start, end - start);
}

QString unprefixedUUID(const QString& identifier)
{
    const qsizetype separator = identifier.lastIndexOf(QLatin1String("--"));
    return separator < 0 ? identifier : identifier.mid(separator + 2);
}

bool isUniqueVariantOfPath(const QString& path, const QString& original)
{
    const QFileInfo variant(path);
    const QFileInfo source(original);
    if (QDir::cleanPath(variant.path()) != QDir::cleanPath(source.path()))
        return false;
    const QString prefix = source.completeBaseName() + QLatin1Char('-');
    const QString name = variant.completeBaseName();
    if (!name.startsWith(prefix))
        return false;
    bool numeric = false;
    // For "Smith 2001-12.pdf" the prefix is "Smith 2001-" and the rest "12". toLongLong would also
    // take "+12", hence the sign test. The extensions are not compared.
    const qint64 number = name.mid(prefix.size()).toLongLong(&numeric);
    return numeric && number > 0 && !name.mid(prefix.size()).startsWith(QLatin1Char('+'));
}

QString extensionForMimeType(const QString& mimeType)
{
    if (mimeType.isEmpty())
        return {};
    const std::shared_ptr<ZRImportController> importer = ZRImportController::sharedImportController();
    return importer ? importer->extensionForMimeType(mimeType) : QString();
}

bool pathIsInsideFolder(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString cleanPath = QDir::cleanPath(path);
    const QString cleanFolder = QDir::cleanPath(folder);
    if (cleanPath.compare(cleanFolder, Qt::CaseInsensitive) == 0)
        return true;
    // The closing slash keeps "/lib/Files2" from counting as inside "/lib/Files"; a root folder
    // already ends in one.
    const QString prefix = cleanFolder.endsWith(QLatin1Char('/')) ? cleanFolder : cleanFolder + QLatin1Char('/');
    return cleanPath.startsWith(prefix, Qt::CaseInsensitive);
}

} // namespace zr
