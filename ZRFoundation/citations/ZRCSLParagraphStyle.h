#pragma once

#include <QList>

// The paragraph settings of a formatted bibliography, in points: what a
// display of the text applies to every entry (styled text itself carries no
// paragraph attributes). A default-constructed value is the platform's default
// paragraph: no indents, no tab stops, no extra spacing.
struct ZRCSLParagraphStyle {
    // The indent of every line of an entry but its first.
    double headIndent = 0;
    // Left-aligned tab stops.
    QList<double> tabStops;
    // Extra space between the lines of an entry.
    double lineSpacing = 0;
    // Space after each entry.
    double paragraphSpacing = 0;

    bool operator==(const ZRCSLParagraphStyle&) const = default;
};
