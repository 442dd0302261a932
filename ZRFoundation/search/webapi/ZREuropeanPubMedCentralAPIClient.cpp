/*
 * Queries the Europe PMC web service, turns its JSON answers into temporary publications and
 * attaches supplementary files to a publication. Searches and relation lookups go through
 * requestWithURL, whose queued block fetches, parses, consolidates and then calls the handler.
 * Supplements take their own queued block: the answer is written to a temporary archive, whose
 * supported entries are extracted and filed through the library's controllers. The queued blocks
 * capture no client pointer, so they can run on after the client is gone. The parser above the
 * client holds no state and can be called by itself.
 */
#include "ZRFoundation/search/webapi/ZREuropeanPubMedCentralAPIClient.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/MimeTypes.h"
#include "ZRFoundation/foundation/NameComponents.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/foundation/ZRAttributedString.h"
#include "ZRFoundation/foundation/ZRZIPArchive.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/publications/ZRPublicationsService.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/operations/ZROperationQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>

namespace {

// Names the sender in this client's errors and also its request queue.
const QString europePMCClientName = QStringLiteral("ZREuropeanPubMedCentralAPIClient");

// A member's text; null when absent or not a text or number.
QString europePMCText(const QJsonObject& record, const QString& key)
{
    const QJsonValue value = record.value(key);
    if (value.isString())
        return value.toString();
    // The service may write an identifier as a number; 17 significant digits turn 30000000 into
    // "30000000" and not into exponent form. The null result for other types lets callers tell a
    // member that is not there and leave the attribute unset.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    return {};
}

// The plain pattern below read by hand for letters up to Latin Extended-B:
// true with its two captures when the text is one, false where the pattern
// is left to decide (other letters, other white space, anything else).
bool plainSurnameAndInitialsByHand(const QString& name, QString& surname, QString& initials)
{
    // Characters from U+0250 up get a category that matches none of the tests below, so a name
    // holding one is refused here and left to the pattern. The typographic apostrophe U+2019 is
    // above that limit and is therefore compared by itself.
    const auto category = [](QChar c) { return c.unicode() < 0x250 ? c.category() : QChar::Other_NotAssigned; };
    // The last space separates the initials. In "Smith JA" it is at 5, leaving two characters
    // after it. Without a space the index is -1 and the next test refuses the name; that test also
    // demands a surname of at least two characters and one to four initials.
    const qsizetype space = name.lastIndexOf(u' ');
    if (space < 2 || name.size() - space - 1 < 1 || name.size() - space - 1 > 4)
        return false;
    for (qsizetype i = space + 1; i < name.size(); ++i)
        if (category(name.at(i)) != QChar::Letter_Uppercase)
            return false;
    // The first surname letter must be a capital and the last a small one, so the loop below
    // covers just the letters between them. For "Li X" there are none and the loop does not run.
    if (category(name.at(0)) != QChar::Letter_Uppercase || category(name.at(space - 1)) != QChar::Letter_Lowercase)
        return false;
    for (qsizetype i = 1; i < space - 1; ++i) {
        const QChar c = name.at(i);
        // A space or a further capital inside the surname is refused, which keeps "Van Dyke J" and
        // "O'Brien K" off the short way. A change here must be made in the plain pattern too,
        // because a true result skips that pattern.
        if (category(c) != QChar::Letter_Lowercase && c != u'\'' && c != QChar(0x2019) && c != u'-')
            return false;
    }
    surname = name.left(space);
    initials = name.mid(space + 1);
    return true;
}

// Europe PMC writes a person's full name as the surname followed by the
// initials ("Levchenko M", "Smith JA"), which read as given name and surname
// would swap the two; such a name is read as "Surname, J A". Other names (a
// group, a name written out) are read as they stand.
QVariantMap europePMCParsedName(const QString& fullName)
{
    // Most names are one capitalized surname word and initials: their parts
    // are plain, and the name parser's general rules (particles, suffixes,
    // institutions) would find nothing in them but cost several times the
    // reading of the rest of the record.
    static const QRegularExpression plainSurnameInitials(
        QStringLiteral("^(\\p{Lu}[\\p{Ll}'\\x{2019}-]*\\p{Ll})\\s(\\p{Lu}{1,4})$"));
    QString surname;
    QString initials;
    // Three stages, from cheap to general: the test by hand, the plain pattern, then the looser
    // pattern that hands its parts to the name parser. The captures are the same in the first two,
    // so both meet in one place below.
    bool plain = plainSurnameAndInitialsByHand(fullName, surname, initials);
    if (!plain) {
        const QRegularExpressionMatch match = plainSurnameInitials.match(fullName);
        plain = match.hasMatch();
        if (plain) {
            surname = match.captured(1);
            initials = match.captured(2);
        }
    }
    if (plain) {
        // "Smith JAB" gives the last name Smith, the first name J and the middle names from "AB".
        // With a single initial the middle names key is left out and not set to an empty text.
        QVariantMap name{{ZRLastNameKey, surname}, {ZRFirstNameKey, initials.left(1)}};
        if (initials.size() > 1)
            name.insert(ZRMiddleNamesKey, zr::spacedString(initials.mid(1)));
        return name;
    }
    // This pattern allows anything as the surname, so "Van Dyke J" is matched here. The comma
    // tells the name parser which part is the surname and leaves particles and the like to its
    // rules.
    static const QRegularExpression surnameInitials(QStringLiteral("^(.+)\\s+(\\p{Lu}{1,4})$"));
    const QRegularExpressionMatch match = surnameInitials.match(fullName);
    if (match.hasMatch())
        return zr::parsedName(match.captured(1) + QStringLiteral(", ") + zr::spacedString(match.captured(2)));
    return zr::parsedName(fullName);
}

bool europePMCWriteAtomically(const QString& path, const QByteArray& data, ZRError* error)
{
    // QSaveFile writes to a temporary file and puts it at the path on commit. When any step fails,
    // nothing new appears there, so a caller has no partial file to clean up. Each failure carries
    // the code EIO; the file's own message tells them apart.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        if (error)
            *error = ZRError(zr::ZRPOSIXErrorDomain, EIO, QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

// The HTTP status serves as the error code too, so a 404 can be recognised by its code without
// reading the message.
ZRError europePMCStatusError(int status)
{
    return ZRError::errorWithSender(
        europePMCClientName, status,
        QCoreApplication::translate("ZREuropeanPubMedCentralAPIClient", "The service answered with status %1.")
            .arg(status));
}

// The answer of a GET, as one outcome: the body of a 2xx answer, else the
// transport error or the status.
QByteArray europePMCGet(const QUrl& url, ZRError* error)
{
    // The error pointer must not be null and the error should be null on entry, because callers
    // judge success by it alone: a 2xx answer with an empty body is a success that also returns
    // empty data. The size limit of the client is passed on with the request.
    const ZRHTTPResult result = zr::webapi::sendServiceRequest(url, ZREuropeanPubMedCentralAPIClient::maximumAnswerSize);
    if (!result.error.isNull()) {
        *error = result.error;
        return {};
    }
    const int status = result.response.statusCode();
    // The status is looked at only after the transport error is ruled out. The limits are
    // inclusive: 200 and 299 pass, 199 and 300 do not.
    if (status < 200 || status > 299) {
        *error = europePMCStatusError(status);
        return {};
    }
    return result.data;
}

} // namespace

// --- Parser

QVariantMap ZREuropeanPubMedCentralJSONParser::parsedFullName(const QString& fullName)
{
    // simplified() trims the name and folds each run of white space into one space, so "Smith  JA"
    // meets the test by hand, which knows only the plain space and counts positions from it.
    return europePMCParsedName(fullName.simplified());
}

ZREuropeanPubMedCentralJSONParser::PublicationType
ZREuropeanPubMedCentralJSONParser::publicationTypeForEuropeanPubMedCentralPubType(const QString& pubType)
{
    static_cast<void>(pubType);
    return {};
}

std::shared_ptr<ZRPublication> ZREuropeanPubMedCentralJSONParser::publicationWithEuropeanPubmedCentralDictionary(
    const QJsonObject& record)
{
    const PublicationType kind = publicationTypeForEuropeanPubMedCentralPubType(europePMCText(record, QStringLiteral("pubType")));
    const auto publication = ZRPublicationsController::newTemporaryPublicationOfType(kind.type, kind.subtype);
    const QString title = europePMCText(record, QStringLiteral("title"));
    if (!title.isNull())
        publication->setAttributedTitle(ZRAttributedString(title));
    // The two repository identifiers are stored under the same sources that
    // identifierForPublication reads, so a record found by a search can later be used to ask for
    // its citations, references or supplements.
    const QString pmid = europePMCText(record, QStringLiteral("pmid"));
    if (!pmid.isEmpty())
        publication->setRepositoryID(pmid, ZRRepositoryIDSourcePUBMED);
    const QString pmcid = europePMCText(record, QStringLiteral("pmcid"));
    if (!pmcid.isEmpty())
        publication->setRepositoryID(pmcid, ZRRepositoryIDSourcePMC);
    const QString doi = europePMCText(record, QStringLiteral("DOI"));
    if (!doi.isNull())
        publication->setDoi(doi);

    // A missing or misshapen "authorList" turns into an empty array on the way down, so the loop
    // does not run. The order of the answer is kept as the author order.
    QVariantList people;
    const QJsonArray authors
        = record.value(QStringLiteral("authorList")).toObject().value(QStringLiteral("author")).toArray();
    for (const QJsonValue& author : authors) {
        const QVariantMap name
            = parsedFullName(author.toObject().value(QStringLiteral("fullName")).toString());
        // An author whose name gives no parts is left out, and with no author left the array is
        // not set at all.
        if (!name.isEmpty())
            people.append(QVariantMap{{QStringLiteral("contributors/node"), name}});
    }
    if (!people.isEmpty())
        publication->setTempAuthorArray(people);

    // Open access is 2 wherever the library records it.
    publication->setOpen_access(europePMCText(record, QStringLiteral("isOpenAccess")) == QLatin1String("Y") ? 2 : 0);

    // A record without a journal object gets no issue, volume, abbreviation or bundle. With one,
    // the bundle is set even if those members are all missing.
    const QJsonValue journal = record.value(QStringLiteral("journalInfo"));
    if (journal.isObject()) {
        const QJsonObject info = journal.toObject();
        const QString issue = europePMCText(info, QStringLiteral("issue"));
        if (!issue.isNull())
            publication->setNumber(issue);
        const QString volume = europePMCText(info, QStringLiteral("volume"));
        if (!volume.isNull())
            publication->setVolume(volume);
        const QString abbreviation = europePMCText(info, QStringLiteral("ISOAbbreviation"));
        if (!abbreviation.isNull())
            publication->setAbbreviation(abbreviation);
        // The journal is named by a temporary container's uuid; the container
        // itself would hold nothing and be dropped with the record, so only
        // its uuid is made.
        publication->setBundle(ZRManagedObject::newTemporaryUUID());
    }
    const QString summary = europePMCText(record, QStringLiteral("abstractText"));
    if (!summary.isNull())
        publication->setSummary(summary);
    const QString language = europePMCText(record, QStringLiteral("language"));
    if (!language.isNull())
        publication->setLanguage(language);
    return publication;
}

// --- Client

ZREuropeanPubMedCentralAPIClient::ZREuropeanPubMedCentralAPIClient()
    : m_requestQueue(ZROperationQueue::create(europePMCClientName))
{
}

ZREuropeanPubMedCentralAPIClient::~ZREuropeanPubMedCentralAPIClient() = default;

std::shared_ptr<ZROperationQueue> ZREuropeanPubMedCentralAPIClient::requestQueue() const
{
    return m_requestQueue;
}

void ZREuropeanPubMedCentralAPIClient::setRequestQueue(const std::shared_ptr<ZROperationQueue>& queue)
{
    // The queue must not be null, since requests use it without a test. Operations already added
    // stay on the earlier queue.
    m_requestQueue = queue;
}

QUrl ZREuropeanPubMedCentralAPIClient::serviceURL(const QString& pathAndQuery)
{
    // Strict mode does not repair the address, so callers must have encoded their parts before
    // they pass them in: queryValue for a search text, pathSegment for an identifier.
    return QUrl(zr::webapi::serviceAddress(zr::web::europePMCHostKey, QStringLiteral("www.ebi.ac.uk"),
                                           restPathPrefix + pathAndQuery),
                QUrl::StrictMode);
}

QString ZREuropeanPubMedCentralAPIClient::identifierForPublication(const ZRPublication& publication)
{
    // The PMC identifier wins when a publication has both. The result is empty when it has
    // neither, which callers have to expect.
    const QString pmcid = publication.repositoryIDForSource(ZRRepositoryIDSourcePMC);
    if (!pmcid.isEmpty())
        return pmcid;
    const QString pmid = publication.repositoryIDForSource(ZRRepositoryIDSourcePUBMED);
    return pmid.isEmpty() ? QString() : pmid;
}

ZREuropeanPubMedCentralAPIClient::PublicationList ZREuropeanPubMedCentralAPIClient::publicationsFromAnswer(
    const QByteArray& body, ZRError* error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    QJsonArray records;
    bool usable = parseError.error == QJsonParseError::NoError;
    if (usable && document.isArray()) {
        records = document.array();
    } else if (usable && document.isObject()) {
        // The service wraps its lists: {"resultList": {"result": [...]}} and
        // the like for citations and references.
        static const QList<QPair<QString, QString>> lists{{QStringLiteral("resultList"), QStringLiteral("result")},
                                                         {QStringLiteral("citationList"), QStringLiteral("citation")},
                                                         {QStringLiteral("referenceList"), QStringLiteral("reference")}};
        // Usable turns true again only when a wrapper is found that holds an array. The first
        // match ends the search, so {"citationList": {"citation": []}} is a valid answer with no
        // records, while {"citationList": {}} ends in the error below.
        usable = false;
        for (const auto& [list, member] : lists) {
            const QJsonValue found = document.object().value(list).toObject().value(member);
            if (found.isArray()) {
                records = found.toArray();
                usable = true;
                break;
            }
        }
    } else {
        usable = false;
    }
    if (!usable) {
        if (error)
            *error = ZRError::errorWithSender(
                europePMCClientName, errorUnusableAnswer,
                QCoreApplication::translate("ZREuropeanPubMedCentralAPIClient", "The answer holds no list of records."));
        return {};
    }
    PublicationList publications;
    publications.reserve(records.size());
    // Elements that are not objects are skipped without an error, so the list can be shorter than
    // the array; the order of the rest is kept.
    for (const QJsonValue& record : records) {
        if (record.isObject())
            publications.append(ZREuropeanPubMedCentralJSONParser::publicationWithEuropeanPubmedCentralDictionary(record.toObject()));
    }
    return publications;
}

void ZREuropeanPubMedCentralAPIClient::requestWithURL(const QUrl& url, const CompletionHandler& handler)
{
    // The address and the handler are captured by value and the client is not captured, so the
    // functions called in this block have to be static. A caller may drop the client as soon as
    // the request is queued.
    m_requestQueue->addOperationWithBlock([url, handler] {
        ZRError error;
        const QByteArray body = europePMCGet(url, &error);
        PublicationList publications;
        if (error.isNull())
            publications = publicationsFromAnswer(body, &error);
        // Consolidation comes before the handler, so the handler is given publications that have
        // already been through it. After an error the list is empty and the loop does nothing.
        for (const auto& publication : publications)
            ZRPublicationsService::sharedService()->consolidate(publication);
        // The handler runs inside the queued operation and is called once, with either an error
        // and an empty list or a null error and the publications. An empty list with a null error
        // means that the service found nothing.
        if (handler)
            handler(error.isNull() ? publications : PublicationList(), error);
    });
}

void ZREuropeanPubMedCentralAPIClient::searchWithQuery(const QString& query, const CompletionHandler& handler)
{
    requestWithURL(serviceURL(QStringLiteral("search/query=") + zr::webapi::queryValue(query)
                              + QStringLiteral("?format=json")),
                   handler);
}

QUrl ZREuropeanPubMedCentralAPIClient::relationURL(const ZRPublication& publication, const QString& relation)
{
    // The address is built before anything is queued, so the publication passed by reference need
    // only live for the duration of the call.
    return serviceURL(QStringLiteral("src/") + zr::webapi::pathSegment(identifierForPublication(publication))
                      + QLatin1Char('/') + relation + QStringLiteral("?format=json"));
}

void ZREuropeanPubMedCentralAPIClient::citingPublicationsForPublication(const ZRPublication& publication,
                                                                        const CompletionHandler& handler)
{
    requestWithURL(relationURL(publication, QStringLiteral("citations")), handler);
}

void ZREuropeanPubMedCentralAPIClient::citedPublicationsForPublication(const ZRPublication& publication,
                                                                       const CompletionHandler& handler)
{
    requestWithURL(relationURL(publication, QStringLiteral("references")), handler);
}

QList<std::shared_ptr<ZRPDF>> ZREuropeanPubMedCentralAPIClient::attachSupplementaryArchive(
    const QString& zipPath, const std::shared_ptr<ZRPublication>& publication)
{
    QList<std::shared_ptr<ZRPDF>> attached;
    ZRZIPArchive archive(zipPath);
    ZRError listError;
    const QStringList names = archive.fileNames(&listError);
    // A listing error is logged but does not end the work; the loop goes on with whatever names
    // were returned.
    if (!listError.isNull())
        ZRLogWarning(QStringLiteral("ERROR! Failed to read supplements archive '%1': %2")
                         .arg(zipPath, listError.localizedDescription()));
    const QVariantMap types = ZRImportController::sharedImportController()->supportedFileTypes().value_or(QVariantMap());
    // The controllers of the publication's own library.
    const auto publications = publication
        ? std::dynamic_pointer_cast<ZRPublicationsController>(publication->controller())
        : nullptr;
    const auto coordinator = publications ? publications->persistentStoreCoordinator() : nullptr;
    const auto pdfs = coordinator ? std::dynamic_pointer_cast<ZRPDFsController>(
                                        coordinator->controllerOfClass(ZRPDFsController::controllerClassName))
                                  : nullptr;
    for (const QString& name : names) {
        // Lower case lets "Figure.PDF" match the key "pdf". Folder entries end in a slash and are
        // skipped, as are names without a suffix. If no supported types are known the map is empty
        // and each entry is skipped.
        const QString extension = QFileInfo(name).suffix().toLower();
        if (name.endsWith(QLatin1Char('/')) || extension.isEmpty() || !types.contains(extension)) {
            ZRLogInfo(QStringLiteral("Skipping unsupported file '%1' when decompressing supplements.").arg(name));
            continue;
        }
        // One entry's bytes at a time; the member reader refuses names that
        // would lead outside the archive.
        ZRError error;
        const QByteArray data = archive.dataForFileAtPath(name, &error);
        // Each entry in a folder of its own keeps its own file name, which
        // the library files it under.
        QString folder;
        bool written = false;
        if (error.isNull()) {
            // A folder for each entry also keeps equal file names apart: "a/table.csv" and
            // "b/table.csv" both become table.csv without one replacing the other.
            folder = zr::temporaryDirectoryPathWithPrefix(QStringLiteral("supplement"));
            if (!folder.isEmpty())
                written = europePMCWriteAtomically(QDir(folder).filePath(QFileInfo(name).fileName()), data, &error);
        }
        // Filing needs the written copy and both controllers. If one is lacking, the folder is
        // removed at once, because no import will follow that could announce itself and remove it.
        if (!written || !pdfs || !publications) {
            ZRLogWarning(QStringLiteral("ERROR! Failed to decompress file '%1' from '%2': %3")
                             .arg(name, zipPath, error.localizedDescription()));
            if (!folder.isEmpty())
                QDir(folder).removeRecursively();
            continue;
        }
        const QString path = QDir(folder).filePath(QFileInfo(name).fileName());
        // The extracted copy must outlive the import into the library's
        // folders, which the saved record sets off and which may finish after
        // the save: it is removed once the import is announced.
        const std::shared_ptr<ZRPDF> file = pdfs->newPDFWithOriginalPath(
            path, false, false, [folder](const ZRNotification&) { QDir(folder).removeRecursively(); });
        // Without a record no import will be announced, so the folder is removed here and not by
        // the callback.
        if (!file) {
            QDir(folder).removeRecursively();
            continue;
        }
        file->setIs_primary(false);
        file->setMime_type(zr::mimeTypeForExtension(extension));
        // The record gets its attributes and is saved before it is linked to the publication. What
        // addPDF returns goes into the result, and a null there is left out, so the list holds
        // just the files that were linked.
        file->save();
        if (const auto linked = publications->addPDF(file, publication))
            attached.append(linked);
    }
    // The caller deletes the archive file right after this returns, which some platforms refuse
    // while a file is still open.
    archive.close();
    return attached;
}

void ZREuropeanPubMedCentralAPIClient::supplementaryFilesForPublication(
    const std::shared_ptr<ZRPublication>& publication, const SupplementsHandler& handler)
{
    const QString identifier = publication ? identifierForPublication(*publication) : QString();
    // Without an identifier no request is made and the handler is called directly, before this
    // method returns, with an empty list and no error. Callers must be ready for that immediate
    // call as well as for the queued one.
    if (identifier.isEmpty()) {
        if (handler)
            handler({}, {});
        return;
    }
    const QUrl url = serviceURL(zr::webapi::pathSegment(identifier) + QStringLiteral("/supplementaryFiles?format=json"));
    // The shared pointer in the capture keeps the publication alive until its files are attached.
    m_requestQueue->addOperationWithBlock([url, publication, handler] {
        ZRError error;
        const QByteArray body = europePMCGet(url, &error);
        if (!error.isNull()) {
            if (handler)
                handler({}, error);
            return;
        }
        // The archive reader works on a file path, so the downloaded bytes go to disk first.
        const QString archivePath = zr::temporaryFilePath();
        if (!europePMCWriteAtomically(archivePath, body, &error)) {
            if (handler)
                handler({}, error);
            return;
        }
        const QList<std::shared_ptr<ZRPDF>> attached = attachSupplementaryArchive(archivePath, publication);
        // The extracted copies sit in folders of their own, so the archive is no longer needed
        // even if imports are still running.
        QFile::remove(archivePath);
        // Entries that were skipped or failed appear in the log only; the handler still gets a
        // null error, and the list tells what was attached.
        if (handler)
            handler(attached, {});
    });
}
