#include "ZRFoundation/files/library/FileNameSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

namespace zr {

QString stringByRemovingProhibitedFilenameCharacters(const QString& text)
{
    static const QString prohibited = QStringLiteral(",:;/~?<>\"\\|*\u2022");
    QString out;
    out.reserve(text.size());
    for (const QChar character : text) {
        const QChar::Category category = character.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            continue;
        if (prohibited.contains(character))
            continue;
        out.append(character);
    }
    return out;
}

QString stringByTrimmingCharacters(const QString& text, const QString& characters)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && characters.contains(text.at(start)))
        ++start;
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
    const qint64 number = name.mid(prefix.size()).toLongLong(&numeric);
    return numeric && number > 0 && !name.mid(prefix.size()).startsWith(QLatin1Char('+'));
}

QString extensionForMimeType(const QString& mimeType)
{
    if (mimeType.isEmpty())
        return {};
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(mimeType);
    if (!type.isValid() || type.isDefault())
        return {};
    return type.preferredSuffix();
}

bool pathIsInsideFolder(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString cleanPath = QDir::cleanPath(path);
    const QString cleanFolder = QDir::cleanPath(folder);
    if (cleanPath.compare(cleanFolder, Qt::CaseInsensitive) == 0)
        return true;
    const QString prefix = cleanFolder.endsWith(QLatin1Char('/')) ? cleanFolder : cleanFolder + QLatin1Char('/');
    return cleanPath.startsWith(prefix, Qt::CaseInsensitive);
}

} // namespace zr
