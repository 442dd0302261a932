#pragma once

#include "ZRFoundation/controls/cells/ZRPublicationCells.h"

#include <memory>

class ZRSearchEngine;
struct ZRScannerDevice;

// A document scanner SANE reaches: its name and how it is connected (SANE
// shares no devices, so a scanner is on the network through the net backend
// or connected to this computer). The object value is a ZRScannerDevice.
class ZRScannerCell : public ZRImageTextCell {
public:
    ZRScannerCell();
    std::unique_ptr<ZRCell> copy() const override;
    void setObjectValue(const QVariant& value) override;
    bool hasScanner() const { return m_hasScanner; }

    // The device's vendor and model, its SANE name when it tells neither.
    static QString displayNameOfDevice(const ZRScannerDevice& device);
    static bool isNetworkDevice(const ZRScannerDevice& device);

protected:
    ZRScannerCell(const ZRScannerCell&) = default;

private:
    void setup();
    bool m_hasScanner = false;
};

// A search engine: its name, its web site and its icon. The object value is
// a std::shared_ptr<ZRSearchEngine>.
class ZRSearchEngineCell : public ZRImageTextCell {
public:
    ZRSearchEngineCell();
    std::unique_ptr<ZRCell> copy() const override;
    void setObjectValue(const QVariant& value) override;
    std::shared_ptr<ZRSearchEngine> engineValue() const { return m_engine; }

protected:
    ZRSearchEngineCell(const ZRSearchEngineCell&) = default;

private:
    void setup();
    std::shared_ptr<ZRSearchEngine> m_engine;
};

// One result of an online search: title, publication and authors, an icon
// for its read state or for its presence in the library, and a badge that
// counts the catalogues that found it ("3x", or "+").
class ZRSearchResultCell : public ZRPublicationCell {
public:
    ZRSearchResultCell();
    std::unique_ptr<ZRCell> copy() const override;
    void setObjectValue(const QVariant& value) override;

    bool showsNumber() const { return m_showsNumber; }
    void setShowsNumber(bool on) { m_showsNumber = on; }
    bool showsExactNumber() const { return m_showsExactNumber; }
    void setShowsExactNumber(bool on) { m_showsExactNumber = on; }
    bool showsReadStatus() const { return m_showsReadStatus; }
    void setShowsReadStatus(bool on) { m_showsReadStatus = on; }
    qint64 displayedNumber() const { return m_displayedNumber; }
    void setDisplayedNumber(qint64 number) { m_displayedNumber = number; }
    qint64 minimumNumber() const { return m_minimumNumber; }
    void setMinimumNumber(qint64 number) { m_minimumNumber = number; }
    // The badge shows from minimumNumber + 1 catalogues on.
    bool showsBadge() const { return m_showsNumber && m_displayedNumber > m_minimumNumber; }

    // A stored icon, else: in the library the imported mark; an unread
    // result (while read states show) the blue dot; otherwise none.
    QImage icon() const override;
    static constexpr qreal numberInset = 35;
    QString numberString() const;
    ZRTextAttributes numberAttributes() const;
    QColor numberBackgroundColor() const;
    QColor numberForegroundColor() const;

    QRectF iconRectForBounds(const QRectF& bounds) const override;
    QRectF titleRectForBounds(const QRectF& bounds) const override;
    QRectF numberRectForBounds(const QRectF& bounds) const;
    void drawNumberInRect(QPainter& painter, const QRectF& rect);
    void drawInterior(QPainter& painter, const QRectF& frame, const ZRCellState& state) override;
    QString accessibleText() const override;

protected:
    ZRSearchResultCell(const ZRSearchResultCell&) = default;

private:
    void setup();
    bool m_showsNumber = false;
    bool m_showsExactNumber = false;
    bool m_showsReadStatus = false;
    qint64 m_displayedNumber = 0;
    qint64 m_minimumNumber = 0;
};
