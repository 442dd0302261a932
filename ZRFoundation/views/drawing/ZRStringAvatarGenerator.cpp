/*
 * Turns a string into an avatar image: acronymForString shortens it, colorForString mixes a colour
 * from the acronym's letters, and avatarImageWithColor paints both. Before painting text,
 * layoutForAcronym finds the font size through fittedFontSize and places the text. An empty
 * acronym takes another path and gives a dashed outline. Fonts and fitted sizes are kept in static
 * tables, each guarded by its own mutex, because the variants with a completion draw on a global
 * queue. Square and round avatars differ in font, shape and text position.
 */
#include "ZRFoundation/views/drawing/ZRStringAvatarGenerator.h"

#include "platform/dispatch/ZRDispatchQueue.h"

#include <QFontDatabase>
#include <QHash>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>

namespace {

bool isAvatarStopWord(const QString& word)
{
    for (const QLatin1String stop : {QLatin1String("the"), QLatin1String("of"), QLatin1String("and")})
        if (word.compare(stop, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// True when the word has an upper-case letter and no lower-case one. Letters without case do not
// count either way, so a word made only of them answers false.
bool isAllUpperCaseWord(const QString& word)
{
    bool upper = false;
    for (const QChar ch : word) {
        if (ch.isLower())
            return false;
        upper = upper || ch.isUpper();
    }
    return upper;
}

QString inSentenceCase(const QString& text)
{
    if (text.isEmpty())
        return text;
    // Only the first character changes; capitals further on are kept, so "xML" becomes "XML".
    return text.left(1).toUpper() + text.mid(1);
}

// Keeps letters and turns each run of anything else, digits included, into one blank: "R2-D2 unit"
// becomes "R D unit". Runs at either end leave a blank too. The test works on single UTF-16 units,
// so letters stored as surrogate pairs count as non-letters.
QString lettersWithBlankRuns(const QString& text)
{
    QString result;
    bool inRun = false;
    for (const QChar ch : text) {
        if (ch.isLetter()) {
            result.append(ch);
            inRun = false;
        } else if (!inRun) {
            result.append(QLatin1Char(' '));
            inRun = true;
        }
    }
    return result;
}

// Averages red, green, blue and alpha, as the running colour of an acronym does.
QColor meanOfAvatarColors(const QColor& a, const QColor& b)
{
    return QColor::fromRgbF((a.redF() + b.redF()) / 2, (a.greenF() + b.greenF()) / 2,
        (a.blueF() + b.blueF()) / 2, (a.alphaF() + b.alphaF()) / 2);
}

} // namespace

// Answers at most five characters for longer texts: "The Lord of Rings" gives "LR". A null result
// and an empty one are different answers, which colorForString tells apart.
QString ZRStringAvatarGenerator::acronymForString(const QString& string)
{
    if (string.isEmpty())
        return {};
    // Only the part before the first colon counts: "Re: budget" gives "Re".
    const qsizetype colon = string.indexOf(QLatin1Char(':'));
    const QString text = lettersWithBlankRuns(colon < 0 ? string : string.left(colon));
    // Short texts are kept whole, blanks included. "1234" becomes a single blank here, which is
    // not empty and so is drawn on a filled avatar, not as an outline.
    if (text.size() <= 5)
        return inSentenceCase(text);
    const QStringList components = text.split(QLatin1Char(' '));
    QStringList words;
    for (const QString& component : components) {
        if (component.isEmpty())
            continue;
        if (components.size() >= 2 && isAvatarStopWord(component))
            continue;
        words.append(component);
    }
    QString acronym;
    if (words.size() == 1) {
        const QString& word = words.first();
        if (isAllUpperCaseWord(word)) {
            acronym = word;
        } else {
            // The capitals inside a mixed-case word form its acronym: "DataBaseTool" gives "DBT".
            // With fewer than two of them the first two letters are used, so "monday" gives "Mo".
            for (const QChar ch : word)
                if (ch.isUpper())
                    acronym.append(ch);
            if (acronym.size() < 2)
                acronym = inSentenceCase(word.left(2));
        }
    }
    // Reached with several words or with none, since a single word has already produced something.
    // Upper-case words go in whole: "NATO Summit" gives "NATOS". A text of stop words alone leaves
    // the acronym empty.
    if (acronym.isEmpty()) {
        for (const QString& word : words)
            acronym += isAllUpperCaseWord(word) ? word : word.left(1).toUpper();
    }
    if (acronym.toUpper() == QLatin1String("PONE"))
        acronym = QStringLiteral("P ONE");
    // Not null: an acronym of no words is drawn as the dashed outline.
    return acronym.isNull() ? QString(QLatin1String("")) : acronym.left(5);
}

QColor ZRStringAvatarGenerator::colorForLetter(const QString& letter)
{
    // Red, green and blue from 0 to 255, one row per letter in the order A to Z; the lookup
    // indexes by distance from 'A', so "C" takes the third row.
    static const int table[26][3] = {{0, 0, 180}, {175, 13, 102}, {146, 248, 70}, {255, 200, 47}, {255, 118, 0},
        {185, 185, 185}, {235, 235, 222}, {100, 100, 100}, {255, 255, 0}, {55, 19, 112}, {255, 255, 150},
        {202, 62, 94}, {205, 145, 63}, {12, 75, 100}, {255, 0, 0}, {175, 155, 50}, {0, 0, 0}, {37, 70, 25},
        {121, 33, 135}, {83, 140, 208}, {0, 154, 37}, {178, 220, 205}, {255, 152, 213}, {0, 0, 74},
        {175, 200, 74}, {63, 25, 12}};
    if (letter.isNull())
        return QColor::fromRgbF(0, 0, 0, 0.15f);
    // Upper-casing can lengthen a text ("ß" becomes "SS"), so the size is checked afterwards. Such
    // letters, blanks and anything outside A to Z get the light grey at the end.
    const QString upper = letter.toUpper();
    if (upper.size() == 1) {
        const char16_t unit = upper.at(0).unicode();
        if (unit >= u'A' && unit <= u'Z') {
            const int* rgb = table[unit - u'A'];
            return QColor::fromRgbF(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f);
        }
    }
    return QColor::fromRgbF(0.8f, 0.8f, 0.8f);
}

QColor ZRStringAvatarGenerator::colorForString(const QString& acronym)
{
    if (acronym.isNull())
        return QColor::fromRgbF(0, 0, 0, 0.15f);
    if (acronym.isEmpty())
        return QColor(Qt::lightGray);
    // Each step averages the colour so far with the next letter, so later letters weigh more: in
    // "ABC" A and B count a quarter each and C a half. "AB" mixes (0, 0, 180) and (175, 13, 102)
    // into about (87, 6, 141). A blank adds its grey like any letter.
    QColor running = colorForLetter(acronym.left(1));
    for (qsizetype i = 1; i < acronym.size(); ++i)
        running = meanOfAvatarColors(running, colorForLetter(acronym.mid(i, 1)));
    return running;
}

QFont ZRStringAvatarGenerator::fontWithNameOrFallbackSystemFontOfSize(const QString& name, qreal size)
{
    // Asking the font database costs far more than drawing an avatar, and a
    // fresh font of another size looks its engine up again: the fonts are
    // kept per name and pixel size (a few sizes per avatar size in use).
    static std::mutex lock;
    // One entry per name, never cleared: a family installed after its first lookup is not picked
    // up while the program runs.
    static QHash<QString, QFont> resolved;
    static QHash<std::pair<QString, int>, QFont> sized;
    // Fractions are dropped, so 12.7 and 12 share an entry. QFont needs a pixel size above 0.
    const int pixels = std::max(1, int(size));
    const std::lock_guard guard(lock);
    const auto key = std::make_pair(name, pixels);
    if (const auto found = sized.constFind(key); found != sized.constEnd())
        return *found;
    auto family = resolved.constFind(name);
    if (family == resolved.constEnd())
        family = resolved.insert(name,
            QFontDatabase::hasFamily(name) ? QFont(name) : QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    QFont font = *family;
    font.setPixelSize(pixels);
    // Emptying the table bounds its memory and costs only new entries. Callers hold their own
    // QFont, so fonts already handed out are unaffected.
    if (sized.size() >= 512)
        sized.clear();
    sized.insert(key, font);
    return font;
}

namespace {

// What shrinking found for one acronym in one font and avatar size.
struct AvatarFitKey {
    QString fontName;
    QString acronym;
    QSize size;
    bool operator==(const AvatarFitKey& other) const
    {
        return size == other.size && acronym == other.acronym && fontName == other.fontName;
    }
};

size_t qHash(const AvatarFitKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.fontName, key.acronym, key.size.width(), key.size.height());
}

struct AvatarFit {
    float fontSize;
    QSizeF textSize;
};

} // namespace

// Answers the font size, the text's size and the bottom-left corner of its box, with y measured
// upwards from the avatar's bottom edge.
ZRStringAvatarGenerator::TextLayout ZRStringAvatarGenerator::layoutForAcronym(
    const QString& acronym, const QString& fontName, const QSize& size, bool round)
{
    const float W = float(size.width());
    const float H = float(size.height());
    // Shrinking measures the text at several sizes, each a full shaping of
    // it; lists draw the same few acronyms over and over, so what it found is
    // kept per font, acronym and avatar size (a bounded table).
    static std::mutex fitsLock;
    static QHash<AvatarFitKey, AvatarFit> knownFits;
    AvatarFitKey key{fontName, acronym, size};
    std::optional<AvatarFit> fit;
    {
        const std::lock_guard guard(fitsLock);
        if (const auto found = knownFits.constFind(key); found != knownFits.constEnd())
            fit = *found;
    }
    if (!fit) {
        // Measured without holding the lock, so other threads are not held up. Two of them may fit
        // the same key at once; both reach the same result and the later insert replaces the
        // earlier.
        const auto [fontSize, textSize] = fittedFontSize(acronym, fontName, size);
        fit = AvatarFit{fontSize, textSize};
        const std::lock_guard guard(fitsLock);
        if (knownFits.size() >= 4096)
            knownFits.clear();
        knownFits.insert(std::move(key), *fit);
    }
    const float f = fit->fontSize;
    const QSizeF text = fit->textSize;
    qreal x = 0;
    qreal y = 0;
    // Round text is centred, then moved right by a twentieth and up by a fifth of the font size;
    // square text sits near the bottom-left corner. In an 80 by 80 avatar with font size 30 and
    // text 40 by 36, round gives (21, 28) and square (8, 1) after flooring.
    if (round) {
        x = W * 0.5 - text.width() * 0.5 + f / 20;
        y = H * 0.5 - text.height() * 0.5 + f / 5;
    } else {
        x = W / 10.0;
        y = f / 20.0;
    }
    return TextLayout{f, text, QPointF(std::floor(x), std::floor(y))};
}

// Looks for a size by width alone; the height matters only through the starting size. In a 100 by
// 100 avatar the start is 50 and the limit 85, so text 170 wide at 50 gives the guess 25, and the
// search moves on from there.
std::pair<float, QSizeF> ZRStringAvatarGenerator::fittedFontSize(
    const QString& acronym, const QString& fontName, const QSize& size)
{
    const float W = float(size.width());
    const float H = float(size.height());
    const float top = std::floor(H * 0.5f);
    float f = top;
    // Each size measured once; the search below asks for a size at most twice.
    QVarLengthArray<std::pair<int, QSizeF>, 8> measured;
    auto measure = [&](float fontSize) {
        // The search uses whole sizes only, so the integer identifies a measurement exactly.
        const int key = int(fontSize);
        for (const auto& [at, text] : measured)
            if (at == key)
                return text;
        const QFontMetricsF metrics(fontWithNameOrFallbackSystemFontOfSize(fontName, fontSize));
        measured.append({key, QSizeF(metrics.horizontalAdvance(acronym), metrics.height())});
        return measured.back().second;
    };
    auto fits = [&](float fontSize) { return measure(fontSize).width() <= W - 15; };
    // The largest size from half the height down, in one-point steps, whose
    // text fits 15 points narrower than the avatar. The text never fits an
    // avatar 15 wide or narrower; the font stops shrinking at 1 and whatever
    // fits of the text is drawn.
    if (f > 1 && !fits(f)) {
        // Widths grow about in proportion to the size: start at the
        // proportional guess and step from there, up while the next size
        // still fits, else down until one does.
        const float width = float(measure(f).width());
        float guess = W - 15 > 0 && width > 0 ? std::floor(f * (W - 15) / width) : 1;
        // The size f is known not to fit, so the guess stays below it. As f is a whole number
        // above 1, the upper bound is at least 1 and the clamp is valid.
        guess = std::clamp(guess, 1.0f, f - 1);
        if (fits(guess)) {
            while (guess + 1 < top && fits(guess + 1))
                guess += 1;
        } else {
            while (guess > 1 && !fits(guess))
                guess -= 1;
        }
        f = guess;
    }
    return {f, measure(f)};
}

QImage ZRStringAvatarGenerator::avatarImageWithColor(
    const QColor& color, const QString& acronym, const QString& fontName, const QSize& size, bool round)
{
    // An empty size gives a null image.
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and the area outside a circle or between dashes is not
    // painted later.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bounds(0, 0, size.width(), size.height());
    if (acronym.isEmpty()) {
        QPen pen(color, 1);
        pen.setDashPattern({5, 4});
        pen.setDashOffset(0);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Half a pixel inwards, so that the one-pixel pen, centred on the path, stays inside the
        // image.
        const QRectF outline = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
        if (round)
            painter.drawEllipse(outline);
        else
            painter.drawRect(outline);
        return image;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    if (round)
        painter.drawEllipse(bounds);
    else
        painter.fillRect(bounds, color);
    const TextLayout layout = layoutForAcronym(acronym, fontName, size, round);
    // Has to be the font that was measured, hence the same name and fitted size; otherwise the
    // text would not match its box.
    const QFont font = fontWithNameOrFallbackSystemFontOfSize(fontName, layout.fontSize);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The origin is the bottom-left corner of the text's box, measured upwards.
    const qreal top = size.height() - layout.origin.y() - layout.textSize.height();
    // drawText expects the baseline, so the ascent is added to the box's top. With height 80,
    // origin y 28 and text height 36 the top is 16.
    painter.drawText(QPointF(layout.origin.x(), top + QFontMetricsF(font).ascent()), acronym);
    return image;
}

// The last two arguments have no effect: the font size comes from fitting and the position from
// the layout.
QImage ZRStringAvatarGenerator::avatarImageWithColor(
    const QColor& color, const QString& acronym, const QSize& size, qreal, qreal)
{
    return avatarImageWithColor(color, acronym, QString::fromLatin1(squareFontName), size, false);
}

QImage ZRStringAvatarGenerator::roundAvatarImageWithColor(const QColor& color, const QString& acronym, const QSize& size)
{
    return avatarImageWithColor(color, acronym, QString::fromLatin1(roundFontName), size, true);
}

QImage ZRStringAvatarGenerator::avatarForString(
    const QString& string, const QSize& size, qreal fontSize, qreal baselineOffset)
{
    const QString acronym = acronymForString(string);
    return avatarImageWithColor(colorForString(acronym), acronym, size, fontSize, baselineOffset);
}

QImage ZRStringAvatarGenerator::avatarForString(const QString& string, const QSize& size)
{
    return avatarForString(string, size, unusedFontSize, 0);
}

QImage ZRStringAvatarGenerator::roundAvatarForString(const QString& string, const QSize& size)
{
    const QString acronym = acronymForString(string);
    return roundAvatarImageWithColor(colorForString(acronym), acronym, size);
}

void ZRStringAvatarGenerator::avatarForString(const QString& string, const QSize& size, qreal fontSize,
    qreal baselineOffset, Completion completion)
{
    // The block holds copies because it may run after the caller has returned. The completion runs
    // inside it, right after drawing, so one that touches widgets has to switch to the GUI thread
    // first. Without a completion the image is dropped.
    ZRDispatchQueue::global(ZRDispatchQueuePriority::Default)
        .async([string, size, fontSize, baselineOffset, completion = std::move(completion)] {
            const QImage image = avatarForString(string, size, fontSize, baselineOffset);
            if (completion)
                completion(image);
        });
}

void ZRStringAvatarGenerator::avatarForString(const QString& string, const QSize& size, Completion completion)
{
    avatarForString(string, size, unusedFontSize, 0, std::move(completion));
}
