#pragma once

#include <QColor>
#include <QLabel>
#include <QMargins>
#include <QString>

// The sizes of controls, each with its own font size and least height. Large
// stands for any size beyond the three, which drawing code that knows only
// those treats as it documents.
enum class ZRControlSize { Regular, Small, Mini, Large };

// A text field used as a label: not editable, not selectable, on one line,
// its text cut at the tail with an ellipsis where it does not fit. It may have
// a placeholder text, measured when it has no text of its own.
class ZRLabelField : public QLabel {
    Q_OBJECT
public:
    explicit ZRLabelField(QWidget* parent = nullptr);

    // Frame (0, 0) × (largest width, 21); the font of the control size; the
    // colour; no background; one line, cut at the tail.
    static ZRLabelField* labelWithText(const QString& text, ZRControlSize controlSize, const QColor& textColor);

    ZRControlSize controlSize() const { return m_controlSize; }
    void setControlSize(ZRControlSize size);
    QString placeholderText() const { return m_placeholderText; }
    void setPlaceholderText(const QString& text) { m_placeholderText = text; }

    // The height the text needs at the current width, or at most `width`,
    // wrapped by a QTextDocument inside the field's margins; the placeholder
    // stands in for an empty text, 16 for neither. Never below the control
    // size's least height.
    qreal optimalHeightForCurrentFrameWidth() const;
    qreal optimalHeightForMaximumFrameWidth(qreal width) const;

    static QFont fontForControlSize(ZRControlSize size);
    // 20 for regular (and large), 18 for small, 16 for mini.
    static qreal minimumHeightForControlSize(ZRControlSize size);
    // The height of the text in the font, wrapped at `width` less the insets'
    // sides, plus the insets' top and bottom.
    static qreal optimalTextHeight(const QString& text, const QFont& font, qreal width, const QMargins& insets);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZRControlSize m_controlSize = ZRControlSize::Regular;
    QString m_placeholderText;
};
