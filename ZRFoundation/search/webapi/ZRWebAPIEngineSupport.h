#pragma once

#include "ZRFoundation/plugins/ZRPlugin.h"
#include "platform/core/ZRError.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/http/ZRHTTPRequest.h"
#include "platform/xml/ZRXMLDocument.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

class ZRPublication;
class ZRQueryTerm;
class ZRSearchEngineOperationDelegate;
class ZRSearchEnginePluginOperation;

// What the engines over web APIs share. Every member is a pair: an engine
// class (a ZRSearchEnginePlugin: identity, settings, its operation class) and
// an operation class (a ZRSearchEnginePluginOperation: the service's query
// text, requests, paging and records). The pieces here keep the members
// alike where they must be alike:
//
// - Addresses: each service's host is one configuration value of its own
//   (zr::web::configuredValueOr: environment "TOMELY_<KEY>", user default
//   "zr_<key>", then the public host), reached over https unless the value
//   names a scheme. Keys and tokens come from zr::web::configuredSecret, never
//   from user defaults or the code, and every address written to the log goes
//   through zr::web::maskedAddress first.
// - Outside text (the user's query, history keys, identifiers) enters an
//   address only as an escaped query value or path segment, so it can never
//   add parameters or change the path of a request.
// - With the engine's "use_proxy" on, the finished service address (all its
//   placeholders filled) is wrapped in the library's proxy template.
// - Failures use the family's codes: 1002 no URL could be made, -503 the
//   service gave no answer, 1001 its answer is not usable, 1003 paging state
//   is missing.
// - Records: a temporary publication per answer record, quality of the
//   engine, empty temporary dictionaries; consolidated before it joins the
//   results, and dropped unconsolidated when the run was cancelled meanwhile.
namespace zr::webapi {

// --- Addresses

// The configured host of the key (else `defaultHost`) as "https://host" +
// path; a configured value naming its scheme keeps it.
QString serviceAddress(const QString& hostKey, const QString& defaultHost, const QString& path);

// The text as one query value: every byte but the unreserved ones escaped,
// so "&", "=", "#", "?", "+" and "/" stay inside the value.
QString queryValue(const QString& text);
// The text as one path segment, escaped the same way ("/" included).
QString pathSegment(const QString& text);

// The finished address through the library's proxy template ("ezproxy_url",
// one "%@" replaced as text) when `useProxy` is on and a template is set;
// otherwise the address itself.
QString proxiedAddress(const QString& address, bool useProxy);

// --- Query words

// The operand of a leaf term as the user wrote it: the word or phrase (its
// quotes kept), or a group's description; null without a term.
QString leafText(const std::shared_ptr<ZRQueryTerm>& term);

// Whether a word of free text is left out of a word list: a stop word of the
// search-engine controller or an operator word ("and", "or", "not"),
// compared in lower case.
bool isDroppedSearchWord(const QString& word);

// Initials typed together: one to three upper-case letters without a space
// ("JD"), which services want spaced ("J D").
bool isRunTogetherInitials(const QString& text);
// The given names of a parsed name (first and middle names) joined by a space.
QString givenNamesOf(const QVariantMap& name);

// The text without the characters of the trim set (white space, line breaks
// and punctuation) at either end.
QString trimmedOfPunctuation(const QString& text);

// The operators of the web search syntax the Google services share: "+" for
// AND (and without a term), " OR " for OR, "-" for NOT.
QString webSearchOperatorString(const std::shared_ptr<ZRQueryTerm>& term);

// --- Failures (domain: the reporting class name)

// 1002 "Could not create URL from query."
ZRError urlNotCreatedError(const QString& sender);
// -503 "Service Temporarily Unavailable", "Service down", "Please try again later."
ZRError serviceUnavailableError(const QString& sender);
// 1001 with the member's description ("Could not parse the retrieved Pubmed data.").
ZRError unusableAnswerError(const QString& sender, const QString& description);
// 1003 "Could not fetch data (missing parameters)."
ZRError missingParametersError(const QString& sender);

// --- Answers

// One XML answer of a service.
struct XMLAnswer {
    enum class Outcome {
        // `document` holds the answer.
        Document,
        // No answer: the service could not be reached, answered with an HTTP
        // error, an empty body, or more than the allowed size.
        Unavailable,
        // An answer came that is not XML.
        Unreadable,
    };
    Outcome outcome = Outcome::Unavailable;
    ZRXMLDocument document;
};
// The largest answer a member reads by default.
inline constexpr qint64 maximumAnswerSize = qint64(32) << 20;
// A GET of the service address (blocking the calling thread) as every member
// sends it: redirects are held to the public network, the body to
// `maximumSize`; `headers` are set on the request. The outcome is the
// caller's to read.
ZRHTTPResult sendServiceRequest(const QUrl& address, qint64 maximumSize = maximumAnswerSize,
    const QList<QPair<QByteArray, QByteArray>>& headers = {});
// Fetches and parses the address (GET, blocking the calling thread). Redirects
// are held to the public network; `tidy` reads answers that are not strict
// XML. Failures are logged with the masked address (`secretNames` masked).
// `headers` are set on the request.
XMLAnswer fetchXMLAnswer(const QUrl& address, const QStringList& secretNames = {}, bool tidy = false,
    qint64 maximumSize = maximumAnswerSize, const QList<QPair<QByteArray, QByteArray>>& headers = {});
// The same for a request of the member's own (its headers and size limit
// kept; redirects are held to the public network here). With `readsErrorAnswers`
// the body of an HTTP error is read too: services that state a refusal as an
// XML document answer with one.
XMLAnswer fetchXMLAnswer(ZRHTTPRequest request, const QStringList& secretNames, bool tidy, bool readsErrorAnswers);

// A total as an answer states it, read into 0 … 2^31 (0 for a text that is
// no number).
qint64 clampedTotal(const QString& text);

// The element children of the node in document order: the white-space text
// nodes between them (which the XML layer keeps) and comments are left out.
QList<ZRXMLElement> childElementsOf(const ZRXMLNode& node);

// --- Records

// A new result record: a temporary publication (type and subtype 999) with
// the quality and empty container, property and repository dictionaries.
std::shared_ptr<ZRPublication> newResultRecord(qint64 quality);
// The container rule of the journal-reading members: a publication whose
// type is still 999 becomes a journal article (type and subtype 400).
void applyJournalRule(ZRPublication& publication);
// The record consolidated and answered, or none (and no consolidation) when
// `cancelled` says the run ended meanwhile.
std::shared_ptr<ZRPublication> finishedResultRecord(
    const std::shared_ptr<ZRPublication>& record, const std::function<bool()>& cancelled);

// Each node's text (blanks collapsed) parsed as a personal name and appended
// to the record's temporary author list as {key: name}; texts that give no
// name are left out. Nothing without nodes.
void appendParsedNames(ZRPublication& publication, const QList<ZRXMLNode>& nodes,
    const QString& key = QStringLiteral("contributors/node"));
// The entry put into the record's temporary URL or repository dictionary.
void insertTempURL(ZRPublication& publication, const QString& source, const QString& address);
void insertTempRepositoryID(ZRPublication& publication, const QString& source, const QString& identifier);

// Each record element in order through the operation's parseResultRecord
// (as a ZRXMLElement), at most `limit` of them, until the run is cancelled;
// the records that result are appended to its results at once.
void appendParsedRecords(ZRSearchEnginePluginOperation& operation, const QList<ZRXMLNode>& records,
    qsizetype limit = std::numeric_limits<qsizetype>::max());
// The same for the nodes the path finds from the root element of the answer
// (a ZRXMLDocument in the variant); nothing for any other value.
void appendParsedRecords(ZRSearchEnginePluginOperation& operation, const QVariant& answer, const QString& path);
// One record element (a ZRXMLElement in the variant) read by `reader` with
// the engine's quality (`fallbackQuality` without an engine) and finished;
// none for no element or once the run is cancelled.
std::shared_ptr<ZRPublication> readResultRecord(const ZRSearchEnginePluginOperation& operation, const QVariant& record,
    qint64 fallbackQuality, const std::function<std::shared_ptr<ZRPublication>(const ZRXMLElement&, qint64)>& reader);

// --- Settings

// The engine's setting read as a whole number (blanks around it allowed);
// `fallback` without a delegate, when unset, or when not above 0.
qint64 positiveSetting(const ZRSearchEngineOperationDelegate* delegate, const QString& key, qint64 fallback);

// Writes the default of the setting only while it has no value.
void registerDefaultPreference(ZRPlugin& engine, const QString& key, const QString& value);

} // namespace zr::webapi

// The settings view of a web-API engine as the engine sees it: its text
// fields by setting key ("batch_size", and a member's own keys). The view
// (made by the interface loader of the app layer) lays them out; the engine
// fills them in restoreConfiguration and reads them back in saveConfiguration,
// so the rules are the engine's and run without widgets.
class ZRWebAPIEngineSettingsView : public ZRPluginView {
public:
    // The field's text; none when the view has no field for the key.
    virtual std::optional<QString> textForKey(const QString& key) const = 0;
    virtual void setTextForKey(const QString& key, const QString& text) = 0;
};

namespace zr::webapi {

// Puts each setting into its field of the engine's settings view (an unset
// setting as the empty text); nothing without such a view.
void restoreTextSettings(ZRPlugin& engine, const QStringList& keys);
// Stores each field's text under its key; an empty text removes the setting.
void saveTextSettings(ZRPlugin& engine, const QStringList& keys);

} // namespace zr::webapi
