/*
 * Turns EndNote XML, from a file or from pasted text, into temporary publications. Both entry
 * points reset the plugin, announce the import, read the text into an XML document and pass it to
 * importXMLDocument, which finds the records, settles the dialect and hands one operation on for
 * each record. The operation views its record through ZREndnoteXMLRecord, fills a publication in
 * stages and passes it to the completion step of the tagged importers. Input that cannot be read
 * adds an error and answers false before an operation is made.
 */
#include "ZRFoundation/import/endnote/ZRImporterEndnoteXML.h"

#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/import/core/ZRImportText.h"
#include "ZRFoundation/import/endnote/ZREndnoteXMLRecord.h"
#include "ZRFoundation/import/tagged/ZRTaggedImporter.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/plugins/ZRPluginController.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLDocument.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>

namespace {

// The constant exists for the side effect of its initialiser, which enters the importer in its
// slot at load. The lambda makes an importer when it is called, not here.
const bool registered = ZRImportController::registerImporter(ZRImportController::ImporterSlot::EndNoteXML,
    [](const std::weak_ptr<ZRPluginDelegate>& delegate) { return ZRPlugin::create<ZRImporterEndnoteXML>(delegate); });

// The context string is part of the key of a translation. With another context the lookup finds
// nothing and the English source text comes back.
QString localized(const char* text)
{
    return QCoreApplication::translate("ZRImporterEndnoteXML", text);
}

constexpr qint64 recordQuality = 75;

} // namespace

// --- Importer

QString ZRImporterEndnoteXML::className() const
{
    return QStringLiteral("ZRImporterEndnoteXML");
}

QString ZRImporterEndnoteXML::pluginOperationClass() const
{
    return QStringLiteral("ZRImportOperationEndnoteXML");
}

QString ZRImporterEndnoteXML::name() const
{
    return QStringLiteral("EndNote XML Library");
}

QString ZRImporterEndnoteXML::shortName() const
{
    return QStringLiteral("EndNote XML");
}

QString ZRImporterEndnoteXML::dialogName() const
{
    return QStringLiteral("EndNote XML Library");
}

QStringList ZRImporterEndnoteXML::supportedFileExtensions() const
{
    return {QStringLiteral("xml")};
}

QStringList ZRImporterEndnoteXML::supportedMimeTypes() const
{
    return {QStringLiteral("application/x-xml"), QStringLiteral("application/xml")};
}

void ZRImporterEndnoteXML::setupPlugin()
{
    ZRImporter::setupPlugin();
    setIdentifier(importerIdentifier);
}

void ZRImporterEndnoteXML::init()
{
    ZRImporter::init();
    // At most two record operations of this importer run at once. That is possible because
    // importXMLDocument gives each queued operation a document of its own.
    operationQueue()->setMaxConcurrentOperationCount(2);
}

void ZRImporterEndnoteXML::awakeFromNib()
{
    ZRImporter::awakeFromNib();
    // Shows the setting stored under the same key that toggleImportKeywords writes, so the check
    // box and the stored value agree when the view loads.
    setImportKeywordsCheckBoxState(settingsBool(importKeywordsKey));
}

bool ZRImporterEndnoteXML::canHandleString(const QString& text) const
{
    // Leading white space and letter case do not matter, but the declaration does: text that
    // starts straight with its root element is refused, and so is empty text.
    return text.trimmed().toLower().startsWith(QStringLiteral("<?xml"));
}

QString ZRImporterEndnoteXML::keywordAlertMessage()
{
    return localized("Are you sure you wish to import Endnote keywords?");
}

QString ZRImporterEndnoteXML::keywordAlertInformativeText()
{
    return localized("Limiting the number of distinct keywords is essential for a well-functioning keyword system. We "
                     "strongly suggest to only import Endnote keywords if they were manually added (as opposed to "
                     "generated automatically or derived from repositories).");
}

void ZRImporterEndnoteXML::toggleImportKeywords()
{
    storeImportKeywordsSetting(importKeywordsKey, keywordAlertMessage(), keywordAlertInformativeText());
}

bool ZRImporterEndnoteXML::importFileAtURL(const QUrl& url, const std::shared_ptr<ZRCollectionProxy>& collectionNode,
    const std::shared_ptr<ZRImportObserver>& observer)
{
    static_cast<void>(collectionNode);
    resetPlugin();
    tellDelegateOfPreparation();
    const QString path = url.toLocalFile();
    // Both error arguments of fromFile point to this one object, so a failure to read and a report
    // of repairs meet in the same test below. When the size is refused the document stays null,
    // which that test catches too.
    ZRError error;
    ZRXMLDocument document;
    // Import files are read whole; one past the common limit is refused
    // before it is read.
    if (QFileInfo(path).size() > zr::import::maximumImportFileSize)
        error = ZRError::errorWithSender(className(), ZRXMLErrorLimitExceeded,
            QStringLiteral("The file is larger than %1 bytes").arg(zr::import::maximumImportFileSize));
    else
        document = ZRXMLDocument::fromFile(path, ZRXMLDocument::Tidy | ZRXMLDocument::PreserveCDATA, &error, &error);
    // A document the reader had to repair is no faithful reading of the file
    // (a cut file would lose its last records unseen): it fails as one that
    // does not parse.
    if (document.isNull() || !error.isNull()) {
        // The log gets the reader's details, while the user sees the general message with code
        // 1001.
        ZRLogError(QStringLiteral("Error while reading Endnote XML file:%1").arg(error.debugDescription()));
        addLastError(ZRError::errorWithSender(
            className(), 1001, localized("Tomely could not parse the selected Endnote XML file.")));
        return false;
    }
    return importXMLDocument(document, url, observer);
}

bool ZRImporterEndnoteXML::importString(const QString& text, const std::shared_ptr<ZRImportObserver>& observer)
{
    resetPlugin();
    tellDelegateOfPreparation();
    ZRError error;
    // Without Tidy there is no repaired document to turn down, so a null document is the one
    // failure tested here.
    const ZRXMLDocument document = ZRXMLDocument::fromString(text, ZRXMLDocument::PreserveCDATA, &error);
    if (document.isNull()) {
        ZRLogError(QStringLiteral("Error while reading Endnote XML:%1").arg(error.debugDescription()));
        addLastError(
            ZRError::errorWithSender(className(), 1001, localized("Tomely could not parse the selected Endnote XML.")));
        return false;
    }
    // The empty URL becomes the source URL of each operation and says that no file stands behind
    // the record.
    return importXMLDocument(document, QUrl(), observer);
}

bool ZRImporterEndnoteXML::importXMLDocument(
    const ZRXMLDocument& document, const QUrl& url, const std::shared_ptr<ZRImportObserver>& observer)
{
    const ZRXMLElement root = document.rootElement();
    ZRError error;
    // XPath names are case-sensitive, so a file written with RECORD finds nothing here and goes on
    // to the second query. If a document held both spellings, the lower-case records alone would
    // be imported.
    QList<ZRXMLNode> records = root.nodesForXPath(QStringLiteral(".//record"), &error);
    qint32 dialect = ZREndnoteXMLLowerCaseDialect;
    if (records.isEmpty()) {
        // Clears what the first query reported, so that an error left below belongs to the second
        // one.
        error = ZRError();
        records = root.nodesForXPath(QStringLiteral(".//RECORD"), &error);
        dialect = ZREndnoteXMLUpperCaseDialect;
    }
    // A query that failed is an error for the user. A query that worked and found nothing is
    // handled next, where no error is added.
    if (records.isEmpty() && !error.isNull()) {
        ZRLogError(QStringLiteral("Error parsing Endnote XML entries:\n%1").arg(error.debugDescription()));
        addLastError(ZRError::errorWithSender(className(), -500, localized("Error parsing Endnote XML records.")));
        return false;
    }
    if (records.isEmpty()) {
        ZRLogError(QStringLiteral("No records in Endnote XML file"));
        // No operation will run for this document, so the delegate is told directly that the
        // import ends without any.
        if (const std::shared_ptr<ZRPluginDelegate> owner = delegate())
            owner->pluginDidFinishWithoutScheduledOperationsForObserver(observer);
        return false;
    }
    // A document belongs to one thread at a time: operations that run on the
    // queue each get a copy of their record in a document of its own.
    const bool ownDocuments = !synchronous();
    // Lives until the function returns and so spans every runOperation call of the loop.
    const SchedulingBatch batch(*this);
    for (const ZRXMLNode& node : std::as_const(records)) {
        ZRXMLElement record = node.toElement();
        if (ownDocuments) {
            // The copy is made by writing the record out and parsing it again, here on the calling
            // thread, before the operation is handed on. A queued operation therefore does not
            // touch the document the loop is still walking through.
            const ZRXMLDocument copy = ZRXMLDocument::fromString(record.xmlString());
            record = copy.rootElement();
        }
        const std::shared_ptr<ZRImportOperation> operation
            = newRecordOperation(std::make_shared<ZRXMLElement>(record), observer);
        // newRecordOperation can be overridden and may make another kind of operation, which takes
        // no dialect; hence the cast. The dialect and the source URL must be set before
        // runOperation, as the operation may start at once.
        if (const auto reader = std::dynamic_pointer_cast<ZRImportOperationEndnoteXML>(operation))
            reader->setFormat(dialect);
        operation->setSourceURL(url);
        runOperation(operation);
    }
    return true;
}

// The operation gets a weak reference to its importer and so does not keep it alive.
std::shared_ptr<ZRImportOperation> ZRImporterEndnoteXML::newRecordOperation(
    const std::shared_ptr<ZRXMLElement>& record, const std::shared_ptr<ZRImportObserver>& observer)
{
    return std::make_shared<ZRImportOperationEndnoteXML>(record, weak_from_this(), observer);
}

// --- Operation

QString ZRImportOperationEndnoteXML::className() const
{
    return QStringLiteral("ZRImportOperationEndnoteXML");
}

// Cancellation is tested before the work and again after parsing, so an operation cancelled
// meanwhile does not go on to the completion step. Without a source element nothing is made at
// all.
void ZRImportOperationEndnoteXML::processSourceElement()
{
    if (isCancelled())
        return;
    const std::shared_ptr<ZRXMLElement> record = sourceElement();
    if (!record)
        return;
    const std::shared_ptr<ZRPublication> made = ZRPublication::temporaryPublication();
    setPublication(made);
    const std::shared_ptr<ZRPublication> filled = parseEndnoteXMLRecord(*record, made);
    // Set a second time because parsing may answer a different object, or null for a null record.
    // The operation then holds what parsing answered and not the empty publication it started
    // with.
    setPublication(filled);
    if (isCancelled() || !filled)
        return;
    ZRTaggedImportOperation::completeRecordImport(*this, filled, recordQuality);
}

std::shared_ptr<ZRPublication> ZRImportOperationEndnoteXML::parseEndnoteXMLRecord(
    const ZRXMLElement& record, const std::shared_ptr<ZRPublication>& publication)
{
    ZRLogInfo(QStringLiteral("anElement:%1").arg(record.xmlString(ZRXMLNode::PrettyPrint)));
    if (record.isNull())
        return nullptr;
    const std::shared_ptr<ZRPublication> filled = zr::import::publicationToFill(publication);
    const ZREndnoteXMLRecord fields(record, format() == ZREndnoteXMLUpperCaseDialect);
    // The results of this stage and the next are not needed here: both work on the same
    // publication, and the path is also kept in its property dictionary.
    parseEndnoteXMLRecordFields(fields, filled);
    parseEndnoteXMLRecordFilePath(fields, filled);
    return parseEndnoteXMLRecordEntryType(fields, filled);
}

// --- Dates

std::optional<ZRComposedDate> ZRImportOperationEndnoteXML::parsedComposedDateFromEndnoteString(const QString& text)
{
    // Splitting keeps empty parts. "2004 Mar 5" gives year, month and day, "2004" leaves month and
    // day null, and "2004  5" with two blanks gives an empty month and day 5.
    const QStringList parts = text.split(u' ');
    auto part = [&parts](qsizetype index) { return index < parts.size() ? parts.at(index) : QString(); };
    const ZRComposedDate date = ZRComposedDate::composedDateWithYear(part(0), part(1), part(2));
    // The year is the one part that must be readable; a date with a year alone is a valid answer.
    if (date.year() == ZRComposedDate::undefinedComponent)
        return std::nullopt;
    return date;
}

std::optional<QDate> ZRImportOperationEndnoteXML::parsedDateFromEndnoteString(const QString& text)
{
    // A fixed English locale reads month names such as "Mar" whatever language the user has set.
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    // A pattern must match the whole text, so the order runs from the fullest form to the barest.
    // "2004 Mar 5" matches the first; "2004 3" fails three times and matches "yyyy M". Parts the
    // pattern lacks become 1, so "2004" gives 1 January 2004.
    for (const char* pattern : {"yyyy MMM d", "yyyy MMM", "yyyy M d", "yyyy M", "yyyy"}) {
        const QDate date = english.toDate(text, QString::fromLatin1(pattern));
        if (date.isValid())
            return date;
    }
    ZRLogInfo(QStringLiteral("Failed to parse Endnote date:%1").arg(text));
    return std::nullopt;
}
