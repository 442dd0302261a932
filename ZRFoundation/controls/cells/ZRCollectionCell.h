#pragma once

#include "ZRFoundation/controls/cells/ZREditableTitleCell.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>

class ZRCollection;
class ZRPlugin;

// One row of the collection source list: from the left an optional initial
// column, the collection's icon and its title; at the right end, in this
// priority, the update-count pill, the progress ring (or spinner) or the
// private badge, and beside them an optional hover icon and hover text.
// Heading rows (dividers, or a plain string value) draw a bold grey title six
// points further right and never a badge.
//
// The object value is a std::shared_ptr<ZRCollection> (or of ZRManagedObject
// holding one) or a QString; anything else leaves the cell as it was. The
// host sets the initial, hover text and hover icon after each value.
//
// Each painter cuts its slice off one side of the running frame and leaves
// the rest to the painters after it. Texts come from synced libraries and
// online collections: they are drawn as plain single lines, cut at the tail.
class ZRCollectionCell : public ZREditableTitleCell {
public:
    ZRCollectionCell();
    std::unique_ptr<ZRCell> copy() const override;

    void setObjectValue(const QVariant& value) override;
    // With a collection the title as it stands (as edited in place); without
    // one the value last set. Hides the base's stored value on purpose.
    QVariant objectValue() const;

    std::shared_ptr<ZRCollection> collectionValue() const { return m_collection; }
    QString initial() const { return m_initial; }
    void setInitial(const QString& initial) { m_initial = initial; }
    QString hoverText() const { return m_hoverText; }
    void setHoverText(const QString& text) { m_hoverText = text; }
    QImage hoverIcon() const { return m_hoverIcon; }
    void setHoverIcon(const QImage& icon) { m_hoverIcon = icon; }
    qint64 update_count() const { return m_updateCount; }
    void setUpdate_count(qint64 count) { m_updateCount = count; }
    bool divider() const { return m_divider; }
    void setDivider(bool divider) { m_divider = divider; }
    bool is_private() const { return m_isPrivate; }
    void setIs_private(bool isPrivate) { m_isPrivate = isPrivate; }
    bool processing() const { return m_processing; }
    void setProcessing(bool processing) { m_processing = processing; }
    // 0 to 1; below 0 the spinner.
    double progress() const { return m_progress; }
    void setProgress(double progress) { m_progress = progress; }

    // Heading rows (a divider or no collection): bold p - 1, dark grey at
    // 0.65; others: p, white on a selected row, else the text colour.
    ZRTextAttributes currentTextAttributes() const override;

    void drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state) override;
    // The painters, in drawing order. Each cuts its slice off `frame` and
    // answers where its item went (the empty rectangle when it drew none).
    QRectF drawInitialWithFrame(QPainter& painter, QRectF& frame);
    QRectF drawHoverTextWithFrame(QPainter& painter, QRectF& frame);
    QRectF drawHoverIconWithFrame(QPainter& painter, QRectF& frame);
    QRectF drawIconWithFrame(QPainter& painter, QRectF& frame);
    QRectF drawCountBatchWithFrame(QPainter& painter, QRectF& frame);
    QRectF drawProgressWithFrame(QPainter& painter, QRectF& frame);
    QRectF drawPrivateBatchWithFrame(QPainter& painter, QRectF& frame);
    QRectF drawTitleWithFrame(QPainter& painter, QRectF& frame);
    // The painters that drew in the last drawInterior ("initial", "hoverText",
    // "hoverIcon", "icon", "count", "progress", "private", "title").
    const QStringList& drawnParts() const { return m_drawnParts; }

    // The image the icon painter draws: the collection's image set entry for
    // its icon name (extension dropped, "-N" → "-S" on a selected row), else
    // the stored icon.
    QImage iconToDraw() const;
    // The image-set name for an icon name in the state; empty for none.
    static QString imageNameForIconName(const QString& iconName, bool highlighted);

    QString accessibleText() const override;

protected:
    ZRCollectionCell(const ZRCollectionCell&) = default;
    void takeCollection(const std::shared_ptr<ZRCollection>& collection);
    bool hasCollection() const { return bool(m_collection); }

    QVariant m_value;

private:
    std::shared_ptr<ZRCollection> m_collection;
    QString m_initial;
    QString m_hoverText;
    QImage m_hoverIcon;
    qint64 m_updateCount = 0;
    bool m_divider = false;
    bool m_isPrivate = false;
    bool m_processing = false;
    double m_progress = 0;
    QStringList m_drawnParts;
};

// A row of a plug-in list: the plug-in's small icon and name, or a heading
// from a plain string. All titles use the heading style; only headings get
// the six-point shift. The object value is a std::shared_ptr<ZRPlugin> or a
// QString; a string keeps the icon of the plug-in shown before.
class ZRPluginCell : public ZRCollectionCell {
public:
    ZRPluginCell() = default;
    std::unique_ptr<ZRCell> copy() const override;
    void setObjectValue(const QVariant& value) override;
    // Null without a plug-in, else the title.
    QVariant objectValue() const;
    std::shared_ptr<ZRPlugin> pluginValue() const { return m_plugin; }

protected:
    ZRPluginCell(const ZRPluginCell&) = default;

private:
    std::shared_ptr<ZRPlugin> m_plugin;
};
