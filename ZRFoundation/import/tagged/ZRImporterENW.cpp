/*
 * Turns records tagged with a percent sign and a letter into publications, and registers the
 * importer that offers this format. The format description tells how records begin and are
 * separated, and a text that passes the start check goes to a new operation. For one record, the
 * operation first fills the publication field by field, then picks its type. The two steps share
 * the temporary "entry_type" value stored on the publication, so the fields have to be parsed
 * before the type is chosen.
 */
#include "ZRFoundation/import/tagged/ZRImporterENW.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/import/core/ZRImportText.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>

using namespace zr::import;

namespace {

// The constant exists for its initialiser: registration happens as a side effect of static
// initialisation, without a call from elsewhere.
const bool importerENWRegistered = ZRImportController::registerImporter(ZRImportController::ImporterSlot::EndNoteTagged,
    [](const std::weak_ptr<ZRPluginDelegate>& delegate) { return ZRPlugin::create<ZRImporterENW>(delegate); });

// Cuts a record where a line begins with "%". The separator is consumed, so "%0 Book\n%A Smith,
// J." gives "%0 Book" and "A Smith, J.": only the first piece can keep its percent sign. Lines
// that don't start with "%" stay inside the field before them.
QStringList enwFields(const QString& record)
{
    QStringList fields = record.split(QStringLiteral("\n%"));
    // A single piece means no "\n%" was found, so the carriage return form is tried; a record with
    // just one field comes back whole either way.
    if (fields.size() == 1)
        fields = record.split(QStringLiteral("\r%"));
    return fields;
}

} // namespace

// --- Importer

const ZRTaggedFormat& ZRImporterENW::enwFormat()
{
    // Built once, on the first call, and shared by reference afterwards. The translated texts
    // therefore keep the language active at that first call.
    static const ZRTaggedFormat description{
        .identifier = importerIdentifier,
        .name = QStringLiteral("EndNote ENW File"),
        .extensions = {QStringLiteral("enw")},
        .mimeTypes = {QStringLiteral("application/x-endnote-refer"), QStringLiteral("text/x-endnote-refer")},
        .recordStart = QStringLiteral("%0"),
        .recordSeparator = QStringLiteral("%0 "),
        .keywordSettingKey = QStringLiteral("importer_endnoteenw_importkeywords"),
        .readFailureLog = QStringLiteral("Error while reading ENW file:%1"),
        .readFailureDescription
        = QCoreApplication::translate("ZRImporterENW", "Tomely could not parse the retrieved Endnote ENW file."),
        .parseFailureLog = QStringLiteral("Error parsing ENW record"),
        .parseFailureDescription = QCoreApplication::translate("ZRImporterENW", "Error parsing Endnote ENW records."),
        .quality = 75,
    };
    return description;
}

QString ZRImporterENW::className() const
{
    return QStringLiteral("ZRImporterENW");
}

QString ZRImporterENW::pluginOperationClass() const
{
    return QStringLiteral("ZRImportOperationENW");
}

QString ZRImporterENW::shortName() const
{
    return QStringLiteral("EndNote ENW");
}

QString ZRImporterENW::dialogName() const
{
    return QStringLiteral("EndNote ENW File");
}

bool ZRImporterENW::canHandleString(const QString& text) const
{
    // Trimming lets leading blank lines pass; only the very start of the text decides, and the
    // match is case-sensitive.
    const QString trimmed = text.trimmed();
    return trimmed.startsWith(QStringLiteral("%0")) || trimmed.startsWith(QStringLiteral("%a"));
}

std::shared_ptr<ZRImportOperation> ZRImporterENW::newImportOperation(
    const QString& text, const std::shared_ptr<ZRImportObserver>& observer)
{
    // The operation gets a weak reference, so this argument does not keep the importer alive. The
    // importer must itself be owned by a shared_ptr, or the reference is empty.
    return std::make_shared<ZRImportOperationENW>(text, weak_from_this(), observer);
}

// --- Operation

QString ZRImportOperationENW::className() const
{
    return QStringLiteral("ZRImportOperationENW");
}

std::shared_ptr<ZRPublication> ZRImportOperationENW::parseENWRecord(
    const QString& record, const std::shared_ptr<ZRPublication>& publication)
{
    // Only a null string is refused. An empty, non-null one goes on through both steps.
    if (record.isNull())
        return nullptr;
    ZRLogInfo(QStringLiteral("aRecord:%1").arg(record));
    const std::shared_ptr<ZRPublication> filled = publicationToFill(publication);
    parseENWRecordFields(record, filled);
    return parseENWRecordEntryType(record, filled);
}

// Needs a non-null publication, since it is dereferenced at once; returns the same pointer it was
// given.
std::shared_ptr<ZRPublication> ZRImportOperationENW::parseENWRecordFields(
    const QString& record, const std::shared_ptr<ZRPublication>& publication)
{
    ZRPublication& target = *publication;
    ZRRecordLists lists(target);
    const QStringList fields = enwFields(normalizedLineEnds(record));
    // An existing dictionary is kept, so values stored earlier on a publication being filled are
    // not wiped.
    if (!target.extensiblePropertyForKey(ZRTempPropertyDictKey).isValid())
        target.setExtensiblePropertyValue(QVariantMap(), ZRTempPropertyDictKey);
    // The first piece is taken as the entry type, with or without its tag: "%0 Book" loses two
    // characters, is trimmed again and leaves "Book".
    QString typeName = fields.isEmpty() ? QString() : zr::stringByTrimmingWhitespace(fields.constFirst());
    if (typeName.startsWith(QStringLiteral("%0")))
        typeName = zr::stringByTrimmingWhitespace(typeName.mid(2));
    setTemporaryValue(target, ZRTempPropertyDictKey, QStringLiteral("entry_type"), typeName);

    for (const QString& raw : fields) {
        const QString field = cleanedFieldText(zr::stringByTrimmingWhitespace(raw));
        // A tag without a value, such as "A" after trimming, is dropped here; the check also keeps
        // the two-character cut below within the text.
        if (field.size() < 2)
            continue;
        const QString value = field.mid(2);
        // Tags are compared with their trailing space and by case. The first piece still begins
        // with "%" when it holds "%0", so it matches no branch.
        auto is = [&field](const char* tag) { return field.startsWith(QLatin1String(tag)); };
        if (is("A ")) {
            lists.appendContributor(zr::parsedName(value));
        } else if (is("E ")) {
            lists.appendContributor(zr::parsedName(value), {}, QStringLiteral("citation_editor"));
        } else if (is("Y ")) {
            lists.appendContributor(zr::parsedName(value), QStringLiteral("photographer"));
        } else if (is("T ")) {
            setPlainTitle(target, value);
        } else if (is("B ")) {
            setPlainSubtitle(target, value);
        } else if (is("C ")) {
            target.setPlace(value);
        } else if (is("D ")) {
            // The pattern puts the month first: 03/04/2020 stands for March 4.
            target.setComposedPublicationDate(composedDateWithNumericFormat(value, QStringLiteral("MM/dd/yyyy")));
        } else if (is("G ")) {
            target.setStandardizedLanguage(value);
        } else if (is("I ")) {
            target.setPublisher(value);
        } else if (is("J ")) {
            // The journal title goes to the temporary bundle dictionary, not to the publication's
            // own title.
            setTemporaryValue(target, ZRTempBundleDictKey, QStringLiteral("title"), value);
        } else if (is("P ")) {
            target.setPages(value);
        } else if (is("L ")) {
            target.setDocument_number(value);
        } else if (is("V ")) {
            target.setVolume(value);
        } else if (is("N ")) {
            target.setNumber(value);
        } else if (is("U ")) {
            setTemporaryValue(target, ZRTempURLDictKey, ZRExternalURLSourcePublisher, value);
        } else if (is("R ")) {
            target.setDoi(zr::doiValue(value));
        } else if (is("X ")) {
            target.setSummary(value);
        } else if (is("K ")) {
            lists.appendKeywordWithContent(value);
        } else if (is("Q ") || is("S ") || is("! ")) {
            // These tags only fill a gap: the first one wins and a subtitle already set by "B"
            // stays, whereas a later "B" still replaces it.
            if (target.subtitle().isEmpty())
                setPlainSubtitle(target, value);
        } else if (is("Z ")) {
            // One tag serves two purposes: a value that yields an ISSN is stored as such, and
            // anything else becomes the notes.
            if (const QString issn = issnValue(value); !issn.isEmpty())
                setTemporaryValue(target, ZRTempPropertyDictKey, ZRExternalIDSourceISSN, issn);
            else
                target.setNotes(value);
        } else if (is("@ ")) {
            setStandardNumber(target, value);
        } else if (is("+ ")) {
            target.setInstitution(value);
        } else if (is("7 ") || is("& ")) {
            target.setVersion(value);
        } else if (is("> ")) {
            setTemporaryValue(target, ZRTempURLDictKey, ZRExternalURLSourceDownload, value);
        } else if (is("< ")) {
            // Never replaces notes that are already there, unlike "Z", which overwrites them.
            if (target.notes().isEmpty())
                target.setNotes(value);
        } else if (is("9 ")) {
            // Has no effect on the type chosen later, which depends on "entry_type" alone.
            target.setKind(value);
        }
    }
    return publication;
}

std::shared_ptr<ZRPublication> ZRImportOperationENW::parseENWRecordEntryType(
    const QString& record, const std::shared_ptr<ZRPublication>& publication)
{
    const QString typeName
        = temporaryValue(*publication, ZRTempPropertyDictKey, QStringLiteral("entry_type")).toString();
    // A prefix test, so "Book Section" counts as a book too, while "Edited Book", "Thesis" or an
    // empty type falls through to the journal article.
    if (typeName.startsWith(QStringLiteral("Book")))
        return parseENWRecordAsBook(record, publication);
    return parseENWRecordAsJournalArticle(record, publication);
}

std::shared_ptr<ZRPublication> ZRImportOperationENW::parseENWRecordAsBook(
    const QString& record, const std::shared_ptr<ZRPublication>& publication)
{
    static_cast<void>(record);
    publication->setType(0);
    publication->setSubtype(0);
    return publication;
}

std::shared_ptr<ZRPublication> ZRImportOperationENW::parseENWRecordAsJournalArticle(
    const QString& record, const std::shared_ptr<ZRPublication>& publication)
{
    static_cast<void>(record);
    publication->setType(400);
    publication->setSubtype(400);
    return publication;
}
