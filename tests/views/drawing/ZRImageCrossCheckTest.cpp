#include "ZRFoundation/views/drawing/ZRImageExtensions.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>

// Our image operations next to ImageMagick's doing the same to the same PNG.
namespace {

QString runImageTool(const QString& tool, const QStringList& arguments, int* exitCode)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        *exitCode = -1;
        return {};
    }
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll()).trimmed();
}

// A picture whose colours change smoothly (red with x, green with y), so a
// resampling filter's choice moves no pixel by more than a level or two.
QImage smoothCrossCheckImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor(40 + x * 2, 30 + y * 2, 120));
    return image;
}

struct CrossCheckCase {
    const char* name;
    QStringList convertArguments;
    std::function<QImage(const QImage&)> ours;
};

} // namespace

TEST(ImageCrossCheck, OperationsMatchImageMagickPixelForPixel)
{
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    const QString compare = QStandardPaths::findExecutable(QStringLiteral("compare"));
    const QString identify = QStandardPaths::findExecutable(QStringLiteral("identify"));
    if (convert.isEmpty() || compare.isEmpty() || identify.isEmpty())
        GTEST_SKIP() << "ImageMagick is not installed";
    const QDir dir(zr::test::testHomePath());
    const QImage source = smoothCrossCheckImage(100, 80);
    const QString input = dir.filePath(QStringLiteral("source.png"));
    ASSERT_TRUE(source.save(input, "PNG"));

    const CrossCheckCase cases[] = {
        {"rotate", {QStringLiteral("-rotate"), QStringLiteral("90")},
            [](const QImage& i) { return zr::views::rotatedImage90DegreesClockwise(i, true); }},
        {"flop", {QStringLiteral("-flop")}, [](const QImage& i) { return zr::views::flippedImageHorizontal(i, true); }},
        {"flip", {QStringLiteral("-flip")}, [](const QImage& i) { return zr::views::flippedImageHorizontal(i, false); }},
        {"crop", {QStringLiteral("-crop"), QStringLiteral("20x30+10+10"), QStringLiteral("+repage")},
            [](const QImage& i) { return zr::views::imageCroppedToRect(i, QRect(10, 10, 20, 30)); }},
        // 100 × 80 halves exactly to 50 × 40, centred with 5 clear rows above
        // and below: no pixel is covered in part, so no edge differs.
        {"fit",
            {QStringLiteral("-background"), QStringLiteral("none"), QStringLiteral("-resize"), QStringLiteral("50x50"),
                QStringLiteral("-gravity"), QStringLiteral("center"), QStringLiteral("-extent"), QStringLiteral("50x50")},
            [](const QImage& i) { return zr::views::imageByScalingProportionallyToSize(i, QSize(50, 50), false); }},
    };
    for (const auto& c : cases) {
        const QString theirs = dir.filePath(QStringLiteral("theirs-%1.png").arg(QLatin1String(c.name)));
        const QString ours = dir.filePath(QStringLiteral("ours-%1.png").arg(QLatin1String(c.name)));
        int code = 0;
        const QString converted = runImageTool(convert, QStringList{input} + c.convertArguments + QStringList{theirs}, &code);
        ASSERT_EQ(code, 0) << c.name << ' ' << converted.toStdString();
        ASSERT_TRUE(c.ours(source).convertToFormat(QImage::Format_ARGB32).save(ours, "PNG")) << c.name;
        const QString differing = runImageTool(compare,
            {QStringLiteral("-metric"), QStringLiteral("AE"), QStringLiteral("-fuzz"), QStringLiteral("2%"), ours,
                theirs, QStringLiteral("null:")},
            &code);
        EXPECT_EQ(differing.section(QLatin1Char(' '), 0, 0), QStringLiteral("0")) << c.name;
    }

    // The encoded forms keep the picture's size, in their own formats.
    const QString jpeg = dir.filePath(QStringLiteral("ours.jpg"));
    const QString png = dir.filePath(QStringLiteral("ours.png"));
    for (const auto& [path, data] :
        {std::pair{jpeg, zr::views::JPEGDataWithCompression(source, 0.7f)}, std::pair{png, zr::views::PNGData(source)}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    int code = 0;
    EXPECT_EQ(runImageTool(identify, {QStringLiteral("-format"), QStringLiteral("%m %w %h"), jpeg}, &code),
        QStringLiteral("JPEG 100 80"));
    EXPECT_EQ(runImageTool(identify, {QStringLiteral("-format"), QStringLiteral("%m %w %h"), png}, &code),
        QStringLiteral("PNG 100 80"));
}
