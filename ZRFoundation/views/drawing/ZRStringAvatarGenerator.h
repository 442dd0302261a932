#pragma once

#include <utility>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <limits>

// Small pictures for anything with a name and no image: a coloured square or
// disc with a short acronym of the name in white. The colour follows the
// letters of the acronym, so a name always gets the same colour. Class
// operations only, no state; the synchronous forms run on the caller's
// thread.
class ZRStringAvatarGenerator {
public:
    ZRStringAvatarGenerator() = delete;

    static constexpr const char* squareFontName = "LeagueGothic-Regular";
    static constexpr const char* roundFontName = "Open Sans Light";

    // At most 5 characters; null for a null or empty string, and empty when
    // no word is left once the stop words are dropped.
    static QString acronymForString(const QString& string);
    // The running mean of the letter colours (the last letter weighs one
    // half); black at alpha 0.15 for a null string, light grey for an empty one.
    static QColor colorForString(const QString& acronym);
    static QColor colorForLetter(const QString& letter);
    // The font of that family at `size` (in pixels of the drawn image), else
    // the system font at that size.
    static QFont fontWithNameOrFallbackSystemFontOfSize(const QString& name, qreal size);

    // The font size and baseline offset these forms take are not used: the
    // drawing derives the font from the avatar's height.
    static QImage avatarForString(const QString& string, const QSize& size);
    static QImage avatarForString(const QString& string, const QSize& size, qreal fontSize, qreal baselineOffset);
    static QImage avatarImageWithColor(const QColor& color, const QString& acronym, const QSize& size,
        qreal fontSize, qreal baselineOffset);
    static QImage roundAvatarForString(const QString& string, const QSize& size);
    static QImage roundAvatarImageWithColor(const QColor& color, const QString& acronym, const QSize& size);
    static QImage avatarImageWithColor(const QColor& color, const QString& acronym, const QString& fontName,
        const QSize& size, bool round);

    // The drawing done as one block on the default-priority global queue; the
    // completion runs there with the image (the caller moves to the main
    // thread itself when it needs to) and the call returns at once.
    using Completion = std::function<void(const QImage&)>;
    static void avatarForString(const QString& string, const QSize& size, Completion completion);
    static void avatarForString(const QString& string, const QSize& size, qreal fontSize, qreal baselineOffset,
        Completion completion);

    // Where the acronym is drawn and at what font size, measured from the
    // image's bottom-left corner as the drawing places it.
    struct TextLayout {
        qreal fontSize = 0;
        QSizeF textSize;
        QPointF origin;
    };
    static TextLayout layoutForAcronym(const QString& acronym, const QString& fontName, const QSize& size,
        bool round);
    // The font size the acronym shrinks to in an avatar of that size, and
    // the text's size at it, measured afresh.
    static std::pair<float, QSizeF> fittedFontSize(const QString& acronym, const QString& fontName, const QSize& size);

    static constexpr qreal unusedFontSize = std::numeric_limits<double>::min();
};
