/*
 * Loads a JSON array of strings into a set, logging a failure and returning no value for it. The
 * default list resolves its path in the resources bundle, then goes through the same path-based
 * loader and is kept for the life of the process.
 */
#include "ZRFoundation/fulltext/ZRStopWords.h"

#include "ZRFoundation/foundation/ZRBundle.h"
#include "platform/core/ZRLog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Far above any word list; a larger file is not read whole.
constexpr qint64 maximumStopWordsFileSize = qint64(4) << 20;

QString jsonTypeName(const QJsonDocument& document)
{
    if (document.isObject())
        return QStringLiteral("NSDictionary");
    return QStringLiteral("NSNull");
}

} // namespace

std::optional<QSet<QString>> ZRStopWords::stopWordsAtPath(const QString& path)
{
    if (path.isNull()) {
        ZRLogError(QStringLiteral("StopWords.json appears to be missing from the app bundle."));
        return std::nullopt;
    }
    QFile file(path);
    QJsonParseError parseError{};
    QJsonDocument document;
    QString failure;
    if (!file.open(QIODevice::ReadOnly)) {
        failure = file.errorString();
    } else if (file.size() > maximumStopWordsFileSize) {
        failure = QStringLiteral("The file is too large.");
    } else {
        // The limit bounds the read too, so a file that grows after the size check cannot load
        // more than 4194304 bytes.
        document = QJsonDocument::fromJson(file.read(maximumStopWordsFileSize), &parseError);
        if (parseError.error != QJsonParseError::NoError)
            failure = parseError.errorString();
    }
    // A null string means success; the open, size and parse failures all meet here.
    if (!failure.isNull()) {
        ZRLogError(QStringLiteral("Couldn't read StopWords.json (located at:%1). Error: %2").arg(path, failure));
        return std::nullopt;
    }
    if (!document.isArray()) {
        ZRLogError(QStringLiteral("Stopwords JSON was not of expected type (expected NSArray, got %1)")
                       .arg(jsonTypeName(document)));
        return std::nullopt;
    }
    QSet<QString> words;
    // Non-strings are skipped and duplicates merge: ["a", 1, "a"] gives {"a"}. An empty array
    // gives an empty set, not nullopt.
    for (const QJsonValue& value : document.array()) {
        if (value.isString())
            words.insert(value.toString());
    }
    return words;
}

std::optional<QSet<QString>> ZRStopWords::defaultStopWords()
{
    // A failed first load is kept as well: later calls return nullopt without retrying.
    static const std::optional<QSet<QString>> words = stopWordsAtPath(
        ZRBundle::resourcesBundle()->pathForResource(QStringLiteral("StopWords"), QStringLiteral("json"),
                                                     QStringLiteral("Configuration")));
    return words;
}
