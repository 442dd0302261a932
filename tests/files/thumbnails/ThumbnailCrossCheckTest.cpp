/*
 * Renders the first page of generated PDFs with ZRThumbnailRenderer and with pdftoppm, then
 * compares the two pictures pixel by pixel. Each page goes to a temporary directory, and the
 * expected size drives both sides. The sizes must agree before the colours are averaged, since the
 * averaging assumes equal dimensions.
 */
#include "ZRFoundation/files/thumbnails/ZRThumbnailRenderer.h"

#include "tests/files/thumbnails/ThumbnailTestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

// Our page pictures next to those of poppler's own command-line rasteriser.
namespace {

// Gives the mean absolute difference per colour channel, from 0 to 255. Both images must have the
// same size and be more than 4 pixels wide and high, because the divisor leaves out two pixels on
// every side.
double meanDifference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double total = 0;
    // The frame is ours alone; compare inside it.
    for (int row = 2; row < x.height() - 2; ++row)
        for (int column = 2; column < x.width() - 2; ++column) {
            const QRgb p = x.pixel(column, row), q = y.pixel(column, row);
            total += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return total / (3.0 * (x.width() - 4) * (x.height() - 4));
}

TEST(ThumbnailCrossCheckTest, PagesMatchTheCommandLineRasteriser)
{
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty())
        GTEST_SKIP() << "pdftoppm is not installed";
    QTemporaryDir dir;
    struct Case {
        QSize page;
        QSize expected;
    };
    // The smaller ratio sets the scale: 612x792 in 450x600 takes 450/612, so the height is 792 *
    // 0.735 = 582; 595x842 takes 600/842, so the width is 424.
    for (const Case c : {Case{QSize(612, 792), QSize(450, 582)}, Case{QSize(595, 842), QSize(424, 600)}}) {
        SCOPED_TRACE(c.page.width());
        const QString pdf = dir.filePath(QStringLiteral("page%1.pdf").arg(c.page.width()));
        zr::test::writeFile(pdf, zr::test::filledPDF({c.page}, zr::test::paperPageContent()));
        const QImage ours = ZRThumbnailRenderer::thumbnailFromPDFAtPath(pdf, 0, QSizeF(450, 600));
        ASSERT_EQ(ours.size(), c.expected);

        const QString prefix = dir.filePath(QStringLiteral("theirs%1").arg(c.page.width()));
        QProcess process;
        // With -singlefile the output name carries no page number, so the result is exactly prefix
        // plus ".jpg".
        process.start(pdftoppm, {QStringLiteral("-jpeg"), QStringLiteral("-f"), QStringLiteral("1"),
                                    QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"),
                                    QStringLiteral("-scale-to-x"), QString::number(c.expected.width()),
                                    QStringLiteral("-scale-to-y"), QString::number(c.expected.height()), pdf, prefix});
        ASSERT_TRUE(process.waitForFinished(60000));
        ASSERT_EQ(process.exitCode(), 0);
        const QImage theirs(prefix + QStringLiteral(".jpg"));
        ASSERT_EQ(theirs.size(), ours.size());
        // The margin leaves room for JPEG loss and differing antialiasing.
        EXPECT_LT(meanDifference(ours, theirs), 6.0);
    }
}

} // namespace
