/*
 * Turns text holding a DOI into a publication by asking CrossRef for its record. The importer
 * registers itself at load time, accepts text in which a DOI can be read, and creates one
 * operation per text. The operation builds the address, fetches and parses the XML, maps the last
 * record and hands the consolidated publication on as its result. Failures end in an error on the
 * operation; cancellation or unusable input ends it without one.
 */
#include "ZRFoundation/import/crossref/ZRImporterCrossRef.h"

#include "ZRFoundation/files/crossref/ZRCrossRefOperation.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/import/core/ZRImportPublicationStore.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/core/ZRLog.h"
#include "platform/operations/ZROperationQueue.h"
#include "platform/xml/ZRXMLDocument.h"

#include <QCoreApplication>

namespace {

// The flag exists for its initialiser, which runs the registration during static initialisation;
// the factory lambda runs only when called.
const bool registered = ZRImportController::registerImporter(ZRImportController::ImporterSlot::CrossRef,
    [](const std::weak_ptr<ZRPluginDelegate>& delegate) { return ZRPlugin::create<ZRImporterCrossRef>(delegate); });

// The operation's error messages share this translation context too, so renaming it would detach
// their translations as well.
QString localized(const char* text)
{
    return QCoreApplication::translate("ZRImporterCrossRef", text);
}

} // namespace

// --- Importer

QString ZRImporterCrossRef::className() const
{
    return QStringLiteral("ZRImporterCrossRef");
}

QString ZRImporterCrossRef::pluginOperationClass() const
{
    return QStringLiteral("ZRImportOperationCrossRef");
}

QString ZRImporterCrossRef::name() const
{
    return QStringLiteral("CrossRef");
}

QString ZRImporterCrossRef::dialogName() const
{
    return localized("from CrossRef");
}

void ZRImporterCrossRef::setupPlugin()
{
    ZRImporter::setupPlugin();
    setIdentifier(importerIdentifier);
}

void ZRImporterCrossRef::init()
{
    ZRImporter::init();
    // With a limit of one, queued lookups run one after another rather than in parallel.
    operationQueue()->setMaxConcurrentOperationCount(1);
}

bool ZRImporterCrossRef::canHandleString(const QString& text) const
{
    // Uses the same extraction as processSourceString(), so text accepted here also yields a DOI
    // there.
    return !zr::doiValue(text).isEmpty();
}

std::shared_ptr<ZRImportOperation> ZRImporterCrossRef::newImportOperation(
    const QString& text, const std::shared_ptr<ZRImportObserver>& observer)
{
    // The operation gets only a weak reference to the importer, so it does not keep it alive by
    // itself.
    return std::make_shared<ZRImportOperationCrossRef>(text, weak_from_this(), observer);
}

// --- Operation

QString ZRImportOperationCrossRef::className() const
{
    return QStringLiteral("ZRImportOperationCrossRef");
}

void ZRImportOperationCrossRef::processSourceString()
{
    const QString doi = zr::doiValue(sourceString());
    if (doi.isEmpty() || isCancelled())
        return;
    // The DOI is escaped (it may hold "&", "#" or ";") and the account, when
    // one is configured, comes from the configuration.
    const QUrl address = ZRCrossRefOperation::singleDOIAddress(doi);
    if (!address.isValid())
        return;

    ZRError fetchError;
    const std::optional<QByteArray> data = ZRCrossRefOperation::dataFromCrossRefRequestWithURL(address, nullptr, &fetchError);
    ZRXMLDocument document;
    if (data && !data->isEmpty())
        document = ZRXMLDocument::fromData(*data, ZRXMLDocument::Tidy, &fetchError);
    ZRLogInfo(QStringLiteral("DOI XMLDOC: %1").arg(document.isNull() ? QString() : document.xmlString()));
    // An error counts only when no document came out; Tidy may report problems and still deliver
    // one. An empty answer without an error passes on to the record lookup.
    if (document.isNull() && fetchError) {
        ZRError failure = ZRError::errorWithSender(
            className(), errorUnreadableAnswer, localized("Tomely could not parse the retrieved Crossref data."));
        failure.setUnderlyingError(fetchError);
        setError(failure);
        ZRLogError(QStringLiteral("Error fetching DOI: %1").arg(fetchError.debugDescription()));
        return;
    }
    // Checked again because cancellation may have arrived during the fetch; nothing has been
    // stored yet.
    if (isCancelled())
        return;

    ZRError queryError;
    if (!document.isNull() && !document.nodesForXPath(QStringLiteral(".//error"), &queryError).isEmpty()) {
        setError(ZRError::errorWithSender(className(), errorNoRecord, localized("Error retrieving Crossref data.")));
        ZRLogError(QStringLiteral("Error parsing DOI record: %1:\n%2")
                .arg(queryError.debugDescription(), document.xmlString(ZRXMLNode::PrettyPrint)));
        return;
    }
    const std::shared_ptr<ZRPublication> publication = ZRCrossRefOperation::publicationOfLastRecord(document);
    if (!publication) {
        setError(ZRError::errorWithSender(
            className(), errorNoRecord, localized("Tomely could not retrieve a DOI record from Crossref.")));
        ZRLogError(QStringLiteral("No record for DOI: %1").arg(doi));
        return;
    }
    // Set before consolidation, so the store already sees this quality.
    publication->setQuality(75);
    ZRImportPublicationStore::consolidate(publication);
    setPublication(publication);
    setResult(publicationResult(publication));
}
