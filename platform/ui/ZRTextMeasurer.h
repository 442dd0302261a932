#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>

#include <memory>

// What drawing code asks of text: how big a line of it is in a font. Cells take
// their measurer from zr::ui::textMeasurer(), so tests put fixed metrics in its
// place and the drawing's numbers stay the same on every machine.
class ZRTextMeasurer {
public:
    virtual ~ZRTextMeasurer();
    // Width and height of the text laid out on one line.
    virtual QSizeF sizeOfText(const QString& text, const QFont& font) const = 0;
    virtual qreal lineHeight(const QFont& font) const = 0;
    virtual qreal ascent(const QFont& font) const = 0;
};

// The real metrics of the font (QFontMetricsF).
class ZRFontMetricsTextMeasurer final : public ZRTextMeasurer {
public:
    QSizeF sizeOfText(const QString& text, const QFont& font) const override;
    qreal lineHeight(const QFont& font) const override;
    qreal ascent(const QFont& font) const override;
};

// Every character `advance` wide, every line `height` high (ascent 0.8 of it),
// whatever the font: arithmetic a test can predict.
class ZRFixedTextMeasurer final : public ZRTextMeasurer {
public:
    ZRFixedTextMeasurer(qreal advance, qreal height);
    QSizeF sizeOfText(const QString& text, const QFont& font) const override;
    qreal lineHeight(const QFont& font) const override;
    qreal ascent(const QFont& font) const override;

private:
    qreal m_advance;
    qreal m_height;
};

namespace zr::ui {

// The measurer of the process: the font metrics unless one was set.
const ZRTextMeasurer& textMeasurer();
// Replaces it (main thread, before drawing); null puts the font metrics back.
void setTextMeasurer(std::shared_ptr<ZRTextMeasurer> measurer);

} // namespace zr::ui
