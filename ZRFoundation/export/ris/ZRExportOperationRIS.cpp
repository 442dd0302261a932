/*
 * Builds RIS text for a list of publications and writes it to a file or keeps it as the
 * operation's result. Each publication's subtype number is mapped to a type number and that to a
 * tag, and the field lines follow between the record's first and last line. The lines collect in
 * one string member that risString clears and the field methods append to, so one operation must
 * not build two texts at the same time. Field values pass through risValue, which keeps their line
 * breaks from starting new fields.
 */
#include "ZRFoundation/export/ris/ZRExportOperationRIS.h"

#include "ZRFoundation/export/text/ZRExportText.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "platform/core/ZRLog.h"

#include <QRegularExpression>

#include <array>

namespace {

// An entry's position must equal its ZRRISType value, since the tag is looked up by index: JOUR is
// entry 16 and so is ZRRISTypeJOUR. A type inserted in one must be inserted at the same place in
// the other.
const std::array<const char*, 34> risTags{"ABST", "ADVS", "ART", "BILL", "BOOK", "CASE", "CHAP", "COMP", "CONF",
    "CTLG", "DATA", "ELEC", "GEN", "HEAR", "ICOMM", "INPR", "JOUR", "MAP", "MGZN", "MPCT", "MUSIC", "NEWS", "PAMP",
    "PAT", "PCOMM", "RPRT", "SER", "SLIDE", "SOUND", "STAT", "THES", "UNBILL", "UNPB", "VIDEO"};

bool within(qint64 value, qint64 low, qint64 high)
{
    return value >= low && value <= high;
}

} // namespace

// Single numbers are settled in the switch and ranges after it. The ranges include both ends and
// do not overlap, so their order does not matter: 702 gives RPRT, 712 gives CTLG, 715 gives GEN. A
// number not listed, such as 400, ends at JOUR, so every publication gets a type.
int ZRExportOperationRIS::risTypeForPublication(const ZRPublication& publication)
{
    const qint64 subtype = publication.subtype();
    switch (subtype) {
    case -1010: case -1000:
        return ZRRISTypeCHAP;
    case -300: case 403:
        return ZRRISTypeELEC;
    case 420:
        return ZRRISTypeCONF;
    case -110: case -102: case -101: case -100:
        return ZRRISTypeSER;
    case 0: case 1: case 20: case 40:
        return ZRRISTypeBOOK;
    case 10:
        return ZRRISTypeTHES;
    case 30:
        return ZRRISTypePAMP;
    case 99: case 410:
        return ZRRISTypeUNPB;
    case 300: case 302: case 303: case 318:
        return ZRRISTypeART;
    case 301:
        return ZRRISTypeMAP;
    case 310: case 311: case 312: case 313: case 314: case 316: case 317: case 319: case 350:
        return ZRRISTypeSLIDE;
    case 315:
        return ZRRISTypeABST;
    case 320: case 327: case 329: case 330: case 331:
        return ZRRISTypeSOUND;
    case 321:
        return ZRRISTypeVIDEO;
    case 322:
        return ZRRISTypeMPCT;
    case 323: case 325: case 326: case 328:
        return ZRRISTypeADVS;
    case 324:
        return ZRRISTypeMUSIC;
    case 340: case 344: case 345:
        return ZRRISTypeDATA;
    case 341:
        return ZRRISTypeCOMP;
    case 401:
        return ZRRISTypeMGZN;
    case 402:
        return ZRRISTypeNEWS;
    case 500:
        return ZRRISTypePAT;
    case 510: case 526: case 599:
        return ZRRISTypeCASE;
    case 511:
        return ZRRISTypeHEAR;
    case 520:
        return ZRRISTypeBILL;
    case 521:
        return ZRRISTypeSTAT;
    case 522: case 523: case 527: case 528:
        return ZRRISTypeUNBILL;
    case 524: case 525:
        return ZRRISTypeGEN;
    case 799:
        return ZRRISTypePCOMM;
    default:
        break;
    }
    if (within(subtype, -205, -200))
        return ZRRISTypeCONF;
    if (within(subtype, 700, 703))
        return ZRRISTypeRPRT;
    if (within(subtype, 711, 713))
        return ZRRISTypeCTLG;
    if (subtype == 704 || subtype == 710 || within(subtype, 714, 720) || subtype == 723 || subtype == 750)
        return ZRRISTypeGEN;
    return ZRRISTypeJOUR;
}

QString ZRExportOperationRIS::entryTypeForRISType(int risType)
{
    if (risType < 0 || risType >= int(risTags.size()))
        return QStringLiteral("JOUR");
    return QString::fromLatin1(risTags[risType]);
}

std::optional<QString> ZRExportOperationRIS::risDateString(const ZRComposedDate& date)
{
    const QString year = date.yearString();
    if (year.isEmpty())
        return std::nullopt;
    const auto twoDigits = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    // A day without a month is dropped, because the method returns before it looks at the day:
    // 2010 with only day 15 gives "2010///".
    const qint64 month = date.month();
    if (month == ZRComposedDate::undefinedComponent)
        return year + QStringLiteral("///");
    const qint64 day = date.day();
    if (day == ZRComposedDate::undefinedComponent)
        return year + QLatin1Char('/') + twoDigits(month) + QStringLiteral("//");
    return year + QLatin1Char('/') + twoDigits(month) + QLatin1Char('/') + twoDigits(day);
}

QString ZRExportOperationRIS::risValue(const QString& value)
{
    static const QRegularExpression tagLine(QStringLiteral("^[A-Z][A-Z0-9] {2}-"));
    QString text = value;
    // CR LF must be replaced first; the other way round it would become two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (!text.contains(QLatin1Char('\n')))
        return text;
    QStringList lines = text.split(QLatin1Char('\n'));
    // Starts at 1 because the first line stands behind its own tag. "Good\r\nKW  - x" becomes the
    // lines "Good" and " KW  - x", while a line "KW - x" with one blank before the hyphen stays as
    // it is.
    for (qsizetype index = 1; index < lines.size(); ++index) {
        if (tagLine.match(lines[index]).hasMatch())
            lines[index].prepend(QLatin1Char(' '));
    }
    return lines.join(QLatin1Char('\n'));
}

// Writes the line even for an empty value; fields that should be left out when empty go through
// appendIfSet instead.
void ZRExportOperationRIS::appendLine(const char* tag, const QString& value)
{
    m_risString.append(QLatin1String(tag)).append(QLatin1String("  - ")).append(risValue(value)).append(QLatin1Char('\n'));
}

void ZRExportOperationRIS::addFieldsForPublication(ZRPublication& publication, int risType)
{
    static_cast<void>(risType);
    // A bundle that is not a ZRPublication counts as no container. The title is also empty for a
    // container without one, which is why container and title are tested separately below.
    const auto container = std::dynamic_pointer_cast<ZRPublication>(publication.bundlePublication());
    const QString containerTitle = container ? container->title() : QString();
    const auto appendIfSet = [this](const char* tag, const QString& value) {
        if (!value.isEmpty())
            appendLine(tag, value);
    };

    appendLine("ID", publication.uuid());
    appendIfSet(publication.type() == 0 ? "BT" : "T1", publication.title());
    if (publication.type() == -1000)
        appendIfSet("BT", container ? containerTitle : publication.subtitle());
    // T2 is written at most once: the subtitle here when there is no container title, otherwise
    // the container title further down.
    if (containerTitle.isEmpty())
        appendIfSet("T2", publication.subtitle());
    for (const QString& name : zr::exporting::standardNames(publication.authors()))
        appendLine("A1", name);
    for (const QString& name : zr::exporting::standardNames(publication.editors()))
        appendLine("A2", name);
    for (const QString& name : zr::exporting::standardNames(publication.photographers()))
        appendLine("A3", name);
    // Either step can yield nothing, as there may be no date or a date without a year; Y1 is then
    // left out.
    if (const std::optional<ZRComposedDate> date = publication.composedPublicationDate()) {
        if (const std::optional<QString> text = risDateString(*date))
            appendLine("Y1", *text);
    }
    appendIfSet("N1", publication.notes());
    appendIfSet("N2", publication.summary());
    for (const std::shared_ptr<ZRKeyword>& tag : publication.tags()) {
        if (tag)
            appendIfSet("KW", tag->name());
    }
    if (container) {
        appendIfSet("T2", containerTitle);
        appendIfSet("J2", container->abbreviation());
        appendIfSet("PB", container->publisher());
    }
    appendIfSet("VL", publication.volume());
    appendIfSet("IS", publication.number());
    appendIfSet("SP", publication.startpage());
    appendIfSet("EP", publication.endpage());
    appendIfSet("CY", publication.place());
    appendIfSet("PB", publication.publisher());
    // The ISBN stands in only when there is no ISSN.
    appendIfSet("SN", publication.issn().isEmpty() ? publication.isbn() : publication.issn());
    appendIfSet("AD", publication.institution());
    appendIfSet("UR", publication.url());
    appendIfSet("L1", zr::exporting::localhostFileURLString(publication.primaryFileFullPath()));
    appendLine("L3", QString::fromLatin1(publication.managedObjectURL().toEncoded()));
    // Most readers of RIS take the DOI from DO; M3 is kept for those that
    // read it there. Written bare, whichever form the library holds.
    const QString doi = zr::bareDOI(publication.doi());
    appendIfSet("M3", doi);
    appendIfSet("DO", doi);
}

QString ZRExportOperationRIS::risString()
{
    const ZRExportPublicationList list = publications();
    // Clearing makes a second call start afresh instead of repeating the records. The 500
    // characters per entry are only a reservation, and longer text still fits.
    m_risString.clear();
    m_risString.reserve(500 * list.size());
    for (const std::shared_ptr<ZRPublicationProtocol>& entry : list) {
        // Null entries and those of another kind leave no record at all, not even an opening line.
        const auto publication = std::dynamic_pointer_cast<ZRPublication>(entry);
        if (!publication)
            continue;
        const int risType = risTypeForPublication(*publication);
        m_risString.append(QStringLiteral("TY  - %1\n").arg(entryTypeForRISType(risType)));
        addFieldsForPublication(*publication, risType);
        m_risString.append(QLatin1String("ER  - \n\n"));
    }
    return m_risString;
}

void ZRExportOperationRIS::performOperation()
{
    const QUrl destination = destinationURL();
    // An empty destination passes this check, which is how the result branch below is reached.
    // Testing first saves building the text for a folder that cannot take it.
    if (const std::optional<ZRError> unwritable = zr::exporting::unwritableDestinationError(className(), destination)) {
        setError(*unwritable);
        return;
    }
    const QString text = risString();
    if (destination.isEmpty()) {
        setResult(QString(text));
        return;
    }
    QString reason;
    if (!zr::exporting::writeDataAtomically(destination.toLocalFile(), text.toUtf8(), &reason)) {
        ZRLogError(QStringLiteral("Error while writing RIS file: %1").arg(reason));
        setError(ZRError::errorWithSender(className(), 1101, QStringLiteral("The RIS file could not be written to disk.")));
    }
}
