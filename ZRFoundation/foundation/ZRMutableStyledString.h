#pragma once

#include "ZRFoundation/foundation/ZRAttributedString.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

// Style names carried by the runs of styled text.
inline const QString ZRItalicStyleName = QStringLiteral("italic");
inline const QString ZRBoldStyleName = QStringLiteral("bold");
inline const QString ZRSubscriptStyleName = QStringLiteral("subscript");
inline const QString ZRSuperscriptStyleName = QStringLiteral("superscript");
inline const QString ZRUnderlineStyleName = QStringLiteral("underline");
inline const QString ZRStrikeThroughStyleName = QStringLiteral("strikethrough");
inline const QString ZRSmallCapsStyleName = QStringLiteral("smallcaps");
// Text whose case must not be changed by case conversions.
inline const QString ZRNocaseStyleName = QStringLiteral("nocase");
// Marks a range sign (a dash between two numbers) while text is being built;
// it has no tag and is not stored.
inline const QString ZRRangeStyleName = QStringLiteral("range");
// Text set upright, in normal weight or without small caps inside text that
// is italic, bold or in small caps: the inner text of nested markup of the
// same kind, or text a citation style sets back to normal. Markup read for
// citation values carries them beside the style they undo; finished
// citation text carries them in its place, so that its runs say what shows
// and a writer may still mark the text as set back. They have no tag in the
// stored form.
inline const QString ZRUprightStyleName = QStringLiteral("upright");
inline const QString ZRNormalWeightStyleName = QStringLiteral("normalweight");
inline const QString ZRNormalVariantStyleName = QStringLiteral("normalvariant");
// Text of a citation value that takes none of the formatting around it.
inline const QString ZRNodecorStyleName = QStringLiteral("nodecor");

// Styled text: plain text whose runs carry sets of style names. Its stored form
// is a small HTML subset with eight style tags:
//
//   <i> italic            <b> bold           <sub> subscript    <sup> superscript
//   <u> underline         <s> strike-through (<strike> is read as well)
//   <span style="font-variant:small-caps"> small caps    <span class="nocase"> no case
//
// Reading is tolerant: tag names in any case, attributes on the simple tags
// ignored, styles may nest and overlap (<b>a<i>b</b>c</i>), an unclosed style
// runs to the end, a closing style tag without its opening one is dropped. Any
// other tag, and any "<" that does not start a tag, stays in the text as
// characters. The references &lt; &gt; &amp; &quot; &apos;, numeric references
// (&#233; &#xE9;) and the common named ones (&nbsp; &ndash; &mdash; &hellip;
// and the typographic quotes...) are decoded; an unknown one stays as written.
// Writing escapes only "&", "<" and ">", leaves line breaks alone, and opens
// and closes tags so that they nest properly; reading what was written gives
// back the same runs.
//
// Indexes and lengths count UTF-16 code units, as QString does.
class ZRMutableStyledString {
public:
    struct Run {
        qsizetype location = 0;
        qsizetype length = 0;
        QSet<QString> styles;
        bool operator==(const Run&) const = default;
    };

    // Empty styled text.
    ZRMutableStyledString() = default;

    // The styled text the HTML subset describes; a null or empty text gives
    // empty styled text.
    static ZRMutableStyledString styledStringFromHTML(const QString& html);
    // How markup is read. Citation values read the stored form and more:
    // <sc> is small caps, <span class="nodecor"> takes no formatting, and
    // italics, bold or small caps inside the same are set back to normal
    // (upright, normal weight, normal variant).
    enum class Markup { Stored, CitationValue };
    static ZRMutableStyledString styledStringFromHTML(const QString& html, Markup markup);
    // The same text, its runs carrying the style names read from the display
    // attributes (bold, italic, superscript up or down, underline,
    // strike-through); other attributes are not kept.
    static ZRMutableStyledString styledStringFromAttributedString(const ZRAttributedString& attributed);

    // The HTML subset form.
    QString htmlString() const;
    // The display form: each run gets the default attributes, with its styles
    // turned into the bold, italic, superscript, underline and strike-through
    // attributes on top (a style attribute wins over a default of the same
    // name). Small caps, no case and range give no attributes.
    ZRAttributedString attributedStringWithDefaultAttributes(const QVariantMap& defaultAttributes = {}) const;

    // Appends the text carrying exactly the given styles.
    void appendString(const QString& text, const QSet<QString>& styles = {});
    // Removes one style over the whole text.
    void removeStyle(const QString& style);

    const QString& string() const { return m_string; }
    qsizetype length() const { return m_string.size(); }
    bool isEmpty() const { return m_string.isEmpty(); }
    // Maximal runs of equal styles, in order; runs without styles included.
    QList<Run> runs() const { return m_runs; }
    // The styles at a UTF-16 index; none outside the text.
    QSet<QString> stylesAtIndex(qsizetype index) const;

    bool operator==(const ZRMutableStyledString&) const = default;

private:
    QString m_string;
    QList<Run> m_runs;
};
