#pragma once

#include <QSet>
#include <QString>
#include <QVariantMap>

class ZRManagedObject;
class ZRPublication;

// The per-publication metadata files of a library: one small XML property
// list per publication in the library's metadata folder (the user's caches
// folder + "Metadata/Tomely3" + the library's global id), for a desktop search
// that reads them. The index operations write a publication's file each time
// they index it and delete it when they remove the object; the full-text index
// controller makes the folder at set-up and makes it afresh for a rebuild.
// Only publications that are neither bundles nor manuscripts get a file.
class ZRSpotlightMetadata {
public:
    // Object types of the index operations that name a metadata file.
    enum ObjectType : qint64 { Publication = 0, Author = 1, PDF = 4 };

    // `directory` is the metadata folder (empty: no file is written or
    // removed); `libraryPath` is written into every file as "library_path".
    ZRSpotlightMetadata(QString directory, QString libraryPath);
    // The current library's folder and shared folder (through the library
    // manager).
    static ZRSpotlightMetadata forCurrentLibrary();

    // The library manager's metadata folder; empty without a caches folder or
    // a global id.
    static QString metadataDirectoryPath();

    const QString& directory() const { return m_directory; }

    // Makes the folder (mode 0700, with missing parents); failures are logged.
    void createMetadataDirectory() const;
    // Deletes the folder with its files; failures are logged.
    void removeMetadataDirectory() const;
    void recreateMetadataDirectory() const;

    // The folder + uuid + "." + the extension of the object type; empty for
    // an empty uuid, an empty folder or a type that names no file.
    QString metadataFilePathForRecordWithUUID(const QString& uuid, qint64 objectType) const;
    // Writes the file of a publication (model type 0, not a bundle, not a
    // manuscript), atomically; anything else gets no file. A failed write is
    // not reported.
    void generateMetadataFileForManagedObject(const ZRManagedObject& object) const;
    // Deletes the object's file when one exists (a folder there is left).
    void removeMetadataFileForObjectWithUUID(const QString& uuid, qint64 objectType) const;

    // The public record of the publication with its own values, the names of
    // its tags, keywords and people, its primary PDF's page count and path,
    // cut down to propertiesIncludedInMetadataDictionary(), then
    // "library_path".
    QVariantMap metadataDictionaryForPublication(const ZRPublication& publication) const;
    // The fixed set of 36 keys a file may hold (besides "library_path").
    static const QSet<QString>& propertiesIncludedInMetadataDictionary();

private:
    QString m_directory;
    QString m_libraryPath;
};
