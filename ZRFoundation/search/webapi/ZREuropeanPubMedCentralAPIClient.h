#pragma once

#include "platform/core/ZRError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class ZROperationQueue;
class ZRPDF;
class ZRPublication;

// The host of the Europe PMC REST service (reached over https unless the
// configured value names its own scheme).
namespace zr::web {
inline const QString europePMCHostKey = QStringLiteral("europepmc_host");
} // namespace zr::web

// Reads Europe PMC records (JSON objects) into temporary publications.
class ZREuropeanPubMedCentralJSONParser {
public:
    struct PublicationType {
        qint64 type = 999;
        qint64 subtype = 999;
    };

    // One record to a new temporary publication (not consolidated): title,
    // PubMed and PubMed Central identifiers, DOI, the authors as temporary
    // author entries (consolidation makes library authors only when a
    // publication is imported), open access (2 for "Y", else 0), the journal
    // issue, volume and abbreviation, abstract and language. A record with
    // "journalInfo" gets the UUID of a new temporary container as its bundle.
    static std::shared_ptr<ZRPublication> publicationWithEuropeanPubmedCentralDictionary(const QJsonObject& record);
    // A full name as Europe PMC writes it ("Levchenko M": the surname, then
    // the initials) as a name dictionary.
    static QVariantMap parsedFullName(const QString& fullName);
    // Every Europe PMC publication type is read as a general publication.
    static PublicationType publicationTypeForEuropeanPubMedCentralPubType(const QString& pubType);
};

// A client of the Europe PMC REST service: a free search, the publications
// citing a publication and those it cites, and its supplementary files. The
// requests are sent (blocking) on the client's own operation queue and every
// completion handler runs there.
class ZREuropeanPubMedCentralAPIClient {
public:
    using PublicationList = QList<std::shared_ptr<ZRPublication>>;
    using CompletionHandler = std::function<void(const PublicationList& publications, const ZRError& error)>;
    using SupplementsHandler = std::function<void(const QList<std::shared_ptr<ZRPDF>>& files, const ZRError& error)>;

    // The path below the service's host that every request starts with.
    static inline const QString restPathPrefix = QStringLiteral("/europepmc/webservices/rest/");
    // The largest answer read (records or a supplementary archive).
    static constexpr qint64 maximumAnswerSize = qint64(64) << 20;
    // Codes of this client's errors (domain: the class name): an answer that
    // is not a list of records, and an HTTP status outside 2xx (the code is
    // the status itself).
    static constexpr qint64 errorUnusableAnswer = 1001;

    ZREuropeanPubMedCentralAPIClient();
    ~ZREuropeanPubMedCentralAPIClient();
    ZREuropeanPubMedCentralAPIClient(const ZREuropeanPubMedCentralAPIClient&) = delete;
    ZREuropeanPubMedCentralAPIClient& operator=(const ZREuropeanPubMedCentralAPIClient&) = delete;

    std::shared_ptr<ZROperationQueue> requestQueue() const;
    void setRequestQueue(const std::shared_ptr<ZROperationQueue>& queue);

    // The service address of the path after the REST prefix.
    static QUrl serviceURL(const QString& pathAndQuery);
    // The publication's PubMed Central identifier, else its PubMed one; null
    // with neither.
    static QString identifierForPublication(const ZRPublication& publication);

    // GET of the address; the records of the answer in the service's order.
    void requestWithURL(const QUrl& url, const CompletionHandler& handler);
    void searchWithQuery(const QString& query, const CompletionHandler& handler);
    void citingPublicationsForPublication(const ZRPublication& publication, const CompletionHandler& handler);
    void citedPublicationsForPublication(const ZRPublication& publication, const CompletionHandler& handler);
    // Downloads the publication's supplementary archive and attaches each entry
    // whose extension an importer supports as a file of the publication. The
    // handler gets the attached records. Without an identifier it gets nothing
    // at once, on the caller's thread.
    void supplementaryFilesForPublication(const std::shared_ptr<ZRPublication>& publication,
                                          const SupplementsHandler& handler);

    // The records of an answer: a JSON array of records, or the service's
    // result, citation or reference list. An answer that is neither is
    // unusable (errorUnusableAnswer).
    static PublicationList publicationsFromAnswer(const QByteArray& body, ZRError* error);
    // The supplementary archive at `zipPath` attached to the publication as
    // above (the archive file is left alone).
    static QList<std::shared_ptr<ZRPDF>> attachSupplementaryArchive(const QString& zipPath,
                                                                    const std::shared_ptr<ZRPublication>& publication);

private:
    // "src/<identifier>/<relation>?format=json" (relation "citations" or
    // "references").
    static QUrl relationURL(const ZRPublication& publication, const QString& relation);

    std::shared_ptr<ZROperationQueue> m_requestQueue;
};
