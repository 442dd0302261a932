#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

class ZRPersistentStoreCoordinator;
class ZRPublication;
class ZRPublicationsController;
class ZRXMLElement;

// Dictionaries of record values turned into publications.
//
// The online-service mapping fills a temporary publication (and its temporary
// container, people, keywords and identifiers) from a record of the online
// service. The import-form mapping answers the library publication a
// dictionary in the import form already stands for (same uuid, or an
// import-origin record from the same source library), or makes a new one with
// duplicate handling, preserved UUIDs and an import-origin record. The file
// match finds the publication whose file has an archived file's digest or
// fingerprint.
//
// The instance works on the publications and sync-event controllers of one
// library; the record mappings without a library are static.
class ZRRecordDictionaryParsing {
public:
    using Publication = std::shared_ptr<ZRPublication>;

    // What the import-form mapping did with a dictionary it did not find in
    // the library.
    enum class Outcome {
        None, // nothing made (missing type, found in the library)
        Temporary, // a new temporary publication, nothing stored
        Duplicate, // a library duplicate answered, the new one deleted
        Added, // a new publication added to the library
    };

    explicit ZRRecordDictionaryParsing(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator);

    // --- Online-service records

    // The element's dictionary form through parseQorvaDictionary.
    static Publication parseQorvaRecord(const ZRXMLElement& record, const Publication& publication);
    // Fills the publication (a new temporary one when none is given) and
    // answers it; null for no dictionary. Quality becomes 75.
    static Publication parseQorvaDictionary(const std::optional<QVariantMap>& dictionary, const Publication& publication);
    // The converted value of one key: integer, Boolean or single-precision
    // readings for the numeric keys, nothing for the local and structural
    // keys, the value itself otherwise.
    static QVariant parseQorvaNode(const QString& key, const QVariant& value);
    // Sets the converted value (also when there is none: the key is cleared).
    static Publication parseQorvaNode(const QString& key, const QVariant& value, const Publication& publication);

    // --- Import-form dictionaries

    // Null when "type" or "subtype" is missing (`matching` untouched). A
    // publication of the uuid in the library, or one imported earlier under
    // it from the source library, goes to `matching` and the answer is null.
    // Otherwise `matching` becomes null and the answer is the new publication
    // (temporary when `temporaryIfNew`), merged from the dictionary; with
    // duplicate handling a library duplicate is answered instead and the new
    // one deleted. With a source library and not temporary, a new publication
    // is added to the library and an import-origin record written for the
    // answer. `outcome` (when given) tells which of these happened.
    Publication publicationFromTemporaryDictionary(const QVariantMap& dictionary, const QString& originalPublicationUUID,
        const QString& originalLibraryGlobalID, Publication* matching, bool handleDuplicates, bool temporaryIfNew,
        bool preservesUUIDs, Outcome* outcome = nullptr);
    // Duplicates handled, UUIDs not preserved.
    Publication publicationFromTemporaryDictionary(const QVariantMap& dictionary, const QString& originalPublicationUUID,
        const QString& originalLibraryGlobalID, Publication* matching, bool temporaryIfNew);
    // The record form converted into the import form first.
    Publication publicationFromInkwrightDictionary(const QVariantMap& record, const QString& originalPublicationUUID,
        const QString& originalLibraryGlobalID, Publication* matching, bool handleDuplicates, bool temporaryIfNew,
        bool preservesUUIDs, Outcome* outcome = nullptr);
    Publication publicationFromInkwrightDictionary(const QVariantMap& record, const QString& originalPublicationUUID,
        const QString& originalLibraryGlobalID, Publication* matching, bool temporaryIfNew);

    // Writes the record that the library publication came from the source
    // library under the remote uuid.
    void recordImportOrigin(const QString& libraryUUID, const QString& remoteUUID, const QString& sourceLibraryID);

    // --- Files

    // The first publication whose primary file has the description's "md5";
    // only when no publication has a file of that digest at all, the first
    // whose primary file has its "fingerprint". Null unless "uuid", "md5" and
    // "fingerprint" are all present.
    static Publication firstPublicationMatchingPDFDictionary(
        const QVariantMap& description, ZRPublicationsController& controller);

    std::shared_ptr<ZRPublicationsController> publicationsController() const;

private:
    std::weak_ptr<ZRPersistentStoreCoordinator> m_coordinator;
};
