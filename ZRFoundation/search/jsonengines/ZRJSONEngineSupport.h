#pragma once

#include "platform/http/ZRHTTPClient.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>

class ZRPublication;
class ZRSearchEngineOperationDelegate;
class ZRSearchEnginePluginOperation;

// What the engines over JSON answers share beside the web-API family's pieces.
namespace zr::jsonengines {

// Whether the engine's setting is a true text ("YES", "true", "1", any case).
bool settingIsOn(const ZRSearchEngineOperationDelegate* delegate, const QString& key);

// The canonical form of a search text, diacritics and width folded, case
// kept; a phrase in double quotes keeps its quotes around the folded words,
// so it is still searched as one phrase.
QString canonicalSearchText(const QString& text);

// A text member: a string as it stands, a number as its text; a null text for
// JSON null, a missing member, a list or an object.
QString textValue(const QJsonValue& value);

// A whole number as a service writes it (a number or its text) bounded to
// 0 … 2^31; 0 for none.
qint64 countValue(const QJsonValue& value);

// One JSON answer: the transfer and, when a body came, its decoding.
struct JSONAnswer {
    ZRHTTPResult transfer;
    QJsonDocument document;
    QJsonParseError parseError{};
};
// GET of the address through the family's request (redirects held to the
// public network, the body bounded); the body decoded when there is one.
JSONAnswer fetchJSONAnswer(const QUrl& address, const QList<QPair<QByteArray, QByteArray>>& headers = {});

// The address with the value of each named parameter masked, for the log.
QString loggableAddress(const QUrl& address, const QStringList& secretNames);

// The page loop of the members that page by themselves: parse the query,
// then fetch pages (from the offset plus what came, each of at most a page
// and what the batch still asks for) until an error, cancellation, a total
// of 0, a page that adds nothing, or the batch is complete; with
// `stopPastBatch` also once more than the batch size came. Intermediate
// results are reported between pages. `loggedBase` is the address logged.
void runPageLoop(ZRSearchEnginePluginOperation& operation, const QString& loggedBase, bool stopPastBatch);

// One entry of a record's temporary dictionaries set.
void setTempURL(ZRPublication& publication, const QString& key, const QString& value);
void setTempRepositoryID(ZRPublication& publication, const QString& key, const QString& value);
void setTempProperty(ZRPublication& publication, const QString& key, const QVariant& value);
void setTempBundleValue(ZRPublication& publication, const QString& key, const QVariant& value);

} // namespace zr::jsonengines
