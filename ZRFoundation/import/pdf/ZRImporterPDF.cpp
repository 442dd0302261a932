/*
 * Imports files as temporary publications, each with a file record, through two importers that
 * register themselves during static initialisation. An importer makes one operation per address.
 * The PDF operation opens the document and hands it to importDocument, which fills the publication
 * from the document information, the XMP packet, the page text and the file itself; many steps
 * fill only what is still empty, so their order decides the outcome. The media operation takes the
 * same path for whatever opens as a PDF and otherwise describes the file by the controller's type
 * mapping. Both end by consolidating the publication, then the file record.
 */
#include "ZRFoundation/import/pdf/ZRImporterPDF.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/FileAttributes.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/ZRLaunchServices.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/import/core/ZRImportPublicationStore.h"
#include "ZRFoundation/import/metadata/ZRMetadataParsing.h"
#include "ZRFoundation/import/tagged/ZRTaggedImporter.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/pdf/ZRPDFDocument.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <array>
#include <exception>

namespace {

// The constant exists for its initialiser, which registers the importer as a side effect. The
// importer itself is made by the lambda, when that is called.
const bool registered = ZRImportController::registerImporter(ZRImportController::ImporterSlot::PDF,
    [](const std::weak_ptr<ZRPluginDelegate>& delegate) { return ZRPlugin::create<ZRImporterPDF>(delegate); });

QString localized(const char* text)
{
    return QCoreApplication::translate("ZRImporterPDF", text);
}

// The bytes of a file searched for the PDF header; writers may put a little
// before it.
constexpr qint64 headerSearchLength = 1024;

// What a row of the creator table writes besides the subtype.
enum class CreatorExtra { None, Document, Presentation, Email, Skype, Chat, Body };

// One row of the table below: a Creator containing any of the names gets the subtype and the
// extra. Rows that write nothing more leave the extra out.
struct CreatorRow {
    std::initializer_list<const char*> names;
    qint64 subtype;
    CreatorExtra extra = CreatorExtra::None;
};

// Documents from the platform's own PDF writer, by the application that
// printed them; the first row naming part of the Creator wins.
const std::array<CreatorRow, 16> quartzCreatorRows{{
    {{"TextEdit", "Pages", "Word", "Mellel"}, 700, CreatorExtra::Document},
    {{"Scrivener", "WriteRoom"}, 40, CreatorExtra::Document},
    {{"TeXShop"}, 415},
    {{"Excel", "Numbers"}, 700, CreatorExtra::Document},
    {{"PowerPoint", "Keynote"}, 314, CreatorExtra::Presentation},
    {{"OmniGraffle"}, 317, CreatorExtra::Document},
    {{"OmniOutliner", "iCal"}, 719},
    {{"Safari", "Firefox", "Chrome", "Opera"}, 403},
    {{"Mail", "Mailplane", "Entourage", "Thunderbird", "Outlook", "Sparrow", "Postbox"}, 799, CreatorExtra::Email},
    {{"Skype"}, 799, CreatorExtra::Skype},
    {{"iChat"}, 799, CreatorExtra::Chat},
    {{"iTunes"}, 323},
    {{"Address Book"}, 716},
    {{"Xcode"}, 341},
    {{"iPhoto", "Picasa", "PhotoBooth"}, 325},
    {{"PropertyList", "Terminal", "Console", "CrashReporter"}, 345, CreatorExtra::Body},
}};

bool contains(const QString& text, const char* part)
{
    return zr::zr_localizedCaseInsensitiveContainsString(text, QString::fromUtf8(part));
}

void applyCreatorExtra(CreatorExtra extra, const QString& creator, ZRPublication& publication)
{
    switch (extra) {
    case CreatorExtra::None:
        break;
    case CreatorExtra::Document:
        // Both values go in with one arg() call, so a "%2" inside the Creator stays as it is. A
        // Creator "TextEdit" gives the kind "TextEdit Document", with the second word translated.
        publication.setKind(QStringLiteral("%1 %2").arg(creator, localized("Document")));
        break;
    case CreatorExtra::Presentation:
        publication.setKind(QStringLiteral("%1 %2").arg(creator, localized("Presentation")));
        break;
    case CreatorExtra::Email:
        publication.setKind(QStringLiteral("Email"));
        break;
    case CreatorExtra::Skype:
        publication.setKind(QStringLiteral("Skype"));
        break;
    case CreatorExtra::Chat:
        publication.setKind(QStringLiteral("Chat"));
        break;
    case CreatorExtra::Body:
        publication.setBody(creator);
        break;
    }
}

} // namespace

namespace zr::import {

// Not every file system records a birth time; the last change then stands in for it. The result
// can still be invalid, for a file that is gone for instance, so callers test it before use.
QDateTime fileCreationDate(const QString& path)
{
    const QFileInfo info(path);
    const QDateTime born = info.birthTime();
    return born.isValid() ? born : info.lastModified();
}

void appendCommentKeywords(const QString& path, ZRPublication& publication)
{
    const QString comment = zr::spotlightCommentsForFile(path);
    if (comment.isEmpty())
        return;
    ZRRecordLists lists(publication);
    // The hyphen stands last in the brackets and so is a separator too: "war; well-known, peace"
    // gives "war", "well", "known" and "peace". Pieces left empty by trimming are dropped.
    for (const QString& piece : comment.split(QRegularExpression(QStringLiteral("[;,-]"))))
        if (const QString keyword = piece.trimmed(); !keyword.isEmpty())
            lists.appendKeyword(keyword);
}

// Comment keywords are added in any case; the source addresses are used only while the publication
// has no temporary address dictionary, so addresses found earlier are not replaced.
void applyFileAttributes(const QString& path, ZRPublication& publication)
{
    appendCommentKeywords(path, publication);
    const QStringList sources = zr::spotlightSourcesForFile(path);
    if (sources.isEmpty() || publication.extensiblePropertyForKey(ZRTempURLDictKey).isValid())
        return;
    QString source = sources.last();
    const QString name = QFileInfo(path).fileName();
    // Every text ends with the empty one, hence the test of the name. For a file "a.pdf", a source
    // ending in "/papers/a.pdf" is kept whole as the download, and what remains up to "/papers/"
    // becomes the homepage. A source that does not end in the file name is the homepage as it
    // stands.
    if (!name.isEmpty() && source.endsWith(name, Qt::CaseInsensitive)) {
        setTemporaryValue(publication, ZRTempURLDictKey, ZRExternalURLSourceDownload, source);
        source.truncate(source.lastIndexOf(name, -1, Qt::CaseInsensitive));
    }
    setTemporaryValue(publication, ZRTempURLDictKey, ZRExternalURLSourceHomepage, source);
}

} // namespace zr::import

// --- Importer

QString ZRImporterPDF::className() const
{
    return QStringLiteral("ZRImporterPDF");
}

QString ZRImporterPDF::name() const
{
    return QStringLiteral("PDF Files");
}

QStringList ZRImporterPDF::supportedFileExtensions() const
{
    // The third is the file-type string of the old type code 'PDF '.
    return {QStringLiteral("pdf"), QStringLiteral("PDF"), QStringLiteral("'PDF '"), QStringLiteral("fdf")};
}

QStringList ZRImporterPDF::supportedMimeTypes() const
{
    return {QStringLiteral("application/pdf")};
}

// The same text that className() of the operation made in newImportOperation returns; a renamed
// operation needs both changed.
QString ZRImporterPDF::pluginOperationClass() const
{
    return QStringLiteral("ZRImportOperationPDF");
}

void ZRImporterPDF::init()
{
    ZRImporter::init();
    // Up to two operations of this queue run at a time, so code reached from processSourceURL has
    // to allow for a second import beside it. The media importer inherits the limit.
    operationQueue()->setMaxConcurrentOperationCount(2);
}

void ZRImporterPDF::setupPlugin()
{
    ZRImporter::setupPlugin();
    setIdentifier(ZRExternalIDSourcePDF);
}

// Brings the check boxes in line with the stored settings; the toggle methods go the other way,
// from box to setting.
void ZRImporterPDF::awakeFromNib()
{
    ZRImporter::awakeFromNib();
    setImportKeywordsCheckBoxState(settingsBool(ZRImporterPDFImportKeywordsKey));
    setImportPDFMetadataCheckBoxState(settingsBool(ZRImporterPDFIncludeEmbeddedMetadataKey));
}

// The suffix alone is enough, without opening the file, so a damaged "x.pdf" is accepted here and
// reported by the operation. Any other file has to show the header within its first 1024 bytes;
// one that cannot be opened is refused.
bool ZRImporterPDF::canHandleFileWithURL(const QUrl& url) const
{
    const QString path = url.toLocalFile();
    if (QFileInfo(path).suffix().compare(QStringLiteral("pdf"), Qt::CaseInsensitive) == 0)
        return true;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(headerSearchLength).contains("%PDF-");
}

void ZRImporterPDF::toggleImportKeywords()
{
    storeImportKeywordsSetting(ZRImporterPDFImportKeywordsKey,
        localized("Are you sure you wish to import PDF keywords?"),
        localized("Limiting the number of distinct keywords is essential for a well-functioning keyword system. We "
                  "strongly suggest to only import PDF keywords if they were manually added (as opposed to generated "
                  "automatically or derived from repositories)."));
}

void ZRImporterPDF::toggleImportPDFMetadata()
{
    // The question comes only while no value was ever stored. Declining clears the box and stores
    // nothing, so the next attempt asks again; accepting stores the value, and later toggles go
    // through without a question.
    if (settingsStore()->metadataValueForKey(ZRImporterPDFIncludeEmbeddedMetadataKey).isNull()
        && !presentKeywordAlert(localized("Are you sure you wish to import the embedded PDF metadata fields?"),
            localized("Most PDFs do not contain valuable or correct information in the PDF metadata fields. Only "
                      "enable this function if you are sure the PDFs you wish to import do contain useful metadata."),
            QCoreApplication::translate("ZRImporter", "Import"),
            QCoreApplication::translate("ZRImporter", "Don't Import"))) {
        setImportPDFMetadataCheckBoxState(false);
        return;
    }
    setSettingsBool(importPDFMetadataCheckBoxState(), ZRImporterPDFIncludeEmbeddedMetadataKey);
}

// Operations get the importer only as a weak pointer; this static call lets them read a setting
// without it.
bool ZRImporterPDF::setting(const QString& key)
{
    return settingsBool(key);
}

std::shared_ptr<ZRImportOperation> ZRImporterPDF::newImportOperation(
    const QUrl& url, const std::shared_ptr<ZRImportObserver>& observer)
{
    return std::make_shared<ZRImportOperationPDF>(url, weak_from_this(), observer);
}

// --- Operation

QString ZRImportOperationPDF::className() const
{
    return QStringLiteral("ZRImportOperationPDF");
}

// Picks the subtype from the document's Creator and Producer. The first two Creator tests come
// before the look at the Producer and so hold for any PDF writer. importDocument takes 999 as no
// answer and then leaves subtype and type unset. The publication is changed only when a table row
// matches and has an extra.
qint64 ZRImportOperationPDF::publicationSubtypeForPDFCreator(
    const QString& creator, const QString& producer, ZRPublication& publication)
{
    if (contains(creator, "Elsevier"))
        return 400;
    if (contains(creator, "European Commission"))
        return 703;
    if (!contains(producer, "Quartz PDFContext"))
        return 999;
    // With a Quartz producer, the Creator "Terminal" passes all rows but the last, which gives 345
    // and puts "Terminal" in the body. A new row with a short name belongs after the rows it could
    // otherwise catch entries from.
    for (const CreatorRow& row : quartzCreatorRows) {
        for (const char* name : row.names) {
            if (contains(creator, name)) {
                applyCreatorExtra(row.extra, creator, publication);
                return row.subtype;
            }
        }
    }
    // A Quartz document from an unlisted application still gets a subtype, and with it
    // importDocument accepts its title entry even when embedded metadata is switched off.
    return 400;
}

// Turns the reader's reason into an error the user can understand, keeping the reason as the
// underlying error. The domain is compared along with the code, because equal code numbers of
// another domain mean something else. Each description needs its "%1", which takes the file name
// at the end.
ZRError ZRImportOperationPDF::unreadableFileError(const QString& path, const ZRError& reason) const
{
    const QString name = QFileInfo(path).fileName();
    QString description;
    qint64 code = errorUnreadablePDF;
    if (reason.domain() == zr::pdf::ErrorDomain && reason.code() == zr::pdf::ErrorPasswordProtected) {
        code = errorPasswordProtectedPDF;
        description = localized("The PDF file “%1” could not be imported: it is protected by a password.");
    } else if (reason.domain() == zr::pdf::ErrorDomain && reason.code() == zr::pdf::ErrorPageTreeCycle) {
        code = errorPageTreeCyclePDF;
        description = localized("The PDF file “%1” could not be imported: its page tree is damaged (it loops).");
    } else if (reason.domain() == zr::pdf::ErrorDomain && reason.code() == zr::pdf::ErrorTooLarge) {
        code = errorTooLargePDF;
        description = localized("The PDF file “%1” could not be imported: it is too large.");
    } else {
        description = localized("The PDF file “%1” could not be imported: it is damaged or no PDF.");
    }
    ZRError error = ZRError::errorWithSender(className(), code, description.arg(name));
    error.setUnderlyingError(reason);
    return error;
}

void ZRImportOperationPDF::processSourceURL()
{
    const QString path = sourceURL().toLocalFile();
    ZRError reason;
    std::unique_ptr<zr::pdf::Document> document = zr::pdf::Document::open(path, &reason);
    // Asked before the document is looked at, so a cancelled import ends without logging or
    // setting an error.
    if (isCancelled())
        return;
    if (!document) {
        ZRLogError(QStringLiteral("PDF import of %1 failed: %2").arg(path, reason.debugDescription()));
        setError(unreadableFileError(path, reason));
        return;
    }
    importDocument(path, *document);
}

// Fills a publication from an open document; used by both operations. Title, DOI and date are each
// sought in several places, and the steps run in the order in which those places are preferred, so
// moving one changes which value wins.
void ZRImportOperationPDF::importDocument(const QString& path, const zr::pdf::Document& document)
{
    const bool embeddedMetadata = ZRImporterPDF::setting(ZRImporterPDFIncludeEmbeddedMetadataKey);
    const bool xmpLookup = ZRImporterPDF::setting(ZRImporterPDFXMPLookupKey);
    // The last look at cancellation: past this point the import runs to its end.
    if (isCancelled())
        return;
    const std::shared_ptr<ZRPublication> made = ZRPublication::temporaryPublication();
    ZRPublication& p = *made;
    setPublication(made);
    const std::shared_ptr<ZRPDF> file = zr::import::temporaryPDFRecord(path, document);
    setPdf(file);

    const zr::pdf::DocumentInformation information = document.information();
    const qint64 subtype = publicationSubtypeForPDFCreator(information.creator, information.producer, p);
    if (subtype != 999) {
        p.setSubtype(subtype);
        p.setType(ZRPublication::publicationTypeForPublicationSubtype(subtype));
    }
    // The title entry is searched for a DOI and a PII whatever the settings say. It becomes the
    // title itself only when embedded metadata is wanted or the Creator led to a subtype.
    if (zr::hasContent(information.title)) {
        if (const QString doi = zr::doiValue(information.title); !doi.isEmpty())
            p.setDoi(doi);
        if (const QString pii = zr::piiValue(information.title); !pii.isEmpty())
            zr::import::setTemporaryValue(p, ZRTempPropertyDictKey, ZRExternalIDSourcePII, pii);
        if (embeddedMetadata || subtype != 999)
            zr::import::setPlainTitle(p, information.title);
    }
    if (xmpLookup) {
        try {
            // A packet that makes the parser throw costs only its own data: the exception is
            // logged, and the steps below go on with what the publication holds by then.
            ZRMetadataParsing::publicationFromXMPMetadataOfDocument(document, made);
        } catch (const std::exception& exception) {
            ZRLogError(QStringLiteral("Exception while trying to parse XMP metadata from PDF at %1 (%2)")
                           .arg(path, QString::fromUtf8(exception.what())));
        }
    }
    // The longer title wins: an entry "Untitled" with 8 characters gives way to a page title of
    // 40. At equal length the present one stays, and an empty page title never replaces anything.
    if (const QString pageTitle = ZRMetadataParsing::parseTitlefromPDFDocument(document);
        pageTitle.size() > p.title().size())
        zr::import::setPlainTitle(p, pageTitle);
    // Last resort for a title: "smith.2004.pdf" gives "smith.2004", as only the last suffix is cut
    // off. The name ".pdf" has nothing before its dot, and the title then stays empty.
    if (p.title().isEmpty())
        if (const QString base = QFileInfo(path).completeBaseName(); !base.isEmpty())
            zr::import::setPlainTitle(p, base);
    // The document is searched only when neither the title entry nor the XMP packet gave a DOI; of
    // several found, the first counts.
    if (p.doi().isEmpty())
        if (const QStringList dois = ZRMetadataParsing::parseDOIsfromPDFDocument(document); !dois.isEmpty())
            p.setDoi(dois.first());
    // The document's own creation date goes before that of the file, which may merely tell when a
    // copy was made.
    if (!p.composedPublicationDate()) {
        const QDateTime date
            = information.creationDate.isValid() ? information.creationDate : zr::import::fileCreationDate(path);
        if (date.isValid())
            p.setComposedPublicationDate(ZRComposedDate::composedDateWithDateInCurrentTimeZone(date));
    }
    // Without a start page the document counts from 1, so 12 pages give 1 to 12. With one already
    // set, the end page is left alone too, as the pair belongs together.
    if (p.startpage().isEmpty()) {
        p.setStartpage(QStringLiteral("1"));
        p.setEndpage(QString::number(document.pageCount()));
    }
    if (embeddedMetadata) {
        // An absent Subject leaves an abstract the XMP packet gave.
        if (zr::hasContent(information.subject))
            p.setSummary(information.subject);
        // Authors already collected are kept and the entry is ignored. Otherwise it is split at a
        // semicolon followed by a space, so "Doe, Jane; Roe, Rick" gives two names and the commas
        // stay for parsedName.
        if (!p.extensiblePropertyForKey(ZRTempAuthorArrayKey).isValid()) {
            ZRRecordLists lists(p);
            for (const QString& part : information.author.split(QStringLiteral("; ")))
                lists.appendContributor(zr::parsedName(part));
        }
        if (!p.extensiblePropertyForKey(ZRTempKeywordArrayKey).isValid() && zr::hasContent(information.keywords)) {
            ZRRecordLists lists(p);
            // Writers separate the entry's keywords with commas or semicolons.
            for (const QString& keyword : information.keywords.split(QRegularExpression(QStringLiteral("[,;]"))))
                if (zr::hasContent(keyword))
                    lists.appendKeyword(keyword.trimmed());
        }
    }
    // Runs after the XMP step because applyFileAttributes leaves an existing address dictionary as
    // it is.
    if (ZRImporterPDF::setting(ZRImporterPDFImportSpotlightCommentsKey))
        zr::import::applyFileAttributes(path, p);
    // Without a delegate the mark is simply not set, and the import still finishes.
    if (const std::shared_ptr<ZRImporterOperationDelegate> importer = importOperationDelegate();
        importer && importer->importKeywords())
        zr::import::setTemporaryValue(p, ZRTempPropertyDictKey, ZRTreatKeywordsAsTagsKey, true);
    // Steps that set fields belong above this call, since the result is built from the
    // consolidated publication.
    ZRImportPublicationStore::consolidate(made);
    setResult(publicationResult(made));
    ZRImportController::sharedImportController()->consolidatePDF(file);
}

// --- Media importer

namespace {

const bool mediaRegistered = ZRImportController::registerImporter(ZRImportController::ImporterSlot::Media,
    [](const std::weak_ptr<ZRPluginDelegate>& delegate) { return ZRPlugin::create<ZRImporterMedia>(delegate); });

// The types of files that are attached to a publication: those the mapping
// gives a publication subtype. The library's own packages (archives, earlier
// libraries) have none; their importers read them.
QVariantMap fileTypes()
{
    // A copy is filtered, so the controller's mapping keeps its package types. Without a mapping
    // the result is empty, and the media importer is left with the PDF extensions.
    QVariantMap attachable = ZRImportController::sharedImportController()->supportedFileTypes().value_or(QVariantMap());
    attachable.removeIf(
        [](const auto& entry) { return !entry.value().toMap().contains(QStringLiteral("default-subtype")); });
    return attachable;
}

} // namespace

QString ZRImporterMedia::className() const
{
    return QStringLiteral("ZRImporterMedia");
}

QString ZRImporterMedia::name() const
{
    return QStringLiteral("PDF Files and Media");
}

QStringList ZRImporterMedia::supportedFileExtensions() const
{
    return ZRImporterPDF::supportedFileExtensions() + fileTypes().keys();
}

// One text per mapped extension: a MIME type shared by several extensions appears repeatedly, and
// an entry without one gives an empty text.
QStringList ZRImporterMedia::supportedMimeTypes() const
{
    QStringList types;
    for (const QVariant& entry : fileTypes())
        types.append(entry.toMap().value(QStringLiteral("mime-type")).toString());
    return types;
}

QString ZRImporterMedia::pluginOperationClass() const
{
    return QStringLiteral("ZRImportOperationMedia");
}

void ZRImporterMedia::setupPlugin()
{
    ZRImporterPDF::setupPlugin();
    // Has to follow the base call, which sets the PDF importer's identifier and would otherwise
    // overwrite this one.
    setIdentifier(ZRImportController::mediaImporterIdentifier);
}

// Goes by the suffix alone, without reading the file. It is lowered first, so "PDF" is found as
// "pdf", and extensions in the mapping have to be in lower case to be found.
bool ZRImporterMedia::canHandleFileWithURL(const QUrl& url) const
{
    return supportedFileExtensions().contains(QFileInfo(url.path()).suffix().toLower());
}

std::shared_ptr<ZRImportOperation> ZRImporterMedia::newImportOperation(
    const QUrl& url, const std::shared_ptr<ZRImportObserver>& observer)
{
    return std::make_shared<ZRImportOperationMedia>(url, weak_from_this(), observer);
}

QString ZRImportOperationMedia::className() const
{
    return QStringLiteral("ZRImportOperationMedia");
}

void ZRImportOperationMedia::processSourceURL()
{
    const QString path = sourceURL().toLocalFile();
    const QString extension = QFileInfo(path).suffix().toLower();
    const bool officeDocument = QStringList{QStringLiteral("key"), QStringLiteral("keynote"), QStringLiteral("pages"),
        QStringLiteral("numbers")}
                                    .contains(extension);
    // These extensions and all packages skip the attempt to open them as a PDF and go straight to
    // the mapping. Any other file is tried whatever its suffix, and a failure to open is no error
    // here: it only means the mapping decides.
    if (!officeDocument && !ZRLaunchServices::isPackageAtURL(sourceURL())) {
        if (const std::unique_ptr<zr::pdf::Document> document = zr::pdf::Document::open(path)) {
            importDocument(path, *document);
            return;
        }
    }
    if (isCancelled())
        return;
    const QVariant entry = fileTypes().value(extension);
    // For an extension the mapping does not know, the operation stops here and sets no
    // publication, result or error.
    if (!entry.isValid())
        return;
    const std::shared_ptr<ZRPublication> made = ZRPublication::temporaryPublication();
    setPublication(made);
    const std::shared_ptr<ZRPDF> file = associateMIMETypeWithDictionary(entry.toMap(), path, *made);
    setPdf(file);
    if (const QString title = QFileInfo(path).completeBaseName(); !title.isEmpty())
        zr::import::setPlainTitle(*made, title);
    if (!made->composedPublicationDate())
        if (const QDateTime date = zr::import::fileCreationDate(path); date.isValid())
            made->setComposedPublicationDate(ZRComposedDate::composedDateWithDateInCurrentTimeZone(date));
    importSpotlightCommentsForFileAtPath(path, *made);
    ZRImportPublicationStore::consolidate(made);
    setResult(publicationResult(made));
    ZRImportController::sharedImportController()->consolidatePDF(file);
}

// Describes the file by its mapping entry: kind, subtype and type go to the publication, caption
// and MIME type to the file record. fileTypes() lets through only entries with a subtype; a value
// there that is no number would count as 0.
std::shared_ptr<ZRPDF> ZRImportOperationMedia::associateMIMETypeWithDictionary(
    const QVariantMap& entry, const QString& path, ZRPublication& publication)
{
    publication.setKind(entry.value(QStringLiteral("kind")).toString());
    const qint64 subtype = entry.value(QStringLiteral("default-subtype")).toInt();
    publication.setSubtype(subtype);
    publication.setType(ZRPublication::publicationTypeForPublicationSubtype(subtype));
    std::shared_ptr<ZRPDF> file = ZRPDFsController::newTemporaryPDFWithOriginalPath(path);
    // When the controller gives no record, a bare one with the path takes its place, so the caller
    // always has a file to attach.
    if (!file) {
        file = ZRManagedObject::newObject<ZRPDF>();
        file->setOriginal_path(path);
    }
    file->setIs_primary(true);
    file->setCaption(QFileInfo(path).fileName());
    file->setMime_type(entry.value(QStringLiteral("mime-type")).toString());
    // Images are marked as needing text recognition; this is asked once the path and MIME type are
    // in place.
    file->setNeeds_ocr(file->is_image());
    file->recalculateChecksums();
    return file;
}

// The answer tells whether the setting is on, not whether the file had comments, authors or
// sources.
bool ZRImportOperationMedia::importSpotlightCommentsForFileAtPath(const QString& path, ZRPublication& publication)
{
    if (!ZRImporterPDF::setting(ZRImporterMediaImportSpotlightCommentsKey))
        return false;
    zr::import::appendCommentKeywords(path, publication);
    importSpotlightAuthorsForFileAtPath(path, publication);
    importSpotlightSourcesForFileAtPath(path, publication);
    return true;
}

bool ZRImportOperationMedia::importSpotlightAuthorsForFileAtPath(const QString& path, ZRPublication& publication)
{
    const QStringList authors = zr::spotlightAuthorsForFile(path);
    if (authors.isEmpty())
        return false;
    ZRRecordLists lists(publication);
    // Unlike the authors of a PDF's information entry, these are added without a check for authors
    // already present.
    for (const QString& author : authors)
        lists.appendContributor(zr::parsedName(author), {}, QStringLiteral("prism.person"));
    return true;
}

// Only the last source counts. With "://" in it, it is kept as the download address if it ends in
// the file name, in the same letter case, and is otherwise passed over. Any other text becomes the
// summary, or the notes when a summary exists, so that is not overwritten. True means that there
// was a source, even one passed over.
bool ZRImportOperationMedia::importSpotlightSourcesForFileAtPath(const QString& path, ZRPublication& publication)
{
    const QStringList sources = zr::spotlightSourcesForFile(path);
    if (sources.isEmpty())
        return false;
    const QString source = sources.last();
    if (zr::zr_localizedCaseInsensitiveContainsString(source, QStringLiteral("://"))) {
        if (source.endsWith(QFileInfo(path).fileName()))
            zr::import::setTemporaryValue(publication, ZRTempURLDictKey, ZRExternalURLSourceDownload, source);
    } else if (zr::hasContent(publication.summary()))
        publication.setNotes(source);
    else
        publication.setSummary(source);
    return true;
}
