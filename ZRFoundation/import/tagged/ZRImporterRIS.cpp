/*
 * Reads RIS records into temporary publications and registers the importer for them. The importer
 * describes the format and makes one operation for each record that the shared tagged importer
 * cuts out. The operation works in two passes that must keep their order: the field pass fills the
 * publication and leaves the type code, book title and container title in temporary dictionaries,
 * and the type pass then looks the code up in a table and moves some of those values to their
 * final place. Where several tags feed one property, the branches decide which of them wins.
 */
#include "ZRFoundation/import/tagged/ZRImporterRIS.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/import/core/ZRImportText.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>
#include <QUrl>

#include <array>

using namespace zr::import;

namespace {

// Registers the factory during static initialization; the constant itself is only there to make
// that happen.
const bool registered = ZRImportController::registerImporter(ZRImportController::ImporterSlot::RIS,
    [](const std::weak_ptr<ZRPluginDelegate>& delegate) { return ZRPlugin::create<ZRImporterRIS>(delegate); });

// One row of the type table: a code prefix, the type and subtype it gives,
// and what else it does.
enum class TypeExtra { None, BookSubtitle, Email, InPress };
// The prefix points to a literal, so a row owns nothing and the table can be constexpr. Rows that
// leave out the last member get no extra step.
struct TypeRow {
    const char16_t* prefix;
    qint64 type;
    qint64 subtype;
    TypeExtra extra = TypeExtra::None;
};

// The first row whose prefix fits is used, so a prefix that begins another one would have to stand
// after it; at present none does. The size is written out: a row too many does not compile, and a
// size too large leaves rows with a null prefix, so change it together with the rows.
constexpr std::array<TypeRow, 34> typeRows{{
    {u"ABST", 300, 315},
    {u"ADVS", 300, 323},
    {u"ART", 300, 300},
    {u"BILL", 500, 520},
    {u"BOOK", 0, 0, TypeExtra::BookSubtitle},
    {u"CASE", 500, 510},
    {u"CHAP", -1000, -1000},
    {u"COMP", 300, 341},
    {u"CONF", 400, 420},
    {u"CTLG", 700, 711},
    {u"DATA", 300, 345},
    {u"ELEC", 400, 403},
    {u"GEN", 400, 400},
    {u"JOUR", 400, 400},
    {u"HEAR", 500, 511},
    {u"ICOMM", 700, 799, TypeExtra::Email},
    {u"INPR", 400, 400, TypeExtra::InPress},
    {u"MAP", 300, 301},
    {u"MGZN", 400, 401},
    {u"MPCT", 300, 322},
    {u"MUSIC", 300, 324},
    {u"NEWS", 400, 402},
    {u"PAMP", 0, 30},
    {u"PAT", 500, 500},
    {u"PCOMM", 700, 799},
    {u"RPRT", 700, 700},
    {u"SER", 0, 0},
    {u"SLIDE", 300, 314},
    {u"SOUND", 300, 320},
    {u"STAT", 500, 521},
    {u"THES", 0, 10},
    {u"UNBILL", 500, 520},
    {u"UNPB", 400, 410},
    {u"VIDEO", 300, 321},
}};

// The text before the first occurrence of the marker (any case); the whole
// text without one.
QString textBefore(const QString& text, const QString& marker)
{
    // Cuts off a field that ran on into the same line: "Heart failure VL - 12" with the marker "VL
    // -" gives "Heart failure ", trailing space included. A marker at the very start gives an
    // empty text.
    const qsizetype at = text.indexOf(marker, 0, Qt::CaseInsensitive);
    return at < 0 ? text : text.left(at);
}

// The path of a "file://localhost" address, percent escapes decoded as
// UTF-8; null when the escapes are no UTF-8.
QString localhostFilePath(const QString& value)
{
    return percentDecodedText(value.mid(16));
}

void setPublicationDate(ZRPublication& publication, const QString& value)
{
    // RIS dates keep their slashes when parts are missing. "2005///" becomes "2005" and
    // "2005/03//" becomes "2005/03" before the numeric pattern is applied.
    QString text = value;
    while (text.startsWith(u'/'))
        text.remove(0, 1);
    while (text.endsWith(u'/'))
        text.chop(1);
    publication.setComposedPublicationDate(composedDateWithNumericFormat(text, QStringLiteral("yyyy/MM/dd")));
}

} // namespace

// --- Importer

const ZRTaggedFormat& ZRImporterRIS::risFormat()
{
    // The separator and the start line carry two spaces because recordsOfText applies them to the
    // text before any spaces are collapsed. The start line lets it part records whose "ER  -" is
    // missing. The description is built once, so its translated texts keep the language of the
    // first call.
    static const ZRTaggedFormat description{
        .identifier = importerIdentifier,
        .name = QStringLiteral("Refman RIS File"),
        .extensions = {QStringLiteral("ris"), QStringLiteral("refman"), QStringLiteral("ciw")},
        // The second, misspelt type is what some exporters write.
        .mimeTypes
        = {QStringLiteral("application/x-research-info-systems"), QStringLiteral("applicaton/x-research-info-systems")},
        .recordStart = QStringLiteral("TY"),
        .recordSeparator = QStringLiteral("ER  -"),
        .recordStartLine = QStringLiteral("TY  -"),
        .keywordSettingKey = QStringLiteral("importer_ris_importkeywords"),
        .readFailureLog = QStringLiteral("Error while reading RIS file: %1"),
        .readFailureDescription
        = QCoreApplication::translate("ZRImporterRIS", "Tomely could not parse the retrieved RIS file."),
        .parseFailureLog = QStringLiteral("Error parsing RIS record"),
        .parseFailureDescription = QCoreApplication::translate("ZRImporterRIS", "Error parsing RIS records."),
        .quality = 50,
    };
    return description;
}

QString ZRImporterRIS::className() const
{
    return QStringLiteral("ZRImporterRIS");
}

QString ZRImporterRIS::pluginOperationClass() const
{
    return QStringLiteral("ZRImportOperationRIS");
}

bool ZRImporterRIS::canHandleString(const QString& text) const
{
    // Because of the trimming, a "TY  - " with nothing after it at the end of the text does not
    // count.
    return text.trimmed().contains(QStringLiteral("TY  - "), Qt::CaseInsensitive);
}

std::shared_ptr<ZRImportOperation> ZRImporterRIS::newImportOperation(
    const QString& text, const std::shared_ptr<ZRImportObserver>& observer)
{
    // The operation gets only a weak reference to its importer, so the importer has to be looked
    // up again, and may be absent, when the record is completed.
    return std::make_shared<ZRImportOperationRIS>(text, weak_from_this(), observer);
}

// --- Operation

QString ZRImportOperationRIS::className() const
{
    return QStringLiteral("ZRImportOperationRIS");
}

std::shared_ptr<ZRPublication> ZRImportOperationRIS::parseRISRecord(
    const QString& record, const std::shared_ptr<ZRPublication>& publication)
{
    // A null record yields no publication, while an empty one yields a publication without fields.
    if (record.isNull())
        return nullptr;
    ZRLogInfo(QStringLiteral("aRecord: %1").arg(record));
    const std::shared_ptr<ZRPublication> filled = publicationToFill(publication);
    // Must run before the type pass, which reads the stored type code, the title, the container
    // title and the publication date.
    parseRISRecordFields(record, filled);
    return parseRISRecordEntryType(record, filled);
}

std::shared_ptr<ZRPublication> ZRImportOperationRIS::parseRISRecordFields(
    const QString& record, const std::shared_ptr<ZRPublication>& publication)
{
    ZRPublication& target = *publication;
    // Authors, editors and keywords gather here and reach the publication when this object is
    // destroyed at the end of the method.
    ZRRecordLists lists(target);
    QString previousAuthor;
    QString previousEditor;
    // The flags tell "no author yet" from an author whose text is empty, since a null and an empty
    // QString compare as equal.
    bool hasPreviousAuthor = false;
    bool hasPreviousEditor = false;
    // Here the marker is tested after the spaces are collapsed: "TY  - JOUR" becomes "TY - JOUR"
    // with " - " at 2. A line written with a single space is thus read as well, and each value
    // begins at 5.
    for (const QString& field : taggedFields(record, {2, QLatin1StringView(" - "), true})) {
        if (field.size() <= 5)
            continue;
        const QString value = field.mid(5);
        auto is = [&field](const char* tag) { return field.startsWith(QLatin1String(tag)); };
        if (is("TY - ")) {
            // Only noted here; parseRISRecordEntryType turns it into type and subtype.
            setTemporaryValue(target, ZRTempPropertyDictKey, QStringLiteral("entry_type"), value);
        } else if (is("T1 - ") || is("TI - ") || is("CT - ")) {
            const QString title = textBefore(value, QStringLiteral("VL -"));
            if (target.title().isEmpty())
                setPlainTitle(target, title);
            else if (target.type() == ZRPublicationTypeChapter)
                setTemporaryValue(target, ZRTempBundleDictKey, QStringLiteral("title"), title);
        } else if (is("BT - ")) {
            // Kept apart from the container title, because the type pass may need it as the title
            // of the book itself.
            setTemporaryValue(target, ZRTempPropertyDictKey, QStringLiteral("booktitle"), value);
        } else if (is("T2 - ") || is("T3 - ")) {
            // The same entry is written by T2, T3, JF and JO, so the last of these lines in the
            // record gives the container title.
            setTemporaryValue(target, ZRTempBundleDictKey, QStringLiteral("title"), value);
        } else if (is("A1 - ") || is("AU - ")) {
            const QString text = textBefore(value, QStringLiteral("T3 -"));
            // Some exporters write each author twice in a row.
            if (hasPreviousAuthor && text == previousAuthor)
                continue;
            // Only neighbours in the list of authors are compared, across A1 and AU alike: Smith,
            // Smith, Doe, Smith gives Smith, Doe, Smith. Editors are compared in the same way,
            // with a memory of their own.
            previousAuthor = text;
            hasPreviousAuthor = true;
            lists.appendContributor(parsedContributorName(text));
        } else if (is("A2 - ") || is("ED - ")) {
            if (hasPreviousEditor && value == previousEditor)
                continue;
            previousEditor = value;
            hasPreviousEditor = true;
            lists.appendContributor(parsedContributorName(value), QStringLiteral("editor"));
        } else if (is("A3 - ")) {
            lists.appendContributor(parsedContributorName(value), QStringLiteral("photographer"));
        } else if (is("Y1 - ")) {
            // Y1 sets the date unconditionally, whereas PY and Y2 only fill an empty one. With
            // both Y1 and PY present, Y1 therefore wins in either order.
            setPublicationDate(target, value);
        } else if (is("PY - ") || is("Y2 - ")) {
            if (target.publication_date().isEmpty())
                setPublicationDate(target, value);
        } else if (is("N1 - ")) {
            target.setNotes(value);
        } else if (is("AB - ")) {
            // AB gives way to a summary already there and N2 replaces it, so N2 wins over AB
            // whichever comes first.
            if (target.summary().isEmpty())
                target.setSummary(value);
        } else if (is("N2 - ")) {
            target.setSummary(value);
        } else if (is("KW - ")) {
            lists.appendKeyword(value);
        } else if (is("JF - ") || is("JO - ")) {
            setTemporaryValue(target, ZRTempBundleDictKey, QStringLiteral("title"), value);
        } else if (is("JA - ")) {
            setTemporaryValue(target, ZRTempBundleDictKey, QStringLiteral("abbreviation"), value);
        } else if (is("J1 - ")) {
            // A J1 after an abbreviation is dropped; one before it becomes the container title.
            if (temporaryValue(target, ZRTempBundleDictKey, QStringLiteral("abbreviation")).isValid())
                continue;
            setTemporaryValue(target, ZRTempBundleDictKey, QStringLiteral("title"), value);
        } else if (is("J2 - ")) {
            setTemporaryValue(target, ZRTempBundleDictKey, QStringLiteral("abbreviation"), value);
        } else if (is("VL - ")) {
            target.setVolume(value);
        } else if (is("IS - ") || is("CP - ")) {
            target.setNumber(value);
        } else if (is("SP - ")) {
            target.setStartpage(value);
        } else if (is("EP - ")) {
            target.setEndpage(value);
            // A start page written as the whole range loses its end.
            const QStringList range = target.startpage().split(u'-');
            // With "117-128" as start page and "128" as end page, the start becomes "117". A
            // shortened "117-28" does not match "128" and stays. The test runs on reading EP, so
            // it relies on SP having come earlier.
            if (range.size() == 2 && range.at(1) == value)
                target.setStartpage(range.at(0));
        } else if (is("CY - ")) {
            target.setPlace(value);
        } else if (is("PB - ")) {
            target.setPublisher(value);
        } else if (is("SN - ")) {
            setStandardNumber(target, value);
        } else if (is("AD - ")) {
            target.setInstitution(value);
        } else if (is("UR - ")) {
            setTemporaryValue(target, ZRTempURLDictKey, ZRExternalURLSourcePublisher, value);
        } else if (is("L1 - ") || is("L2 - ")) {
            // Makes sure the link dictionary exists after an L1 or L2 line, even if the line holds
            // a file path and adds no link.
            if (!target.extensiblePropertyForKey(ZRTempURLDictKey).isValid())
                target.setExtensiblePropertyValue(QVariantMap(), ZRTempURLDictKey);
            // Lower case is used for the test only; the path is taken from the value as written.
            // completeRecordImport later opens the file stored under "path".
            if (value.toLower().startsWith(QStringLiteral("file://localhost"))) {
                if (const QString path = localhostFilePath(value); !path.isNull())
                    setTemporaryValue(target, ZRTempPropertyDictKey, QStringLiteral("path"), path);
            } else {
                // Shares its key with UR, so the last such address in the record is kept.
                setTemporaryValue(target, ZRTempURLDictKey, ZRExternalURLSourcePublisher, value);
            }
        } else if (is("M3 - ") || is("DO - ")) {
            // "DO" is where current exporters write the DOI.
            if (const QString doi = zr::doiValue(value); !doi.isEmpty())
                target.setDoi(doi);
        }
    }
    return publication;
}

std::shared_ptr<ZRPublication> ZRImportOperationRIS::parseRISRecordEntryType(
    const QString& record, const std::shared_ptr<ZRPublication>& publication)
{
    // The record text is not needed, since the field pass has already stored the code.
    static_cast<void>(record);
    ZRPublication& target = *publication;
    const QString code = temporaryValue(target, ZRTempPropertyDictKey, QStringLiteral("entry_type")).toString();
    // Without a type line the publication keeps the type it came with.
    if (code.isEmpty())
        return publication;
    for (const TypeRow& row : typeRows) {
        if (!code.startsWith(QString::fromUtf16(row.prefix)))
            continue;
        target.setType(row.type);
        target.setSubtype(row.subtype);
        // A book's (or thesis's) own title written as BT, as this program
        // writes it.
        if (row.type == ZRPublicationTypeBook && target.title().isEmpty()) {
            // A copy of the dictionary: take() removes the entry from the copy, which is written
            // back only if the title was used. A book that already has a title keeps its
            // "booktitle" entry.
            QVariantMap properties = target.tempPropertyDict();
            if (const QString title = properties.take(QStringLiteral("booktitle")).toString(); !title.isEmpty()) {
                setPlainTitle(target, title);
                target.setTempPropertyDict(properties);
            }
        }
        switch (row.extra) {
        case TypeExtra::BookSubtitle:
            // The field pass stores a book's T2 as a container title. With T1 "Cardiology" and T2
            // "A Primer", the second moves to the subtitle and leaves the container dictionary.
            if (target.extensiblePropertyForKey(ZRTempBundleDictKey).isValid()) {
                QVariantMap container = target.tempBundleDict();
                setPlainSubtitle(target, container.take(QStringLiteral("title")).toString());
                target.setTempBundleDict(container);
            }
            break;
        case TypeExtra::Email:
            target.setKind(QStringLiteral("Email"));
            break;
        case TypeExtra::InPress:
            // The date is copied, not moved, so the publication date remains as well.
            target.setSubmission_date(target.publication_date());
            target.setStatus(QCoreApplication::translate("ZRImportOperationRIS", "In Press"));
            break;
        case TypeExtra::None:
            break;
        }
        break;
    }
    return publication;
}
