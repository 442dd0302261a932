#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ZRPersistentStoreCoordinator;

// What proxy trees ask of the library they are matched against: whether a
// tree describes it, which publication owns a file of some content, which
// collections carry a name, and the primary file of a publication.
class ZRProxyLibrary {
public:
    virtual ~ZRProxyLibrary() = default;

    // The library's identity (its local identifier); a tree whose uuid equals
    // it describes this library.
    virtual QString localID() = 0;
    virtual bool hasPublicationWithUUID(const QString& uuid) = 0;
    // The uuid of the publication that owns a file of that MD5 digest (any
    // attached file) or of that fingerprint (primary files); empty for none.
    virtual QString publicationUUIDWithMD5(const QString& md5) = 0;
    virtual QString publicationUUIDWithFingerprint(const QString& fingerprint) = 0;
    // The uuids of the collections with exactly that name.
    virtual QStringList collectionUUIDsWithName(const QString& name) = 0;
    // The uuids of the children of the collection `parentUUID` with that name;
    // empty when there is no such collection.
    virtual QStringList childCollectionUUIDsWithName(const QString& parentUUID, const QString& name) = 0;

    struct File {
        QString path; // absolute
        QString md5; // the digest the library recorded for it
    };
    // The primary attached file of the publication; none without one.
    virtual std::optional<File> primaryFileOfPublication(const QString& uuid) = 0;

    // The library of the default store coordinator; null while there is none.
    static std::shared_ptr<ZRProxyLibrary> defaultLibrary();
    // Lookups in the library of one store coordinator (values are bound, never
    // pasted into the SQL).
    static std::shared_ptr<ZRProxyLibrary> forCoordinator(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator);
};
