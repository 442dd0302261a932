/*
 * Measures text by real font metrics or by fixed arithmetic, and holds the one measurer that
 * drawing code reads. textMeasurer hands out a reference to the object held by a static shared
 * pointer, so a reference must not be kept across setTextMeasurer, which may destroy that object.
 */
#include "platform/ui/ZRTextMeasurer.h"

#include <QFontMetricsF>

ZRTextMeasurer::~ZRTextMeasurer() = default;

QSizeF ZRFontMetricsTextMeasurer::sizeOfText(const QString& text, const QFont& font) const
{
    const QFontMetricsF metrics(font);
    return {metrics.horizontalAdvance(text), metrics.height()};
}

qreal ZRFontMetricsTextMeasurer::lineHeight(const QFont& font) const
{
    return QFontMetricsF(font).height();
}

qreal ZRFontMetricsTextMeasurer::ascent(const QFont& font) const
{
    return QFontMetricsF(font).ascent();
}

ZRFixedTextMeasurer::ZRFixedTextMeasurer(qreal advance, qreal height)
    : m_advance(advance)
    , m_height(height)
{ }

QSizeF ZRFixedTextMeasurer::sizeOfText(const QString& text, const QFont&) const
{
    // size() counts UTF-16 units: with advance 7 and height 10, "abc" measures 21 by 10.
    return {m_advance * text.size(), m_height};
}

qreal ZRFixedTextMeasurer::lineHeight(const QFont&) const
{
    return m_height;
}

qreal ZRFixedTextMeasurer::ascent(const QFont&) const
{
    return m_height * 0.8;
}

namespace zr::ui {

namespace {

std::shared_ptr<ZRTextMeasurer>& chosenMeasurer()
{
    // Made on first use, so a measurer exists even when none was set.
    static std::shared_ptr<ZRTextMeasurer> measurer = std::make_shared<ZRFontMetricsTextMeasurer>();
    return measurer;
}

} // namespace

const ZRTextMeasurer& textMeasurer()
{
    return *chosenMeasurer();
}

void setTextMeasurer(std::shared_ptr<ZRTextMeasurer> measurer)
{
    // The pointer is never left null, which lets textMeasurer dereference it unchecked.
    chosenMeasurer() = measurer ? std::move(measurer) : std::make_shared<ZRFontMetricsTextMeasurer>();
}

} // namespace zr::ui
