#pragma once

#include "platform/ui/ZRTextMeasurer.h"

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

// A square picture of the size in one colour.
inline QImage swatch(int width, int height, const QColor& color = Qt::black)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Saves a rendering where the run keeps its pictures: test-artifacts/cells
// beside the test program's working folder.
inline void saveArtifact(const QImage& image, const QString& name)
{
    QDir().mkpath(QStringLiteral("test-artifacts/cells"));
    image.save(QStringLiteral("test-artifacts/cells/%1.png").arg(name));
}

} // namespace zr::test::cells
