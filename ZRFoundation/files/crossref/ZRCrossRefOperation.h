#pragma once

#include "ZRFoundation/storage/operations/ZROperation.h"
#include "platform/core/ZRError.h"
#include "platform/http/ZRHTTPResponse.h"
#include "platform/xml/ZRXMLDocument.h"
#include "platform/xml/ZRXMLNodeList.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

class ZRPublication;
class ZRPublicationsController;

// Configuration of the CrossRef look-ups (zr::web::configuredValue: the
// environment variable "TOMELY_" + key in upper case, then the user default
// "zr_" + key). The account ("user:password") has no built-in value and is
// never written to a log; without one the requests carry no "pid".
namespace zr::crossref {
inline const QString hostKey = QStringLiteral("crossref_host");
inline const QString accountKey = QStringLiteral("crossref_account");
inline const QString contactAddressKey = QStringLiteral("crossref_contact_address");
inline const QString defaultHost = QStringLiteral("doi.crossref.org");

// The address with the value of its "pid" replaced by "***", for logs.
QString maskedAddress(const QUrl& address);

// Every DOI of the text, line by line; each line without one, trimmed and
// not empty, goes to `unmatched` (set only when there is such a line). None
// for an empty text.
std::optional<QSet<QString>> doiValuesWithUnmatchedLines(const QString& text, QStringList* unmatched);
} // namespace zr::crossref

// One look-up of a DOI at CrossRef on the look-up service's queue, and (as
// class methods) the requests to CrossRef and the reading of its unixref
// answers. The request methods block the calling thread for the round trip.
class ZRCrossRefOperation : public ZROperation {
public:
    using PublicationList = QList<std::shared_ptr<ZRPublication>>;

    // Needs the network.
    ZRCrossRefOperation(const QString& queueEventID, const std::weak_ptr<ZROperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);
    QString className() const override { return QStringLiteral("ZRCrossRefOperation"); }
    // "CrossRefOperation <result code> | DOI:<doi>".
    QString lookupDescription() const;

    // Looks the DOI up (nothing without one, when offline or cancelled) and
    // maps the answer's last record into `crossRefPublication`, consolidated.
    // An answer of HTTP 429 (too many requests) sets `resultCode` to 429 and
    // fails with that code, so the service slows down and the work is retried.
    void performOperation() override;

    int statusCode() const { return response.statusCode(); }

    // Set before the operation is queued, then the queue's.
    QString doi;
    qint32 type = 0;
    qint64 resultCode = 0;
    ZRHTTPResponse response;
    std::shared_ptr<ZRPublication> crossRefPublication;

    // Error codes (domain "ZRCrossRefOperation").
    static constexpr qint64 errorParsing = 1001;
    static constexpr qint64 errorAddress = 1002;
    static constexpr qint64 errorNoDOIs = 1003;
    // CrossRef asked for fewer requests (HTTP 429); retried later.
    static constexpr qint64 errorTooManyRequests = 429;

    // The single-DOI OpenURL address: "id" = "doi:" + the escaped DOI,
    // "noredirect", "pid" (when an account is configured), "format" unixref.
    static QUrl singleDOIAddress(const QString& doi);
    // The batch query document (query schema 2.0): one query per non-empty
    // DOI, keyed from "0" in the given order. Null when no DOI has content.
    static ZRXMLDocument batchQueryDocument(const QStringList& dois);
    // The query-servlet address carrying the document.
    static QUrl batchAddress(const ZRXMLDocument& document);

    // The answer document for one DOI or for many; null on failure, with the
    // error when one is asked for (none when the answer was empty).
    static ZRXMLDocument crossRefResponseForDOI(const QString& doi, ZRHTTPResponse* response, ZRError* error);
    static ZRXMLDocument crossRefResponseForDOIs(const QStringList& dois, ZRHTTPResponse* response, ZRError* error);
    // The body of a GET of the address; `response` is filled whenever one came,
    // `error` only when no data came back. None for an empty address.
    static std::optional<QByteArray> dataFromCrossRefRequestWithURL(
        const QUrl& address, ZRHTTPResponse* response, ZRError* error);
    // The answer parsed (malformed XML repaired where it can be); null for no
    // data, and with error 1001 when it cannot be read or holds error nodes.
    static ZRXMLDocument xmlFromCrossRefData(const QByteArray& data, const QStringList& dois, ZRError* error);
    // The record nodes (".//doi_records/node()"); none when there are none.
    static std::optional<ZRXMLNodeList> crossRefPublicationNodesForResponse(const ZRXMLDocument& document);
    // The last record element among the nodes (the text between records is
    // no record); none when there is none.
    static std::optional<ZRXMLNode> lastRecordElement(const ZRXMLNodeList& records);
    // The answer's last record element mapped onto a new temporary publication,
    // not yet consolidated; null when the answer holds no record.
    static std::shared_ptr<ZRPublication> publicationOfLastRecord(const ZRXMLDocument& document);
    // Each record as a consolidated temporary publication carrying its DOI as
    // repository id. A record with a stored duplicate (search results aside)
    // puts that duplicate in `existing`; the record itself is new unless it
    // had one, or always with `createDuplicates`. None when nothing is new.
    // `controller` answers the duplicates (the shared one when none is given).
    static std::optional<PublicationList> newPublicationsForCrossRefResponse(const ZRXMLDocument& document,
        PublicationList* existing, bool createDuplicates,
        const std::shared_ptr<ZRPublicationsController>& controller = nullptr);
};
