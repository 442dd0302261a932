// The naming side of the file controller: settings, syntaxes and the names
// and places proposed for attached files.

#include "ZRFoundation/files/library/ZRFileController.h"

#include "ZRFoundation/files/library/FileNameSupport.h"
#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/model/files/ZRAttachedFileLocator.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/plist/ZRPropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The translated texts also become folder and file names, so the proposed places depend on the
// language in use. Without a translation Qt returns the key itself.
QString localized(const char* key)
{
    return QCoreApplication::translate("ZRFileController", key);
}

// The two sections of the options map a token name to an entry whose "property" says what to
// insert. The default set lies in the same section under its own key and holds a list of token
// names.
const QString subdirectorySection = QStringLiteral("SubdirectorySyntax");
const QString filenameSection = QStringLiteral("FilenameSyntax");
const QString defaultSetKey = QStringLiteral("DEFAULT_SET");
const QString classificationToken = QStringLiteral("ZR_CLASSIFICATION");
const QString subtitleToken = QStringLiteral("ZR_SUBTITLE");
// Accepted in a file name syntax and read as the correctly spelled token when the syntax is
// compiled.
const QString misspelledSubtitleToken = QStringLiteral("ZR_SUBTTITLE");
const QString separatorPrefix = QStringLiteral("ZR_SEPARATOR");
// Trimmed from both ends of folder levels and file names.
const QString trimmedCharacters = QStringLiteral(" ;,.-([{");
// A file name keeps at least this many characters of its text however deep
// its folder lies; without the floor a folder path near the total limit left
// the bare extension, a hidden file.
constexpr qsizetype shortestName = 8;

// Guards the provider, which is shared by all controllers. The provider is a static inside a
// function, so it exists by the time of its first use, whatever the order of static
// initialization.
std::mutex providerLock;
std::function<bool()>& syncEnabledProvider()
{
    static std::function<bool()> provider;
    return provider;
}

QStringList stringList(const QVariant& value)
{
    QStringList list;
    for (const QVariant& item : value.toList())
        list.append(item.toString());
    return list;
}

// A missing section, a section that is no map and a missing key all give an invalid value, which
// converts to an empty map or list, so callers need no checks of their own.
QVariant lookUp(const QVariantMap& options, const QString& section, const QString& key)
{
    return options.value(section).toMap().value(key);
}

// The text a token inserts: a publication property read by name. The names
// the naming options use beside plain columns are the publication's derived
// texts. A null text means the publication has no value.
QString readPropertyText(const ZRPublication& publication, const QString& property)
{
    QString text;
    if (property == QLatin1String("typePluralName"))
        text = ZRPublication::entityDisplayPluralNameForPublicationType(publication.type());
    else if (property == QLatin1String("firstAuthorLastName"))
        text = publication.firstAuthorLastName();
    else if (property == QLatin1String("year"))
        text = publication.year();
    else if (property == QLatin1String("pages"))
        text = publication.pages();
    else {
        const QVariant value = publication.value(property);
        if (value.isValid() && !value.isNull())
            text = value.toString();
    }
    // Empty becomes null so that callers can tell "no value" with isNull alone; the folder path
    // turns that into "Unknown".
    return text.isEmpty() ? QString() : text;
}

// A proposed path reads the same property for its folder and its name (the
// first author, the year); one call reads each once.
QString propertyText(
    const ZRPublication& publication, const QString& property, std::vector<std::pair<QString, QString>>* read)
{
    // Without a list nothing is remembered. A null text is remembered too, so a missing value is
    // not read twice either.
    if (read) {
        for (const auto& [name, text] : *read) {
            if (name == property)
                return text;
        }
    }
    QString text = readPropertyText(publication, property);
    if (read)
        read->emplace_back(property, text);
    return text;
}

QString joined(const QString& folder, const QString& name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

// Creates the folder with its missing parents; each new folder takes the
// owner and permissions of the library folder. Failures are left to the
// operation that writes into the folder.
void createFolderLike(const QString& folder, const QString& libraryFolder)
{
    // Walks up to the first existing ancestor and prepends, so parents come before children. With
    // /lib present and /lib/Files/AB wanted, the list is /lib/Files, then /lib/Files/AB.
    QStringList missing;
    QString current = QDir::cleanPath(folder);
    while (!current.isEmpty() && current != QLatin1String("/") && !QFileInfo::exists(current)) {
        missing.prepend(current);
        current = QFileInfo(current).path();
    }
    struct stat library { };
    // If the library folder's attributes cannot be read, the folders are still created and keep
    // the defaults of the process.
    const bool haveAttributes = ::stat(QFile::encodeName(libraryFolder).constData(), &library) == 0;
    for (const QString& level : missing) {
        if (!QDir().mkdir(level)) {
            // Made meanwhile by another file's placing (its maker gives it the
            // attributes): the levels below it are still this one's to make.
            if (QFileInfo(level).isDir())
                continue;
            return;
        }
        if (!haveAttributes)
            continue;
        const QByteArray name = QFile::encodeName(level);
        // The mode is set explicitly because mkdir's own is subject to the process's umask. The
        // mask 07777 drops the file type bits of st_mode. Changing the owner may be refused to an
        // ordinary user, and the folder stays usable without it.
        static_cast<void>(::chmod(name.constData(), library.st_mode & 07777));
        static_cast<void>(::chown(name.constData(), library.st_uid, library.st_gid));
    }
}

} // namespace

// --- Observer defaults

void ZRFileOperationObserver::fileOperationDidStart(const std::shared_ptr<ZRFileOperation>&) { }
void ZRFileOperationObserver::fileOperationDidFail(const std::shared_ptr<ZRFileOperation>&) { }
void ZRFileOperationObserver::fileOperationDidFinish(const std::shared_ptr<ZRFileOperation>&) { }

// --- Creation

ZRFileController::ZRFileController()
{
    // File operations run one after another.
    setMaximumConcurrentOperations(1);
    if (ZRLibraryLocations::sharedLibraryDBDirectory().isEmpty())
        ZRLogError(QStringLiteral("No library path found."));
    const QString path = ZRBundle::resourcesBundle()->pathForResource(
        QStringLiteral("FileRenamingOptions"), QStringLiteral("plist"), QStringLiteral("Configuration"));
    QFile file(path);
    ZRError error;
    // When the options cannot be read the map stays empty. No token is then known, so both
    // compiled syntaxes come out without tokens and the controller still works, naming folders and
    // files by its fallbacks.
    const QVariant options = file.open(QIODevice::ReadOnly) ? ZRPropertyList::read(file.readAll(), &error) : QVariant();
    if (options.metaType().id() == QMetaType::QVariantMap)
        m_syntaxOptions = options.toMap();
    else
        ZRLogSystem(QStringLiteral("Misconfigured syntax options, make sure that FileRenamingOptions.plist is a valid "
                                   "plist (located at:%1)")
                        .arg(path));
}

ZRFileController::~ZRFileController() = default;

// The provider is not tied to one controller: a later call replaces it for all of them, and an
// empty function counts as sync being off.
void ZRFileController::setSyncEnabledProvider(std::function<bool()> provider)
{
    const std::lock_guard lock(providerLock);
    syncEnabledProvider() = std::move(provider);
}

void ZRFileController::setLibraryStore(const std::shared_ptr<ZRSimpleLibraryStoreCoordinator>& store)
{
    {
        // The lock covers the assignment only and must be released before the load, which takes it
        // again through libraryStore() and when it stores the result.
        const std::lock_guard lock(m_syntaxLock);
        m_libraryStore = store;
    }
    setPersistentLibraryStoreCoordinator(store);
    loadNamingSyntax();
}

std::shared_ptr<ZRSimpleLibraryStoreCoordinator> ZRFileController::libraryStore() const
{
    {
        // A store set explicitly goes before the default one. The default coordinator is asked for
        // after the lock is released, so its code never runs under m_syntaxLock.
        const std::lock_guard lock(m_syntaxLock);
        if (m_libraryStore)
            return m_libraryStore;
    }
    return ZRLibraryStoreCoordinator::defaultCoordinator();
}

// --- Settings

bool ZRFileController::metadataFlag(const QString& key) const
{
    // Without a store each of these flags reads as false.
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> store = libraryStore();
    return store && store->metadataBoolValueForKey(key);
}

bool ZRFileController::shouldCopy() const
{
    // The fixed structure names files by identifier inside the library folder, so there files are
    // copied whatever the library's own setting says.
    return usesFixedFileStructure() || metadataFlag(ZRCopyFilesUponImportKey);
}

bool ZRFileController::shouldDeleteOriginal() const
{
    // Unlike the flags around it, this one comes from the user defaults and not from the library's
    // metadata, so it does not change with the library.
    return ZRUserDefaults::standardUserDefaults()->boolForKey(ZRDeleteFilesUponImportKey);
}

bool ZRFileController::shouldUseSubdirectories() const
{
    return metadataFlag(ZROrganizeBySubdirectoriesKey);
}

bool ZRFileController::shouldRenameFiles() const
{
    return metadataFlag(ZRRenameFilesKey);
}

bool ZRFileController::shouldAvoidSpaces() const
{
    return metadataFlag(ZRAvoidFilenameSpacesKey);
}

bool ZRFileController::shouldBeWindowsCompatible() const
{
    return metadataFlag(ZRUseWindowsFilepathsKey);
}

bool ZRFileController::usesFixedFileStructure() const
{
    if (ZRLibraryManager::defaultManager()->fixedFileOrganization())
        return true;
    // The provider runs while the lock is held, so it must not call this method or
    // setSyncEnabledProvider itself. With no provider set the answer is false.
    const std::lock_guard lock(providerLock);
    return syncEnabledProvider() && syncEnabledProvider()();
}

ZRFileController::Settings ZRFileController::settings() const
{
    // Taken once per proposed path, so that folder and name follow the same settings even if the
    // metadata changes in between, and the store is fetched only once for the flags. The pointer
    // to remembered property texts is left for the caller to set.
    Settings read;
    if (const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> store = libraryStore()) {
        read.subdirectories = store->metadataBoolValueForKey(ZROrganizeBySubdirectoriesKey);
        read.rename = store->metadataBoolValueForKey(ZRRenameFilesKey);
        read.avoidSpaces = store->metadataBoolValueForKey(ZRAvoidFilenameSpacesKey);
        read.windows = store->metadataBoolValueForKey(ZRUseWindowsFilepathsKey);
    }
    read.fixed = usesFixedFileStructure();
    return read;
}

quint64 ZRFileController::maximumFilenameLength() const
{
    return shouldBeWindowsCompatible() ? windowsFilenameLength : filenameLength;
}

quint64 ZRFileController::maximumSubdirectoryNameLength() const
{
    return shouldBeWindowsCompatible() ? windowsSubdirectoryNameLength : subdirectoryNameLength;
}

QString ZRFileController::libraryFolderPath() const
{
    return ZRLibraryLocations::sharedLibraryDBDirectory();
}

// --- Syntaxes

std::shared_ptr<const ZRFileController::Syntax> ZRFileController::compiledSyntax(
    const QStringList& subdirectory, const QStringList& filename) const
{
    // The token lists are kept as given for the getters, while the compiled tokens hold only names
    // the options know with a "property". An unknown name is thus skipped in naming but still
    // shown in the settings. m_syntaxOptions is read here without a lock because it is filled in
    // the constructor.
    auto compiled = std::make_shared<Syntax>();
    compiled->subdirectoryTokens = subdirectory;
    compiled->filenameTokens = filename;
    for (const QString& name : subdirectory) {
        const QVariant entry = lookUp(m_syntaxOptions, subdirectorySection, name);
        if (entry.toMap().contains(QStringLiteral("property")))
            compiled->subdirectory.push_back(
                {name, entry.toMap().value(QStringLiteral("property")).toString(), false, name == classificationToken});
    }
    for (const QString& given : filename) {
        // Only the lookup uses the corrected name; filenameTokens keeps the spelling that was
        // given. For a separator token the property is not a publication property but the literal
        // text to insert.
        const QString name = given == misspelledSubtitleToken ? subtitleToken : given;
        const QVariant entry = lookUp(m_syntaxOptions, filenameSection, name);
        if (entry.toMap().contains(QStringLiteral("property")))
            compiled->filename.push_back({name, entry.toMap().value(QStringLiteral("property")).toString(),
                name.startsWith(separatorPrefix), false});
    }
    return compiled;
}

std::shared_ptr<const ZRFileController::Syntax> ZRFileController::syntax() const
{
    // A controller made after its library opened, or serving another library
    // than the one it loaded for, has not heard of the change: it would name
    // files by no syntax, or by another library's.
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> store = libraryStore();
    // The syntax counts only if it was loaded for the store in use now. The first test tells
    // "never loaded" from "loaded without a store": in the second case both sides of the
    // comparison are null and the syntax is valid.
    const auto loadedFor = [&] {
        const std::lock_guard lock(m_syntaxLock);
        return m_syntaxStore && m_syntaxStore->lock() == store ? m_syntax : nullptr;
    };
    if (std::shared_ptr<const Syntax> loaded = loadedFor())
        return loaded;
    // Read only: naming a file must not wait for a writer that holds the
    // library. Threads that find it missing together each load it (they read
    // the same metadata).
    const_cast<ZRFileController*>(this)->loadNamingSyntax(false);
    // Read again under the lock because another thread may have stored its own load meanwhile. The
    // shared pointer keeps the returned syntax alive for the caller after a later replacement.
    const std::lock_guard lock(m_syntaxLock);
    return m_syntax;
}

void ZRFileController::loadNamingSyntax()
{
    // The public load may write the defaults into a library that has no syntax yet; the load made
    // while naming a file passes false and only reads.
    loadNamingSyntax(true);
}

void ZRFileController::loadNamingSyntax(bool writeDefaults)
{
    const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> store = libraryStore();
    const auto load = [&](const QString& key, const QString& section) {
        // Any stored list wins, even an empty one, which means a syntax without tokens. Only a key
        // that was never stored leads to the defaults.
        if (store) {
            if (const std::optional<QVariantList> stored = store->metadataArrayValueForKey(key))
                return stringList(*stored);
        }
        // The defaults are written back only on request, so that the library then carries its own
        // syntax and no longer depends on the options file for it.
        const QVariantList defaults = lookUp(m_syntaxOptions, section, defaultSetKey).toList();
        if (store && writeDefaults)
            store->setMetadataArrayValue(defaults, key);
        return stringList(defaults);
    };
    const QStringList subdirectory = load(ZRLibrarySubdirectorySyntaxKey, subdirectorySection);
    const QStringList filename = load(ZRLibraryFilenameSyntaxKey, filenameSection);
    // Compiled before the lock is taken, then stored together with its store in one locked step,
    // so syntax() cannot see one library's syntax paired with another library's store.
    std::shared_ptr<const Syntax> compiled = compiledSyntax(subdirectory, filename);
    const std::lock_guard lock(m_syntaxLock);
    m_syntax = std::move(compiled);
    m_syntaxStore = store;
}

void ZRFileController::updateNamingSyntax(bool organizeBySubdirectories, bool renameFiles,
    const QStringList& subdirectorySyntax, const QStringList& filenameSyntax, bool avoidSpaces,
    bool windowsCompatiblePaths)
{
    // The order matters: the metadata is written first, the load reads it back and compiles it,
    // and only then are the files reorganized, by the new syntax. Reorganizing earlier would place
    // them by the old one. Without a store nothing is saved and the load falls back to the
    // defaults.
    if (const std::shared_ptr<ZRSimpleLibraryStoreCoordinator> store = libraryStore()) {
        store->setMetadataBoolValue(organizeBySubdirectories, ZROrganizeBySubdirectoriesKey);
        store->setMetadataBoolValue(renameFiles, ZRRenameFilesKey);
        store->setMetadataArrayValue(QVariantList(subdirectorySyntax.cbegin(), subdirectorySyntax.cend()),
            ZRLibrarySubdirectorySyntaxKey);
        store->setMetadataArrayValue(
            QVariantList(filenameSyntax.cbegin(), filenameSyntax.cend()), ZRLibraryFilenameSyntaxKey);
        store->setMetadataBoolValue(avoidSpaces, ZRAvoidFilenameSpacesKey);
        store->setMetadataBoolValue(windowsCompatiblePaths, ZRUseWindowsFilepathsKey);
    }
    loadNamingSyntax();
    reorganizeAllFiles();
}

QStringList ZRFileController::subdirectorySyntax() const
{
    // Returns the names as stored, including those the options do not know.
    return syntax()->subdirectoryTokens;
}

QStringList ZRFileController::filenameSyntax() const
{
    return syntax()->filenameTokens;
}

QVariantMap ZRFileController::syntaxOptions() const
{
    return m_syntaxOptions;
}

QSet<QString> ZRFileController::propertiesReferencedInSyntax() const
{
    const std::shared_ptr<const Syntax> current = syntax();
    QSet<QString> properties;
    for (const Token& token : current->subdirectory)
        properties.insert(token.property);
    for (const Token& token : current->filename)
        properties.insert(token.property);
    return properties;
}

// --- Names under the syntax

std::shared_ptr<ZRPublication> ZRFileController::publicationOf(const ZRPDF& file) const
{
    // Null when the file has no publication or its owner is of another kind. The naming methods
    // accept that null and fall back to general names.
    return std::dynamic_pointer_cast<ZRPublication>(file.publication());
}

QString ZRFileController::virtualSubdirectoryPathForPDF(const ZRPDF* file) const
{
    if (!file)
        return {};
    return virtualSubdirectoryPathForPDF(*file, publicationOf(*file).get());
}

QString ZRFileController::virtualSubdirectoryPathForPDF(const ZRPDF& file, const ZRPublication* publication) const
{
    return subdirectoryPath(file, publication, settings());
}

QString ZRFileController::subdirectoryPath(
    const ZRPDF& file, const ZRPublication* publication, const Settings& settings) const
{
    // The plain answers come first: a file without a publication goes to "Files", and with
    // subdirectories switched off only manuscripts are kept apart. These two returns skip the
    // syntax and also the "Supplemental" level below.
    if (!publication)
        return localized("Files");
    const bool manuscript = publication->manuscript();
    if (!settings.subdirectories)
        return manuscript ? localized("Manuscripts") : localized("Files");

    const bool windows = settings.windows;
    const qsizetype limit = qsizetype(windows ? windowsSubdirectoryNameLength : subdirectoryNameLength);
    QString path;
    // Held for the loop: a reload may replace the controller's syntax meanwhile.
    const std::shared_ptr<const Syntax> current = syntax();
    for (const Token& token : current->subdirectory) {
        // Whether the value is missing is noted before trimming, because the two cases differ: a
        // null value becomes the level "Unknown", while a value such as " - " is trimmed to
        // nothing and its level is left out.
        const QString raw = propertyText(*publication, token.property, settings.read);
        bool missing = raw.isNull();
        QString value = zr::stringByTrimmingCharacters(raw.left(limit), trimmedCharacters);
        // A manuscript goes under "Manuscripts" whatever its type, and even without one. Chapters
        // share the folder of books. The comparison uses the translated text because the value is
        // a display name, so both translations have to agree.
        if (token.classification) {
            if (manuscript) {
                value = localized("Manuscripts");
                missing = false;
            } else if (value == localized("Chapters")) {
                value = localized("Books");
            }
        }
        // Under Windows the limit covers the whole path so far, not just one level; the 1 is for
        // the slash. With "Articles/Smith" (14 characters) the value "2001" needs 14 + 4 + 1 = 19.
        // A level that does not fit is skipped, yet a shorter one after it may still be added.
        if (windows && path.size() + value.size() + 1 > limit)
            continue;
        // Must happen before joining: a slash inside a value would otherwise open a folder of its
        // own. "AC/DC" becomes the single level "ACDC".
        value = zr::stringByRemovingProhibitedFilenameCharacters(value);
        if (windows)
            value = zr::stringByRemovingAccents(value);
        if (missing)
            value = localized("Unknown");
        if (!value.isEmpty())
            path = joined(path, value);
    }
    // Added after the syntax's levels, so supplemental files lie one folder below the primary file
    // of the same publication.
    if (!file.is_primary())
        path = joined(path, localized("Supplemental"));
    // Done on the finished path, so that translated level names lose their blanks as well.
    if (settings.avoidSpaces)
        path.replace(QLatin1Char(' '), QLatin1Char('_'));
    return path;
}

QString ZRFileController::fileExtensionForPDF(const ZRPDF& file) const
{
    // The extension recorded with the file goes first; the MIME type is asked only when there is
    // none. The result can still be empty, and callers then leave out the dot.
    const QString extension = file.path_extension();
    if (!extension.isEmpty())
        return extension;
    return zr::extensionForMimeType(file.value(QStringLiteral("mime_type")).toString());
}

QString ZRFileController::virtualFilenameForPDF(const ZRPDF* file, const QString& directory, bool unique) const
{
    if (!file)
        return {};
    return virtualFilenameForPDF(*file, publicationOf(*file).get(), directory, unique);
}

QString ZRFileController::virtualFilenameForPDF(
    const ZRPDF& file, const ZRPublication* publication, const QString& directory, bool unique) const
{
    return filename(file, publication, directory, unique, settings());
}

QString ZRFileController::filename(const ZRPDF& file, const ZRPublication* publication, const QString& directory,
    bool unique, const Settings& settings) const
{
    // Holds the syntax for the whole call, so a reload in another thread cannot change the tokens
    // during the loop.
    const std::shared_ptr<const Syntax> current = syntax();
    QString name;
    if (publication && !current->subdirectoryTokens.isEmpty() && settings.rename) {
        const bool windows = settings.windows;
        for (const Token& token : current->filename) {
            // A separator is added only after some text. With no author, the tokens author, " - ",
            // year give "2001" and not " - 2001".
            if (token.separator) {
                if (!name.isEmpty())
                    name += token.property;
                continue;
            }
            // Unlike a folder level, a missing value adds nothing here: no "Unknown" appears in
            // file names.
            QString value = zr::stringByRemovingProhibitedFilenameCharacters(propertyText(*publication, token.property, settings.read));
            if (windows)
                value = zr::stringByRemovingAccents(value);
            name += value;
        }
        // Reached when no token gave any text. The row number tells such files apart: row 42 gives
        // "Untitled-42". Without a row the text is "Untitled-", and the trimming below takes off
        // the hyphen.
        if (name.isEmpty()) {
            const std::optional<qint64> row = publication->rowUID();
            name = localized("Untitled-%1").arg(row ? QString::number(*row) : QString());
        }
        name.truncate(qsizetype(windows ? windowsFilenameLength : filenameLength));
        // What the total path length leaves for the name once the folder is counted, but never
        // less than shortestName. The size is compared as signed because a deep folder can make
        // the difference negative.
        const qsizetype budget
            = std::max<qsizetype>(qsizetype(maximumTotalPathLength()) - directory.size(), shortestName);
        // The name is cut below the budget to leave room for the dot and extension added later.
        // With a budget of 20 a longer name is cut to 12; with a budget of 10 the difference would
        // be 2, so the floor of 8 applies.
        if (name.size() > budget)
            name.truncate(std::max(budget - shortestName, shortestName));
        // Trimming follows the cuts because a cut can leave a blank or hyphen at the end, and it
        // precedes the extension so that the dot between them is not touched.
        name = zr::stringByTrimmingCharacters(name, trimmedCharacters);
        const QString extension = fileExtensionForPDF(file);
        if (!extension.isEmpty())
            name += QLatin1Char('.') + extension;
    } else {
        // Here the file keeps its original name and only the extension is brought in line with the
        // recorded one: "paper.v2.PDF" with extension "pdf" becomes "paper.v2.pdf". Without a
        // recorded extension the name stays as it is.
        const QString original = file.original_path();
        name = original.isEmpty() ? localized("Untitled") : QFileInfo(original).fileName();
        const QString extension = file.path_extension();
        if (!extension.isEmpty()) {
            const QFileInfo info(name);
            const QString base = info.suffix().isEmpty() ? name : info.completeBaseName();
            name = base + QLatin1Char('.') + extension;
        }
    }
    // Comes before the uniqueness step, so that the name tested against the folder is the one
    // finally used. The other way round, replacing blanks could turn a free name into a taken one.
    if (settings.avoidSpaces)
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
    if (unique && !directory.isEmpty())
        name = zr::uniqueFilename(name, directory);
    return name;
}

// --- The fixed structure

QString ZRFileController::defaultSubdirectoryPathForPDF(const ZRPDF& file, bool removePrefix) const
{
    // The prefix is removed before the first two characters are taken. With "store--3f12" the
    // folder is "Files/3F"; with the prefix kept it would be "Files/ST", and all files of that
    // store would gather there.
    const QString identifier = removePrefix ? zr::unprefixedUUID(file.uuid()) : file.uuid();
    // "Files" is not translated here, unlike in the syntax-based path, so the fixed structure is
    // the same in every language.
    return QStringLiteral("Files/") + identifier.left(2).toUpper();
}

QString ZRFileController::defaultFilenameForPDF(const ZRPDF& file, bool removePrefix) const
{
    const QString identifier = removePrefix ? zr::unprefixedUUID(file.uuid()) : file.uuid();
    // One more fallback than in the syntax-based name: the suffix of the original file. Only the
    // identifier is put in upper case; the extension keeps its letters.
    QString extension = fileExtensionForPDF(file);
    if (extension.isEmpty())
        extension = QFileInfo(file.original_path()).suffix();
    return extension.isEmpty() ? identifier.toUpper() : identifier.toUpper() + QLatin1Char('.') + extension;
}

// --- Proposed places

QString ZRFileController::proposedSubdirectoryPathForPDF(const ZRPDF* file) const
{
    if (!file)
        return {};
    return usesFixedFileStructure() ? defaultSubdirectoryPathForPDF(*file, true) : virtualSubdirectoryPathForPDF(file);
}

QString ZRFileController::proposedFilenameForPDF(
    const ZRPDF* file, const QString& directory, bool unique, bool removePrefix) const
{
    if (!file)
        return {};
    // In the fixed structure the name depends on the file alone, so directory and unique have no
    // effect there; removePrefix in turn matters only there.
    return usesFixedFileStructure() ? defaultFilenameForPDF(*file, removePrefix)
                                    : virtualFilenameForPDF(file, directory, unique);
}

QString ZRFileController::proposedPathForPDF(
    const ZRPDF* file, bool createDirectories, bool relative, bool unique, ZRError* error) const
{
    if (!file)
        return {};
    return proposedPathForPDF(*file, publicationOf(*file).get(), createDirectories, relative, unique, error);
}

QString ZRFileController::proposedPathForPDF(const ZRPDF& file, const ZRPublication* publication,
    bool createDirectories, bool relative, bool unique, ZRError* error) const
{
    // The library folder is settled first because all that follows is built on it: the
    // subdirectory gives the full folder, and the name needs that folder for its length budget and
    // the uniqueness test.
    const QString library = libraryPath(file, publication);
    // Built on an empty folder the path would lie below the root of the disk
    // (and even a relative answer is resolved against the same empty folder):
    // with no recorded folder the file has no place at all.
    if (library.isEmpty()) {
        ZRLogSystem(QStringLiteral("No place for the file \"%1\": the library folder is not recorded")
                        .arg(file.original_path()));
        if (error) {
            *error = ZRError(ZRFileControllerErrorDomain, ZRFileControllerErrorNoLibraryFolder,
                localized("The file cannot be put into the library: the library folder is not known."));
        }
        return {};
    }
    Settings current = settings();
    // Lives for this call only. The copy of the settings points to it so that folder and name
    // share the property texts; the settings must not be kept beyond this method.
    std::vector<std::pair<QString, QString>> read;
    current.read = &read;
    const QString subdirectory
        = current.fixed ? defaultSubdirectoryPathForPDF(file, true) : subdirectoryPath(file, publication, current);
    // A syntax that names no folder puts the file into the library folder
    // itself: its relative path is the bare name, never "/name", which would
    // read as a file at the root of the disk.
    const QString folder = subdirectory.isEmpty() ? library : library + QLatin1Char('/') + subdirectory;
    const QString name = current.fixed ? defaultFilenameForPDF(file, true)
                                       : filename(file, publication, folder, unique, current);
    // Folders are created only once the path is settled, and an existing folder keeps its
    // permissions. A failure does not show in the returned path or in error; it surfaces when the
    // file is written.
    if (createDirectories && !QFileInfo(folder).isDir())
        createFolderLike(folder, library);
    // Even a relative answer was measured and made unique against the full folder; only the
    // library part is left out of the result.
    return joined(relative ? subdirectory : folder, name);
}

QString ZRFileController::proposedDownloadPathForPDF(const ZRPDF* file) const
{
    if (!file)
        return {};
    // Downloads are named by identifier in the download folder, apart from the naming syntax and
    // the library settings.
    const QString folder = ZRLibraryLocations::downloadDirectory();
    QString name = zr::uniqueFilename(file->uuid().toUpper(), folder);
    const QString extension = zr::extensionForMimeType(file->value(QStringLiteral("mime_type")).toString());
    if (!extension.isEmpty())
        name += QLatin1Char('.') + extension;
    return folder + QLatin1Char('/') + name;
}

QString ZRFileController::libraryPathForPDF(const ZRPDF* file) const
{
    if (!file)
        return ZRLibraryLocations::sharedLibraryDBDirectory();
    // Without a file the answer is the shared library folder. The publication is looked up only
    // for a file that has an owner; otherwise the file's own marks decide alone.
    return libraryPath(*file, file->hasOwner() ? publicationOf(*file).get() : nullptr);
}

QString ZRFileController::libraryPath(const ZRPDF& file, const ZRPublication* publication) const
{
    const auto trashedFromOnline = [](const ZRManagedObject& object) {
        const QVariant value = object.extensiblePropertyForKey(ZRTomelyOnlineTrashedFromKey);
        return value.isValid() && !value.isNull();
    };
    // One mark is enough to choose the local library folder: the file or its publication is
    // online, or carries the property that it was trashed from there. The qualified call asks the
    // base class's answer for the file, not one ZRPDF may define itself. The returned folder can
    // be empty, which proposedPathForPDF reports as an error.
    const bool local = file.ZRManagedObject::tomelyOnline() || trashedFromOnline(file)
        || (publication && (publication->tomelyOnline() || trashedFromOnline(*publication)));
    return local ? ZRLibraryLocations::localLibraryDBDirectoryPath() : ZRLibraryLocations::sharedLibraryDBDirectory();
}
