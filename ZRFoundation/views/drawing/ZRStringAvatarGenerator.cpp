#include "ZRFoundation/views/drawing/ZRStringAvatarGenerator.h"

#include "platform/dispatch/ZRDispatchQueue.h"

#include <QFontDatabase>
#include <QHash>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <cmath>
#include <mutex>

namespace {

bool isAvatarStopWord(const QString& word)
{
    const QString lower = word.toLower();
    return lower == QLatin1String("the") || lower == QLatin1String("of") || lower == QLatin1String("and");
}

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
    return text.left(1).toUpper() + text.mid(1);
}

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

QString ZRStringAvatarGenerator::acronymForString(const QString& string)
{
    if (string.isEmpty())
        return {};
    const qsizetype colon = string.indexOf(QLatin1Char(':'));
    const QString text = lettersWithBlankRuns(colon < 0 ? string : string.left(colon));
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
            for (const QChar ch : word)
                if (ch.isUpper())
                    acronym.append(ch);
            if (acronym.size() < 2)
                acronym = inSentenceCase(word.left(2));
        }
    }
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
    static const int table[26][3] = {{0, 0, 180}, {175, 13, 102}, {146, 248, 70}, {255, 200, 47}, {255, 118, 0},
        {185, 185, 185}, {235, 235, 222}, {100, 100, 100}, {255, 255, 0}, {55, 19, 112}, {255, 255, 150},
        {202, 62, 94}, {205, 145, 63}, {12, 75, 100}, {255, 0, 0}, {175, 155, 50}, {0, 0, 0}, {37, 70, 25},
        {121, 33, 135}, {83, 140, 208}, {0, 154, 37}, {178, 220, 205}, {255, 152, 213}, {0, 0, 74},
        {175, 200, 74}, {63, 25, 12}};
    if (letter.isNull())
        return QColor::fromRgbF(0, 0, 0, 0.15f);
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
    QColor running = colorForLetter(acronym.left(1));
    for (qsizetype i = 1; i < acronym.size(); ++i)
        running = meanOfAvatarColors(running, colorForLetter(acronym.mid(i, 1)));
    return running;
}

QFont ZRStringAvatarGenerator::fontWithNameOrFallbackSystemFontOfSize(const QString& name, qreal size)
{
    // Asking the font database costs far more than drawing an avatar, and
    // the shrinking asks once a step: the answer is kept per name.
    static std::mutex lock;
    static QHash<QString, QFont> resolved;
    QFont font;
    {
        const std::lock_guard guard(lock);
        auto found = resolved.constFind(name);
        if (found == resolved.constEnd())
            found = resolved.insert(name,
                QFontDatabase::hasFamily(name) ? QFont(name) : QFontDatabase::systemFont(QFontDatabase::GeneralFont));
        font = *found;
    }
    font.setPixelSize(std::max(1, int(size)));
    return font;
}

ZRStringAvatarGenerator::TextLayout ZRStringAvatarGenerator::layoutForAcronym(
    const QString& acronym, const QString& fontName, const QSize& size, bool round)
{
    const float W = float(size.width());
    const float H = float(size.height());
    float f = std::floor(H * 0.5f);
    auto measure = [&](float fontSize) {
        const QFontMetricsF metrics(fontWithNameOrFallbackSystemFontOfSize(fontName, fontSize));
        return QSizeF(metrics.horizontalAdvance(acronym), metrics.height());
    };
    QSizeF text = measure(f);
    // The text never fits an avatar 15 wide or narrower; the font stops
    // shrinking at 1 and whatever fits of the text is drawn.
    if (text.width() > W - 15 && f > 1) {
        // Widths grow about in proportion to the size: start the one-point
        // steps two points above the proportional guess rather than at the
        // top, so a few measurements find the largest size that fits.
        if (W - 15 > 0 && text.width() > 0) {
            const float guess = std::floor(f * float((W - 15) / text.width())) + 2;
            if (guess < f - 1) {
                f = std::max(guess, 1.0f) + 1;
            }
        }
        const float top = f;
        do {
            f -= 1;
            text = measure(f);
        } while (text.width() > W - 15 && f > 1);
        // A guess that fitted at once may be below the largest size that fits.
        while (f + 1 < top) {
            const QSizeF larger = measure(f + 1);
            if (larger.width() > W - 15)
                break;
            f += 1;
            text = larger;
        }
    }
    qreal x = 0;
    qreal y = 0;
    if (round) {
        x = W * 0.5 - text.width() * 0.5 + f / 20;
        y = H * 0.5 - text.height() * 0.5 + f / 5;
    } else {
        x = W / 10.0;
        y = f / 20.0;
    }
    return TextLayout{f, text, QPointF(std::floor(x), std::floor(y))};
}

QImage ZRStringAvatarGenerator::avatarImageWithColor(
    const QColor& color, const QString& acronym, const QString& fontName, const QSize& size, bool round)
{
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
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
    const QFont font = fontWithNameOrFallbackSystemFontOfSize(fontName, layout.fontSize);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The origin is the bottom-left corner of the text's box, measured upwards.
    const qreal top = size.height() - layout.origin.y() - layout.textSize.height();
    painter.drawText(QPointF(layout.origin.x(), top + QFontMetricsF(font).ascent()), acronym);
    return image;
}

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
