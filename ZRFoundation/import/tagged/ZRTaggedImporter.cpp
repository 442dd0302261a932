/*
 * Holds what the tagged importers and their record readers share. A file or string is cut into
 * records by the rules of the importer's format description, and each record becomes an operation
 * on a queue that runs two at a time. An operation lets its subclass fill a temporary publication,
 * then attaches a linked PDF, marks the keywords, sets the quality and consolidates. The free
 * functions join lines into fields, keep values in the publication's temporary dictionaries and
 * parse names. A record list gathers contributors and keywords and hands them over in its
 * destructor.
 */
#include "ZRFoundation/import/tagged/ZRTaggedImporter.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/import/core/ZRImportPublicationStore.h"
#include "ZRFoundation/import/core/ZRImportText.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/pdf/ZRPDFDocument.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The literal context must match the one under which these texts are translated.
QString localized(const char* text)
{
    return QCoreApplication::translate("ZRTaggedImporter", text);
}

// A page with more than this many characters of text counts as text.
constexpr qsizetype minimumPageText = 5;

bool documentContainsText(const zr::pdf::Document& document)
{
    // A file whose first pages are all blank is taken for a scan: the pages
    // after them are not read, however many the file has.
    const int searched = std::min(document.pageCount(), zr::import::maximumPagesSearchedForText);
    // Stops at the first page with enough text. A page that cannot be had counts as blank, and a
    // document without pages has no text.
    for (int index = 0; index < searched; ++index) {
        const zr::pdf::Page* page = document.page(index);
        if (page && page->text().size() > minimumPageText)
            return true;
    }
    return false;
}

} // namespace

// --- Importer

ZRTaggedImporter::ZRTaggedImporter() = default;

void ZRTaggedImporter::init()
{
    ZRImporter::init();
    // Two records may be parsed at the same time, so whatever the record readers share between
    // them, such as the link-out host, needs its own lock.
    operationQueue()->setMaxConcurrentOperationCount(2);
}

QString ZRTaggedImporter::name() const
{
    return format().name;
}

QStringList ZRTaggedImporter::supportedFileExtensions() const
{
    return format().extensions;
}

QStringList ZRTaggedImporter::supportedMimeTypes() const
{
    return format().mimeTypes;
}

void ZRTaggedImporter::setupPlugin()
{
    ZRImporter::setupPlugin();
    // Set after the base class has done its setup, so that the identifier of the format is the one
    // that remains.
    setIdentifier(format().identifier);
}

void ZRTaggedImporter::awakeFromNib()
{
    ZRImporter::awakeFromNib();
    // Each format has its own settings key, so the choice made for one importer does not affect
    // another.
    setImportKeywordsCheckBoxState(settingsBool(format().keywordSettingKey));
}

QString ZRTaggedImporter::keywordAlertMessage()
{
    return localized("Are you sure you wish to import keywords?");
}

QString ZRTaggedImporter::keywordAlertInformativeText()
{
    return localized("Limiting the number of distinct keywords is essential for a well-functioning keyword system. We "
                     "strongly suggest to only import keywords if they were manually added (as opposed to generated "
                     "automatically or derived from repositories).");
}

void ZRTaggedImporter::toggleImportKeywords()
{
    storeImportKeywordsSetting(format().keywordSettingKey, keywordAlertMessage(), keywordAlertInformativeText());
}

bool ZRTaggedImporter::importFileAtURL(const QUrl& url, const std::shared_ptr<ZRCollectionProxy>& collectionNode,
    const std::shared_ptr<ZRImportObserver>& observer)
{
    // The collection is not used; the records are imported without regard to it.
    static_cast<void>(collectionNode);
    resetPlugin();
    showPreparationProgress();
    ZRError readError;
    const std::optional<QString> text = zr::import::readTextFile(url.toLocalFile(), &readError);
    if (!text) {
        ZRLogError(format().readFailureLog.arg(readError.debugDescription()));
        // The reading error says why: missing, unreadable, too large.
        addLastError(ZRError::errorWithSender(className(), ZROperationUnrecoverableError,
            format().readFailureDescription, readError.localizedDescription(), QString()));
        return false;
    }
    // An empty file ends the import without adding an error, unlike a text in which no record
    // start is found.
    if (text->isEmpty())
        return false;
    return importString(*text, observer);
}

std::optional<QStringList> ZRTaggedImporter::recordsOfText(const QString& text) const
{
    const ZRTaggedFormat& description = format();
    const QString normalized = zr::import::normalizedLineEnds(text);
    // Whatever precedes the first record start is thrown away. No start at all gives nullopt,
    // which importString reports as a parsing error.
    const qsizetype start = normalized.indexOf(description.recordStart, 0, Qt::CaseSensitive);
    if (start < 0)
        return std::nullopt;
    // Trimming makes the last separator end the text: "TY  - JOUR\nER  -" splits into "TY  -
    // JOUR\n" and an empty piece, which is removed below. Extra blank lines between records leave
    // empty pieces too.
    const QString records = zr::stringByTrimmingWhitespace(normalized.mid(start));
    QStringList pieces = records.split(description.recordSeparator, Qt::KeepEmptyParts, Qt::CaseSensitive);
    pieces.removeIf([](const QString& piece) { return piece.isEmpty(); });
    if (description.recordStartLine.isEmpty())
        return pieces;
    // Records whose separator is missing: each start line after some text of
    // the piece begins the next record.
    const QRegularExpression startLine(
        QStringLiteral("^[ \\t]*") + QRegularExpression::escape(description.recordStartLine),
        QRegularExpression::MultilineOption);
    QStringList cut;
    cut.reserve(pieces.size());
    for (const QString& piece : std::as_const(pieces)) {
        qsizetype from = 0;
        for (QRegularExpressionMatchIterator starts = startLine.globalMatch(piece); starts.hasNext();) {
            const qsizetype at = starts.next().capturedStart();
            // In "TY  - JOUR\nTI  - A\nTY  - BOOK" the start at 0 has nothing before it and cuts
            // nothing; the one at 19 has the first record before it and cuts there. Blank lines
            // ahead of a start line stay with that record instead of becoming one of their own.
            if (!QStringView(piece).sliced(from, at - from).trimmed().isEmpty()) {
                cut.append(piece.sliced(from, at - from));
                from = at;
            }
        }
        // The rest after the last cut is the last record, or the whole piece if nothing was cut.
        cut.append(piece.sliced(from));
    }
    return cut;
}

bool ZRTaggedImporter::importString(const QString& text, const std::shared_ptr<ZRImportObserver>& observer)
{
    resetPlugin();
    tellDelegateOfPreparation();
    const std::optional<QStringList> records = recordsOfText(text);
    if (!records) {
        ZRLogError(format().parseFailureLog);
        addLastError(ZRError::errorWithSender(className(), -500, format().parseFailureDescription));
        return false;
    }
    // Lives until the method returns, so each operation of the loop is started within the batch.
    const SchedulingBatch batch(*this);
    for (const QString& record : *records)
        runOperation(newImportOperation(record, observer));
    // Tells that there were records to run, not that any of them was parsed successfully.
    return !records->isEmpty();
}

// --- Operation

std::shared_ptr<ZRPDF> ZRTaggedImportOperation::temporaryPDFForPath(const QString& path)
{
    // A file that is missing or cannot be opened as a PDF gives null, and the record is then
    // imported without it.
    const std::unique_ptr<zr::pdf::Document> document = zr::pdf::Document::open(path);
    if (!document)
        return nullptr;
    std::shared_ptr<ZRPDF> pdf = zr::import::temporaryPDFRecord(path, *document);
    pdf->setExtensiblePropertyValue(true, ZRPDFLinkedFromRecordKey);
    return pdf;
}

void ZRTaggedImportOperation::processSourceString()
{
    if (isCancelled())
        return;
    const std::shared_ptr<ZRPublication> made = ZRPublication::temporaryPublication();
    // The operation holds the publication before parsing starts. The reader fills this same
    // object, so its return value can be ignored.
    setPublication(made);
    parseRecord(sourceString(), made);
    // The last point at which cancelling has an effect here: a cancelled record is parsed but not
    // consolidated.
    if (isCancelled())
        return;
    completeRecordImport(*this, made, quality());
}

void ZRTaggedImportOperation::completeRecordImport(
    ZRImportOperation& operation, const std::shared_ptr<ZRPublication>& publication, qint64 quality)
{
    std::shared_ptr<ZRPDF> file;
    const QString path = publication->tempPropertyDict().value(QStringLiteral("path")).toString();
    if (!path.isEmpty()) {
        file = temporaryPDFForPath(path);
        operation.setPdf(file);
    }
    // The importer is held weakly and may be gone; the keywords are then left unmarked. The mark
    // and the quality are set before consolidate() so that the publication carries them into it.
    if (const std::shared_ptr<ZRImporterOperationDelegate> importer = operation.importOperationDelegate();
        importer && importer->importKeywords())
        zr::import::setTemporaryValue(*publication, ZRTempPropertyDictKey, ZRTreatKeywordsAsTagsKey, true);
    publication->setQuality(quality);
    ZRImportPublicationStore::consolidate(publication);
    operation.setResult(publicationResult(publication));
    // The PDF follows its publication, and only if it could be opened.
    if (file)
        ZRImportController::sharedImportController()->consolidatePDF(file);
}

// --- Shared helpers of the record readers

namespace zr::import {

std::shared_ptr<ZRPDF> temporaryPDFRecord(const QString& path, const zr::pdf::Document& document)
{
    std::shared_ptr<ZRPDF> pdf = ZRPDFsController::newTemporaryPDFWithOriginalPath(path);
    // If the controller gives no record for the path, a bare one is made, and the path has to be
    // set by hand.
    if (!pdf) {
        pdf = ZRManagedObject::newObject<ZRPDF>();
        pdf->setOriginal_path(path);
    }
    pdf->setIs_primary(true);
    pdf->setMime_type(QStringLiteral("application/pdf"));
    pdf->setCaption(QFileInfo(path).fileName());
    pdf->setPages(document.pageCount());
    // A document without text on its searched pages is marked for text recognition.
    pdf->setNeeds_ocr(!documentContainsText(document));
    pdf->recalculateChecksums();
    return pdf;
}

QString cleanedFieldText(const QString& text)
{
    QString cleaned = zr::stringByRemovingReturnsAndTabs(text);
    // Closes the gaps in place: write stays at or behind read, and a space is skipped if the last
    // character kept is a space. "TY  - JOUR" becomes "TY - JOUR".
    qsizetype write = 0;
    for (qsizetype read = 0; read < cleaned.size(); ++read) {
        if (cleaned.at(read) == u' ' && write > 0 && cleaned.at(write - 1) == u' ')
            continue;
        cleaned[write++] = cleaned.at(read);
    }
    cleaned.truncate(write);
    return cleaned;
}

QStringList recordLines(const QString& record)
{
    QStringList lines = record.split(u'\n');
    // Without any "\n" the text may use "\r" alone. With "\r\n" the first split suffices, and
    // taggedFields trims the "\r" left at each end.
    if (lines.size() == 1)
        lines = record.split(u'\r');
    return lines;
}

QStringList taggedFields(const QString& record, const ZRFieldGrammar& grammar)
{
    QStringList fields;
    for (const QString& raw : recordLines(record)) {
        const QString trimmed = raw.trimmed();
        const QString line = cleanedFieldText(trimmed);
        if (line.isEmpty())
            continue;
        // Tells the two grammars apart: tags padded to a fixed width are tested on the trimmed
        // line, others after their spaces are collapsed. A line without the marker continues the
        // field before it, so "TI  - Heart" and "      failure" join to "TI - Heart failure";
        // before the first field it is dropped.
        const QString& tested = grammar.testsCleanedLine ? line : trimmed;
        if (tested.size() > grammar.tagWidth && QStringView(tested).mid(grammar.tagWidth).startsWith(grammar.marker))
            fields.append(line);
        else if (!fields.isEmpty())
            fields.last() += u' ' + line;
    }
    return fields;
}

std::shared_ptr<ZRPublication> publicationToFill(const std::shared_ptr<ZRPublication>& publication)
{
    return publication ? publication : ZRPublication::temporaryPublication();
}

void setTemporaryValue(
    ZRPublication& publication, const QString& dictionaryKey, const QString& key, const QVariant& value)
{
    // toMap() returns a copy, so the changed dictionary must be written back. An invalid value
    // removes the key.
    QVariantMap dictionary = publication.extensiblePropertyForKey(dictionaryKey).toMap();
    if (value.isValid())
        dictionary.insert(key, value);
    else
        dictionary.remove(key);
    publication.setExtensiblePropertyValue(dictionary, dictionaryKey);
}

QVariant temporaryValue(const ZRPublication& publication, const QString& dictionaryKey, const QString& key)
{
    // A missing dictionary and a missing key both give an invalid QVariant, which callers test
    // with isValid().
    return publication.extensiblePropertyForKey(dictionaryKey).toMap().value(key);
}

void setPlainTitle(ZRPublication& publication, const QString& title)
{
    ZRMutableStyledString styled;
    styled.appendString(title);
    publication.setAttributedTitle(styled);
}

void setPlainSubtitle(ZRPublication& publication, const QString& subtitle)
{
    ZRMutableStyledString styled;
    styled.appendString(subtitle);
    publication.setAttributedSubtitle(styled);
}

void setMonthOfDatedPublication(ZRPublication& publication, const QString& month)
{
    // The month is ignored without a known year, so the date must be set before this is called.
    const std::optional<ZRComposedDate> date = publication.composedPublicationDate();
    if (date && date->year() != ZRComposedDate::undefinedComponent)
        publication.setMonth(month);
}

namespace {

// The comma parts of a name, commas inside braces left alone: a family name
// written braced ("{Salisbury, Jr.}, J. K.") keeps its own comma. The parts
// keep their spaces.
QStringList commaPartsOutsideBraces(const QString& text)
{
    QStringList parts;
    qsizetype start = 0;
    // "{Salisbury, Jr.}, J. K." gives "{Salisbury, Jr.}" and " J. K.". A stray closing brace is
    // ignored, while an unclosed opening one hides the commas after it. An empty text gives one
    // empty part.
    int depth = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text[at];
        if (c == u'{')
            ++depth;
        else if (c == u'}' && depth > 0)
            --depth;
        else if (c == u',' && depth == 0) {
            parts.append(text.mid(start, at - start));
            start = at + 1;
        }
    }
    parts.append(text.mid(start));
    return parts;
}

} // namespace

QVariantMap parsedNameOrBody(const QString& text)
{
    const QString trimmed = text.trimmed();
    // A single comma, at the end, marks a body: "World Health Organization," becomes a last name
    // without the comma, flagged as institutional. "Smith, John," has three parts and is parsed as
    // a person.
    if (trimmed.size() > 1 && trimmed.endsWith(u',') && commaPartsOutsideBraces(trimmed).size() == 2)
        return {{QStringLiteral("lastName"), trimmed.chopped(1).trimmed()}, {QStringLiteral("institutional"), true}};
    return zr::parsedName(text);
}

QVariantMap parsedContributorName(const QString& text)
{
    const QStringList parts = commaPartsOutsideBraces(text);
    // Checked before the suffix rule, so that a body's name is kept whole.
    if (const QString trimmed = text.trimmed(); trimmed.endsWith(u',') && parts.size() == 2)
        return parsedNameOrBody(trimmed);
    QString name = text;
    // "Family, Given, Suffix": the suffix goes behind the family name.
    if (parts.size() == 3)
        name = parts.at(0) + u' ' + parts.at(2) + QStringLiteral(", ") + parts.at(1);
    return zr::parsedName(name);
}

bool setStandardNumber(ZRPublication& publication, const QString& value)
{
    // The ISSN is tried first, and the ISBN only if that gives nothing. A value that is neither
    // leaves the publication unchanged, and a later number of the same kind replaces the earlier
    // one.
    if (const QString issn = issnValue(value); !issn.isEmpty()) {
        setTemporaryValue(publication, ZRTempPropertyDictKey, ZRExternalIDSourceISSN, issn);
        return true;
    }
    if (const QString isbn = isbnValue(value); !isbn.isEmpty()) {
        setTemporaryValue(publication, ZRTempPropertyDictKey, ZRExternalIDSourceISBN, isbn);
        return true;
    }
    return false;
}

} // namespace zr::import

// --- Record lists

ZRRecordLists::~ZRRecordLists()
{
    // The publication must outlive this object. New entries go behind those already stored; a list
    // that was not begun leaves its key untouched, while one begun but empty still writes it.
    auto add = [this](const QString& key, const std::optional<QVariantList>& entries) {
        if (!entries)
            return;
        QVariantList list = m_publication.extensiblePropertyForKey(key).toList();
        list.append(*entries);
        m_publication.setExtensiblePropertyValue(list, key);
    };
    add(ZRTempAuthorArrayKey, m_contributors);
    add(ZRTempKeywordArrayKey, m_keywords);
}

void ZRRecordLists::appendContributor(QVariantMap name, const QString& role, const QString& key)
{
    if (name.isEmpty())
        return;
    // The role goes inside the name map, and the map is then wrapped under the key, so an entry
    // has the form {key: {name parts, role}}.
    if (!role.isEmpty())
        name.insert(QStringLiteral("role"), role);
    if (!m_contributors)
        m_contributors.emplace();
    m_contributors->append(QVariantMap{{key, name}});
}

void ZRRecordLists::appendKeyword(const QString& name)
{
    if (!m_keywords)
        m_keywords.emplace();
    m_keywords->append(ZRKeyword::tempKeywordDictionaryWithName(name, 0));
}

void ZRRecordLists::appendKeywordWithContent(const QString& name)
{
    // The list is begun even for an empty name, so the publication gets a keyword list, perhaps an
    // empty one, as soon as a keyword field was seen.
    if (!m_keywords)
        m_keywords.emplace();
    if (!name.isEmpty())
        appendKeyword(name);
}
