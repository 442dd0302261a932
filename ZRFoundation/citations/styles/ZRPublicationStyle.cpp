/*
 * Ties a citation style's database row to the CSL file it describes. Paths are worked out from the
 * row's file name, the first existing file is parsed with the CSL namespace taken out, and what
 * the file says about itself is written back into the row. Because loadedCSLDocument does this at
 * each reading, even a question such as summary or supportsBibliography can change and save the
 * record. Dependent styles hold no layouts, so effectiveCSLDocument climbs the parent links to the
 * style that does. Locations and parent look-ups come from the styles controller.
 */
#include "ZRFoundation/citations/styles/ZRPublicationStyle.h"

#include "ZRFoundation/citations/ZRCSLDocument.h"
#include "ZRFoundation/citations/styles/ZRBuiltinStyles.h"
#include "ZRFoundation/citations/styles/ZRPublicationStylesController.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/model/object/EntitySupport.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "platform/core/ZRLog.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <mutex>

namespace {

// The getter and the setter of the categories share this key; the list is an extensible property
// and has no member of its own.
const QString kCategoriesArray = QStringLiteral("categories_array");

// Nothing reads this constant: its initialiser is what registers the entity class.
[[maybe_unused]] const bool registered = zr::model::registerEntityClass<ZRPublicationStyle>();

// Gives the first match in the result list, or a null string when the path matches nothing, which
// smartSetValue takes as "no value".
QString firstStringValue(const ZRXMLNode& context, const QString& path)
{
    const QList<ZRXMLNode> nodes = context.nodesForXPath(path);
    return nodes.isEmpty() ? QString() : nodes.first().stringValue();
}

// A missing element and a missing attribute both come out as an empty string, so callers need only
// one check.
QString firstAttribute(const ZRXMLNode& context, const QString& path, const QString& attribute)
{
    const QList<ZRXMLNode> nodes = context.nodesForXPath(path);
    if (nodes.isEmpty())
        return {};
    return nodes.first().toElement().stringValueForAttributeName(attribute).value_or(QString());
}

// The shipped display names of the CSL categories ("Styles/Categories.json"
// of the resources); empty when the resources have none.
const QHash<QString, QString>& categoryDisplayNames()
{
    // Built at the first call and kept for the life of the process. A failed read is kept too: the
    // table then stays empty and is not tried again.
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> table;
        const auto resources = ZRBundle::resourcesBundle();
        const QString path = resources
            ? resources->pathForResource(QStringLiteral("Categories"), QStringLiteral("json"), QStringLiteral("Styles"))
            : QString();
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
            return table;
        // At most 1 MiB is read. Text that does not parse gives an empty object and so an empty
        // table, and a value that is not a string becomes an empty name, which categoriesString
        // drops.
        const QJsonObject object = QJsonDocument::fromJson(file.read(qint64(1) << 20)).object();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            table.insert(it.key(), it.value().toString());
        return table;
    }();
    return names;
}

} // namespace

ZRPublicationStyle::ZRPublicationStyle() = default;

// The class description is made once, on first use. Its key list and the one in fields() name the
// same thirteen keys, so a new stored field has to be added to both.
const ZRManagedObjectClass& ZRPublicationStyle::staticClass()
{
    static const ZRManagedObjectClass styleClass(zr::model::entityClassDescription<ZRPublicationStyle>(
        QStringLiteral("PublicationStyle"), ZRModelTypePublicationStyle,
        ZRPublicationStylesController::controllerClassName,
        {QStringLiteral("type"), QStringLiteral("subtype"), QStringLiteral("edited"), QStringLiteral("flagged"),
            QStringLiteral("privacy_level"), QStringLiteral("times_used"), QStringLiteral("version"),
            QStringLiteral("title"), QStringLiteral("stylesheet_id"), QStringLiteral("url"),
            QStringLiteral("filename"), QStringLiteral("object_id"), QStringLiteral("parent")},
        ZRManagedObjectClass::SyncQueue | ZRManagedObjectClass::NotificationQueue));
    return styleClass;
}

const ZRManagedObjectClass& ZRPublicationStyle::objectClass() const
{
    return staticClass();
}

// Maps each stored key to the member that holds it, which is how value and setValue reach by name
// what the typed getters read directly. The pointers lead into this object and are good only while
// it lives.
QList<ZRFieldRecord::Field> ZRPublicationStyle::fields()
{
    return {
        {QStringLiteral("type"), &m_type},
        {QStringLiteral("subtype"), &m_subtype},
        {QStringLiteral("edited"), &m_edited},
        {QStringLiteral("flagged"), &m_flagged},
        {QStringLiteral("privacy_level"), &m_privacyLevel},
        {QStringLiteral("times_used"), &m_timesUsed},
        {QStringLiteral("version"), &m_version},
        {QStringLiteral("title"), &m_title},
        {QStringLiteral("stylesheet_id"), &m_stylesheetID},
        {QStringLiteral("url"), &m_url},
        {QStringLiteral("filename"), &m_filename},
        {QStringLiteral("object_id"), &m_objectID},
        {QStringLiteral("parent"), &m_parent},
    };
}

// Gives a new record definite numbers and flags, equal to the member defaults in the header. The
// text fields are left unset until a file or a caller fills them.
void ZRPublicationStyle::awakeFromInsert()
{
    ZRFieldRecord::awakeFromInsert();
    setLockedField(m_type, 0);
    setLockedField(m_subtype, 0);
    setLockedField(m_edited, false);
    setLockedField(m_flagged, false);
    setLockedField(m_privacyLevel, 0);
    setLockedField(m_timesUsed, 0);
    setLockedField(m_version, 1.0);
}

QStringList ZRPublicationStyle::categoriesArray() const
{
    return extensiblePropertyForKey(kCategoriesArray).toStringList();
}

void ZRPublicationStyle::setCategoriesArray(const QStringList& categories)
{
    setExtensiblePropertyValue(categories, kCategoriesArray);
}

QString ZRPublicationStyle::categoriesString() const
{
    QStringList names;
    for (const QString& category : categoriesArray()) {
        const QString name = categoryDisplayNames().value(category);
        // A category without a display name is skipped, and so is one whose display name merely
        // repeats its key. With a table that names only "history" as "History", the list
        // "history", "foo" gives "History".
        if (!name.isEmpty() && name != category)
            names.append(name);
    }
    return names.join(QStringLiteral(", "));
}

// Falls back to the shared controller when the record has none or one of another class. The result
// can still be null, so the callers in this class test it.
std::shared_ptr<ZRPublicationStylesController> ZRPublicationStyle::stylesController() const
{
    if (auto own = std::dynamic_pointer_cast<ZRPublicationStylesController>(controller()))
        return own;
    return ZRPublicationStylesController::sharedPublicationStylesController();
}

// Resolves object_id through the publications controller by class name. The cast gives null when
// the object found is not a publication.
std::shared_ptr<ZRPublicationProtocol> ZRPublicationStyle::publication() const
{
    const QString uuid = object_id();
    if (uuid.isEmpty())
        return nullptr;
    return std::dynamic_pointer_cast<ZRPublicationProtocol>(
        ZRManagedObjectsController::objectWithUUID(uuid, QStringLiteral("ZRPublicationsController")));
}

// Follows the stored uuid only and reads no file, so the answer is as fresh as the last
// updateWithXMLDocument. An empty uuid skips the controller look-up altogether.
std::shared_ptr<ZRPublicationStyle> ZRPublicationStyle::parentStyle() const
{
    const QString uuid = value(QStringLiteral("parent")).toString();
    const auto controller = uuid.isEmpty() ? nullptr : stylesController();
    return controller ? std::dynamic_pointer_cast<ZRPublicationStyle>(controller->objectWithUUID(uuid)) : nullptr;
}

// Since each reading of a style file passes through here, writing equal values again would mark
// the record dirty every time. From "A" to "A", or from none to "", nothing happens; from "A" to
// "" the field is cleared.
void ZRPublicationStyle::smartSetValue(const QVariant& newValue, const QString& key)
{
    const QVariant current = value(key);
    const bool currentEmpty = !zr::hasContent(current);
    const bool newEmpty = !zr::hasContent(newValue);
    if (currentEmpty && newEmpty)
        return;
    if (!currentEmpty && !newEmpty && valuesEqual(current, newValue))
        return;
    // Any kind of empty value is stored as no value at all, so that empty text and a missing value
    // do not alternate in the row.
    setValue(newEmpty ? QVariant() : newValue, key);
}

// Copies the file's own data into the row: identifier, title, documentation link, note or in-text
// class, categories and parent. A value absent from the file clears its field, so the row follows
// the file and keeps no leftovers. File name, flagged state and use count are not touched.
bool ZRPublicationStyle::updateWithXMLDocument(const ZRXMLDocument& document, ZRError* error)
{
    zrSetError(error, ZRError());
    if (document.isNull())
        return false;
    smartSetValue(firstStringValue(document, QStringLiteral(".//info/id")), QStringLiteral("stylesheet_id"));
    smartSetValue(firstStringValue(document, QStringLiteral(".//info/title")), QStringLiteral("title"));
    smartSetValue(firstAttribute(document, QStringLiteral(".//info/link[@rel=\"documentation\"]"), QStringLiteral("href")),
        QStringLiteral("url"));

    const QString styleClass = firstAttribute(document, QStringLiteral(".//style"), QStringLiteral("class")).toLower();
    // Only the class "note", in any letter case, gives 1; a missing or different class counts as
    // in-text.
    const qint32 newSubtype = styleClass == QLatin1String("note") ? 1 : 0;
    // Compared as integers, so an unset subtype and 0 are the same and cause no write.
    if (value(QStringLiteral("subtype")).toInt() != newSubtype)
        setValue(newSubtype, QStringLiteral("subtype"));

    QStringList categories;
    for (const ZRXMLNode& node : document.nodesForXPath(QStringLiteral(".//info/category"))) {
        // Category elements that carry only a citation-format have no field attribute and are
        // passed over.
        const QString field = node.toElement().stringValueForAttributeName(QStringLiteral("field")).value_or(QString());
        if (!field.isEmpty())
            categories.append(field);
    }
    // The list is replaced as a whole, and the comparison includes the order, so reordered
    // categories count as a change.
    if (categoriesArray() != categories)
        setCategoriesArray(categories);

    // The file names its parent by CSL identifier while the row keeps a uuid. When the parent has
    // no record yet, the field is left empty; a later reading of this file fills it in once the
    // parent is stored.
    QString parentUUID;
    const QString parentIdentifier = firstAttribute(
        document, QStringLiteral(".//info/link[@rel=\"independent-parent\"]"), QStringLiteral("href"));
    if (!parentIdentifier.isEmpty()) {
        const auto controller = stylesController();
        const auto parentRecord = controller ? controller->publicationStyleForIdentifier(parentIdentifier) : nullptr;
        parentUUID = parentRecord ? parentRecord->uuid() : QString();
    }
    smartSetValue(parentUUID, QStringLiteral("parent"));

    // Temporary records are only candidates; the controller stores them with createPersistentCopy
    // if it accepts them.
    if (!temporary())
        save();
    clearCaches();
    return true;
}

QString ZRPublicationStyle::styleFileText(const QString& path, ZRError* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        zrSetError(error, ZRError(QStringLiteral("ZRPublicationStyle"), ZRXMLErrorFileUnreadable,
                              QStringLiteral("Could not read the style file %1").arg(path)));
        return {};
    }
    // The size is tested before readAll, so an oversized file is never loaded into memory.
    if (file.size() > maximumStyleFileSize) {
        zrSetError(error, ZRError(QStringLiteral("ZRPublicationStyle"), ZRXMLErrorLimitExceeded,
                              QStringLiteral("The style file %1 is larger than %2 bytes")
                                  .arg(path)
                                  .arg(maximumStyleFileSize)));
        return {};
    }
    QString text = QString::fromUtf8(file.readAll());
    // Removes this exact text with its leading space, so that the paths used here, such as
    // .//info/id, match without a namespace prefix.
    text.replace(cslNamespaceDeclaration, QString());
    return text;
}

ZRXMLDocument ZRPublicationStyle::styleDocumentAtPath(const QString& path, ZRError* error)
{
    const QString text = styleFileText(path, error);
    // A null text is how styleFileText reports failure; the error it set is left for the caller.
    if (text.isNull())
        return {};
    return ZRXMLDocument::fromString(text, ZRXMLDocument::NoParseOptions, error);
}

// Parses before touching the record, so a file that cannot be read or parsed leaves all fields as
// they were. The record's file name is not changed to match the path.
bool ZRPublicationStyle::updateWithCSLFileAtPath(const QString& path, ZRError* error)
{
    const ZRXMLDocument document = styleDocumentAtPath(path, error);
    if (document.isNull())
        return false;
    updateWithXMLDocument(document);
    zrSetError(error, ZRError());
    return true;
}

QString ZRPublicationStyle::pathInCustomStyles() const
{
    const QString name = filename();
    const auto controller = stylesController();
    if (name.isEmpty() || !controller)
        return {};
    const QString custom = controller->locations().custom;
    const QString path = custom.isEmpty() ? QString() : custom + u'/' + name;
    // Only a regular file, or a link to one, counts; a folder of the same name does not.
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

QString ZRPublicationStyle::pathInLibraryStyles() const
{
    const QString name = filename();
    const auto controller = stylesController();
    if (name.isEmpty() || !controller)
        return {};
    const auto locations = controller->locations();
    // The default folder comes first, so it wins when both folders have a file of this name.
    for (const QString& folder : {locations.libraryDefault, locations.libraryAdditional}) {
        const QString path = folder.isEmpty() ? QString() : folder + u'/' + name;
        if (!path.isEmpty() && QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QString ZRPublicationStyle::pathInBuiltInStyles() const
{
    const QString name = filename();
    if (name.isEmpty())
        return {};
    ZRBuiltinStyles& builtin = ZRBuiltinStyles::shared();
    if (!builtin.hasPackage()) {
        ZRLogInfo(QStringLiteral("Could not find Tomely application bundle"));
        return {};
    }
    // As in the library folders, the default set is asked before the additional one.
    const QString path = builtin.pathForFileName(name, ZRBuiltinStyles::Set::Default);
    return path.isEmpty() ? builtin.pathForFileName(name, ZRBuiltinStyles::Set::Additional) : path;
}

// Custom files come before library files and those before built-in ones, so a user's "x.csl" hides
// a shipped "x.csl". Each group adds at most one path, which gives three at the most.
QStringList ZRPublicationStyle::filePathsSortedByPriority() const
{
    QStringList paths;
    if (filename().isEmpty())
        return paths;
    for (const QString& path : {pathInCustomStyles(), pathInLibraryStyles(), pathInBuiltInStyles()}) {
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

ZRXMLDocument ZRPublicationStyle::loadedCSLDocument()
{
    const QStringList paths = filePathsSortedByPriority();
    if (paths.isEmpty())
        return {};
    // Only the first path is tried. If that file does not parse, the result is null; the files
    // further down the list do not stand in for it.
    const ZRXMLDocument document = styleDocumentAtPath(paths.first());
    if (!document.isNull())
        updateWithXMLDocument(document);
    return document;
}

// Own file first: reading it refreshes the parent field that parentStyle uses next. For A with
// parent B and B with parent C, the result is C's document; for A to B and back to A, it is A's
// own.
ZRXMLDocument ZRPublicationStyle::effectiveCSLDocument()
{
    const ZRXMLDocument own = loadedCSLDocument();
    // Starts with this style's uuid, so that a parent pointing straight back here is noticed as
    // well.
    QSet<QString> met{uuid()};
    ZRXMLDocument document = own;
    std::shared_ptr<ZRPublicationStyle> current = parentStyle();
    while (current) {
        if (met.contains(current->uuid())) {
            ZRLogError(QStringLiteral("The parent styles of '%1' come back to '%2'; using its own document")
                           .arg(stylesheet_id(), current->stylesheet_id()));
            return own;
        }
        met.insert(current->uuid());
        // The parent is read before its own parent is asked for, because the reading may change
        // that link.
        document = current->loadedCSLDocument();
        current = current->parentStyle();
    }
    return document;
}

std::shared_ptr<const ZRCSLDocument> ZRPublicationStyle::originalCSL()
{
    const ZRXMLDocument document = originalCSLDocument();
    return document.isNull() ? nullptr : ZRCSLDocument::documentWithXMLDocument(document);
}

// Null whenever the document at the end of the parent chain is missing or does not parse, even if
// this style's own file is fine.
std::shared_ptr<const ZRCSLDocument> ZRPublicationStyle::effectiveCSL()
{
    const ZRXMLDocument document = effectiveCSLDocument();
    return document.isNull() ? nullptr : ZRCSLDocument::documentWithXMLDocument(document);
}

// The summary is not kept in the row, so each call reads and parses the file again.
QString ZRPublicationStyle::summary()
{
    const ZRXMLDocument document = loadedCSLDocument();
    if (document.isNull())
        return {};
    const QList<ZRXMLNode> nodes = document.nodesForXPath(QStringLiteral(".//info/summary"));
    return nodes.isEmpty() ? QString() : nodes.first().stringValue();
}

// Asks the effective document, since a dependent style has no bibliography element itself. Each
// call reads the whole parent chain from disk, so repeated callers should keep the answer.
bool ZRPublicationStyle::supportsBibliography()
{
    const ZRXMLDocument document = effectiveCSLDocument();
    return !document.isNull() && !document.rootElement().elementForName(QStringLiteral("bibliography")).isNull();
}

// Negative, zero or positive as in QString::compare; titles that differ only in letter case give
// zero.
int ZRPublicationStyle::compare(const ZRPublicationStyle& other) const
{
    return title().compare(other.title(), Qt::CaseInsensitive);
}
