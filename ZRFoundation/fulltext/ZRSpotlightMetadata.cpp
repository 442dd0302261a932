/*
 * Turns a publication into a flat map of searchable values and saves it as an XML property list
 * named after the publication's uuid. Writing and deleting get their path from the same function,
 * so a type without an extension, an empty uuid or an empty folder turns either into a no-op. The
 * map starts from the public record, is overlaid with the publication's own values, names and PDF
 * details, and is then filtered by a fixed key set. The folder has to exist before a file can be
 * written, as writing does not create it.
 */
#include "ZRFoundation/fulltext/ZRSpotlightMetadata.h"

#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRInkwrightRepresentation.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "platform/core/ZRError.h"
#include "platform/core/ZRLog.h"
#include "platform/plist/ZRPropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <utility>

namespace {

// The empty string for other types is what makes the path function return no path, which keeps
// writing and removal away from types that have no file. Type 4 gives "tomelypdf", for example,
// while type 2 gives nothing.
QString spotlightMetadataExtension(qint64 objectType)
{
    switch (objectType) {
    case ZRSpotlightMetadata::Publication:
        return QStringLiteral("tomelypub");
    case ZRSpotlightMetadata::Author:
        return QStringLiteral("tomelyauthor");
    case ZRSpotlightMetadata::PDF:
        return QStringLiteral("tomelypdf");
    default:
        return {};
    }
}

// Zero, false and an empty list are values and not absent ones, so they stay in the dictionary: an
// integer 0 is kept.
bool isEmptyMetadataValue(const QVariant& value)
{
    // A property list has no null: an absent value is left out.
    return !value.isValid() || value.isNull();
}

// Null entries and empty names are dropped, the order of the list is kept and equal names stay in
// twice. A list in which nothing has a name gives an empty result, which the caller takes as a
// reason to leave the key alone.
template <class List, class Name> QVariantList spotlightNamesOf(const List& list, Name name)
{
    QVariantList names;
    for (const auto& entry : list) {
        if (!entry)
            continue;
        const QString text = name(*entry);
        if (!text.isEmpty())
            names.append(text);
    }
    return names;
}

} // namespace

ZRSpotlightMetadata::ZRSpotlightMetadata(QString directory, QString libraryPath)
    : m_directory(std::move(directory))
    , m_libraryPath(std::move(libraryPath))
{
}

ZRSpotlightMetadata ZRSpotlightMetadata::forCurrentLibrary()
{
    return ZRSpotlightMetadata(metadataDirectoryPath(), ZRLibraryManager::sharedLibraryDBDirectory());
}

QString ZRSpotlightMetadata::metadataDirectoryPath()
{
    const auto manager = ZRLibraryManager::defaultManager();
    return manager ? manager->metadataDirectory() : QString();
}

void ZRSpotlightMetadata::createMetadataDirectory() const
{
    if (m_directory.isEmpty())
        return;
    // createSubdirectory() takes the name and the parent apart: "/caches/Tomely3/L1" is split into
    // "L1" and "/caches/Tomely3".
    const QFileInfo info(m_directory);
    ZRError error;
    if (!ZRLibraryManager::createSubdirectory(info.fileName(), info.absolutePath(), &error)) {
        ZRLogError(QStringLiteral("WARNING: Error creating the metadata directory at path: %1\nError: %2")
                       .arg(m_directory, error.localizedDescription()));
        return;
    }
    // The files describe the user's library: nobody else needs to read them.
    QFile::setPermissions(m_directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void ZRSpotlightMetadata::removeMetadataDirectory() const
{
    if (m_directory.isEmpty())
        return;
    const QFileInfo info(m_directory);
    // exists() follows a symbolic link, so a link whose target is gone reports false. The extra
    // isSymLink() test keeps such a link from being taken for an absent folder and left in place.
    if (!info.exists() && !info.isSymLink())
        return;
    bool removed = false;
    // isDir() follows links as well. A link to a folder has to take the second branch, where the
    // link itself is deleted; removeRecursively() would empty the folder it points to.
    if (info.isDir() && !info.isSymLink())
        removed = QDir(m_directory).removeRecursively();
    else
        removed = QFile::remove(m_directory);
    if (!removed)
        ZRLogError(QStringLiteral("WARNING: Error when trying to remove the metadata directory at path: %1\nError: %2")
                       .arg(m_directory, QStringLiteral("The folder or some of its files could not be deleted.")));
}

// A removal that fails is logged but does not hold back the creation that follows.
void ZRSpotlightMetadata::recreateMetadataDirectory() const
{
    removeMetadataDirectory();
    createMetadataDirectory();
}

QString ZRSpotlightMetadata::metadataFilePathForRecordWithUUID(const QString& uuid, qint64 objectType) const
{
    const QString extension = spotlightMetadataExtension(objectType);
    if (uuid.isEmpty() || extension.isEmpty() || m_directory.isEmpty())
        return {};
    // Uuid "AB12" of type 1 in the folder "/m" gives "/m/AB12.tomelyauthor".
    return QDir(m_directory).filePath(uuid + QLatin1Char('.') + extension);
}

void ZRSpotlightMetadata::generateMetadataFileForManagedObject(const ZRManagedObject& object) const
{
    if (object.modelType() != 0)
        return;
    const auto* publication = dynamic_cast<const ZRPublication*>(&object);
    if (!publication || publication->isBundle() || publication->manuscript())
        return;
    const QVariantMap dictionary = metadataDictionaryForPublication(*publication);
    const QString path = metadataFilePathForRecordWithUUID(publication->uuid(), Publication);
    if (dictionary.isEmpty() || path.isEmpty())
        return;
    const QByteArray data = ZRPropertyList::write(dictionary, ZRPropertyList::Format::XML);
    if (data.isEmpty())
        return;
    // QSaveFile collects the bytes in a temporary file and puts it in place of the old one at
    // commit(), so a reader does not meet a half-written list. After a short write the temporary
    // file is discarded and the previous metadata file stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

void ZRSpotlightMetadata::removeMetadataFileForObjectWithUUID(const QString& uuid, qint64 objectType) const
{
    const QString path = metadataFilePathForRecordWithUUID(uuid, objectType);
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    // Files are generated for publications alone, so the removal of an author or a PDF normally
    // finds nothing here and ends without a log entry.
    if (!info.exists() || info.isDir())
        return;
    QFile file(path);
    if (!file.remove())
        ZRLogError(QStringLiteral("WARNING: Failed to remove Spotlight metadata file.\nError: %1").arg(file.errorString()));
}

QVariantMap ZRSpotlightMetadata::metadataDictionaryForPublication(const ZRPublication& publication) const
{
    QVariantMap dictionary = ZRInkwrightRepresentation::publicInkwrightRepresentation(publication);

    const std::pair<const char*, QString> ownValues[] = {
        {"collectionString", publication.collectionString()},
        {"bundleTitle", publication.bundleTitle()},
        {"full_publication_string", publication.full_publication_string()},
        {"copyright", publication.copyright()},
        {"subtitle", publication.subtitle()},
        {"imageRepresentation", publication.imageRepresentation()},
        {"url", publication.url()},
    };
    // An insert replaces the value that the public record may hold under the same key. Empty
    // strings are skipped, so in that case the record's own entry survives.
    for (const auto& [key, value] : ownValues) {
        if (!value.isEmpty())
            dictionary.insert(QString::fromLatin1(key), value);
    }

    const auto keywordName = [](const ZRKeyword& keyword) { return keyword.name(); };
    const std::pair<const char*, QVariantList> keywordLists[] = {
        {"tags", spotlightNamesOf(publication.tags(), keywordName)},
        {"repositoryKeywords", spotlightNamesOf(publication.repositoryKeywords(), keywordName)},
    };
    for (const auto& [key, names] : keywordLists) {
        if (!names.isEmpty())
            dictionary.insert(QString::fromLatin1(key), names);
    }

    // Takes the author by non-const reference, unlike the keyword lambda, so the people lists have
    // to point to mutable authors.
    const auto fullName = [](ZRAuthor& person) { return person.fullname(); };
    const std::pair<const char*, QVariantList> people[] = {
        {"authors", spotlightNamesOf(publication.authors(), fullName)},
        {"editors", spotlightNamesOf(publication.editors(), fullName)},
        {"translators", spotlightNamesOf(publication.translators(), fullName)},
        {"photographers", spotlightNamesOf(publication.photographers(), fullName)},
    };
    for (const auto& [key, names] : people) {
        if (!names.isEmpty())
            dictionary.insert(QString::fromLatin1(key), names);
    }

    if (const auto pdf = std::dynamic_pointer_cast<ZRPDF>(publication.pdf())) {
        // The page count goes in unconditionally, the path below only when there is one.
        dictionary.insert(QStringLiteral("number_of_pages"), pdf->pages());
        const QString path = pdf->full_path();
        if (!path.isEmpty())
            dictionary.insert(QStringLiteral("pdf_path"), path);
    }

    const QSet<QString>& included = propertiesIncludedInMetadataDictionary();
    // erase() returns the entry after the erased one, so the loop steps forward itself only when
    // it keeps an entry; advancing the erased iterator would be invalid.
    for (auto it = dictionary.begin(); it != dictionary.end();) {
        if (!included.contains(it.key()) || isEmptyMetadataValue(it.value()))
            it = dictionary.erase(it);
        else
            ++it;
    }
    // Added after the filter because "library_path" is not in the key set and would be erased by
    // it.
    if (!m_libraryPath.isEmpty())
        dictionary.insert(QStringLiteral("library_path"), m_libraryPath);
    return dictionary;
}

const QSet<QString>& ZRSpotlightMetadata::propertiesIncludedInMetadataDictionary()
{
    // Built once at first use, which the language makes thread-safe for a local static, and the
    // returned reference stays valid while the program runs. A key newly added to the dictionary
    // must be listed here too, or the filter drops it without notice.
    static const QSet<QString> keys = [] {
        QSet<QString> set;
        for (const char* key : {"attributed_subtitle", "attributed_title", "author_string", "author_year_string",
                 "authors", "bundleTitle", "collectionString", "copyright", "created_at", "doi", "editor_string",
                 "editors", "full_publication_string", "imageRepresentation", "institution", "keyword_string",
                 "language", "lastread_date", "number_of_pages", "pdf_path", "photographers", "place",
                 "publication_string", "publisher", "rating", "repositoryKeywords", "subtitle", "summary",
                 "tag_string", "tags", "title", "translators", "updated_at", "url", "uuid", "version"})
            set.insert(QString::fromLatin1(key));
        return set;
    }();
    return keys;
}
