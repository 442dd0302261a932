#pragma once

#include "Quotiva/Sources/ZRActionRouter.h"
#include "Quotiva/Sources/ZRBox.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class ZRPublication;

// The row view of a list item: a box that paints the selection, the
// alternating row colour, a check mark (active), a disclosure chevron and,
// while selected, a back arrow.
class ZRQListItemView : public ZRBox {
    Q_OBJECT
public:
    explicit ZRQListItemView(QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isActive() const { return m_active; }
    void setActive(bool active);
    bool hasDisclosureIndicator() const { return m_disclosureIndicator; }
    void setHasDisclosureIndicator(bool shown);
    // Stored only: the arrow is drawn while the row is selected.
    bool hasBackIndicator() const { return m_backIndicator; }
    void setHasBackIndicator(bool shown) { m_backIndicator = shown; }
    bool hasTopShadow() const { return m_topShadow; }
    void setHasTopShadow(bool shown);
    // Moves the indicators up (positive) or down.
    double verticalOffset() const { return m_verticalOffset; }
    void setVerticalOffset(double offset);
    qint64 representedRowIndex() const { return m_representedRowIndex; }
    void setRepresentedRowIndex(qint64 index);

    // Where the back arrow is drawn, 6 by 11 points 4.5 points from the left
    // edge, centred on the row's middle moved by the vertical offset; in the
    // widget's coordinates.
    QRectF backIndicatorRect() const;

    // The box's fills, borders, padding and radii for the row's state.
    void updateBoxSettings();

protected:
    void prepareForDrawing() override { updateBoxSettings(); }
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected = false;
    bool m_active = false;
    bool m_disclosureIndicator = false;
    bool m_backIndicator = false;
    bool m_topShadow = false;
    double m_verticalOffset = 0;
    qint64 m_representedRowIndex = 0;
};

// A row of a list of the citation window: an object that owns one row view,
// holds the row's state and pushes it into the view once the view exists,
// and turns clicks into actions offered along the action router's order.
class ZRQListItem : public QObject, public ZRActionResponder {
    Q_OBJECT
public:
    static constexpr double unsetPreferredHeight = -10;

    ZRQListItem();
    ~ZRQListItem() override;

    // The row view, made on first use.
    QWidget* view();
    bool isViewLoaded() const { return !m_view.isNull(); }
    // Whether the view was made by loadView (its state follows the item's).
    bool awake() const { return m_awake; }

    // The stored height when not negative, else the view's height (0 without
    // a view).
    double preferredHeight() const;
    // A negative height is stored as 0.
    void setPreferredHeight(double height);
    qint64 representedRowIndex() const { return m_representedRowIndex; }
    void setRepresentedRowIndex(qint64 index);
    bool isSelected() const { return m_selected; }
    // Never selected while not selectable.
    void setSelected(bool selected);
    bool isSelectable() const { return m_selectable; }
    void setSelectable(bool selectable);
    bool isActive() const { return m_active; }
    void setActive(bool active);
    bool isDisclosable() const { return m_disclosable; }
    void setDisclosable(bool disclosable);
    bool isBackable() const { return m_backable; }
    void setBackable(bool backable);

    QByteArray action() const { return m_action; }
    void setAction(const QByteArray& action) { m_action = action; }
    QByteArray doubleAction() const { return m_doubleAction; }
    void setDoubleAction(const QByteArray& action) { m_doubleAction = action; }
    bool animateDoubleAction() const { return m_animateDoubleAction; }
    void setAnimateDoubleAction(bool animate) { m_animateDoubleAction = animate; }

    // The application's image "tomely_icon_100".
    virtual QImage image() const;
    virtual QImage badge() const;
    // The image alone without a badge; else 128 by 128 points, the image over
    // the whole square and the badge at (70.4, 70.4) in 64 by 64 (cut at the
    // edge), measured from the bottom-left corner.
    QImage imageWithBadge() const;

    // Offers the action to the row's next responders, then from the focused
    // widget; nobody taking it gives the no-responder report and NO.
    bool performActionSelector(const QByteArray& action);
    void performClick();
    virtual void performDoubleClick();
    // A press in the row view at `position` (its coordinates).
    void mouseDown(const QPointF& position, int clickCount);
    // Sweeps a selected row's colour across the row in 0.4 s; main thread only.
    void highlight();
    // The one view the sweeps share; none before the first sweep.
    static ZRQListItemView* sharedHighlightView();

protected:
    // Makes the row view (the layout of the row); by default a bare row view.
    virtual QWidget* makeView();
    // Makes the view, sets awake and pushes the state into it.
    virtual void loadView();
    // Installs a view made without loading: the item's later state changes do
    // not reach it.
    void setViewWithoutAwaking(QWidget* view);
    // Called once the view is awake; subclasses fill in their texts.
    virtual void viewDidAwake() { }
    // Called after the selected or the active state changed.
    virtual void selectionOrActivityDidChange() { }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void adoptView(QWidget* view);
    void pushStateToView();

    QPointer<QWidget> m_view;
    bool m_awake = false;
    double m_preferredHeight = unsetPreferredHeight;
    qint64 m_representedRowIndex = 0;
    bool m_selected = false;
    bool m_selectable = false;
    bool m_active = false;
    bool m_disclosable = false;
    bool m_backable = false;
    QByteArray m_action = QByteArrayLiteral("clickListItem:");
    QByteArray m_doubleAction = QByteArrayLiteral("doubleclickListItem:");
    bool m_animateDoubleAction = false;
};

// A row that shows a message, a second line and a progress indicator.
class ZRMessageItem : public ZRQListItem {
    Q_OBJECT
public:
    ZRMessageItem();
    static std::shared_ptr<ZRMessageItem> messageItemWithMessageString(const QString& message);

    QString messageString() const { return m_messageString; }
    void setMessageString(const QString& message);
    bool showsProgressIndicator() const { return m_showsProgressIndicator; }
    void setShowsProgressIndicator(bool shows);
    QString extraMessageString() const { return m_extraMessageString; }
    void setExtraMessageString(const QString& message);

protected:
    QWidget* makeView() override;
    void viewDidAwake() override { updateMessageViews(); }
    virtual void updateMessageViews();

    QPointer<QLabel> m_messageLabel;
    QPointer<QLabel> m_extraMessageLabel;
    QPointer<QProgressBar> m_progressIndicator;

private:
    QString m_messageString = QStringLiteral("");
    bool m_showsProgressIndicator = false;
    QString m_extraMessageString;
};

// One run of a styled text.
struct ZRStyledRun {
    QString text;
    QColor color;
    QFont font;
    bool operator==(const ZRStyledRun&) const = default;
};

// A one-line label of styled runs, cut at the tail with an ellipsis when
// they are wider than the label; a run without a colour takes the label's
// own. It keeps no minimum width of its text, so a row can be narrower.
class ZRTruncatedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ZRTruncatedLabel(QWidget* parent = nullptr);

    const QList<ZRStyledRun>& runs() const { return m_runs; }
    void setRuns(QList<ZRStyledRun> runs);
    // The runs as shown `width` pixels wide: all of them while they fit, else
    // those that fit and the next one cut, ending in an ellipsis.
    static QList<ZRStyledRun> runsFittingWidth(const QList<ZRStyledRun>& runs, qreal width);

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showFittingRuns();

    QList<ZRStyledRun> m_runs;
};

// The row of one publication; one item per publication row, shared while
// someone holds it.
class ZRPublicationItem : public ZRQListItem {
    Q_OBJECT
public:
    ZRPublicationItem(std::shared_ptr<ZRPublication> publication);
    ~ZRPublicationItem() override;

    // The publication's shared item; none for a publication without a row.
    static std::shared_ptr<ZRPublicationItem> publicationItemForPublication(
        const std::shared_ptr<ZRPublication>& publication);

    const std::shared_ptr<ZRPublication>& representedPublication() const { return m_publication; }
    // Authors in the accented highlight colour at 12 points, then " | " and the
    // publication text in dark grey at 11 points; both cut at the tail.
    QList<ZRStyledRun> referenceString() const;
    QString fullReferenceString() const;
    // The publication's thumbnail.
    QImage image() const override;

protected:
    QWidget* makeView() override;
    void viewDidAwake() override;

private:
    std::shared_ptr<ZRPublication> m_publication;
    std::optional<qint64> m_rowUID;
};

// An empty gap, or a separator line, between rows.
class ZRSpacerItem : public ZRQListItem {
    Q_OBJECT
public:
    ZRSpacerItem();
    static std::shared_ptr<ZRSpacerItem> spacerItem();
    // Preferred height 20, with a line across its middle.
    static std::shared_ptr<ZRSpacerItem> separatorItem();

    bool isSeparator() const { return m_separator; }
    void setIsSeparator(bool separator) { m_separator = separator; }

protected:
    void loadView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_separator = false;
};
