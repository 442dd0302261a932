/*
 * Keeps the ordered links between publications and authors, one link per author, role and
 * position, together with the values derived from them. Changing a link means three things in one
 * transaction: positions within the role are renumbered, the author's publication count and caches
 * are adjusted, and the publication's author strings are rebuilt and saved. Small helpers do each
 * of these, and the public methods combine them. The last group of methods rebuilds the stored
 * author strings when authors themselves have changed, first emptying the columns by SQL and then
 * refreshing the publication objects.
 */
#include "ZRFoundation/publications/ZRPublicationsController.h"

#include "ZRFoundation/controllers/authors/NameKeys.h"
#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"

#include <QSet>

namespace {

using LinkList = QList<std::shared_ptr<ZROrderedAuthor>>;

// Null when the controller is absent or of another type; the methods that need it then return
// without changing anything.
std::shared_ptr<ZRAuthorsController> authorsOf(const ZRManagedObjectsController& controller)
{
    return std::dynamic_pointer_cast<ZRAuthorsController>(controller.authorsController());
}

// A role 0 may be stored as no value: both are the same role.
const QString publicationsOfAuthorSQL = QStringLiteral(
    "SELECT Publication.* FROM Publication INNER JOIN OrderedAuthor ON Publication.uuid = OrderedAuthor.object_id "
    "WHERE (OrderedAuthor.author_id = ? AND %1 AND %2);");
// Trash and manuscripts left out, archived publications kept.
const QString trashAndManuscriptsLeftOut
    = QStringLiteral("IFNULL(Publication.marked_deleted, 0) = 0 AND IFNULL(Publication.manuscript, 0) = 0");

// Holds neither a condition nor the closing semicolon: clearAuthorStringColumns appends both, and
// without a condition it covers every publication.
const QString clearedAuthorStrings
    = QStringLiteral("UPDATE Publication SET author_string = NULL, editor_string = NULL, photographer_string = NULL, "
                     "translator_string = NULL");

} // namespace

// Takes links of every type below 99. Unlike publicationsOfAuthor, it uses the condition defined
// above to choose which publications count.
ZRPublicationsController::PublicationList ZRPublicationsController::allPublicationsForAuthor(
    const std::shared_ptr<ZRAuthor>& author)
{
    if (!author)
        return {};
    return forSQL(
        publicationsOfAuthorSQL.arg(QStringLiteral("IFNULL(OrderedAuthor.type, 0) < 99"), trashAndManuscriptsLeftOut),
        {author->uuid()});
}

ZRPublicationsController::PublicationList ZRPublicationsController::publicationsOfAuthor(
    const std::shared_ptr<ZRAuthor>& author, quint32 role)
{
    if (!author)
        return {};
    // The role is a number, so it is written straight into the text, while the uuid is bound. Role
    // 3 gives a comparison with 3; role 0 also matches links stored without a type.
    const QString roleCondition = role == ZRAuthorsController::anyRole
        ? QStringLiteral("IFNULL(OrderedAuthor.type, 0) < 99")
        : QStringLiteral("IFNULL(OrderedAuthor.type, 0) == %1").arg(role);
    return forSQL(publicationsOfAuthorSQL.arg(roleCondition, zr::authors::livePublicationCondition), {author->uuid()});
}

// Changes the count and sees to it that the author is saved. A null author is accepted, so a link
// whose author cannot be found can still be removed.
void ZRPublicationsController::countAuthorLink(const std::shared_ptr<ZRAuthor>& author, qint64 change)
{
    if (!author)
        return;
    noteAuthorLink(*author, change);
    // Inside a batch's transaction an author named by many of its records is
    // written once, with the batch's count.
    author->saveBeforeCommit();
}

// Works in memory only and leaves saving to the caller. The change is signed: a count of 5 with -1
// becomes 4. The cached publications and the derived affiliation rest on the links, so they go as
// well.
void ZRPublicationsController::noteAuthorLink(ZRAuthor& author, qint64 change)
{
    author.setPublication_count(author.publication_count() + change);
    author.setDirty(true);
    author.clearPublicationsCache();
    author.dropDerivedAffiliation();
}

// The order matters: the cache goes first so that the strings are built from the changed links,
// and the save comes last so that it stores them. The publication must not be null; callers check
// that.
void ZRPublicationsController::refreshPublicationPeople(const std::shared_ptr<ZRPublication>& publication)
{
    publication->clearAuthorsCache();
    publication->refreshAuthorStrings();
    publication->save();
}

// Gives the links from the given place onward their list position plus the shift as priority. A
// shift of 1 opens a gap for a new link, and 0 closes the gap left by a removed one. Callers
// therefore take a removed link out of the list first.
void ZRPublicationsController::renumber(const LinkList& links, qsizetype from, qint64 shift)
{
    for (qsizetype j = std::max<qsizetype>(from, 0); j < links.size(); ++j) {
        links.at(j)->setPriority(j + shift);
        links.at(j)->setDirty(true);
        links.at(j)->save();
    }
}

// Writes the bare link. Checking for duplicates, making room at the index, counting and refreshing
// the strings are all up to the caller.
std::shared_ptr<ZROrderedAuthor> ZRPublicationsController::insertLink(const std::shared_ptr<ZRAuthor>& author,
    quint32 role, const std::shared_ptr<ZRPublication>& publication, quint64 index)
{
    auto link = ZRManagedObject::newObject<ZROrderedAuthor>(persistentStoreCoordinator(), authorsController());
    link->setObject_id(publication->uuid());
    link->setAuthor_id(author->uuid());
    link->setType(role);
    link->setPriority(qint64(index));
    link->setDirty(true);
    link->save();
    return link;
}

std::shared_ptr<ZROrderedAuthor> ZRPublicationsController::addAuthor(
    const std::shared_ptr<ZRAuthor>& author, quint32 role, const std::shared_ptr<ZRPublication>& publication)
{
    const auto authors = authorsOf(*this);
    if (!authors || !author || !publication)
        return nullptr;
    // The number of authors present is the first free position, so the new one goes to the end.
    return addAuthor(author, role, publication, quint64(authors->authorsOfType(role, publication).size()));
}

std::shared_ptr<ZROrderedAuthor> ZRPublicationsController::addAuthor(const std::shared_ptr<ZRAuthor>& author,
    quint32 role, const std::shared_ptr<ZRPublication>& publication, quint64 index)
{
    const auto authors = authorsOf(*this);
    if (!authors || !author || !publication)
        return nullptr;
    // An author may appear once per role; the same author in another role of this publication is
    // accepted.
    for (const std::shared_ptr<ZRAuthor>& present : authors->authorsOfType(role, publication)) {
        if (present->uuid() == author->uuid()) {
            ZRLogInfo(QStringLiteral("Publication already contains this author"));
            return nullptr;
        }
    }
    const LinkList links = authors->orderedAuthorsOfType(role, publication);
    std::shared_ptr<ZROrderedAuthor> link;
    writeTransaction([&] {
        // Later links move up before the new one takes its place. Inserting at 1 among three links
        // turns priorities 1 and 2 into 2 and 3, and the new link gets 1. An index at or past the
        // end moves nothing.
        if (index < quint64(links.size()))
            renumber(links, qsizetype(index), 1);
        link = insertLink(author, role, publication, index);
        countAuthorLink(author, 1);
        refreshPublicationPeople(publication);
    });
    return link;
}

// Links a whole list and reports whether at least one link was made. Refreshing the publication is
// left to the caller. Authors in the counted list already have this link in their count; each
// match uses up one entry there.
bool ZRPublicationsController::linkAuthors(const AuthorList& list, quint32 role,
    const std::shared_ptr<ZRPublication>& publication, QList<std::shared_ptr<ZROrderedAuthor>>* made,
    AuthorList* counted)
{
    bool linked = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        // A null entry is skipped but keeps its number: for A, null, B the priorities are 0 and 2,
        // which still sort correctly.
        if (!list.at(i))
            continue;
        std::shared_ptr<ZROrderedAuthor> link = insertLink(list.at(i), role, publication, quint64(i));
        if (made && link)
            made->append(std::move(link));
        // A list of its publications read before the link would lack this one.
        if (counted && counted->removeOne(list.at(i)))
            list.at(i)->clearPublicationsCache();
        else
            countAuthorLink(list.at(i), 1);
        linked = true;
    }
    return linked;
}

// Numbers the new links from 0, which suits a role with no links yet; setAuthors empties the role
// before calling this.
void ZRPublicationsController::addAuthors(
    const AuthorList& list, quint32 role, const std::shared_ptr<ZRPublication>& publication)
{
    if (!publication)
        return;
    writeTransaction([&] {
        linkAuthors(list, role, publication);
        refreshPublicationPeople(publication);
    });
}

void ZRPublicationsController::setAuthors(
    const AuthorList& list, quint32 role, const std::shared_ptr<ZRPublication>& publication)
{
    if (!publication)
        return;
    // Removal and adding share one outer transaction. An author on both the old and the new list
    // goes from 5 to 4 and back to 5.
    deferredTransaction([&] {
        removeAllAuthorsOfType(role, publication);
        addAuthors(list, role, publication);
    });
}

void ZRPublicationsController::setAuthorsFromNames(
    const QString& names, quint32 role, const std::shared_ptr<ZRPublication>& publication)
{
    const auto authors = authorsOf(*this);
    // A null string means that no names were given and leaves the links alone; a string that is
    // empty but not null goes on and replaces them.
    if (names.isNull() || !authors)
        return;
    setAuthors(authors->authorsForNames(names), role, publication);
}

void ZRPublicationsController::removeAuthor(
    const std::shared_ptr<ZRAuthor>& author, quint32 role, const std::shared_ptr<ZRPublication>& publication)
{
    const auto authors = authorsOf(*this);
    if (!authors || !author || !publication)
        return;
    LinkList links = authors->orderedAuthorsOfType(role, publication);
    LinkList doomed;
    // The matches are gathered first because the removal below changes the list of links.
    for (const std::shared_ptr<ZROrderedAuthor>& link : links) {
        if (link->author_id() == author->uuid())
            doomed.append(link);
    }
    if (doomed.isEmpty())
        return;
    writeTransaction([&] {
        for (const std::shared_ptr<ZROrderedAuthor>& link : doomed) {
            // The position is looked up anew each time, since an earlier removal shifts the links
            // behind it. With A, B, C, removing B leaves C at position 1 and renumbers it from 2
            // to 1.
            const qsizetype position = links.indexOf(link);
            links.removeAt(position);
            renumber(links, position, 0);
            link->deleteObject();
            author->setPublication_count(author->publication_count() - 1);
        }
        author->setDirty(true);
        author->clearPublicationsCache();
        author->clearDerivedAffiliation();
        author->save();
        refreshPublicationPeople(publication);
    });
}

void ZRPublicationsController::removeAuthorAtIndex(
    quint64 index, quint32 role, const std::shared_ptr<ZRPublication>& publication)
{
    const auto authors = authorsOf(*this);
    if (!authors || !publication)
        return;
    LinkList links = authors->orderedAuthorsOfType(role, publication);
    // An index past the end is ignored, which also covers a role without links.
    if (index >= quint64(links.size()))
        return;
    const std::shared_ptr<ZROrderedAuthor> link = links.takeAt(qsizetype(index));
    // The author is fetched while the link still exists, because its count is lowered after the
    // link is deleted.
    const std::shared_ptr<ZRAuthor> author = link->author();
    writeTransaction([&] {
        renumber(links, qsizetype(index), 0);
        link->deleteObject();
        countAuthorLink(author, -1);
        refreshPublicationPeople(publication);
    });
}

bool ZRPublicationsController::moveAuthor(const std::shared_ptr<ZRAuthor>& author, quint32 role,
    const std::shared_ptr<ZRPublication>& publication, quint64 fromIndex, quint64 toIndex)
{
    static_cast<void>(fromIndex); // the link is found by its author
    const auto authors = authorsOf(*this);
    if (!authors || !author || !publication)
        return false;
    LinkList links = authors->orderedAuthorsOfType(role, publication);
    qsizetype position = -1;
    // The search stops at the first link of this author.
    for (qsizetype i = 0; i < links.size() && position < 0; ++i) {
        if (links.at(i)->author_id() == author->uuid())
            position = i;
    }
    if (position < 0 || toIndex >= quint64(links.size()))
        return false;
    // The target index is the place in the finished list: moving A to 2 in A, B, C, D gives B, C,
    // A, D.
    links.move(position, qsizetype(toIndex));
    writeTransaction([&] {
        // Every link is renumbered from 0, as a move in either direction shifts those in between.
        // The author's count stays, since no link is added or removed.
        renumber(links, 0, 0);
        author->clearPublicationsCache();
        author->clearDerivedAffiliation();
        refreshPublicationPeople(publication);
    });
    return true;
}

void ZRPublicationsController::removeAllAuthorsFromPublication(const std::shared_ptr<ZRPublication>& publication)
{
    const auto authors = authorsOf(*this);
    if (!authors || !publication)
        return;
    // Counts are lowered while the links are still there to tell which authors are concerned. The
    // strings are rebuilt once, after the last link has gone.
    deferredTransaction([&] {
        for (const std::shared_ptr<ZRAuthor>& author : authors->allAuthorsForPublication(publication))
            countAuthorLink(author, -1);
        for (const std::shared_ptr<ZROrderedAuthor>& link : authors->allOrderedAuthorsForPublication(publication))
            link->deleteObject();
        refreshPublicationPeople(publication);
    });
}

void ZRPublicationsController::removeAllAuthorsOfType(quint32 role, const std::shared_ptr<ZRPublication>& publication)
{
    const auto authors = authorsOf(*this);
    if (!authors || !publication)
        return;
    // Same order as for the whole publication, but links of other roles keep their place and
    // count.
    deferredTransaction([&] {
        for (const std::shared_ptr<ZRAuthor>& author : authors->authorsOfType(role, publication))
            countAuthorLink(author, -1);
        for (const std::shared_ptr<ZROrderedAuthor>& link : authors->orderedAuthorsOfType(role, publication))
            link->deleteObject();
        refreshPublicationPeople(publication);
    });
}

// The condition is appended directly to the statement, so it has to begin with a space. A failure
// is only logged, and callers carry on with their refresh.
void ZRPublicationsController::clearAuthorStringColumns(const QString& condition, const QVariantList& values) const
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    ZRError error;
    if (coordinator && !coordinator->executeSQL(clearedAuthorStrings + condition + QLatin1Char(';'), values, &error))
        ZRLogError(QStringLiteral("Failed to invalidate all publication author strings in database with error %1")
                       .arg(error.debugDescription()));
}

void ZRPublicationsController::resetAuthorStringsForPublicationsWithAuthor(const std::shared_ptr<ZRAuthor>& author)
{
    if (!author)
        return;
    // A new author's names are set before it has any publication: no
    // transaction is opened for nothing to do.
    const QList<std::shared_ptr<ZRPublicationProtocol>> publications = author->publications();
    if (publications.isEmpty())
        return;
    deferredTransaction([&] {
        for (const std::shared_ptr<ZRPublicationProtocol>& entry : publications) {
            const auto publication = std::dynamic_pointer_cast<ZRPublication>(entry);
            // Publications in the trash keep their stored strings.
            if (!publication || publication->marked_deleted())
                continue;
            clearAuthorStringColumns(QStringLiteral(" WHERE uuid = ?"), {publication->uuid()});
            publication->refreshAuthorStrings();
            publication->save();
        }
    });
}

// Empties the columns of every row, but rebuilds strings only for publications held in memory, so
// the whole library is not loaded.
void ZRPublicationsController::resetAuthorStrings()
{
    clearAuthorStringColumns({}, {});
    deferredTransaction([&] {
        for (const std::shared_ptr<ZRManagedObject>& object : cachedObjects()) {
            if (const auto publication = std::dynamic_pointer_cast<ZRPublication>(object)) {
                publication->refreshAuthorStrings();
                publication->save();
            }
        }
    });
}

void ZRPublicationsController::resetAuthorStringsForAuthors(const AuthorList& list)
{
    // A set, because authors share publications: if one has P1 and P2 and the other P2, only two
    // are handled.
    QSet<QString> uuids;
    for (const std::shared_ptr<ZRAuthor>& author : list) {
        if (!author)
            continue;
        for (const std::shared_ptr<ZRPublicationProtocol>& publication : author->publications())
            uuids.insert(publication->uuid());
    }
    // The uuids are bound as one list, never written into the text.
    clearAuthorStringColumns(
        QStringLiteral(" WHERE %1").arg(zr::storage::inBoundTextList(QStringLiteral("Publication.uuid"))),
        {zr::storage::boundTextList(QStringList(uuids.cbegin(), uuids.cend()))});
    deferredTransaction([&] {
        for (const std::shared_ptr<ZRManagedObject>& object : cachedObjects()) {
            const auto publication = std::dynamic_pointer_cast<ZRPublication>(object);
            // Publications that are not in memory are left with emptied columns; those in memory
            // outside the set are untouched.
            if (publication && uuids.contains(publication->uuid())) {
                publication->refreshAuthorStrings();
                publication->save();
            }
        }
    });
}
