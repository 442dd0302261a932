/*
 * Defines the "Bookmark" record on top of ZRFieldRecord and converts its page point between
 * QPointF and the text kept in the position column. The class description names the columns, and
 * fields() ties the same keys to the members that hold their values. The anchor point accessors go
 * through value and setValue by key, with the two static text functions doing the conversion.
 */
#include "ZRFoundation/model/records/ZRBookmark.h"

#include "ZRFoundation/model/object/EntitySupport.h"
#include "ZRFoundation/model/object/ZRModelType.h"

#include <QCoreApplication>

#include <cmath>

namespace {

const QString kPosition = QStringLiteral("position");

// Registration runs while the program's static objects are initialised; the constant exists to
// trigger that call and nothing reads it, hence maybe_unused.
[[maybe_unused]] const bool bookmarkRegistered = zr::model::registerEntityClass<ZRBookmark>();

} // namespace

ZRBookmark::ZRBookmark() = default;

const ZRManagedObjectClass& ZRBookmark::staticClass()
{
    static const ZRManagedObjectClass bookmarkClass(zr::model::entityClassDescription<ZRBookmark>(
        QStringLiteral("Bookmark"), ZRModelTypeBookmark, QStringLiteral("ZRBookmarksController"),
        {QStringLiteral("type"), QStringLiteral("title"), kPosition, QStringLiteral("page_nr"),
            QStringLiteral("zoomfactor"), QStringLiteral("pdf_id")},
        ZRManagedObjectClass::SyncQueue | ZRManagedObjectClass::NotificationQueue));
    return bookmarkClass;
}

const ZRManagedObjectClass& ZRBookmark::objectClass() const
{
    return staticClass();
}

QString ZRBookmark::entityDisplayName() const
{
    return QCoreApplication::translate("ZRBookmark", "Bookmark");
}

QString ZRBookmark::entityDisplayPluralName() const
{
    return QCoreApplication::translate("ZRBookmark", "Bookmarks");
}

QList<ZRFieldRecord::Field> ZRBookmark::fields()
{
    // The keys here must match the column names given in staticClass, since each pairs a column
    // with the member behind it.
    return {
        {QStringLiteral("type"), &m_type},
        {QStringLiteral("title"), &m_title},
        {kPosition, &m_position},
        {QStringLiteral("page_nr"), &m_pageNr},
        {QStringLiteral("zoomfactor"), &m_zoomFactor},
        {QStringLiteral("pdf_id"), &m_pdfID},
    };
}

void ZRBookmark::awakeFromInsert()
{
    ZRFieldRecord::awakeFromInsert();
    setLockedField(m_type, 0);
    setLockedField(m_pageNr, 0);
    setLockedField(m_zoomFactor, 1.0);
}

QString ZRBookmark::stringFromPoint(const QPointF& point)
{
    // Seventeen significant digits are enough for a double to survive the trip through text, so
    // 0.1 is written as 0.10000000000000001.
    return QStringLiteral("{%1, %2}")
        .arg(QString::number(point.x(), 'g', 17), QString::number(point.y(), 'g', 17));
}

std::optional<QPointF> ZRBookmark::pointFromString(const QString& text)
{
    const QString trimmed = text.trimmed();
    // A lone "{" fails here, and a lone "}" likewise; "{}" gets through but splits into one empty
    // part and is refused by the size test.
    if (!trimmed.startsWith(QLatin1Char('{')) || !trimmed.endsWith(QLatin1Char('}')))
        return std::nullopt;
    const QStringList parts = trimmed.mid(1, trimmed.size() - 2).split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    bool xOK = false;
    bool yOK = false;
    const double x = parts.at(0).trimmed().toDouble(&xOK);
    const double y = parts.at(1).trimmed().toDouble(&yOK);
    if (!xOK || !yOK || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    return QPointF(x, y);
}

QPointF ZRBookmark::anchorPoint() const
{
    return pointFromString(value(kPosition).toString()).value_or(QPointF());
}

void ZRBookmark::setAnchorPoint(const QPointF& point)
{
    setValue(stringFromPoint(point), kPosition);
}
