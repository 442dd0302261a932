// The result-page parser of the scholarly web search: result blocks into
// temporary publications. It is shared with the related-articles fetchers,
// which call it on pages they fetch themselves.

#include "ZRFoundation/search/scholar/ZRSearchEngineGoogleScholar.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/web/ZRDownloadController.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/NameComponents.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/ZRAttributedString.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLog.h"
#include "platform/plist/ZRPropertyList.h"

#include <QFile>
#include <QRegularExpression>
#include <QUuid>

namespace {

// The reporter table is ours and small.
constexpr qint64 scholarMaximumReporterTableSize = qint64(1) << 20;
// A person's name is never this long; a longer piece is page garbage, and
// the name parser's work grows with it.
constexpr qsizetype scholarMaximumNameLength = 1000;
// How far into a footer link the identifiers are looked for.
constexpr qsizetype scholarMaximumLinkLength = 8192;

// Padding the class attribute with spaces matches "gs_r" as a whole class name: "gs_r gs_or" is
// found, while "gs_ri" alone is not.
const QString scholarBlockPath
    = QStringLiteral(".//div[contains(concat(' ', normalize-space(@class), ' '), ' gs_r ')]");

// What the markers of a block made of it.
struct ScholarMarks {
    // Book and citationOnly come from one marker and exclude each other. The other two are set
    // independently, from the source line and the title link, so scholarReadSource settles
    // overlaps by its order of tests: book or citation, then patent, then legal case.
    bool book = false;
    bool citationOnly = false;
    bool patent = false;
    bool legalCase = false;
};

// Accepts any node, because the heading and footer queries may hand over something other than a
// link; a text node or a missing attribute gives a null string.
QString scholarHref(const ZRXMLNode& node)
{
    if (!node.isElement())
        return QString();
    return node.toElement().stringValueForAttributeName(QStringLiteral("href")).value_or(QString());
}

// The expression needs a capture group, as group 1 is what is returned. No match gives a null
// string, which scholarReadFooter tests to decide whether to try the next pattern.
QString scholarFirstCapture(const QRegularExpression& expression, const QString& text)
{
    const QRegularExpressionMatch match = expression.match(text.left(scholarMaximumLinkLength));
    return match.hasMatch() ? match.captured(1) : QString();
}

void scholarSetURL(ZRPublication& publication, const QString& source, const QString& link)
{
    // The map is a local copy, so it must be set back for the insertion to take effect. A second
    // link for the same source replaces the first.
    QVariantMap urls = publication.tempURLDict();
    urls.insert(source, link);
    publication.setTempURLDict(urls);
}

void scholarSetBundleValue(ZRPublication& publication, const QString& key, const QString& value)
{
    QVariantMap bundle = publication.tempBundleDict();
    bundle.insert(key, value);
    publication.setTempBundleDict(bundle);
}

void scholarSetType(ZRPublication& publication, qint64 type, qint64 subtype)
{
    publication.setType(type);
    publication.setSubtype(subtype);
}

// The year of the field when it holds one; no date is left behind otherwise.
void scholarSetYear(ZRPublication& publication, const QString& field)
{
    // The year is read back to learn whether the field held one. Clearing the date otherwise
    // matters to scholarReadSource, which takes a missing date as the sign that a lone field is a
    // title.
    publication.setYear(field.trimmed());
    if (publication.year().isEmpty())
        publication.setComposedPublicationDate(std::nullopt);
}

void scholarReadNames(ZRPublication& publication, const QString& names)
{
    QVariantList authors = publication.tempAuthorArray();
    for (const QString& piece : names.split(QStringLiteral(", "))) {
        // An overlong piece becomes an empty map without reaching the name parser, and so takes
        // the same skip path as a piece without a last name. "J Smith, A Jones" gives two pieces;
        // names are appended to authors already present.
        const QVariantMap name
            = piece.size() > scholarMaximumNameLength ? QVariantMap() : zr::parsedName(piece.trimmed());
        if (name.value(ZRLastNameKey).toString().isEmpty()) {
            ZRLogInfo(QStringLiteral("No last name found -> skipped:%1").arg(piece.left(200)));
            continue;
        }
        authors.append(QVariantMap{{QStringLiteral("contributors/node"), name}});
    }
    publication.setTempAuthorArray(authors);
}

// Splits a citation by position: "410 U.S. 113" gives volume 410, pages 113 and the abbreviation
// "US". With exactly four words the third joins the abbreviation, so "12 Cal. App. 345" gives "Cal
// App". An empty citation changes nothing, and fewer than three words leave no abbreviation to
// look up.
void scholarReadCaseCitation(ZRPublication& publication, const QString& citation)
{
    const QStringList words = citation.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    publication.setVolume(words.first());
    publication.setPages(words.last());
    if (words.size() < 3)
        return;
    QString abbreviation = QString(words.at(1)).remove(QLatin1Char('.'));
    if (words.size() == 4)
        abbreviation += QLatin1Char(' ') + QString(words.at(2)).remove(QLatin1Char('.'));
    scholarSetBundleValue(publication, QStringLiteral("abbreviation"), abbreviation);
    const QString reporter = ZRSearchEngineOperationGoogleScholar::reporterForAbbreviation(abbreviation);
    // An unknown abbreviation comes back null; the bundle then keeps the abbreviation and gets no
    // reporter title.
    if (!reporter.isNull())
        scholarSetBundleValue(publication, QStringLiteral("title"), reporter);
}

// Reads text such as "Nature, 2015": the first field goes where the marks direct it and the last
// is tried as the year; fields between them are not read. A single field is either a year or a
// title. The marks must be complete before this call, since they choose the branch.
void scholarReadSource(ZRPublication& publication, const QString& source, const ScholarMarks& marks)
{
    const QStringList fields = source.split(QStringLiteral(", "));
    if (fields.size() == 1) {
        scholarSetYear(publication, fields.first());
        if (!publication.composedPublicationDate()) {
            scholarSetBundleValue(publication, QStringLiteral("title"), fields.first().trimmed());
            // Only a type still at 999 is replaced, so a type set earlier from the title link, the
            // marker or the host stays as it is.
            if (publication.type() == 999)
                scholarSetType(publication, 400, 400);
        }
    } else {
        QString first = fields.first().trimmed();
        if (marks.book || marks.citationOnly) {
            publication.setPublisher(first);
        } else if (marks.patent) {
            // Applications are tested first because their prefix also begins with "US Patent ".
            // "US Patent App. 12/345,678" loses its 15-character prefix and gives the number
            // "12/345,678", whereas "US Patent 7,654,321" loses 10 characters and gives the
            // document number "7,654,321". The length tests ensure that something follows the
            // prefix; without the prefix the whole text is stored and no publisher is set.
            if (first.contains(QLatin1String("App."), Qt::CaseInsensitive)) {
                static const QString application = QStringLiteral("US Patent App. ");
                if (first.size() > 15 && first.startsWith(application)) {
                    first = first.mid(application.size());
                    publication.setPublisher(QStringLiteral("US Patent Office"));
                }
                publication.setNumber(first);
            } else {
                static const QString patent = QStringLiteral("US Patent ");
                if (first.size() > 10 && first.startsWith(patent)) {
                    first = first.mid(patent.size());
                    publication.setPublisher(QStringLiteral("US Patent Office"));
                }
                publication.setDocument_number(first);
            }
        } else if (marks.legalCase) {
            publication.setBody(first);
        } else {
            // Dots are dropped, so "Proc. Natl. Acad. Sci." becomes "Proc Natl Acad Sci". The test
            // for proceedings looks only at the start of the title, in any letter case.
            const QString title = QString(first).remove(QLatin1Char('.'));
            scholarSetBundleValue(publication, QStringLiteral("title"), title);
            if (publication.type() == 999)
                scholarSetType(publication, 400,
                    title.toLower().startsWith(QLatin1String("proceedings")) ? 420 : 400);
        }
        scholarSetYear(publication, fields.last());
    }
    // The title is read back from the bundle so that one test serves both branches above. For
    // "arXiv preprint arXiv:1501.00001, 2015" the type set before is replaced whatever it was, and
    // the bundle title becomes the host name of the configured address. Other keys in the bundle
    // are kept.
    const QString title = publication.tempBundleDict().value(QStringLiteral("title")).toString();
    if (title.toLower().startsWith(QLatin1String("arxiv preprint "))) {
        scholarSetType(publication, 400, 415);
        const QString home = zr::web::serviceAddress(zr::web::configuredValue(zr::web::arxivHostKey), QStringLiteral("/"));
        QVariantMap bundle = publication.tempBundleDict();
        bundle.insert(QStringLiteral("title"), QUrl(home).authority());
        bundle.insert(QStringLiteral("abbreviation"), QStringLiteral("arXiv"));
        bundle.insert(QStringLiteral("publisher"), QStringLiteral("Cornell University Library"));
        bundle.insert(QStringLiteral("summary"),
            QStringLiteral("Open access to e-prints in Physics, Mathematics, Computer Science, Quantitative Biology, "
                           "Quantitative Finance and Statistics"));
        bundle.insert(QStringLiteral("url"), home);
        publication.setTempBundleDict(bundle);
    }
}

void scholarReadSnippet(ZRPublication& publication, const ZRXMLNode& snippet)
{
    QStringList parts;
    for (const ZRXMLNode& child : snippet.children()) {
        // Only direct text and bold children count; line breaks and other elements are passed
        // over. Pieces that start with " -" are dropped as well.
        const bool text = child.kind() == ZRXMLNode::Kind::Text;
        if (!text && !(child.isElement() && child.name() == QLatin1String("b")))
            continue;
        const QString value = child.stringValue();
        if (!value.startsWith(QLatin1String(" -")))
            parts.append(value);
    }
    // Joining with a space can double the spaces already at the edges of the pieces, hence the
    // clean-up below. A snippet without usable text leaves the summary untouched.
    const QString summary = parts.join(QLatin1Char(' '));
    if (!summary.isEmpty())
        publication.setSummary(zr::stringByRemovingDoubleSpaces(summary));
}

// Builds the record's identifier from the first two footer links. "/scholar?cites=123&hl=en" gives
// "123"; a second link holding "related:abc:scholar" gives "related:abc", as the pattern stops at
// the next colon. Together they make "123related:abc".
void scholarReadFooter(ZRPublication& publication, const ZRXMLElement& block, const QUrl& root)
{
    static const QRegularExpression cites(QStringLiteral("cites=([^&]+)"));
    static const QRegularExpression related(QStringLiteral("(related:[^&:]+)"));
    QString identifier;
    const QList<ZRXMLNode> first = block.nodesForXPath(QStringLiteral(".//div[@class=\"gs_fl\"]/a[1]"));
    if (!first.isEmpty()) {
        const QString href = scholarHref(first.first());
        identifier = scholarFirstCapture(cites, href);
        if (identifier.isNull())
            identifier = scholarFirstCapture(related, href);
    }
    const QList<ZRXMLNode> second = block.nodesForXPath(QStringLiteral(".//div[@class=\"gs_fl\"]/a[2]"));
    if (!second.isEmpty() && second.first().isElement()) {
        if (const auto href = second.first().toElement().stringValueForAttributeName(QStringLiteral("href"))) {
            const QString capture = scholarFirstCapture(related, *href);
            if (!capture.isNull())
                identifier = identifier.isNull() ? capture : identifier + capture;
            // The second link stands in as the record's address only when the title supplied none,
            // so this must run after the heading has been read.
            if (publication.tempURLDict().isEmpty()) {
                const QString link = zr::scholar::storableLink(*href, root);
                if (!link.isNull())
                    scholarSetURL(publication, ZRRepositoryIDSourceGSCHOLAR, link);
            }
        }
    }
    // Every record leaves with a non-empty identifier. The substitute is random, so parsing the
    // same block twice gives two different ones.
    QVariantMap repositories = publication.tempRepositoryDict();
    repositories.insert(ZRRepositoryIDSourceGSCHOLAR,
        identifier.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() : identifier);
    publication.setTempRepositoryDict(repositories);
}

// A missing, unreadable or oversized file is logged and gives an empty table, so lookups then find
// nothing rather than failing.
QHash<QString, QString> scholarReadReporterTable()
{
    QHash<QString, QString> table;
    const QString path = ZRBundle::resourcesBundle()->pathForResource(
        QStringLiteral("LegalAbbreviations"), QStringLiteral("plist"), QStringLiteral("Data"));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > scholarMaximumReporterTableSize) {
        ZRLogError(QStringLiteral("No reporter table at %1").arg(path));
        return table;
    }
    const QVariantMap entries = ZRPropertyList::read(file.readAll()).toMap();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        if (it.value().metaType().id() == QMetaType::QString)
            table.insert(QString(it.key()).remove(QLatin1Char('.')).toLower(), it.value().toString());
    return table;
}

} // namespace

QList<std::shared_ptr<ZRPublication>> ZRSearchEngineOperationGoogleScholar::parseResultRecordsWithQuality(
    const ZRXMLDocument& page, qint64 assumedQuality, const ParsingCallback& shouldContinue)
{
    QList<std::shared_ptr<ZRPublication>> records;
    if (page.isNull() || page.rootElement().isNull())
        return records;
    const QList<ZRXMLNode> blocks = page.rootElement().nodesForXPath(scholarBlockPath);
    for (qsizetype index = 0; index < blocks.size(); ++index) {
        const std::shared_ptr<ZRPublication> record
            = parseResultRecordWithQuality(blocks.at(index).toElement(), assumedQuality);
        // The callback runs for every block reached, also with a null record when a block was
        // rejected, and its index counts blocks rather than records. If it returns false, the
        // current record is not added to the list.
        if (shouldContinue && !shouldContinue(record, static_cast<qint64>(index)))
            break;
        if (record)
            records.append(record);
    }
    return records;
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationGoogleScholar::parseResultRecordWithQuality(
    const ZRXMLElement& block, qint64 assumedQuality)
{
    return zr::webapi::finishedResultRecord(readResultBlock(block, assumedQuality), {});
}

// Reads one block in a fixed order: title and link, marker, source line, snippet, footer. The
// earlier steps set the marks, type and addresses that the later ones test. Null means the block
// is null, has no title or is a list of user profiles.
std::shared_ptr<ZRPublication> ZRSearchEngineOperationGoogleScholar::readResultBlock(
    const ZRXMLElement& block, qint64 assumedQuality)
{
    if (block.isNull())
        return nullptr;
    const QUrl root = zr::scholar::serviceRoot();
    auto publication = zr::webapi::newResultRecord(assumedQuality);
    ZRPublication& p = *publication;
    ScholarMarks marks;

    // The title and its link.
    QList<ZRXMLNode> heading = block.nodesForXPath(QStringLiteral(".//h3/a[1]"));
    // Without a link the first node of the heading serves, often plain text; the record then has a
    // title but no address from here.
    if (heading.isEmpty())
        heading = block.nodesForXPath(QStringLiteral(".//h3/node()"));
    QString title;
    if (!heading.isEmpty()) {
        title = heading.first().stringValue().trimmed();
        QString href = scholarHref(heading.first());
        if (!href.isEmpty()) {
            // Tested on the raw href, so a case is recognised even when its link is not kept.
            if (href.startsWith(QLatin1String("/scholar_case?"))) {
                marks.legalCase = true;
                scholarSetType(p, 500, 510);
            }
            // A page could plant addresses of any kind; only what may be
            // fetched later is kept.
            const QString link = zr::scholar::storableLink(href, root);
            if (!link.isNull()) {
                scholarSetURL(p, ZRRepositoryIDSourceGSCHOLAR, link);
                // The same link is stored a second time under a key that tells whether it looks
                // like a PDF or a page about the work.
                scholarSetURL(p,
                    ZRDownloadController::URLIsProbablyPDFLink(QUrl(link)) ? ZRExternalURLSourceDownload
                                                                            : ZRExternalURLSourceAbstract,
                    link);
            }
        }
    }
    if (title.isEmpty() || title.startsWith(QLatin1String("User profiles for")))
        return nullptr;

    // Book and citation markers.
    QList<ZRXMLNode> markers = block.nodesForXPath(QStringLiteral(".//span[@class=\"gs_ctc\"]"));
    if (markers.isEmpty())
        markers = block.nodesForXPath(QStringLiteral(".//span[@class=\"gs_ctu\"]"));
    if (!markers.isEmpty()) {
        const QString marker = markers.first().stringValue();
        // The cut is the marker's length plus one space: "[BOOK][B]" has 9 characters,
        // "[CITATION][C]" has 13. From the parent's text "[BOOK][B] Some Title", dropping 10
        // leaves "Some Title". Any other marker gives 0 and changes neither title nor type.
        const qsizetype cut = marker == QLatin1String("[BOOK][B]") ? 10
            : marker == QLatin1String("[CITATION][C]")             ? 14
                                                                   : 0;
        if (cut > 0) {
            const QString whole = markers.first().parent().stringValue().trimmed();
            if (whole.size() > cut)
                title = whole.mid(cut).trimmed();
            scholarSetType(p, 0, 0);
            marks.book = cut == 10;
            marks.citationOnly = cut == 14;
        }
    }
    p.setAttributedTitle(ZRAttributedString(title));

    const QList<ZRXMLNode> snippets = block.nodesForXPath(QStringLiteral(".//div[@class=\"gs_rs\"]"));

    // The source line: names - source - host.
    const QList<ZRXMLNode> sourceLines = block.nodesForXPath(QStringLiteral(".//div[@class=\"gs_a\"]"));
    if (!sourceLines.isEmpty()) {
        QString line = sourceLines.first().stringValue();
        // A leading ellipsis would otherwise become part of the first name.
        if (line.startsWith(QChar(0x2026)))
            line.remove(0, 1);
        // "J Smith, A Jones - Nature, 2015 - nature.com" gives three parts: names, source and
        // host. With two parts the second is the source; with more than three, the last but one
        // is. A line without " - " holds names only.
        const QStringList parts = line.split(QStringLiteral(" - "));
        QString source;
        if (parts.size() == 2) {
            source = parts.at(1);
        } else if (parts.size() >= 3) {
            source = parts.at(parts.size() - 2);
            if (parts.last().contains(QLatin1String("Google Patents"), Qt::CaseInsensitive)) {
                scholarSetType(p, 500, 500);
                marks.patent = true;
            }
        }
        // For a legal case the first part is the citation, not a list of people, so it must not
        // reach the name parser.
        if (marks.legalCase)
            scholarReadCaseCitation(p, parts.first());
        else
            scholarReadNames(p, parts.first());
        if (parts.size() >= 2)
            scholarReadSource(p, source, marks);
    }

    if (!snippets.isEmpty())
        scholarReadSnippet(p, snippets.first());
    scholarReadFooter(p, block, root);
    return publication;
}

const QHash<QString, QString>& ZRSearchEngineOperationGoogleScholar::legalAbbreviations()
{
    // Read on first use and kept for the life of the process; C++ makes this initialisation run
    // once even with several threads. A failed read is kept too, as an empty table.
    static const QHash<QString, QString> table = scholarReadReporterTable();
    return table;
}

QString ZRSearchEngineOperationGoogleScholar::reporterForAbbreviation(const QString& abbreviation)
{
    // "F. Supp." is looked up as "f supp". An unknown abbreviation gives a null string, which
    // scholarReadCaseCitation relies on.
    return legalAbbreviations().value(QString(abbreviation).remove(QLatin1Char('.')).toLower());
}
