// Badged thumbnails against Qt's smooth scaling alone, and avatars against
// the same acronyms drawn as plain text.
#include "bench/RatioReporter.h"

#include "ZRFoundation/views/drawing/ZRImageExtensions.h"
#include "ZRFoundation/views/drawing/ZRStringAvatarGenerator.h"

#include <QApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int photoCount = 1000;
constexpr int distinctPhotos = 8; // 1,000 full photos would take 3 GB; the work per photo is the same
// These three are filled by main before the benchmarks run and are not changed afterwards. Entry i
// of the acronyms belongs to entry i of the names.
std::vector<QImage> photos;
std::vector<QString> names;
std::vector<QString> acronyms;

// The same seed gives the same picture on each run. Hues step by 45 degrees, so the eight seeds 0
// to 7 start at eight different hues, 0 to 315, before the wrap at 360.
QImage photo(int seed)
{
    QImage image(1024, 768, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 1024, 768);
    sky.setColorAt(0, QColor::fromHsv((seed * 45) % 360, 160, 230));
    sky.setColorAt(1, QColor::fromHsv((seed * 45 + 120) % 360, 200, 90));
    painter.fillRect(image.rect(), sky);
    // The tops stay below 740 and the height is 28, so no rectangle passes the lower edge at 768.
    // Near the right edge a rectangle may be clipped: x reaches up to 999 and the width up to 53.
    for (int i = 0; i < 40; ++i)
        painter.fillRect(QRect((i * 97 + seed * 13) % 1000, (i * 61) % 740, 24 + i % 30, 28), QColor::fromHsv(i * 9, 200, 200));
    return image;
}

void BM_BadgedThumbnails(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < photoCount; ++i) {
            // The last argument runs from 1 to 50 and is never 0. Together with the eight photos
            // it gives 200 different pairs, so each pair comes up five times in a pass.
            QImage thumbnail = zr::views::thumbnailImageWithSize(photos[i % distinctPhotos], QSize(64, 64), i % 50 + 1);
            // constBits() reads the pixels without detaching, so no copy of the image is added to
            // the time.
            benchmark::DoNotOptimize(thumbnail.constBits());
        }
    }
}
// Five repetitions with the aggregates alone reported. The median among them carries the name
// ending in "/repeats:5_median" that main looks up.
BENCHMARK(BM_BadgedThumbnails)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SmoothScaledOnly(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < photoCount; ++i) {
            // Keeping the aspect ratio, a 1024 x 768 photo becomes 64 x 48.
            QImage scaled = photos[i % distinctPhotos].scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            benchmark::DoNotOptimize(scaled.constBits());
        }
    }
}
BENCHMARK(BM_SmoothScaledOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Avatars(benchmark::State& state)
{
    for (auto _ : state) {
        for (const QString& name : names) {
            // The same 28 x 28 size as the plain text baseline. The names are the same in each
            // pass, so from the second pass on they have been drawn before.
            QImage avatar = ZRStringAvatarGenerator::avatarForString(name, QSize(28, 28), 14, 4);
            benchmark::DoNotOptimize(avatar.constBits());
        }
    }
}
BENCHMARK(BM_Avatars)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Avatars whose acronyms were never drawn before: every measuring of the
// shrinking runs, none of it known from an earlier avatar.
void BM_AvatarsOfUnseenNames(benchmark::State& state)
{
    // Static because the function is called again for each repetition: a local counter would bring
    // the same names back. 5 repetitions of 10 iterations with 1,000 names use 50,000 values, well
    // below the 26^4 = 456,976 that four letters can tell apart.
    static int next = 0;
    std::vector<QString> unseen(names.size());
    for (auto _ : state) {
        // Making the names is left out of the time; drawing the avatars is what counts.
        state.PauseTiming();
        for (QString& name : unseen) {
            QString words;
            // Writes the number in base 26, lowest digit first, one word for each digit. 27 gives
            // "Bext Bext Aext Aext". The counter moves on once per name, in the loop's first
            // clause.
            for (int digit = 0, value = next++; digit < 4; ++digit, value /= 26)
                words += QLatin1Char(char('A' + value % 26)) + QStringLiteral("ext ");
            name = words.trimmed();
        }
        state.ResumeTiming();
        for (const QString& name : unseen) {
            QImage avatar = ZRStringAvatarGenerator::avatarForString(name, QSize(28, 28), 14, 4);
            benchmark::DoNotOptimize(avatar.constBits());
        }
    }
}
// The iterations are fixed, which also bounds how many unseen names are used up.
BENCHMARK(BM_AvatarsOfUnseenNames)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PlainTextOfTheAcronyms(benchmark::State& state)
{
    QFont font;
    font.setPixelSize(14);
    for (auto _ : state) {
        for (const QString& acronym : acronyms) {
            QImage image(28, 28, QImage::Format_ARGB32_Premultiplied);
            // A new QImage of a given size has undefined pixels, so it must be cleared before the
            // text goes on it.
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(QPointF(2, 20), acronym);
            // Ends the painting before the pixels are read, so the drawing is finished within the
            // timed work.
            painter.end();
            benchmark::DoNotOptimize(image.constBits());
        }
    }
}
BENCHMARK(BM_PlainTextOfTheAcronyms)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Lets the benchmark run without a display, yet keeps a platform that the caller has set. It
    // must come before QApplication, which picks its platform plugin when constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    for (int i = 0; i < distinctPhotos; ++i)
        photos.push_back(photo(i));
    const char* words[] = {"Journal", "of", "Applied", "Physics", "Nature", "Letters", "Review", "ACM", "Marine",
        "Biology", "The", "Annals", "IEEE", "Chemistry", "Reports", "Science"};
    // Each name has one to four words and its index, which keeps names distinct. For i = 5 the
    // first word is "Letters", and one more follows at (35 + 3) % 16 = 6, giving "Letters Review
    // 5".
    for (int i = 0; i < photoCount; ++i) {
        QString name = QString::fromLatin1(words[i % 16]);
        for (int k = 1; k <= i % 4; ++k)
            name += QLatin1Char(' ') + QString::fromLatin1(words[(i * 7 + k * 3) % 16]);
        names.push_back(name + QLatin1Char(' ') + QString::number(i));
        // Worked out here so that the baseline is timed for drawing the text alone.
        acronyms.push_back(ZRStringAvatarGenerator::acronymForString(names.back()));
    }
    std::printf("photos: %d fitted (%d distinct 1024 x 768); avatars: %zu names\n", photoCount, distinctPhotos,
        names.size());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_BadgedThumbnails/repeats:5_median", "BM_SmoothScaledOnly/repeats:5_median",
        " (goal: at most 1.5)");
    reporter.printRatio("BM_Avatars/repeats:5_median", "BM_PlainTextOfTheAcronyms/repeats:5_median",
        " (goal: at most 2)");
    // Shares its baseline with the ratio above. This name carries both suffixes because the
    // benchmark fixes iterations as well as repetitions.
    reporter.printRatio("BM_AvatarsOfUnseenNames/iterations:10/repeats:5_median",
        "BM_PlainTextOfTheAcronyms/repeats:5_median", " (acronyms never drawn before; no goal)");
    return 0;
}
