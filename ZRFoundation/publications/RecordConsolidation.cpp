/*
 * Settles a temporary publication in place through five steps that share its fields and its
 * temporary dictionaries. The type step comes first in effect, because the bundle step derives the
 * container kind from the subtype. The bundle step builds the container description, and the
 * property step adds identifiers and chapter values to it if it is there. The property step also
 * removes the book title that the bundle step reads, so it has to run after it. The author and
 * keyword steps work on their own arrays and do not depend on the others.
 */
#include "ZRFoundation/publications/RecordConsolidation.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/URLExtensions.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/publication/ZRPublicationTypes.h"
#include "platform/core/ZRLog.h"

#include <QSet>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace zr::consolidation {

namespace {

const QString kType = QStringLiteral("type");
const QString kSubtype = QStringLiteral("subtype");
const QString kTitle = QStringLiteral("title");
const QString kUrl = QStringLiteral("url");
const QString kBooktitle = QStringLiteral("booktitle");
const QString kName = QStringLiteral("name");
const QString kRole = QStringLiteral("role");
const QString kEditorKey = QStringLiteral("citation_editor");
constexpr qsizetype kListCapacity = 20;

// The metadata keys a person entry names its people under, in the order they
// are tried.
const QStringList& nameKeys()
{
    static const QStringList keys{QStringLiteral("contributors/node"), QStringLiteral("dissertation/person_name"),
        QStringLiteral("dc.contributor"), QStringLiteral("dc:contributor"), QStringLiteral("dc.creator"),
        QStringLiteral("dc:creator"), QStringLiteral("citation_author"), QStringLiteral("prism.person"),
        QStringLiteral("rft.au"), QStringLiteral("citation_authors"), QStringLiteral("wkhealth_authors")};
    return keys;
}

struct RoleLists {
    QVariantList authors;
    QVariantList editors;
    QVariantList photographers;
    QVariantList translators;

    RoleLists()
    {
        for (QVariantList* list : {&authors, &editors, &photographers, &translators})
            list->reserve(kListCapacity);
    }

    // The list a person of the role word goes to; an unknown word is logged
    // and counts as an author.
    QVariantList& listForRole(const QVariant& role)
    {
        const QString word = role.toString();
        if (word == QStringLiteral("editor"))
            return editors;
        if (word == QStringLiteral("photographer") || word == QStringLiteral("illustrator")
            || word == QStringLiteral("chair"))
            return photographers;
        if (word == QStringLiteral("translator"))
            return translators;
        // A person without a role is an ordinary author and is not worth a log line; a role that
        // is present but unknown is logged and still falls through to the authors.
        if (role.isValid() && word != QStringLiteral("author"))
            ZRLogInfo(QStringLiteral("Unhandled author role: %1").arg(word));
        return authors;
    }
};

// A dictionary value is one person, a list is several; anything else adds
// nobody.
void addPeople(const QVariant& value, QVariantList& list, const std::function<QVariantList&(const QVariantMap&)>& pick)
{
    if (value.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap person = value.toMap();
        pick(person).append(person);
    } else if (value.metaType().id() == QMetaType::QVariantList) {
        // The people of a list go into the given list as they stand; pick is asked just for a
        // single person.
        list.append(value.toList());
    }
}

bool present(const QString& text, Rules rules)
{
    // The two rules part on a title that is empty but not null: for the service it counts as
    // present, for the controller it does not.
    return rules == Rules::Service ? !text.isNull() : zr::hasContent(text);
}

} // namespace

void consolidateType(ZRPublication& publication, Rules rules)
{
    qint64 type = publication.type();
    qint64 subtype = publication.subtype();
    if (type == ZRPublicationTypeGeneral || type == ZRPublicationTypeBundle) {
        // The type is settled before the subtype, each from the other: a general type follows a
        // known subtype, and a general subtype then follows the type just found. If both are
        // general, the default type is taken and its default subtype after it.
        type = subtype == ZRPublicationSubtypeGeneral ? ZRPublication::defaultPublicationType()
                                                      : ZRPublication::publicationTypeForPublicationSubtype(subtype);
        publication.setType(type);
    }
    if (subtype == ZRPublicationSubtypeGeneral)
        subtype = ZRPublication::defaultSubtypeForPublicationType(type);

    const bool hasPublisher = zr::hasContent(publication.publisher());
    bool identified = zr::hasContent(publication.issn());
    if (rules == Rules::Service) {
        // A book with an ISBN but no publisher and no ISSN shows how the rules differ: here it
        // counts as identified and stays a book, while the controller's branch does not look at
        // the ISBN and makes it a booklet.
        identified = identified || zr::hasContent(publication.isbn())
            || publication.tempBundleDict().value(ZRExternalIDSourceISSN).isValid();
        if (subtype == ZRPublicationSubtypeBook && !hasPublisher && !identified)
            subtype = ZRPublicationSubtypeBooklet;
        else if (subtype == ZRPublicationSubtypeBooklet && (hasPublisher || identified))
            subtype = ZRPublicationSubtypeBook;
    } else {
        if (subtype == ZRPublicationSubtypeBook && !hasPublisher)
            subtype = ZRPublicationSubtypeBooklet;
        // Not an else branch: a book without a publisher but with an ISSN becomes a booklet in the
        // step above and a book again here.
        if (subtype == ZRPublicationSubtypeBooklet && (hasPublisher || identified))
            subtype = ZRPublicationSubtypeBook;
    }
    publication.setSubtype(subtype);
    // Replaces whatever level the publication had, so a level chosen by hand has to be set after
    // this step.
    publication.setPrivacy_level(ZRPublication::defaultPrivacyLevelForPublicationSubtype(subtype));
}

void consolidateBundle(ZRPublication& publication)
{
    publication.refreshPublicationString();
    QVariantMap description = publication.tempBundleDict();
    // A description that the importer or parser supplied is kept, and further down just gets its
    // container kind and, for a conference, the volume and date it lacks. One is built here only
    // when there is none.
    if (description.isEmpty()) {
        if (publication.type() == ZRPublicationTypeChapter) {
            const QVariant booktitle = publication.tempPropertyDict().value(kBooktitle);
            if (booktitle.isValid())
                description.insert(kBooktitle, booktitle);
            if (const QString isbn = publication.externalIDForSource(ZRExternalIDSourceISBN); zr::hasContent(isbn))
                description.insert(ZRExternalIDSourceISBN, isbn);
        } else if (publication.subtype() == ZRPublicationSubtypeWebsiteArticle && zr::hasContent(publication.url())) {
            // An address that does not parse strictly or has no host adds no title or address, yet
            // the description still gets its kind below.
            const QUrl address(publication.url(), QUrl::StrictMode);
            if (address.isValid() && !address.host().isEmpty()) {
                description.insert(kUrl, zr::hostPath(address));
                description.insert(kTitle, zr::hostName(address));
            }
        } else {
            // Other publications without a description stay without one, so no container is made
            // up for them.
            return;
        }
    }
    const qint64 bundleSubtype = ZRPublication::bundleSubtypeForPublicationSubtype(publication.subtype());
    const qint64 bundleType = ZRPublication::publicationTypeForPublicationSubtype(bundleSubtype);
    // From here on the description is never empty, even for a chapter with neither book title nor
    // ISBN. consolidateProperties relies on that when it looks for a description to fill.
    description.insert(kSubtype, bundleSubtype);
    description.insert(kType, bundleType);
    // A conference's papers share its volume and year, which tell the volumes
    // of one series (whose names and ISSN are often the same) apart.
    if (bundleType == ZRPublicationTypeConference) {
        for (const QString& key : {QStringLiteral("volume"), QStringLiteral("publication_date")}) {
            const QString own = publication.value(key).toString();
            // The container's own values win; the paper's fill the gaps. A paper with volume 12
            // adds it to a description without a volume, but leaves a description that says 11
            // alone.
            if (!description.contains(key) && zr::hasContent(own))
                description.insert(key, own);
        }
    }
    publication.setTempBundleDict(description);
    publication.refreshBundleString();
}

void consolidateAuthors(ZRPublication& publication)
{
    // Expects the raw entries and overwrites the same array with the sorted people. A second pass
    // over people that carry none of the name keys would find nobody and store empty lists.
    const QVariantList entries = publication.tempAuthorArray();
    if (entries.isEmpty())
        return;
    RoleLists lists;
    QString nameKey;
    QString editorKey;
    for (const QVariant& entryValue : entries) {
        const QVariantMap entry = entryValue.toMap();
        // The first name key found holds for all the entries that follow, so one naming scheme is
        // used per record. If the first entry has dc.creator and the second has just
        // citation_author, the second adds no author.
        if (nameKey.isEmpty()) {
            for (const QString& key : nameKeys()) {
                if (entry.contains(key)) {
                    nameKey = key;
                    break;
                }
            }
        }
        // Looked for apart from the name key, so one entry can give both authors and editors.
        // People under this key are editors whatever role they state.
        if (editorKey.isEmpty() && entry.contains(kEditorKey))
            editorKey = kEditorKey;
        if (!nameKey.isEmpty()) {
            addPeople(entry.value(nameKey), lists.authors,
                [&](const QVariantMap& person) -> QVariantList& { return lists.listForRole(person.value(kRole)); });
        }
        if (!editorKey.isEmpty()) {
            addPeople(entry.value(editorKey), lists.editors,
                [&](const QVariantMap&) -> QVariantList& { return lists.editors; });
        }
    }
    // An empty list removes its key.
    publication.setTempAuthorArray(lists.authors);
    publication.setTempEditorArray(lists.editors);
    publication.setTempPhotographerArray(lists.photographers);
    publication.setTempTranslatorArray(lists.translators);
    // Has to follow the four setters, because it works from what the publication holds and not
    // from the local lists.
    publication.refreshAuthorStrings();
}

void consolidateKeywords(ZRPublication& publication)
{
    const QVariantList entries = publication.tempKeywordArray();
    if (entries.isEmpty())
        return;
    QVariantList kept;
    QSet<QString> names;
    bool keptNameless = false;
    for (const QVariant& entry : entries) {
        const QVariant name = entry.toMap().value(kName);
        // Entries without a name cannot be told apart, so they count as one name and the first
        // stays. Names A, none, A, none, B leave A, none, B. The comparison is by exact text, so
        // names that differ in case both stay.
        if (!name.isValid()) {
            if (keptNameless)
                continue;
            keptNameless = true;
        } else if (names.contains(name.toString())) {
            continue;
        } else {
            names.insert(name.toString());
        }
        kept.append(entry);
    }
    publication.setTempKeywordArray(kept);
    publication.refreshKeywordString();
}

void consolidateProperties(ZRPublication& publication, Rules rules)
{
    // The stored styled title, not the getter, which makes one from the plain
    // title when there is none.
    const QVariant styledTitle = publication.value(QStringLiteral("attributed_title"));
    // Fills a missing styled title and leaves a stored one alone, so formatting that came with the
    // record is not replaced by plain text.
    if (!publication.title().isNull() && (!styledTitle.isValid() || styledTitle.toString().isNull()))
        publication.setHtmlTitle(publication.title());
    publication.setStandardizedLanguage(publication.language());
    // A DOI is kept bare; records often give it as the resolver's address.
    if (const QString doi = publication.doi(); zr::hasContent(doi)) {
        if (const QString bare = zr::bareDOI(doi); bare != doi)
            publication.setDoi(bare);
    }

    const QVariant propertiesValue = publication.extensiblePropertyForKey(ZRTempPropertyDictKey);
    // Title, language and DOI are done by now; the rest needs the property dictionary.
    if (!propertiesValue.isValid())
        return;
    QVariantMap properties = propertiesValue.toMap();
    // Kept to see at the end whether anything was moved or removed, so an unchanged dictionary is
    // not written back.
    const QVariantMap given = properties;
    const bool isChapter = publication.type() == ZRPublicationTypeChapter;
    if (QVariantMap description = publication.tempBundleDict(); !description.isEmpty()) {
        // The ISSN belongs to the container, so it is taken out of the publication's properties
        // and replaces one already in the description. The ISBN below is copied and stays in both.
        if (properties.contains(ZRExternalIDSourceISSN))
            description.insert(ZRExternalIDSourceISSN, properties.take(ZRExternalIDSourceISSN));
        if (isChapter) {
            if (properties.contains(ZRExternalIDSourceISBN))
                description.insert(ZRExternalIDSourceISBN, properties.value(ZRExternalIDSourceISBN));
            for (const QString& key : {QStringLiteral("publisher"), QStringLiteral("publication_date"),
                     QStringLiteral("version"), QStringLiteral("place")}) {
                const QVariant own = publication.value(key);
                // Unlike the identifiers, these values do not replace what the description has: a
                // chapter's publisher is added just when the description gives none.
                if (!description.value(key).isValid() && zr::hasContent(own))
                    description.insert(key, own);
            }
        }
        publication.setTempBundleDict(description);
    }

    const QString booktitle = properties.value(kBooktitle).toString();
    // With a title and no subtitle, the book title becomes the subtitle; with no title, it becomes
    // the title; with both, it is dropped from the properties unused. A book keeps the property as
    // it is.
    if (zr::hasContent(booktitle) && publication.type() != ZRPublicationTypeBook) {
        ZRMutableStyledString plain;
        plain.appendString(booktitle);
        if (present(publication.title(), rules)) {
            if (!present(publication.subtitle(), rules))
                publication.setAttributedSubtitle(plain);
        } else {
            publication.setAttributedTitle(plain);
        }
        properties.remove(kBooktitle);
    }
    if (properties != given)
        publication.setTempPropertyDict(properties);
}

} // namespace zr::consolidation
