/*
 * Lets entity code run in tests on a real SQLite file while the controllers around it are fakes. A
 * TestCoordinator opens the database and makes the tables; while a FakeControllers object lives,
 * that coordinator can be asked for the fake publications, authors and keywords controllers by
 * class name. The fakes answer from public fields that a test fills beforehand, and record calls
 * in counters and event lists that it reads afterwards. FakePublication likewise serves values
 * from public fields, without a database row.
 */
#pragma once

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "ZRFoundation/model/publication/ZRPublicationsControllerInterface.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRAuthorsControllerInterface.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/model/records/ZRKeywordsControllerInterface.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <ostream>

namespace zr::test::model {

// A coordinator on one file of the test's home with the application's entity
// model, its tables made.
class TestCoordinator : public ZRPersistentStoreCoordinator {
public:
    // The journal mode is set here because openDatabaseWithError() reads it when it opens the
    // file. The path is also kept in m_path, from which that method fills in an empty database
    // path.
    explicit TestCoordinator(const QString& path)
        : ZRPersistentStoreCoordinator(QStringLiteral("TestCoordinator"), nullptr, path, QString())
        , m_path(path)
    {
        setJournalMode(ZRSQLiteJournalModeWAL);
    }

    // Calls with the same name lead to the same file, each through a new coordinator, so a test
    // can open a library a second time. The coordinator has to be owned by a shared_ptr, since
    // opening calls shared_from_this(). Failed expectations do not stop the test, and the
    // coordinator is returned even then.
    static std::shared_ptr<TestCoordinator> library(const QString& name = QStringLiteral("library.db"))
    {
        auto coordinator = std::make_shared<TestCoordinator>(QDir(testHomePath()).filePath(name));
        EXPECT_TRUE(coordinator->openDatabase());
        EXPECT_TRUE(coordinator->transaction([&] { return coordinator->createTablesAndIndices(); }));
        return coordinator;
    }

    // Both parts come from m_path, not from databasePath(): "/home/t/library.db" gives "/home/t"
    // here and "library.db" below.
    QString databaseDirectory() const override { return QFileInfo(m_path).absolutePath(); }
    QString databaseFilename() const override { return QFileInfo(m_path).fileName(); }

    // Returns true at once if the database is already open, so a second call does not replace the
    // connection. The error argument is not written; a failure shows only in the return value.
    bool openDatabaseWithError(ZRError*) override
    {
        if (databasePath().isEmpty())
            setDatabasePath(m_path);
        if (isDatabaseOpen())
            return true;
        auto database = ZRSQLiteDatabase::create(databasePath(), shared_from_this());
        if (!database->openUsingJournalMode(journalMode()))
            return false;
        // The database is handed over only after it has opened, so a failed attempt sets nothing.
        // The queue is released last, when the work waiting in it can find the database.
        setDb(database);
        setOpenDBQueueSuspended(false);
        return true;
    }

private:
    QString m_path;
};

// A publication with plain fields, standing in for the stored one.
class FakePublication : public ZRPublicationProtocol {
public:
    // The default uuid equals the object id that storedFile() in the annotation test support gives
    // its files, so a default publication matches them.
    explicit FakePublication(QString identifier = QStringLiteral("PUB-1"))
        : m_uuid(std::move(identifier))
    { }

    QString m_uuid;
    qint64 m_type = 400;
    qint64 m_subtype = 400;
    QString m_publicationDate;
    QString m_acceptedDate;
    QString m_importedDate;
    ZRMutableStyledString m_title;
    ZRMutableStyledString m_subtitle;
    ZRMutableStyledString m_booktitle;
    QString m_abbreviation;
    QString m_summary;
    QString m_version;
    QString m_volume;
    QString m_number;
    QString m_pages;
    QString m_publisher;
    QString m_place;
    QString m_institution;
    QString m_doi;
    QString m_isbn;
    QString m_documentNumber;
    QString m_kind;
    QString m_url;
    QString m_citableURL;
    QString m_pdfURL;
    QString m_notes;
    QString m_primaryFile;
    bool m_ignoredForAnalytics = false;
    std::shared_ptr<FakePublication> m_bundle;
    // Ordered author links by role, the key that orderedAuthorArrayForType() looks up. m_authors
    // is a separate list and neither is derived from the other, so a test that needs both has to
    // fill both.
    QHash<qint64, QList<std::shared_ptr<ZROrderedAuthor>>> m_links;
    QList<std::shared_ptr<ZRAuthor>> m_authors;
    // Identifiers by source name.
    QHash<QString, QString> m_repositoryIDs;

    QString uuid() const override { return m_uuid; }
    bool ignoredForAnalytics() const override { return m_ignoredForAnalytics; }
    qint64 type() const override { return m_type; }
    qint64 subtype() const override { return m_subtype; }
    QString publication_date() const override { return m_publicationDate; }
    QString accepted_date() const override { return m_acceptedDate; }
    QString imported_date_string_code() const override { return m_importedDate; }
    // Parsed anew from m_publicationDate on each call, so a changed string takes effect at once.
    std::optional<ZRComposedDate> composedPublicationDate() const override
    {
        return ZRComposedDate::composedDateWithStringCode(m_publicationDate);
    }
    ZRMutableStyledString attributedTitle() const override { return m_title; }
    ZRMutableStyledString attributedSubtitle() const override { return m_subtitle; }
    ZRMutableStyledString attributedBooktitle() const override { return m_booktitle; }
    QString abbreviation() const override { return m_abbreviation; }
    QString summary() const override { return m_summary; }
    QString version() const override { return m_version; }
    QString volume() const override { return m_volume; }
    QString number() const override { return m_number; }
    QString pages() const override { return m_pages; }
    QString publisher() const override { return m_publisher; }
    QString place() const override { return m_place; }
    QString institution() const override { return m_institution; }
    QString doi() const override { return m_doi; }
    QString isbn() const override { return m_isbn; }
    QString document_number() const override { return m_documentNumber; }
    QString kind() const override { return m_kind; }
    QString url() const override { return m_url; }
    // Returned as set, not built from m_doi or m_url; a test that changes those has to set this
    // one too.
    QString citableURLString() const override { return m_citableURL; }
    QString PDFURL() const override { return m_pdfURL; }
    QString notes() const override { return m_notes; }
    void setNotes(const QString& notes) override { m_notes = notes; }
    std::shared_ptr<ZRPublicationProtocol> bundlePublication() const override { return m_bundle; }
    QList<std::shared_ptr<ZROrderedAuthor>> orderedAuthorArrayForType(qint64 type) const override
    {
        // A role without links gives an empty list and adds no entry to the hash.
        return m_links.value(type);
    }
    QList<std::shared_ptr<ZRAuthor>> authors() const override { return m_authors; }
    QString repositoryIDForSource(const QString& source) const override { return m_repositoryIDs.value(source); }
    // The identifier comes first in the arguments, but the source is the key. Setting the same
    // source again replaces its identifier.
    void setRepositoryIDForSource(const QString& identifier, const QString& source) override
    {
        m_repositoryIDs.insert(source, identifier);
    }
    // The three citekeys differ in their prefix, so a test can tell which one was used: PUB-1
    // gives "key-PUB-1", "doikey-PUB-1" and "titlekey-PUB-1". They depend on the uuid alone and
    // come out the same with no DOI or title set.
    QString universalCitekey() const override { return QStringLiteral("key-") + m_uuid; }
    QString universalCitekeyFromDOI() const override { return QStringLiteral("doikey-") + m_uuid; }
    QString universalCitekeyFromTitle() const override { return QStringLiteral("titlekey-") + m_uuid; }
    QString managedObjectURLString() const override { return QStringLiteral("tomely3://publication/uuid/") + m_uuid; }
    QString categoryDisplayName() const override { return QStringLiteral("Category"); }
    QString entityDisplayName() const override { return QStringLiteral("Entity"); }
    QString primaryFileFullPath() const override { return m_primaryFile; }
};

// The text is read as HTML, so a literal < or & has to be written as an entity.
inline ZRMutableStyledString styled(const QString& text)
{
    return ZRMutableStyledString::styledStringFromHTML(text);
}

// The publications controller of a test coordinator: publications by uuid and
// per author, with call counts.
class FakePublicationsController : public ZRManagedObjectsController, public ZRPublicationsControllerInterface {
public:
    explicit FakePublicationsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
        : ZRManagedObjectsController(coordinator, nullptr, false)
    { }

    // Has to be the name that FakeControllers registers, not the name of the fake.
    QString className() const override { return QStringLiteral("ZRPublicationsController"); }

    // An unknown uuid gives a null pointer.
    std::shared_ptr<ZRPublicationProtocol> publicationWithUUID(const QString& uuid) override
    {
        const std::lock_guard lock(mutex);
        return publications.value(uuid);
    }
    // The role is only recorded in lastRole and does not filter: an author gets the same list for
    // every role. An author missing from byAuthor gets an empty list, and the call still counts.
    QList<std::shared_ptr<ZRPublicationProtocol>> publicationsForAuthor(
        const std::shared_ptr<ZRAuthor>& author, qint64 type) override
    {
        const std::lock_guard lock(mutex);
        ++publicationsForAuthorCalls;
        lastRole = type;
        return byAuthor.value(author->uuid());
    }
    void resetAuthorStringsForPublicationsWithAuthor(const std::shared_ptr<ZRAuthor>& author) override
    {
        const std::lock_guard lock(mutex);
        // Repeats are kept, so two resets for one author leave its uuid here twice.
        resetAuthors.append(author->uuid());
    }
    // Takes the publication out, as the real one does (without counts).
    void removePublicationFromBundle(
        const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRPublication>& bundle) override;

    // Files the publication under the uuid it has now; changing m_uuid later does not move the
    // entry, and a second publication with the same uuid replaces the first. byAuthor is not
    // touched and has to be filled separately.
    void add(const std::shared_ptr<FakePublication>& publication)
    {
        const std::lock_guard lock(mutex);
        publications.insert(publication->uuid(), publication);
    }

    // The inline methods hold this lock while they use the fields below. A test that reads or
    // changes those fields while other threads run has to take it too, but must not call add() or
    // the lookups while holding it, since the mutex is not recursive.
    std::mutex mutex;
    QHash<QString, std::shared_ptr<ZRPublicationProtocol>> publications;
    QHash<QString, QList<std::shared_ptr<ZRPublicationProtocol>>> byAuthor;
    int publicationsForAuthorCalls = 0;
    // Stays -1 until publicationsForAuthor() is first called.
    qint64 lastRole = -1;
    QStringList resetAuthors;
};

// The authors controller of a test coordinator: an identity map of authors and
// records of what the objects asked of it.
class FakeAuthorsController : public ZRManagedObjectsController, public ZRAuthorsControllerInterface {
public:
    // Unlike the publications fake, this one has no lock, so calls to it and reads of its fields
    // must not overlap between threads.
    explicit FakeAuthorsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
        : ZRManagedObjectsController(coordinator, &ZRAuthor::staticClass(), false)
    { }

    QString className() const override { return QStringLiteral("ZRAuthorsController"); }

    // Counts nothing: it writes recount into the author and reports false each time. Unless a test
    // sets recount first, the author's publication count becomes 0.
    bool verifyAuthorPublicationCount(const std::shared_ptr<ZRAuthor>& author) override
    {
        ++verifyCalls;
        author->setPublication_count(recount);
        return false;
    }
    void registerOrderedAuthor(const std::shared_ptr<ZROrderedAuthor>& link) override
    {
        // Registration precedes the write: the link has no row yet when new.
        events.append(QStringLiteral("register:%1:%2").arg(link->uuid()).arg(link->rowUID().has_value()));
    }
    void unregisterOrderedAuthor(const std::shared_ptr<ZROrderedAuthor>& link) override
    {
        // The last part is the link's deleted() state at the moment of the call, not at the time
        // the test reads the list.
        events.append(QStringLiteral("unregister:%1:%2").arg(link->uuid()).arg(link->deleted()));
    }

    int verifyCalls = 0;
    qint64 recount = 0;
    // Registering and unregistering share one list, so their relative order can be checked. A new
    // link A without a row adds "register:A:0".
    QStringList events;
};

// The keywords controller of a test coordinator.
class FakeKeywordsController : public ZRManagedObjectsController, public ZRKeywordsControllerInterface {
public:
    explicit FakeKeywordsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
        : ZRManagedObjectsController(coordinator, &ZRKeyword::staticClass(), false)
    { }

    QString className() const override { return QStringLiteral("ZRKeywordsController"); }

    // The keyword is ignored and the type only recorded: each call returns the whole tagged list.
    QList<std::shared_ptr<ZRPublicationProtocol>> publicationsForKeyword(
        const std::shared_ptr<ZRKeyword>&, qint64 type) override
    {
        ++publicationsCalls;
        lastType = type;
        return tagged;
    }
    void registerKeywordItem(const std::shared_ptr<ZRKeywordItem>& item) override;
    void deleteKeywordItem(const std::shared_ptr<ZRKeywordItem>& item) override;

    QList<std::shared_ptr<ZRPublicationProtocol>> tagged;
    int publicationsCalls = 0;
    qint64 lastType = -1;
    QStringList events;
};

// Registers the fake controllers under the real controllers' class names for
// the life of the object.
class FakeControllers {
public:
    FakeControllers();
    ~FakeControllers();
    // Not copyable, because the destructor of a copy would unregister the names while the first
    // object still relies on them.
    FakeControllers(const FakeControllers&) = delete;
    FakeControllers& operator=(const FakeControllers&) = delete;

    static std::shared_ptr<FakePublicationsController> publications(
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator);
    static std::shared_ptr<FakeAuthorsController> authors(
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator);
    static std::shared_ptr<FakeKeywordsController> keywords(
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator);
};

// A stored author with the given name parts (last, first, particles...).
std::shared_ptr<ZRAuthor> savedAuthor(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator,
    const QVariantMap& name, bool institutional = false);
// An unsaved link of the author in a role at a position of the publication.
std::shared_ptr<ZROrderedAuthor> link(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator,
    const std::shared_ptr<ZRAuthor>& author, const QString& publication, qint64 type, qint64 priority);

// Catches the log lines written while it lives.
class CapturedLog {
public:
    CapturedLog();
    ~CapturedLog();
    // Not copyable, because the installed sink points to this very object.
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;
    QStringList lines() const;
    int count(const QString& text) const;

private:
    // The global log level found at construction, which the destructor puts back.
    uint32_t m_level;
    // Guards m_lines between the sink and readers; mutable so that lines() can lock it although it
    // is const.
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace zr::test::model
