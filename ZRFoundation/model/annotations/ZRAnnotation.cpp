/*
 * Implements the shared base of the notes, highlights, ink drawings and hyperlinks that live in
 * one "Annotation" table. The `type` column picks the concrete class of a row through
 * classForType, and columns are reached by key through the list from fields(), with `dictionary`
 * and `type` handled apart. Sorting goes by page and position, using each class's own bounding
 * rectangle. The functions at the end create annotations for a file: they point the record at the
 * file, fill in page and colour, and, unless it is temporary, save it and announce it to its
 * controller and the file.
 */
#include "ZRFoundation/model/annotations/ZRAnnotation.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/annotations/ZRAnnotationGeometry.h"
#include "ZRFoundation/model/annotations/ZRHighlight.h"
#include "ZRFoundation/model/annotations/ZRInkAnnotation.h"
#include "ZRFoundation/model/annotations/ZRNote.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ModelSupport.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "ZRFoundation/model/records/ZRBookmark.h"
#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"
#include "platform/plist/ZRPropertyList.h"

#include <QCoreApplication>

#include <tuple>

namespace {

const QString kDictionary = QStringLiteral("dictionary");

// Registers the base class at static initialisation. The attribute keeps the compiler quiet about
// a constant that is never read.
[[maybe_unused]] const bool registered = [] {
    ZRManagedObjectClass::registerClass(ZRAnnotation::staticClass());
    return true;
}();

// One row of the name table: a type number with its untranslated names. The texts are only marked
// for translation here; the lookup happens when a name is asked for, in the same "ZRAnnotation"
// context.
struct TypeName {
    qint64 type;
    const char* singular;
    const char* plural;
};

// Types 3, 4, 5 and 55 show the generic name; the highlight's plural is the
// generic one too.
constexpr TypeName typeNames[] = {
    {ZRAnnotationTypeNote, QT_TRANSLATE_NOOP("ZRAnnotation", "Note"), QT_TRANSLATE_NOOP("ZRAnnotation", "Notes")},
    {ZRAnnotationTypeComment, QT_TRANSLATE_NOOP("ZRAnnotation", "Comment"),
        QT_TRANSLATE_NOOP("ZRAnnotation", "Comments")},
    {ZRAnnotationTypeHighlight, QT_TRANSLATE_NOOP("ZRAnnotation", "Highlight"),
        QT_TRANSLATE_NOOP("ZRAnnotation", "Annotations")},
    {ZRAnnotationTypeRating, QT_TRANSLATE_NOOP("ZRAnnotation", "Rating"), QT_TRANSLATE_NOOP("ZRAnnotation", "Ratings")},
    {ZRAnnotationTypeButton, QT_TRANSLATE_NOOP("ZRAnnotation", "Button"), QT_TRANSLATE_NOOP("ZRAnnotation", "Buttons")},
    {ZRAnnotationTypeCircle, QT_TRANSLATE_NOOP("ZRAnnotation", "Circle"), QT_TRANSLATE_NOOP("ZRAnnotation", "Circles")},
    {ZRAnnotationTypeFreeText, QT_TRANSLATE_NOOP("ZRAnnotation", "Text"), QT_TRANSLATE_NOOP("ZRAnnotation", "Texts")},
    {ZRAnnotationTypeInk, QT_TRANSLATE_NOOP("ZRAnnotation", "Ink"), QT_TRANSLATE_NOOP("ZRAnnotation", "Ink")},
    {ZRAnnotationTypeLine, QT_TRANSLATE_NOOP("ZRAnnotation", "Line"), QT_TRANSLATE_NOOP("ZRAnnotation", "Lines")},
    {ZRAnnotationTypeMarkup, QT_TRANSLATE_NOOP("ZRAnnotation", "Markup"), QT_TRANSLATE_NOOP("ZRAnnotation", "Markups")},
    {ZRAnnotationTypePopup, QT_TRANSLATE_NOOP("ZRAnnotation", "Popup"), QT_TRANSLATE_NOOP("ZRAnnotation", "Popups")},
    {ZRAnnotationTypeSquare, QT_TRANSLATE_NOOP("ZRAnnotation", "Square"), QT_TRANSLATE_NOOP("ZRAnnotation", "Squares")},
    {ZRAnnotationTypeStamp, QT_TRANSLATE_NOOP("ZRAnnotation", "Stamp"), QT_TRANSLATE_NOOP("ZRAnnotation", "Stamps")},
    {ZRAnnotationTypeText, QT_TRANSLATE_NOOP("ZRAnnotation", "Text"), QT_TRANSLATE_NOOP("ZRAnnotation", "Texts")},
    {ZRAnnotationTypeTextWidget, QT_TRANSLATE_NOOP("ZRAnnotation", "Text Widget"),
        QT_TRANSLATE_NOOP("ZRAnnotation", "Text Widgets")},
    {ZRAnnotationTypeFigure, QT_TRANSLATE_NOOP("ZRAnnotation", "Figure"), QT_TRANSLATE_NOOP("ZRAnnotation", "Figures")},
    {ZRAnnotationTypeGraph, QT_TRANSLATE_NOOP("ZRAnnotation", "Graph"), QT_TRANSLATE_NOOP("ZRAnnotation", "Graphs")},
    {ZRAnnotationTypeTable, QT_TRANSLATE_NOOP("ZRAnnotation", "Table"), QT_TRANSLATE_NOOP("ZRAnnotation", "Tables")},
    {ZRAnnotationTypeVoiceNote, QT_TRANSLATE_NOOP("ZRAnnotation", "Voice note"),
        QT_TRANSLATE_NOOP("ZRAnnotation", "Voice notes")},
    {ZRAnnotationTypeFile, QT_TRANSLATE_NOOP("ZRAnnotation", "File"), QT_TRANSLATE_NOOP("ZRAnnotation", "Files")},
    {500, QT_TRANSLATE_NOOP("ZRAnnotation", "Note"), QT_TRANSLATE_NOOP("ZRAnnotation", "Notes")},
};

// Linear search; null for a type without a row, which the callers turn into the generic name. A
// named type need not have a class: type 1 is called "Comment", yet classForType gives null for
// it.
const TypeName* typeName(qint64 type)
{
    for (const TypeName& name : typeNames) {
        if (name.type == type)
            return &name;
    }
    return nullptr;
}

// A page position as one key: the page, then from the top down (page space
// grows upwards), then from the left; the total order of the numbers keeps it
// a strict weak order for any value.
std::strong_ordering comparePlaces(qint64 pageA, const QRectF& a, qint64 pageB, const QRectF& b)
{
    if (const auto order = pageA <=> pageB; order != 0)
        return order;
    // The arguments are swapped so that the larger y comes first: with y 700 against y 100 on one
    // page, the mark at 700 sorts ahead.
    if (const auto order = zr::annotations::totalOrder(b.y(), a.y()); order != 0)
        return order;
    return zr::annotations::totalOrder(a.x(), b.x());
}

// Turns the ordering into the -1, 0 or 1 that the compare functions return.
int sign(std::strong_ordering order)
{
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace

// The constructor is protected in the class, so annotations are made through the subclasses.
ZRAnnotation::ZRAnnotation() = default;
ZRAnnotation::~ZRAnnotation() = default;

const ZRManagedObjectClass& ZRAnnotation::staticClass()
{
    // The hook classForType is stored as a function pointer and not called while this object is
    // being built. That matters because the subclasses' descriptions refer back to this one, and
    // entering the initialisation of a function-local static again from within itself is
    // undefined. Columns such as `text` and `contents` are not listed, since they belong to single
    // subclasses.
    static const ZRManagedObjectClass annotationClass({
        .className = QStringLiteral("ZRAnnotation"),
        .entityName = QStringLiteral("Annotation"),
        .modelType = ZRModelTypeAnnotation,
        .superclass = &ZRManagedObject::staticClass(),
        // Abstract: the store cannot make one, so a row whose type names no
        // class is skipped and the other rows load.
        .factory = {},
        .managedObjectsController = QStringLiteral("ZRAnnotationsController"),
        .classForType = &ZRAnnotation::classForType,
        .updatesChangedFields = false,
        .properties = {QStringLiteral("type"), QStringLiteral("color"), QStringLiteral("created_by"), kDictionary,
            QStringLiteral("external"), QStringLiteral("flagged"), QStringLiteral("hidden"), QStringLiteral("is_mine"),
            QStringLiteral("object_id"), QStringLiteral("page_nr"), QStringLiteral("privacy_level"),
            QStringLiteral("searchresult")},
        .ownQueues = ZRManagedObjectClass::SyncQueue | ZRManagedObjectClass::NotificationQueue,
        .unacceptableArchiveKeys = {QStringLiteral("position"), QStringLiteral("selection"),
            QStringLiteral("target_name"), QStringLiteral("target_page_nr"), QStringLiteral("target_rectangle"),
            QStringLiteral("target_url"), QStringLiteral("first_text_index"), QStringLiteral("text_range_length"),
            QStringLiteral("url")},
    });
    return annotationClass;
}

// Four highlight styles share one class, so the style of a ZRHighlight has to be read from its
// type. Null combined with the empty factory of the base means that no object is made for the row.
const ZRManagedObjectClass* ZRAnnotation::classForType(qint64 type)
{
    switch (type) {
    case ZRAnnotationTypeNote:
        return &ZRNote::staticClass();
    case ZRAnnotationTypeHighlight:
    case ZRAnnotationTypeUnderline:
    case ZRAnnotationTypeThickUnderline:
    case ZRAnnotationTypeStrikeOut:
        return &ZRHighlight::staticClass();
    case ZRAnnotationTypeInk:
        return &ZRInkAnnotation::staticClass();
    case ZRAnnotationTypeHyperlink:
        return &ZRHyperlink::staticClass();
    default:
        return nullptr;
    }
}

QString ZRAnnotation::displayNameForType(qint64 type)
{
    const TypeName* name = typeName(type);
    // Translated on each call, so the name follows the translators installed at that moment.
    return QCoreApplication::translate("ZRAnnotation", name ? name->singular : "Annotation");
}

QString ZRAnnotation::displayPluralNameForType(qint64 type)
{
    const TypeName* name = typeName(type);
    return QCoreApplication::translate("ZRAnnotation", name ? name->plural : "Annotations");
}

// Goes through the virtual type(), so a subclass that answers a type of its own also gets the
// matching name.
QString ZRAnnotation::entityDisplayName() const
{
    return displayNameForType(type());
}

QString ZRAnnotation::entityDisplayPluralName() const
{
    return displayPluralNameForType(type());
}

QList<qint32> ZRAnnotation::supportedColors() const
{
    return {};
}

qint64 ZRAnnotation::type() const
{
    return lockedField(m_type);
}

// Ties each key to the address of a member of this object, so the list must not outlive the
// annotation. It is wider than the columns of the class: whether a key is written depends on the
// properties in the class description. The rectangle and the open dictionary have no entry.
QList<ZRFieldRecord::Field> ZRAnnotation::fields()
{
    return {
        {QStringLiteral("type"), &m_type},
        {QStringLiteral("color"), &m_color},
        {QStringLiteral("created_by"), &m_createdBy},
        {QStringLiteral("external"), &m_external},
        {QStringLiteral("flagged"), &m_flagged},
        {QStringLiteral("hidden"), &m_hidden},
        {QStringLiteral("is_mine"), &m_isMine},
        {QStringLiteral("object_id"), &m_objectID},
        {QStringLiteral("page_nr"), &m_pageNr},
        {QStringLiteral("privacy_level"), &m_privacyLevel},
        {QStringLiteral("searchresult"), &m_searchresult},
        {QStringLiteral("text"), &m_text},
        {QStringLiteral("contents"), &m_contents},
        {QStringLiteral("path"), &m_path},
        {QStringLiteral("position"), &m_position},
    };
}

// `dictionary` has no text member behind it: the text is generated from `dict` at each read, and a
// missing one is reported as a null value.
std::optional<QVariant> ZRAnnotation::fieldValueForKey(const QString& key) const
{
    if (key == kDictionary) {
        const QString text = dictionary();
        return text.isNull() ? QVariant() : QVariant(text);
    }
    // The type the class answers is the one written, so that a new note, ink
    // drawing or highlight whose type was never set loads as its own class.
    if (key == QLatin1String("type"))
        return QVariant::fromValue(qint32(type()));
    return ZRFieldRecord::fieldValueForKey(key);
}

// Answers true for `dictionary` even when setDictionary ignores the value, so that key never
// reaches the base class.
bool ZRAnnotation::setFieldValueForKey(const QVariant& value, const QString& key)
{
    if (key == kDictionary) {
        setDictionary(value);
        return true;
    }
    return ZRFieldRecord::setFieldValueForKey(value, key);
}

// The base class runs first, so the values set here are the ones that stay.
void ZRAnnotation::awakeFromInsert()
{
    ZRFieldRecord::awakeFromInsert();
    setHidden(false);
    setFlagged(false);
    setIs_mine(false);
    setPrivacy_level(0);
}

// --- Dictionary

QString ZRAnnotation::dictionary() const
{
    const QVariant value = dict();
    if (!value.isValid())
        return {};
    ZRError error;
    const QByteArray data = ZRPropertyList::write(value, ZRPropertyList::Format::XML, &error);
    if (data.isEmpty())
        return {};
    return QString::fromUtf8(data);
}

void ZRAnnotation::setDictionary(const QVariant& value)
{
    // Tests for a QString exactly: null, numbers and byte arrays leave both `dict` and the dirty
    // mark as they were.
    if (value.metaType().id() != QMetaType::QString)
        return;
    // Set before parsing, so a text that turns out to be unreadable also marks the record dirty.
    setDirty(true);
    const QString text = value.toString();
    ZRError error;
    const QVariant read = ZRPropertyList::read(text.toUtf8(), &error);
    if (read.isValid())
        setDict(read);
    else
        ZRLogError(QStringLiteral("Error occurred with deserialising dictionary property list: %1")
                       .arg(error.localizedDescription()));
}

// --- Geometry

double ZRAnnotation::top() const
{
    return rect().value_or(QRectF()).y();
}

double ZRAnnotation::left() const
{
    return rect().value_or(QRectF()).x();
}

double ZRAnnotation::width() const
{
    return rect().value_or(QRectF()).width();
}

double ZRAnnotation::height() const
{
    return rect().value_or(QRectF()).height();
}

// Reads the whole rectangle, changes one component and writes it back. Any component number other
// than 0, 1 or 2 is taken as the height.
void ZRAnnotation::replaceRectComponent(int component, double value, bool markDirty)
{
    if (markDirty)
        setDirty(true);
    QRectF current = rect().value_or(QRectF());
    switch (component) {
    case 0:
        // Built anew because QRectF::setX would keep the right edge and change the width. Moving
        // (10, 20, 100, 50) to x 30 gives (30, 20, 100, 50) here, where setX would shrink the
        // width to 80. Width and height need no such care, as their setters keep the origin.
        current = QRectF(value, current.y(), current.width(), current.height());
        break;
    case 1:
        current = QRectF(current.x(), value, current.width(), current.height());
        break;
    case 2:
        current.setWidth(value);
        break;
    default:
        current.setHeight(value);
        break;
    }
    setRect(current);
}

void ZRAnnotation::setLeft(double value)
{
    replaceRectComponent(0, value);
}

void ZRAnnotation::setTop(double value)
{
    replaceRectComponent(1, value);
}

void ZRAnnotation::setWidth(double value)
{
    replaceRectComponent(2, value);
}

void ZRAnnotation::setHeight(double value)
{
    replaceRectComponent(3, value);
}

// A position that is empty or cannot be read as a point gives (0, 0), the same as a stored zero
// point.
QPointF ZRAnnotation::anchorPoint() const
{
    const QString text = position();
    if (text.isEmpty())
        return {};
    return ZRBookmark::pointFromString(text).value_or(QPointF());
}

void ZRAnnotation::setAnchorPoint(const QPointF& point)
{
    setValue(ZRBookmark::stringFromPoint(point), QStringLiteral("position"));
}

// Virtual, and the value that sorting uses: classes that work out their bounds from their marks
// override it, and `rect` then plays no part in their order.
QRectF ZRAnnotation::boundingRect() const
{
    return rect().value_or(QRectF());
}

QString ZRAnnotation::stringRepresentation() const
{
    return text();
}

std::shared_ptr<ZRPDF> ZRAnnotation::pdf() const
{
    const QString file = object_id();
    // "-1" is the marker that setObjectIdForAnnotation writes for a file without row, so there is
    // nothing to look up.
    if (file.isEmpty() || file == QLatin1String("-1"))
        return nullptr;
    return zr::model::objectWithUUID<ZRPDF>(persistentLibraryStoreCoordinator(), file);
}

// --- Order

int ZRAnnotation::compare(const ZRPDFAnnotation& other) const
{
    return sign(comparePlaces(page_nr(), boundingRect(), other.page_nr(), other.boundingRect()));
}

// A note on page 9 comes before a highlight on page 1; page and position count only between two
// notes or between two annotations that are not notes.
int ZRAnnotation::compareWithAnnotation(const ZRAnnotation& other) const
{
    // Notes first, every other kind after them: a key of its own, so that the
    // order stays transitive across notes, highlights and ink.
    const bool note = dynamic_cast<const ZRNote*>(this) != nullptr;
    const bool otherNote = dynamic_cast<const ZRNote*>(&other) != nullptr;
    if (note != otherNote)
        return note ? -1 : 1;
    return compare(other);
}

QString ZRAnnotation::description() const
{
    QString text = QStringLiteral("%1 %2\n").arg(identifier(), temporary() ? QStringLiteral("(temporary)") : QString());
    for (const QString& key : objectClass().allProperties()) {
        if (key == QLatin1String("ROWID"))
            continue;
        // Both texts go in with one call of arg(), so a "%1" inside a value is not replaced in
        // turn.
        text += QStringLiteral("%1 - %2;\n").arg(key, value(key).toString());
    }
    return text;
}

// Extends the base class's list instead of replacing it.
QStringList ZRAnnotation::unacceptableDictionaryKeys() const
{
    return ZRFieldRecord::unacceptableDictionaryKeys()
        + QStringList{QStringLiteral("lines_as_strings"), QStringLiteral("rectangles")};
}

// --- Making annotations

namespace zr::annotations {

// Every check comes before the first change, so when the exception is thrown the annotation is
// still as it was.
void setObjectIdForAnnotation(ZRAnnotation& annotation, ZRPDF& file)
{
    if (file.rowUID()) {
        annotation.setObject_id(file.uuid());
        return;
    }
    // Without a row the file's uuid is not used as a reference; the owning publication identifies
    // it instead, and must therefore have a uuid.
    const std::shared_ptr<ZRPublicationProtocol> owner = file.publication();
    if (!owner || owner->uuid().isEmpty()) {
        throw ZRInvalidArgumentException(QStringLiteral("PDF %1 has nil UID and its publication %2 has nil uuid")
                                             .arg(file.uuid(), owner ? owner->uuid() : QString()));
    }
    annotation.setObject_id(QStringLiteral("-1"));
    annotation.setExtensiblePropertyValue(owner->uuid(), QStringLiteral("publication_uuid"));
}

// Nothing is saved here. Null when no object could be made or the class is not an annotation; an
// exception from setObjectIdForAnnotation passes through to the caller, and the new object is
// released.
std::shared_ptr<ZRAnnotation> makeAnnotationForPDF(const ZRManagedObjectClass& objectClass, ZRPDF& file,
    quint64 pageIndex, const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    const auto annotation
        = std::dynamic_pointer_cast<ZRAnnotation>(ZRManagedObject::newObject(objectClass, coordinator));
    if (!annotation)
        return nullptr;
    setObjectIdForAnnotation(*annotation, file);
    annotation->setPage_nr(qint64(pageIndex));
    annotation->setDirty(true);
    if (dynamic_cast<ZRNote*>(annotation.get()))
        annotation->setColor(1);
    return annotation;
}

// A result that is not null does not prove that the row was stored: when save() fails, the
// annotation is still returned, but neither the controller nor the file hears of it.
std::shared_ptr<ZRAnnotation> newAnnotationForPDF(
    const ZRManagedObjectClass& objectClass, ZRPDF& file, quint64 pageIndex, bool temporary)
{
    const auto annotation = makeAnnotationForPDF(
        objectClass, file, pageIndex, temporary ? nullptr : file.persistentLibraryStoreCoordinator());
    // The order counts: a temporary annotation never reaches save(), and registration and
    // announcement follow only after a successful save, so others are not told of an object
    // without a row.
    if (annotation && !temporary && annotation->save()) {
        annotation->registerForNotifications();
        // Like every stored annotation: the one object of its row, announced
        // as added by its controller.
        std::shared_ptr<ZRManagedObjectsController> controller = annotation->controller();
        // When the annotation has no controller at hand, one is asked for by entity name and
        // store. If there is still none, the annotation is added to the file all the same.
        if (!controller) {
            controller = ZRManagedObjectsController::controllerForEntity(
                annotation->entityName(), annotation->persistentLibraryStoreCoordinator());
        }
        if (controller)
            controller->registerNewObjectWithContext(annotation);
        file.addAnnotation(annotation);
    }
    return annotation;
}

} // namespace zr::annotations
