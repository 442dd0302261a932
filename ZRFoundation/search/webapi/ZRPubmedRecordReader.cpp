// The PubMed record reader: efetch article and book records into temporary
// publications, element by element in a fixed order.

#include "ZRFoundation/search/webapi/ZRSearchEnginePubmed.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/CiteTextSupport.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/PubmedElements.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/import/tagged/ZRImporterNBIB.h"
#include "ZRFoundation/import/tagged/ZRTaggedImporter.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"

namespace {

// The nodes of one record: every path is relative to the record and finds
// its element at any depth.
class PubmedRecordNodes {
public:
    // Stores only a reference to the record, so the record must outlive this object;
    // readResultRecord creates it on the stack for the length of one call.
    explicit PubmedRecordNodes(const ZRXMLElement& record)
        : m_record(record)
    { }
    QList<ZRXMLNode> all(const char* path) const { return m_record.nodesForXPath(QString::fromLatin1(path)); }
    // The string value of the first node; null when there is none.
    QString first(const char* path) const
    {
        // A missing element has to come back as a null string and not merely an empty one, because
        // most callers test isNull to decide whether to touch the publication at all.
        const QList<ZRXMLNode> found = all(path);
        return found.isEmpty() ? QString() : found.first().stringValue();
    }
    ZRXMLElement firstElement(const char* path) const
    {
        // With no match the result is a default element, which the date steps test with isNull
        // before they parse it.
        const QList<ZRXMLNode> found = all(path);
        return found.isEmpty() ? ZRXMLElement() : found.first().toElement();
    }

private:
    const ZRXMLElement& m_record;
};

// Runs of spaces collapsed, line ends made spaces, tabs removed, and runs of
// spaces collapsed again.
QString pubmedCleanedTitle(const QString& text)
{
    // The first pass cannot see spaces that lie on both sides of a line end: "A \n B" passes it
    // unchanged, becomes "A", three spaces and "B" once the line end is a space, and only the last
    // pass makes it "A B".
    return zr::stringByRemovingMultipleSpaces(zr::stringByRemovingReturnsAndTabs(zr::stringByRemovingMultipleSpaces(text)));
}

// The first text to arrive becomes the title and a later one the subtitle, so the order of the
// calls decides the outcome. An article title "A" followed by a book title "B" gives title "A" and
// subtitle "B".
void pubmedPutTitleOrSubtitle(ZRPublication& publication, const QString& text)
{
    if (publication.title().isEmpty())
        zr::import::setPlainTitle(publication, text);
    else
        zr::import::setPlainSubtitle(publication, text);
}

// The getter hands out the dictionary by value, so an entry is added by changing a copy and
// setting it back. A value already stored under the key is replaced. The member pointers let one
// routine serve the property, repository and bundle dictionaries.
void pubmedInsert(ZRPublication& publication, QVariantMap (ZRPublication::*get)() const,
    void (ZRPublication::*set)(const QVariantMap&), const QString& key, const QVariant& value)
{
    QVariantMap map = (publication.*get)();
    map.insert(key, value);
    (publication.*set)(map);
}

// The parts of the abstract in document order, each after a blank line but
// the first, a labelled one after its "LABEL:".
QString pubmedSummary(const QList<ZRXMLNode>& parts)
{
    // A single part is returned as its bare text, even when it carries a label.
    if (parts.size() == 1)
        return parts.first().stringValue();
    QString summary;
    // Estimates 1000 characters for each part but counts no more than 64 parts, so a record with
    // very many parts reserves room for 64000 characters at first and grows from there.
    summary.reserve(std::min<qsizetype>(parts.size(), 64) * 1000);
    bool first = true;
    for (const ZRXMLNode& node : parts) {
        // A flag is used instead of testing for an empty summary, so an empty first part is still
        // followed by the separator.
        if (!first)
            summary += QStringLiteral("\n\n");
        first = false;
        const std::optional<QString> label = node.toElement().stringValueForAttributeName(QStringLiteral("Label"));
        // No space follows the colon: a part "x" labelled "AIM" and an unlabelled part "y" give
        // "AIM:x", a blank line and "y".
        if (label && !label->isEmpty())
            summary += *label + QLatin1Char(':');
        summary += node.stringValue();
    }
    return summary;
}

} // namespace

// Works from its arguments alone, with neither the page limit nor the cancellation check of the
// operation's own overload. Records that yield no publication are left out, so the list can be
// shorter than the document.
QList<std::shared_ptr<ZRPublication>> ZRSearchEngineOperationPubmed::parseResultRecordsFromEFetchResultsDocument(
    const ZRXMLDocument& document, qint64 quality, const QString& repositoryIdentifier, const ZRPubmedLinkOut& linkOut)
{
    QList<std::shared_ptr<ZRPublication>> records;
    if (document.isNull())
        return records;
    const QList<ZRXMLElement> children = zr::webapi::childElementsOf(document.rootElement());
    records.reserve(children.size());
    for (const ZRXMLElement& record : children)
        if (const auto publication = parseResultRecord(record, quality, repositoryIdentifier, linkOut))
            records.append(publication);
    return records;
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationPubmed::parseResultRecord(
    const ZRXMLElement& record, qint64 quality, const QString& repositoryIdentifier, const ZRPubmedLinkOut& linkOut)
{
    // The empty second argument stands where the operation's own overload passes its cancellation
    // check.
    return zr::webapi::finishedResultRecord(readResultRecord(record, quality, repositoryIdentifier, linkOut), {});
}

// Later steps build on earlier ones: titles fall through to the subtitle, and the journal title
// stands in for an abbreviation until a better one is read. Moving a step can therefore change the
// result. Only a null record gives null; a record with none of the elements still gives a
// publication.
std::shared_ptr<ZRPublication> ZRSearchEngineOperationPubmed::readResultRecord(
    const ZRXMLElement& record, qint64 quality, const QString& repositoryIdentifier, const ZRPubmedLinkOut& linkOut)
{
    if (record.isNull())
        return nullptr;
    const PubmedRecordNodes nodes(record);
    const auto publication = zr::webapi::newResultRecord(quality);
    ZRPublication& p = *publication;
    const auto putProperty = [&p](const QString& key, const QVariant& value) {
        pubmedInsert(p, &ZRPublication::tempPropertyDict, &ZRPublication::setTempPropertyDict, key, value);
    };
    const auto putRepository = [&p](const QString& key, const QVariant& value) {
        pubmedInsert(p, &ZRPublication::tempRepositoryDict, &ZRPublication::setTempRepositoryDict, key, value);
    };
    const auto putBundle = [&p](const QString& key, const QVariant& value) {
        pubmedInsert(p, &ZRPublication::tempBundleDict, &ZRPublication::setTempBundleDict, key, value);
    };

    if (const QString title = nodes.first(".//ArticleTitle"); !title.isNull())
        zr::import::setPlainTitle(p, title);
    // The vernacular title is the main title only when the record has no article title.
    if (const QString vernacular = nodes.first(".//VernacularTitle"); !vernacular.isNull())
        pubmedPutTitleOrSubtitle(p, vernacular);
    // The type set here is not final, since a publication type read further down can replace it.
    if (const QString book = nodes.first(".//BookTitle"); !book.isNull()) {
        pubmedPutTitleOrSubtitle(p, pubmedCleanedTitle(book));
        p.setType(0);
        p.setSubtype(0);
    }
    // Set directly, so a collection title takes the place of a subtitle left by the vernacular or
    // book title.
    if (const QString collection = nodes.first(".//CollectionTitle"); !collection.isNull())
        zr::import::setPlainSubtitle(p, pubmedCleanedTitle(collection));
    // Trimming first lets the single isEmpty test cover both a missing and a blank identifier. The
    // identifier is stored under the caller's repository, while its two addresses go under
    // separate keys and do not displace each other.
    if (const QString pmid = nodes.first(".//PMID").trimmed(); !pmid.isEmpty()) {
        putRepository(repositoryIdentifier, pmid);
        zr::webapi::insertTempURL(p, ZRRepositoryIDSourcePUBMED, elinkURLForPMID(pmid, linkOut));
        zr::webapi::insertTempURL(p, ZRExternalURLSourceRepository, pubmedURLForPMID(pmid));
    }
    if (const QString volume = nodes.first(".//Volume"); !volume.isNull())
        p.setVolume(volume);
    if (const QString issue = nodes.first(".//Issue"); !issue.isNull())
        p.setNumber(issue);
    if (const QString edition = nodes.first(".//Edition"); !edition.isNull())
        p.setVersion(edition);
    // Fills a gap only: a subtitle found by the steps above is kept.
    if (const QString volumeTitle = nodes.first(".//VolumeTitle"); !volumeTitle.isNull() && p.subtitle().isEmpty())
        zr::import::setPlainSubtitle(p, volumeTitle);
    // An element that is present but empty clears the pages to a null string.
    if (const QString pages = nodes.first(".//MedlinePgn"); !pages.isNull())
        p.setPages(pages.isEmpty() ? QString() : pages);
    if (const QString language = nodes.first(".//Language"); !language.isNull())
        p.setStandardizedLanguage(language);
    if (const QString copyright = nodes.first(".//CopyrightInformation"); !copyright.isNull())
        p.setCopyright(copyright);
    if (const QList<ZRXMLNode> parts = nodes.all(".//AbstractText"); !parts.isEmpty())
        p.setSummary(pubmedSummary(parts));
    if (const QString affiliation = nodes.first(".//Affiliation"); !affiliation.isNull())
        p.setInstitution(affiliation);
    if (const QString doi = nodes.first(".//ArticleId[@IdType=\"doi\"]"); !doi.isNull())
        p.setDoi(zr::doiValue(doi));
    if (const QString pii = nodes.first(".//ArticleId[@IdType=\"pii\"]"); !pii.isNull())
        putProperty(ZRExternalIDSourcePII, pii);
    // A PubMed Central identifier is taken as the sign of open access, with the same value 2 that
    // the Europe PMC reader uses for "Y". Without one the field is left as it was.
    if (const QString pmcid = nodes.first(".//ArticleId[@IdType=\"pmc\"]").trimmed(); !pmcid.isEmpty()) {
        putRepository(ZRRepositoryIDSourcePMC, pmcid);
        zr::webapi::insertTempURL(p, ZRRepositoryIDSourcePMC, pmcURLForPMCID(pmcid));
        p.setOpen_access(2);
    }
    if (const QString isbn = nodes.first(".//isbn"); !isbn.isNull())
        putProperty(ZRExternalIDSourceISBN, isbn);
    if (const QString journal = nodes.first(".//Journal/Title"); !journal.isNull()) {
        const QString title = zr::stringByTrimmingPeriods(journal);
        putBundle(QStringLiteral("title"), title);
        // The full title serves as the abbreviation for now; the ISO or Medline abbreviation read
        // below replaces it when the record has one.
        if (!p.tempBundleDict().contains(QStringLiteral("abbreviation")))
            putBundle(QStringLiteral("abbreviation"), title);
        // Applied here and again after the ISSN, since a record can carry either of the two
        // without the other.
        zr::webapi::applyJournalRule(p);
    }
    // The ISO abbreviation wins, and the Medline one is looked up only when the ISO element is
    // missing.
    const QString isoAbbreviation = nodes.first(".//Journal/ISOAbbreviation");
    if (!isoAbbreviation.isNull())
        putBundle(QStringLiteral("abbreviation"), isoAbbreviation);
    else if (const QString medlineTA = nodes.first(".//MedlineTA"); !medlineTA.isNull())
        putBundle(QStringLiteral("abbreviation"), medlineTA);
    if (const QString issn = nodes.first(".//Journal/ISSN"); !issn.isNull()) {
        putProperty(ZRExternalIDSourceISSN, issn);
        zr::webapi::applyJournalRule(p);
    }
    // The choice rests on which element is present and not on how it parses: the date of entry
    // into PubMed is used only when there is no PubDate element.
    if (const ZRXMLElement date = nodes.firstElement(".//PubDate"); !date.isNull())
        p.setComposedPublicationDate(zr::parsedPubmedComposedDate(date));
    else if (const ZRXMLElement entered = nodes.firstElement(".//PubMedPubDate[@PubStatus=\"pubmed\"]"); !entered.isNull())
        p.setComposedPublicationDate(zr::parsedPubmedComposedDate(entered));
    if (const ZRXMLElement date = nodes.firstElement(".//PubMedPubDate[@PubStatus=\"received\"]"); !date.isNull())
        p.setComposedSubmissionDate(zr::parsedPubmedComposedDate(date));
    if (const ZRXMLElement date = nodes.firstElement(".//PubMedPubDate[@PubStatus=\"revised\"]"); !date.isNull())
        p.setComposedRevisionDate(zr::parsedPubmedComposedDate(date));
    if (const ZRXMLElement date = nodes.firstElement(".//PubMedPubDate[@PubStatus=\"accepted\"]"); !date.isNull())
        p.setComposedAcceptedDate(zr::parsedPubmedComposedDate(date));
    // Appends to the authors already in the record, in the order of the nodes. An author whose
    // name parses to an empty dictionary is skipped, so the list can be shorter than the number of
    // nodes.
    if (const QList<ZRXMLNode> authors = nodes.all(".//Author"); !authors.isEmpty()) {
        QVariantList list = p.tempAuthorArray();
        if (list.isEmpty())
            list.reserve(authors.size());
        for (const ZRXMLNode& author : authors) {
            const QVariantMap name = zr::parsedPubmedAuthor(author.toElement());
            if (!name.isEmpty())
                list.append(QVariantMap{{QStringLiteral("contributors/node"), name}});
        }
        p.setTempAuthorArray(list);
    }
    // Only the descriptor of a MeSH heading becomes a keyword; its qualifiers are not read.
    // Existing keywords are kept in front.
    if (const QList<ZRXMLNode> descriptors = nodes.all(".//MeshHeading/DescriptorName"); !descriptors.isEmpty()) {
        QVariantList keywords = p.tempKeywordArray();
        if (keywords.isEmpty())
            keywords.reserve(descriptors.size());
        for (const ZRXMLNode& descriptor : descriptors)
            keywords.append(ZRKeyword::tempKeywordDictionaryWithName(descriptor.stringValue(), 0));
        p.setTempKeywordArray(keywords);
    }
    // Each type sets type and subtype; once one names a kind the rest are
    // left unread.
    for (const ZRXMLNode& type : nodes.all(".//PublicationType")) {
        if (!p.kind().isEmpty())
            break;
        ZRPublication::publicationSubtypeFromString(type.stringValue(), &p);
    }
    if (const QString status = nodes.first(".//PublicationStatus"); !status.isNull()) {
        // A code for which there is no text leaves the status untouched.
        const QString text = ZRImportOperationNBIB::statusForCode(status.trimmed());
        if (!text.isEmpty())
            p.setStatus(text);
    }
    // Unlike volume or issue, an empty publisher or place element is ignored and cannot overwrite
    // a value.
    if (const QString publisher = nodes.first(".//PublisherName"); !publisher.isEmpty())
        p.setPublisher(publisher);
    if (const QString place = nodes.first(".//PublisherLocation"); !place.isEmpty())
        p.setPlace(place);
    // The publication is not finished yet; both parseResultRecord overloads pass it on to
    // finishedResultRecord.
    return publication;
}
