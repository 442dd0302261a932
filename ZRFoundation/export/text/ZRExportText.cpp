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
        const QString name = person ? person->standard_name() : QString();
        // A body's name ends in a comma, as RIS and EndNote mark one: read
        // without it, "UK TeX Users Group" would be a person named Group.
        if (!name.isEmpty())
            names.append(person->institutional() && !name.contains(u',') ? name + u',' : name);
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
