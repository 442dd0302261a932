#include "ZRFoundation/views/drawing/ZRImageExtensions.h"
#include "ZRFoundation/views/drawing/ZRStringAvatarGenerator.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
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
    // The OCR engine's worker threads spin while they wait: beside a whole
    // test run on every core one small image could take minutes.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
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

TEST(ImageCrossCheck, PdfPreviewsMatchTheCommandLineRasteriser)
{
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    const QString compare = QStandardPaths::findExecutable(QStringLiteral("compare"));
    if (pdftoppm.isEmpty() || compare.isEmpty())
        GTEST_SKIP() << "pdftoppm or ImageMagick is not installed";
    const QDir dir(zr::test::testHomePath());
    const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    {
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, writer.width(), writer.height() / 2), Qt::red);
        painter.fillRect(QRect(writer.width() / 4, writer.height() * 5 / 8, writer.width() / 2, writer.height() / 4),
            Qt::blue);
    }
    const QImage preview = zr::views::imageWithPreviewOfFileAtPath(pdf, QSize(200, 200), false);
    ASSERT_EQ(preview.height(), 200);
    const QString ours = dir.filePath(QStringLiteral("ours-page.png"));
    ASSERT_TRUE(preview.convertToFormat(QImage::Format_RGB32).save(ours, "PNG"));
    const QString prefix = dir.filePath(QStringLiteral("theirs-page"));
    int code = 0;
    runImageTool(pdftoppm,
        // -scale-to alone rounds the short side up where we round it to the
        // nearest; both sides are given so the two pictures measure the same.
        {QStringLiteral("-png"), QStringLiteral("-singlefile"), QStringLiteral("-scale-to-x"),
            QString::number(preview.width()), QStringLiteral("-scale-to-y"), QStringLiteral("200"), pdf, prefix},
        &code);
    ASSERT_EQ(code, 0);
    const QImage theirs(prefix + QStringLiteral(".png"));
    ASSERT_EQ(theirs.size(), preview.size());
    const QString differing = runImageTool(compare,
        {QStringLiteral("-metric"), QStringLiteral("AE"), QStringLiteral("-fuzz"), QStringLiteral("2%"), ours,
            prefix + QStringLiteral(".png"), QStringLiteral("null:")},
        &code);
    // Only the pixels the shapes' edges cross in part may differ: the two
    // rasterisers round their coverage differently there. That is at most
    // the outline of the two shapes, one pixel wide.
    const int outline = 2 * (preview.width() + preview.height() / 2) + 2 * (preview.width() / 2 + preview.height() / 4);
    EXPECT_LE(differing.section(QLatin1Char(' '), 0, 0).toDouble(), outline) << differing.toStdString();
}

// Avatars drawn large and read back by an OCR engine give their acronyms.
// "LeagueGothic-Regular" is not installed here, so the square avatars draw
// in the system font that stands in for it.
TEST(ImageCrossCheck, AvatarsReadBackAsTheirAcronyms)
{
    const QString tesseract = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (tesseract.isEmpty())
        GTEST_SKIP() << "tesseract is not installed";
    const QDir dir(zr::test::testHomePath());
    const char* names[] = {"Nature", "PubMed", "Cell", "arXiv", "Journal of Biology", "The Journal of Chemistry",
        "Science: Advances", "ACM Digital Library", "IEEE Transactions on Pattern Analysis", "PLoS ONE"};
    for (const char* name : names) {
        const QString acronym = ZRStringAvatarGenerator::acronymForString(QString::fromUtf8(name));
        const QImage avatar = ZRStringAvatarGenerator::avatarForString(QString::fromUtf8(name), QSize(256, 256));
        // The white text as black on white, whatever the avatar's colour, so
        // light letter colours do not hide it from the reader.
        // A margin around it helps the reader, which expects space round a line.
        const int margin = 48;
        QImage text(avatar.size() + QSize(2 * margin, 2 * margin), QImage::Format_RGB32);
        text.fill(Qt::white);
        for (int y = 0; y < avatar.height(); ++y)
            for (int x = 0; x < avatar.width(); ++x) {
                const QColor c = avatar.pixelColor(x, y);
                const bool white = c.red() > 245 && c.green() > 245 && c.blue() > 245;
                text.setPixelColor(x + margin, y + margin, white ? Qt::black : Qt::white);
            }
        const QString png = dir.filePath(QStringLiteral("avatar.png"));
        // At about a third the letters are as tall as the reader's training
        // text; at full size it takes this font's J for an I.
        ASSERT_TRUE(text.scaled(text.size() * 0.35, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(png, "PNG"));
        int code = 0;
        const QString read = runImageTool(tesseract, {png, QStringLiteral("stdout"), QStringLiteral("--psm"),
                                                        QStringLiteral("7")},
            &code);
        ASSERT_EQ(code, 0) << read.toStdString();
        EXPECT_EQ(read.split(QLatin1Char('\n')).last().trimmed(), acronym) << name << " read as " << read.toStdString();
    }
}
