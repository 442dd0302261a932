// qpdf's shared pointers are std::shared_ptr.
#define POINTERHOLDER_TRANSITION 4
#include "platform/pdf/ZRPDFDocument.h"

#include "platform/core/ZRLog.h"
#include "platform/pdf/ZRPDFDocumentState.h"

#include <poppler-document.h>
#include <poppler-qt6.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>

namespace zr::pdf {

namespace {

ZRError documentError(ErrorCode code, const QString& description)
{
    return ZRError::errorWithSender(ErrorDomain, code, description);
}

bool finite(double value)
{
    return std::isfinite(value);
}

bool finitePoint(const QPointF& point)
{
    return finite(point.x()) && finite(point.y());
}

bool finiteRect(const QRectF& rect)
{
    return finite(rect.x()) && finite(rect.y()) && finite(rect.width()) && finite(rect.height());
}

// Takes integers and reals alike. A missing key arrives as a null object and gives none, so
// callers need not test for the key first.
std::optional<double> number(QPDFObjectHandle object)
{
    if (!object.isNumber())
        return std::nullopt;
    const double value = object.getNumericValue();
    return finite(value) ? std::optional<double>(value) : std::nullopt;
}

// The numbers of an array, when every item is a finite number and there are
// at most `limit` of them.
std::optional<QList<double>> numbers(QPDFObjectHandle array, int limit)
{
    if (!array.isArray())
        return std::nullopt;
    // The count is checked before any item is read, so an oversized array costs nothing. An empty
    // array gives an empty list rather than none; points() then succeeds without points.
    const int count = array.getArrayNItems();
    if (count > limit)
        return std::nullopt;
    QList<double> values;
    values.reserve(count);
    for (int i = 0; i < count; ++i) {
        const std::optional<double> value = number(array.getArrayItem(i));
        if (!value)
            return std::nullopt;
        values.append(*value);
    }
    return values;
}

// A PDF rectangle may name any two opposite corners, so they are sorted: [100 200 50 20] becomes
// left 50, bottom 20, width 50, height 180. PDF y grows upwards, so throughout this code
// QRectF::top() is the lower edge on the page and bottom() the upper one.
std::optional<QRectF> rectangle(QPDFObjectHandle array)
{
    const std::optional<QList<double>> values = numbers(array, 4);
    if (!values || values->size() != 4)
        return std::nullopt;
    const double left = std::min(values->at(0), values->at(2));
    const double right = std::max(values->at(0), values->at(2));
    const double bottom = std::min(values->at(1), values->at(3));
    const double top = std::max(values->at(1), values->at(3));
    return QRectF(left, bottom, right - left, top - bottom);
}

// The limit counts points, hence twice as many numbers. [1 2 3 4] gives (1, 2) and (3, 4); an odd
// number of values rejects the whole array.
std::optional<QList<QPointF>> points(QPDFObjectHandle array, int limit)
{
    const std::optional<QList<double>> values = numbers(array, 2 * limit);
    if (!values || values->size() % 2 != 0)
        return std::nullopt;
    QList<QPointF> result;
    result.reserve(values->size() / 2);
    for (qsizetype i = 0; i < values->size(); i += 2)
        result.append(QPointF(values->at(i), values->at(i + 1)));
    return result;
}

QString text(QPDFObjectHandle object)
{
    return object.isString() ? QString::fromStdString(object.getUTF8Value()) : QString();
}

// The number of components chooses the colour space: one is gray, three are RGB, four are CMYK.
// Any other count, including an empty array, gives an invalid colour, which objectOfAnnotation
// leaves out when writing. Components are clamped to 0 to 1 first.
QColor color(QPDFObjectHandle array)
{
    const std::optional<QList<double>> values = numbers(array, 4);
    if (!values)
        return {};
    const auto unit = [](double value) { return std::clamp(value, 0.0, 1.0); };
    switch (values->size()) {
    case 1:
        return QColor::fromRgbF(float(unit(values->at(0))), float(unit(values->at(0))), float(unit(values->at(0))));
    case 3:
        return QColor::fromRgbF(float(unit(values->at(0))), float(unit(values->at(1))), float(unit(values->at(2))));
    case 4: {
        // Each of the first three components is inverted and then darkened by black: 0 1 1 0.5
        // becomes red 0.5, green 0, blue 0.
        const double k = unit(values->at(3));
        return QColor::fromRgbF(float((1 - unit(values->at(0))) * (1 - k)), float((1 - unit(values->at(1))) * (1 - k)),
            float((1 - unit(values->at(2))) * (1 - k)));
    }
    default:
        return {};
    }
}

// Looks in /BS first, then at the third item of /Border, and falls back to 1. A missing,
// non-numeric or negative width passes on to the next source: /BS without /W beside /Border [0 0
// 3] gives 3.
double borderWidth(QPDFObjectHandle dictionary)
{
    QPDFObjectHandle style = dictionary.getKey("/BS");
    if (style.isDictionary()) {
        if (const std::optional<double> width = number(style.getKey("/W")); width && *width >= 0)
            return *width;
    }
    QPDFObjectHandle border = dictionary.getKey("/Border");
    if (border.isArray() && border.getArrayNItems() >= 3) {
        if (const std::optional<double> width = number(border.getArrayItem(2)); width && *width >= 0)
            return *width;
    }
    return 1.0;
}

std::optional<MarkupType> markupTypeForSubtype(const std::string& subtype)
{
    if (subtype == "/Highlight")
        return MarkupTypeHighlight;
    if (subtype == "/StrikeOut")
        return MarkupTypeStrikeOut;
    if (subtype == "/Underline")
        return MarkupTypeUnderline;
    if (subtype == "/Squiggly")
        return MarkupTypeSquiggly;
    return std::nullopt;
}

// The inverse of markupTypeForSubtype. A value outside the four known types is written as a
// highlight, so the result is never null.
const char* subtypeForMarkupType(MarkupType type)
{
    switch (type) {
    case MarkupTypeStrikeOut:
        return "/StrikeOut";
    case MarkupTypeUnderline:
        return "/Underline";
    case MarkupTypeSquiggly:
        return "/Squiggly";
    case MarkupTypeHighlight:
    default:
        return "/Highlight";
    }
}

// The annotation a dictionary of the file holds; an unknown or unreadable one
// is of kind Other and is kept as it is.
Annotation annotationOfObject(QPDFObjectHandle object)
{
    Annotation annotation;
    if (!object.isDictionary())
        return annotation;
    const std::optional<QRectF> bounds = rectangle(object.getKey("/Rect"));
    QPDFObjectHandle subtypeObject = object.getKey("/Subtype");
    // Without a rectangle and a subtype nothing is filled in, so the annotation keeps its initial
    // values.
    if (!bounds || !subtypeObject.isName())
        return annotation;
    annotation.bounds = *bounds;
    annotation.color = color(object.getKey("/C"));
    annotation.contents = text(object.getKey("/Contents"));
    annotation.userName = text(object.getKey("/T"));
    annotation.borderWidth = borderWidth(object);
    const std::string subtype = subtypeObject.getName();
    if (subtype == "/Text") {
        annotation.kind = AnnotationKind::Text;
        QPDFObjectHandle icon = object.getKey("/Name");
        // qpdf gives names with their slash, which mid(1) drops: "/Comment" becomes "Comment".
        // objectOfAnnotation puts the slash back.
        annotation.iconName = icon.isName() ? QString::fromStdString(icon.getName()).mid(1) : QStringLiteral("Note");
    } else if (const std::optional<MarkupType> markup = markupTypeForSubtype(subtype)) {
        const std::optional<QList<QPointF>> quadrilaterals
            = points(object.getKey("/QuadPoints"), maximumPointsPerAnnotation);
        // The kind is set only after the points were read. With bad points the annotation keeps
        // its bounds, colour and texts but stays of the initial kind, so nobody takes it for a
        // markup without marks.
        if (!quadrilaterals)
            return annotation;
        annotation.kind = AnnotationKind::Markup;
        annotation.markupType = *markup;
        annotation.quadrilateralPoints = *quadrilaterals;
    } else if (subtype == "/Ink") {
        QPDFObjectHandle list = object.getKey("/InkList");
        if (!list.isArray())
            return annotation;
        // One budget is shared by all the paths, so many short paths cannot add up to more than
        // the maximum. Were it 10, a path of 6 points would leave 4, and a second path of 5 would
        // make the whole annotation unreadable as ink.
        int budget = maximumPointsPerAnnotation;
        QList<QList<QPointF>> paths;
        for (int i = 0; i < list.getArrayNItems(); ++i) {
            const std::optional<QList<QPointF>> path = points(list.getArrayItem(i), budget);
            if (!path)
                return annotation;
            budget -= int(path->size());
            paths.append(*path);
        }
        annotation.kind = AnnotationKind::Ink;
        annotation.paths = paths;
    }
    return annotation;
}

QPDFObjectHandle realNumber(double value)
{
    // Four decimal places are kept, so 12.34567 is written as 12.3457.
    return QPDFObjectHandle::newReal(value, 4);
}

// Since top() is the lower edge here, the order is left, lower, right, upper: a rectangle at (10,
// 20) of size 30 by 40 gives [10 20 40 60].
QPDFObjectHandle rectangleArray(const QRectF& rect)
{
    QPDFObjectHandle array = QPDFObjectHandle::newArray();
    array.appendItem(realNumber(rect.left()));
    array.appendItem(realNumber(rect.top()));
    array.appendItem(realNumber(rect.right()));
    array.appendItem(realNumber(rect.bottom()));
    return array;
}

QPDFObjectHandle pointArray(const QList<QPointF>& points)
{
    QPDFObjectHandle array = QPDFObjectHandle::newArray();
    for (const QPointF& point : points) {
        array.appendItem(realNumber(point.x()));
        array.appendItem(realNumber(point.y()));
    }
    return array;
}

// The smallest rectangle around the points, with the lower edge as its top(): (1, 5) and (4, 2)
// give left 1, lower edge 2, width 3, height 3. No points give a null rectangle; a single point
// gives one without size.
QRectF boundsOfPoints(const QList<QPointF>& points)
{
    if (points.isEmpty())
        return {};
    double left = points.first().x(), right = left, bottom = points.first().y(), top = bottom;
    for (const QPointF& point : points) {
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        bottom = std::min(bottom, point.y());
        top = std::max(top, point.y());
    }
    return QRectF(left, bottom, right - left, top - bottom);
}

// The dictionary of an annotation added since the file was read. The
// rectangle encloses the marks, which viewers need to show them.
QPDFObjectHandle objectOfAnnotation(QPDF& qpdf, const Annotation& annotation, QPDFObjectHandle page)
{
    QPDFObjectHandle dictionary = QPDFObjectHandle::newDictionary();
    dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    dictionary.replaceKey("/P", page);
    // Printed.
    dictionary.replaceKey("/F", QPDFObjectHandle::newInteger(4));
    QRectF bounds = annotation.bounds;
    switch (annotation.kind) {
    case AnnotationKind::Text:
        dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Text"));
        dictionary.replaceKey("/Name",
            QPDFObjectHandle::newName(
                "/" + (annotation.iconName.isEmpty() ? std::string("Note") : annotation.iconName.toStdString())));
        dictionary.replaceKey("/Open", QPDFObjectHandle::newBool(false));
        break;
    case AnnotationKind::Markup:
        dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName(subtypeForMarkupType(annotation.markupType)));
        dictionary.replaceKey("/QuadPoints", pointArray(annotation.quadrilateralPoints));
        // The caller's bounds are replaced by those of the marks, so the two cannot disagree in
        // the file.
        bounds = boundsOfPoints(annotation.quadrilateralPoints);
        break;
    case AnnotationKind::Ink: {
        dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Ink"));
        QPDFObjectHandle list = QPDFObjectHandle::newArray();
        QList<QPointF> all;
        for (const QList<QPointF>& path : annotation.paths) {
            list.appendItem(pointArray(path));
            all += path;
        }
        dictionary.replaceKey("/InkList", list);
        // A stroke reaches half its width beyond its points. A line from (10, 10) to (20, 10) of
        // width 4 gets the rectangle [8 8 22 12]; without the margin its edges would lie outside.
        const double margin = annotation.borderWidth / 2;
        bounds = boundsOfPoints(all).adjusted(-margin, -margin, margin, margin);
        break;
    }
    // Annotations that came through addAnnotation do not get here, because writableAnnotation
    // refuses this kind.
    case AnnotationKind::Other:
        break;
    }
    dictionary.replaceKey("/Rect", rectangleArray(bounds));
    if (!annotation.contents.isEmpty())
        dictionary.replaceKey("/Contents", QPDFObjectHandle::newUnicodeString(annotation.contents.toStdString()));
    if (!annotation.userName.isEmpty())
        dictionary.replaceKey("/T", QPDFObjectHandle::newUnicodeString(annotation.userName.toStdString()));
    // An invalid colour means none was given, and /C is left out. The conversion to RGB matters
    // for colours set in another form, such as HSV, because three components are read back as RGB.
    if (annotation.color.isValid()) {
        const QColor rgb = annotation.color.toRgb();
        QPDFObjectHandle components = QPDFObjectHandle::newArray();
        components.appendItem(realNumber(rgb.redF()));
        components.appendItem(realNumber(rgb.greenF()));
        components.appendItem(realNumber(rgb.blueF()));
        dictionary.replaceKey("/C", components);
    }
    // The width goes into both places that borderWidth() reads, with the same value, so it does
    // not matter which of the two a reader looks at.
    if (annotation.kind != AnnotationKind::Text) {
        QPDFObjectHandle border = QPDFObjectHandle::newArray();
        border.appendItem(QPDFObjectHandle::newInteger(0));
        border.appendItem(QPDFObjectHandle::newInteger(0));
        border.appendItem(realNumber(annotation.borderWidth));
        dictionary.replaceKey("/Border", border);
        QPDFObjectHandle style = QPDFObjectHandle::newDictionary();
        style.replaceKey("/W", realNumber(annotation.borderWidth));
        style.replaceKey("/S", QPDFObjectHandle::newName("/S"));
        dictionary.replaceKey("/BS", style);
    }
    return qpdf.makeIndirectObject(dictionary);
}

// Decides what addAnnotation accepts. NaN and infinity are refused because a PDF number cannot
// express them.
bool writableAnnotation(const Annotation& annotation)
{
    if (!finiteRect(annotation.bounds) || !std::isfinite(annotation.borderWidth))
        return false;
    switch (annotation.kind) {
    case AnnotationKind::Text:
        return true;
    case AnnotationKind::Markup:
        // Four points make one quadrilateral: 8 points are two of them, while 6 points or none are
        // refused.
        return !annotation.quadrilateralPoints.isEmpty() && annotation.quadrilateralPoints.size() % 4 == 0
            && std::all_of(annotation.quadrilateralPoints.cbegin(), annotation.quadrilateralPoints.cend(), finitePoint);
    case AnnotationKind::Ink:
        return std::all_of(annotation.paths.cbegin(), annotation.paths.cend(), [](const QList<QPointF>& path) {
            return std::all_of(path.cbegin(), path.cend(), finitePoint);
        });
    case AnnotationKind::Other:
        return false;
    }
    return false;
}

// Reads a page's annotations on first use and returns the kept list afterwards. Callers change
// that list in place, and write() takes its contents from there.
QList<AnnotationEntry>& loadedAnnotations(PageState& state)
{
    if (state.annotations)
        return *state.annotations;
    // Set before /Annots is looked at, so a page without a usable array counts as loaded with no
    // annotations and is not examined again.
    state.annotations.emplace();
    QPDFObjectHandle list = state.object.getKey("/Annots");
    if (!list.isArray())
        return *state.annotations;
    const int count = std::min(list.getArrayNItems(), maximumAnnotationsPerPage);
    if (list.getArrayNItems() > count)
        ZRLogWarning(QStringLiteral("PDF page holds %1 annotations; only the first %2 are read")
                         .arg(list.getArrayNItems())
                         .arg(count));
    // A page may name one annotation object many times; it is one
    // annotation, read once.
    std::set<QPDFObjGen> named;
    for (int i = 0; i < count; ++i) {
        // Only indirect objects have a number to recognise them by. Direct dictionaries are each
        // taken as an annotation of their own, and get object number 0, which no indirect object
        // has.
        QPDFObjectHandle object = list.getArrayItem(i);
        if (object.isIndirect() && !named.insert(object.getObjGen()).second)
            continue;
        AnnotationEntry entry{annotationOfObject(object), object};
        entry.value.objectNumber = object.isIndirect() ? object.getObjectID() : 0;
        // Handles count up within the page and are not given out again, so the handle of a removed
        // annotation does not come to name a later one. They are unique per page, not per
        // document.
        entry.value.handle = state.nextHandle++;
        state.annotations->append(entry);
    }
    return *state.annotations;
}

int normalizedRotation(long long degrees)
{
    // The second step is needed because % keeps the sign in C++: -90 gives -90, then 270. 450
    // gives 90. What is no quarter turn, such as 45, counts as unrotated.
    const long long reduced = ((degrees % 360) + 360) % 360;
    return reduced % 90 == 0 ? int(reduced) : 0;
}

// One inner node of the page tree being walked: its kids and the next of
// them to look at.
struct PageTreeLevel {
    QPDFObjectHandle kids;
    int count = 0;
    int next = 0;
};

PageTreeLevel pageTreeLevel(QPDFObjectHandle node)
{
    PageTreeLevel level;
    level.kids = node.getKey("/Kids");
    // A /Kids that is no array counts as empty, so the walk leaves such a node at once.
    level.count = level.kids.isArray() ? level.kids.getArrayNItems() : 0;
    return level;
}

} // namespace

// Walks the tree with a stack of its own rather than by recursion, so a deep file cannot exhaust
// the call stack here. It reports a tree that is too deep, names too many nodes or reaches an
// inner node twice. None is also the answer when there is no top node with /Kids: judging that is
// left to qpdf.
std::optional<ZRError> pageTreeError(QPDF& qpdf)
{
    const ZRError tooDeep = documentError(ErrorUnreadable,
        QStringLiteral("The page tree of the PDF document is more than %1 levels deep").arg(maximumPageTreeDepth));
    // qpdf takes a /Pages that names a parent for a node inside the tree and
    // climbs to the top before walking; the walk starts where qpdf's does.
    QPDFObjectHandle root = qpdf.getRoot().getKey("/Pages");
    std::set<QPDFObjGen> climbed;
    while (root.isDictionary() && root.hasKey("/Parent")) {
        // Parents may form a loop. With A naming B and B naming A, the climb stops on meeting A
        // again, and the walk starts from there.
        if (!climbed.insert(root.getObjGen()).second)
            break;
        if (qsizetype(climbed.size()) > maximumPageTreeDepth)
            return tooDeep;
        root = root.getKey("/Parent");
    }
    if (!root.isDictionary() || !root.hasKey("/Kids"))
        return std::nullopt;

    // Like qpdf, a kid with /Kids is an inner node and any other a page, and
    // an inner node reached twice makes the tree loop.
    std::set<QPDFObjGen> innerNodes{root.getObjGen()};
    std::vector<PageTreeLevel> path{pageTreeLevel(root)};
    qint64 nodes = 1;
    while (!path.empty()) {
        // This reference points into the vector, and push_back below may move its elements. It
        // must not be used after the push.
        PageTreeLevel& level = path.back();
        if (level.next >= level.count) {
            path.pop_back();
            continue;
        }
        // The position moves on before the kid is entered, so that the walk resumes with the
        // following kid once this level is on top again.
        QPDFObjectHandle kid = level.kids.getArrayItem(level.next++);
        // Counts every naming of a kid, not distinct objects, so a page listed again and again
        // also uses up the limit and the walk stays bounded.
        if (++nodes > maximumPageTreeNodes) {
            return documentError(ErrorUnreadable,
                QStringLiteral("The page tree of the PDF document names more than %1 pages and nodes")
                    .arg(maximumPageTreeNodes));
        }
        if (!kid.isDictionary() || !kid.hasKey("/Kids"))
            continue;
        if (!innerNodes.insert(kid.getObjGen()).second) {
            return documentError(ErrorPageTreeCycle,
                QStringLiteral("The page tree of the PDF document holds itself: object %1 is reached twice")
                    .arg(kid.getObjectID()));
        }
        // The path holds the top node and the open nodes below it. With a limit of 3, an inner
        // node met while three levels are open is refused.
        if (qsizetype(path.size()) >= maximumPageTreeDepth)
            return tooDeep;
        path.push_back(pageTreeLevel(kid));
    }
    return std::nullopt;
}

namespace {

// Reads the bytes with qpdf into a new document state.
std::unique_ptr<DocumentState> readState(const QByteArray& data, ZRError* error)
{
    if (data.size() > maximumFileSize) {
        zrSetError(error, documentError(ErrorTooLarge, QStringLiteral("The PDF file is too large")));
        return nullptr;
    }
    auto state = std::make_unique<DocumentState>();
    // qpdf reads from this buffer without copying it, and fetches objects only when they are
    // needed. The bytes therefore live in the state beside the QPDF object that uses them.
    state->data = data;
    try {
        state->qpdf.setSuppressWarnings(true);
        state->qpdf.processMemoryFile("document", state->data.constData(), size_t(state->data.size()));
        // qpdf's walk of the page tree recurses once a level: the tree is
        // measured first.
        if (std::optional<ZRError> treeError = pageTreeError(state->qpdf)) {
            zrSetError(error, *treeError);
            return nullptr;
        }
        // The order of the pages here fixes their original indexes. This is the one place that
        // fills pageStates; entries are not removed later, so an original index stays good for the
        // life of the document.
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(state->qpdf).getAllPages()) {
            PageState pageState;
            pageState.object = page.getObjectHandle();
            state->pageStates.push_back(std::move(pageState));
        }
    } catch (const QPDFExc& exception) {
        // QPDFExc is itself a std::exception, so it has to be caught first to get at its code. A
        // missing password has a code of its own; a loop in the page tree is told from other page
        // errors by the word in the message, and the rest counts as unreadable.
        const QString reason = QString::fromUtf8(exception.what());
        if (exception.getErrorCode() == qpdf_e_password) {
            zrSetError(error,
                documentError(ErrorPasswordProtected,
                    QStringLiteral("The PDF document is protected by a password: %1").arg(reason)));
        } else if (exception.getErrorCode() == qpdf_e_pages && reason.contains(u"loop", Qt::CaseInsensitive)) {
            zrSetError(error,
                documentError(ErrorPageTreeCycle, QStringLiteral("The page tree of the PDF document holds itself: %1").arg(reason)));
        } else {
            zrSetError(error,
                documentError(ErrorUnreadable, QStringLiteral("The file cannot be read as a PDF document: %1").arg(reason)));
        }
        return nullptr;
    } catch (const std::exception& exception) {
        zrSetError(error,
            documentError(ErrorUnreadable,
                QStringLiteral("The file cannot be read as a PDF document: %1").arg(QString::fromUtf8(exception.what()))));
        return nullptr;
    }
    return state;
}

} // namespace

DocumentState::DocumentState() = default;
DocumentState::~DocumentState() = default;

// --- Page

Page::Page(DocumentState* document, int originalIndex)
    : m_document(document)
    , m_originalIndex(originalIndex)
{ }

Page::~Page() = default;

// Looks up by the original index, which removals do not shift. After page 0 of three is removed,
// the last page has index() 1 but still finds its state at 2.
PageState& Page::state() const
{
    return m_document->pageStates[size_t(m_originalIndex)];
}

int Page::index() const
{
    const auto& pages = m_document->pages;
    for (size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].get() == this)
            return int(i);
    }
    return -1;
}

// /Rotate can be inherited from a node above the page, which getAttribute follows. A missing, odd
// or unreadable value reads as 0.
int Page::rotation() const
{
    try {
        QPDFObjectHandle rotate = QPDFPageObjectHelper(state().object).getAttribute("/Rotate", false);
        return rotate.isInteger() ? normalizedRotation(rotate.getIntValue()) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

bool Page::setRotation(int degrees)
{
    // Tested before normalizing, which would quietly turn 45 into 0. Accepted angles replace the
    // present rotation instead of adding to it, and -90 is stored as 270.
    if (degrees % 90 != 0)
        return false;
    try {
        QPDFPageObjectHelper(state().object).rotatePage(normalizedRotation(degrees), false);
    } catch (const std::exception& exception) {
        ZRLogWarning(QStringLiteral("Could not rotate a PDF page: %1").arg(QString::fromUtf8(exception.what())));
        return false;
    }
    return true;
}

QRectF cropBoxOfPage(QPDFObjectHandle page)
{
    try {
        // getCropBox falls back to the media box by itself. The two false arguments keep this read
        // from copying an inherited or substituted box into the page.
        QPDFObjectHandle box = QPDFPageObjectHelper(page).getCropBox(false, false);
        if (const std::optional<QRectF> rect = rectangle(box))
            return *rect;
    } catch (const std::exception&) {
    }
    // The default media box of the PDF standard: US Letter.
    return QRectF(0, 0, 612, 792);
}

QRectF Page::cropBox() const
{
    return cropBoxOfPage(state().object);
}

// Returns copies: changing one does not change the document. Annotations are altered by removing
// one by its handle and adding another.
QList<Annotation> Page::annotations() const
{
    QList<Annotation> result;
    try {
        for (const AnnotationEntry& entry : loadedAnnotations(state()))
            result.append(entry.value);
    } catch (const std::exception& exception) {
        ZRLogWarning(
            QStringLiteral("Could not read the annotations of a PDF page: %1").arg(QString::fromUtf8(exception.what())));
    }
    return result;
}

qint64 Page::addAnnotation(const Annotation& annotation)
{
    if (!writableAnnotation(annotation))
        return -1;
    PageState& pageState = state();
    // The annotations of the file have to be loaded before one is added, because write() replaces
    // the whole /Annots array of a changed page by this list. Without that they would be missing
    // from the saved file.
    QList<AnnotationEntry>& entries = loadedAnnotations(pageState);
    // The uninitialized object marks the annotation as new. write() builds a dictionary for such
    // entries and uses the existing object for the others.
    AnnotationEntry entry{annotation, QPDFObjectHandle()};
    entry.value.handle = pageState.nextHandle++;
    entries.append(entry);
    pageState.annotationsChanged = true;
    return entry.value.handle;
}

// Removes the annotation together with the popup window it names, which would otherwise stay in
// the page without its parent. False, with nothing changed, for an unknown handle.
bool Page::removeAnnotation(qint64 handle)
{
    PageState& pageState = state();
    QList<AnnotationEntry>& entries = loadedAnnotations(pageState);
    const auto found = std::find_if(
        entries.begin(), entries.end(), [&](const AnnotationEntry& entry) { return entry.value.handle == handle; });
    if (found == entries.end())
        return false;
    // The popup's identity is noted before the erase, which invalidates the iterator. Annotations
    // added since opening have no dictionary and so no popup.
    std::optional<QPDFObjGen> popup;
    if (found->object.isDictionary()) {
        QPDFObjectHandle window = found->object.getKey("/Popup");
        if (window.isIndirect())
            popup = window.getObjGen();
    }
    entries.erase(found);
    if (popup) {
        entries.removeIf([&](const AnnotationEntry& entry) {
            // The test for an initialized object comes first because new entries have none to ask
            // for a number.
            return entry.object.isInitialized() && entry.object.isIndirect() && entry.object.getObjGen() == *popup;
        });
    }
    pageState.annotationsChanged = true;
    return true;
}

// --- Document

Document::Document() = default;
Document::~Document() = default;

std::unique_ptr<Document> Document::open(const QString& path, ZRError* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        zrSetError(error, documentError(ErrorUnreadable, QStringLiteral("The file cannot be opened: %1").arg(path)));
        return nullptr;
    }
    // Checked before reading, so an oversized file is not loaded into memory first. readState
    // checks again for data that did not come through here.
    if (file.size() > maximumFileSize) {
        zrSetError(error, documentError(ErrorTooLarge, QStringLiteral("The PDF file is too large: %1").arg(path)));
        return nullptr;
    }
    return openData(file.readAll(), error);
}

std::unique_ptr<Document> Document::openData(const QByteArray& data, ZRError* error)
{
    std::unique_ptr<DocumentState> state = readState(data, error);
    if (!state)
        return nullptr;
    std::unique_ptr<Document> document(new Document());
    document->m_state = std::move(state);
    // Pages point to the state, not to the document. The state is on the heap and stays at its
    // address when its owning pointer moves, so the pages' pointers remain good.
    for (size_t i = 0; i < document->m_state->pageStates.size(); ++i)
        document->m_state->pages.push_back(std::unique_ptr<Page>(new Page(document->m_state.get(), int(i))));
    return document;
}

int Document::pageCount() const
{
    return int(m_state->pages.size());
}

// The pointer is borrowed: it ends with the document or when removePage takes that page out.
Page* Document::page(int index) const
{
    if (index < 0 || index >= pageCount())
        return nullptr;
    return m_state->pages[size_t(index)].get();
}

int Document::indexForPage(const Page* page) const
{
    for (size_t i = 0; i < m_state->pages.size(); ++i) {
        if (m_state->pages[i].get() == page)
            return int(i);
    }
    return -1;
}

bool Document::removePage(int index)
{
    Page* const victim = page(index);
    if (!victim)
        return false;
    try {
        // qpdf goes first: if it throws, the page list is untouched and the two still agree, as
        // the page count check in write() requires.
        QPDFPageDocumentHelper(m_state->qpdf).removePage(QPDFPageObjectHelper(victim->state().object));
    } catch (const std::exception& exception) {
        ZRLogWarning(QStringLiteral("Could not remove a PDF page: %1").arg(QString::fromUtf8(exception.what())));
        return false;
    }
    // This destroys the Page object, so pointers to it must not be used any more. The index of
    // each later page falls by one, while its state stays where it was.
    m_state->pages.erase(m_state->pages.begin() + index);
    return true;
}

// Works in three steps: bring the changed annotations into the qpdf objects and write to memory,
// read the result back, then replace the file. A failure before the last step leaves the
// destination untouched.
bool Document::write(const QString& path, ZRError* error) const
{
    std::shared_ptr<Buffer> written;
    try {
        for (const std::unique_ptr<Page>& page : m_state->pages) {
            PageState& pageState = page->state();
            // Pages without changed annotations keep their /Annots exactly as it was read.
            if (!pageState.annotationsChanged || !pageState.annotations)
                continue;
            QPDFObjectHandle list = QPDFObjectHandle::newArray();
            for (const AnnotationEntry& entry : *pageState.annotations) {
                // The entry itself is not given the new object, so a later write builds the
                // dictionary afresh from its values.
                list.appendItem(entry.object.isInitialized()
                        ? entry.object
                        : objectOfAnnotation(m_state->qpdf, entry.value, pageState.object));
            }
            pageState.object.replaceKey("/Annots", list);
        }
        QPDFWriter writer(m_state->qpdf);
        writer.setOutputMemory();
        writer.write();
        written = writer.getBufferSharedPointer();
    } catch (const std::exception& exception) {
        zrSetError(error,
            documentError(ErrorWriteFailed,
                QStringLiteral("The PDF document could not be written: %1").arg(QString::fromUtf8(exception.what()))));
        return false;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(written->getBuffer()), qsizetype(written->getSize()));

    // The new file must read back whole before it takes the destination's
    // place.
    try {
        QPDF check;
        check.setSuppressWarnings(true);
        check.processMemoryFile("written document", bytes.constData(), size_t(bytes.size()));
        const size_t pages = QPDFPageDocumentHelper(check).getAllPages().size();
        // Suppressed warnings are only not printed; qpdf still collects them, and here a single
        // one is enough to refuse the result. The page count also catches a file that reads well
        // but lost a page.
        if (check.anyWarnings() || pages != m_state->pages.size()) {
            zrSetError(error,
                documentError(ErrorCheckFailed, QStringLiteral("The written PDF document did not read back sound")));
            return false;
        }
    } catch (const std::exception& exception) {
        zrSetError(error,
            documentError(ErrorCheckFailed,
                QStringLiteral("The written PDF document did not read back: %1").arg(QString::fromUtf8(exception.what()))));
        return false;
    }

    QSaveFile file(path);
    // QSaveFile writes to a temporary file and puts it in the destination's place on commit. A
    // short write stops before the commit, and the old file stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        zrSetError(error,
            documentError(ErrorWriteFailed, QStringLiteral("The PDF file could not be saved: %1").arg(file.errorString())));
        return false;
    }
    return true;
}

ReadingCounts Document::readingCounts() const
{
    return m_state->counts;
}

// --- Page text

QString Page::text() const
{
    PageState& pageState = state();
    // Extracted on first use and kept with the page's state. The original index is passed because
    // it does not change when other pages are removed.
    if (!pageState.text)
        pageState.text = extractPageText(*m_document, m_originalIndex);
    return pageState.text->text;
}

namespace {

// The edges count as inside, also for a box without width or height, for which QRectF::contains
// says no.
bool holds(const QRectF& box, const QPointF& point)
{
    return box.left() <= point.x() && point.x() <= box.right() && box.top() <= point.y()
        && point.y() <= box.bottom();
}

} // namespace

qint64 Page::characterIndexAtPoint(const QPointF& point) const
{
    // Called for its effect: it fills the state's text, which the next line dereferences.
    text();
    const PageText& page = *state().text;
    // The word boxes sort out quickly where to look; then the boxes of single characters decide.
    // Where two touch or overlap, the earlier one wins. The result is an index into text(), and
    // the separators between words are never found.
    for (const PageWord& word : page.words) {
        if (!holds(word.bounds, point))
            continue;
        for (qsizetype i = word.start; i < word.start + word.length; ++i) {
            if (holds(page.boxes[size_t(i)], point))
                return i;
        }
    }
    return -1;
}

// Takes the characters whose centre lies in the rectangle, so one that is merely grazed stays out.
// Between pieces taken from different words goes one separator.
QString Page::textInRect(const QRectF& rect) const
{
    text();
    const PageText& page = *state().text;
    const QRectF area = rect.normalized();
    QString result;
    // What lies between the last character taken and the next: a space, a
    // line feed, or nothing.
    QChar pending;
    for (size_t w = 0; w < page.words.size(); ++w) {
        const PageWord& word = page.words[w];
        const qsizetype end = w + 1 < page.words.size() ? page.words[w + 1].start : page.text.size();
        const qsizetype length = word.length;
        // The second test is for words whose box has no width or height: QRectF::intersects is
        // false for those.
        if (word.bounds.intersects(area) || area.contains(word.bounds.center())) {
            for (qsizetype i = word.start; i < word.start + length; ++i) {
                if (!area.contains(page.boxes[size_t(i)].center()))
                    continue;
                // Added only when another character follows, so the result neither starts nor ends
                // with a separator.
                if (!result.isEmpty() && !pending.isNull())
                    result += pending;
                result += page.text.at(i);
                pending = QChar();
            }
        }
        if (end > word.start + length) {
            const QChar separator = page.text.at(word.start + length);
            // A line feed is not overwritten by a later space, so a line break survives skipped
            // words. With "ab cd", a line feed and "ef gh", taking only "ab" and "gh" gives them
            // on two lines, though a space comes right before "gh".
            if (pending != QLatin1Char('\n'))
                pending = separator;
        }
    }
    return result;
}

} // namespace zr::pdf
