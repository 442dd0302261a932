#include "ZRFoundation/export/text/ZRExportText.h"

#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"

#include "platform/core/ZRLog.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

namespace zr::exporting {

QString cleanedText(const QString& text)
{
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar character : text) {
        const QChar::Category category = character.category();
        const bool kept = character == QLatin1Char('\n') || character == QLatin1Char('\r')
            || character == QLatin1Char('\t');
        if (!kept && (category == QChar::Other_Control || category == QChar::Other_Format))
            continue;
        cleaned.append(character);
    }
    return cleaned;
}

QString localhostFileURLString(const QString& path)
{
    if (path.isEmpty())
        return {};
    return QStringLiteral("file://localhost") + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

QStringList standardNames(const QList<std::shared_ptr<ZRAuthor>>& people)
{
    QStringList names;
    for (const std::shared_ptr<ZRAuthor>& person : people) {
        QString name = person ? person->standard_name() : QString();
        if (name.isEmpty())
            continue;
        // A body's name ends in a comma, as RIS and EndNote mark one: read
        // without it, "UK TeX Users Group" would be a person named Group.
        if (person->institutional()) {
            names.append(name.contains(u',') ? name : name + u',');
            continue;
        }
        // A family name holding a comma ("Salisbury, Jr.", kept whole as its
        // source braced it) is written braced, or its comma would cut the
        // name in another place when it is read.
        const QString family = person->lastName();
        if (const qsizetype at = family.contains(u',') ? name.indexOf(family) : -1; at >= 0)
            name.insert(at + family.size(), u'}').insert(at, u'{');
        names.append(name);
    }
    return names;
}

std::optional<ZRError> unwritableDestinationError(const QString& senderClassName, const QUrl& destination)
{
    if (destination.isEmpty())
        return std::nullopt;
    const QFileInfo folder(QFileInfo(destination.toLocalFile()).absolutePath());
    if (folder.isDir() && folder.isWritable())
        return std::nullopt;
    return unwritableDestination(senderClassName);
}

ZRError unwritableDestination(const QString& senderClassName)
{
    ZRLogError(QStringLiteral("Destination not writable"));
    return ZRError::errorWithSender(
        senderClassName, 1101, QStringLiteral("The destination you want to export to does not seem to be writable."));
}

bool writeDataAtomically(const QString& path, const QByteArray& data, QString* reason)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit())
        return true;
    if (reason)
        *reason = file.errorString();
    return false;
}

} // namespace zr::exporting
