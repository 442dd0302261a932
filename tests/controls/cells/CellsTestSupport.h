#pragma once

#include "ZRFoundation/controls/cells/ZRPublicationTableCell.h"
#include "platform/ui/ZRTextMeasurer.h"
#include "tests/publications/PublicationsTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace zr::test::cells {

// Fixed metrics for the worked numbers: every character 7 points wide and
// every line `lineHeight` high, whatever the font.
class FixedMetrics : public ::testing::Test {
protected:
    void useLineHeight(qreal lineHeight)
    {
        zr::ui::setTextMeasurer(std::make_shared<ZRFixedTextMeasurer>(7, lineHeight));
    }
    void SetUp() override { useLineHeight(16); }
    void TearDown() override { zr::ui::setTextMeasurer(nullptr); }
};

// A library with the fixed metrics (lines 16 points high); what the tests
// replace for the cells is put back after each.
class CellsLibrary : public zr::test::publications::PublicationsLibrary {
protected:
    void SetUp() override
    {
        PublicationsLibrary::SetUp();
        zr::ui::setTextMeasurer(std::make_shared<ZRFixedTextMeasurer>(7, 16));
    }
    void TearDown() override
    {
        zr::ui::setTextMeasurer(nullptr);
        ZRManagedObject::setPictureSource({});
        ZRPublicationTableCell::setImportedRecordLookup({});
        ZRFetchStateSource::setShared(m_savedFetchSource);
        PublicationsLibrary::TearDown();
    }

    // A stored publication already imported into the library.
    std::shared_ptr<ZRPublication> imported(QVariantMap values = {})
    {
        values.insert(QStringLiteral("imported_date"), QDateTime::currentDateTimeUtc());
        return publication(values);
    }

private:
    const ZRFetchStateSource m_savedFetchSource = ZRFetchStateSource::shared();
};

// A square picture of the size in one colour.
inline QImage swatch(int width, int height, const QColor& color = Qt::black)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// A model object as a cell's value.
template <class T> QVariant cellValue(const std::shared_ptr<T>& object)
{
    return QVariant::fromValue(object);
}

// The cell drawn into its frame on a canvas reaching past the frame; a
// selected row's background (the view's) is blue.
inline QImage drawnCell(ZRCell& cell, const QRectF& frame, const ZRCellState& state = {})
{
    QImage canvas(int(frame.right()) + 20, int(frame.bottom()) + 10, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(state.highlighted ? QColor(40, 90, 200) : QColor(Qt::white));
    QPainter painter(&canvas);
    cell.drawInterior(painter, frame, state);
    return canvas;
}

// Saves a rendering where the run keeps its pictures: test-artifacts/cells
// beside the test program's working folder.
inline void saveArtifact(const QImage& image, const QString& name)
{
    QDir().mkpath(QStringLiteral("test-artifacts/cells"));
    image.save(QStringLiteral("test-artifacts/cells/%1.png").arg(name));
}

} // namespace zr::test::cells
