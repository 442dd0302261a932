#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// Display attributes of a run. The font and colour are whatever the caller
// hands in as defaults (kept as given); the others are what styled text turns
// its style names into.
inline const QString ZRFontAttributeName = QStringLiteral("font");
inline const QString ZRForegroundColorAttributeName = QStringLiteral("color");
inline const QString ZRBoldAttributeName = QStringLiteral("bold"); // bool
inline const QString ZRItalicAttributeName = QStringLiteral("italic"); // bool
inline const QString ZRSuperscriptAttributeName = QStringLiteral("superscript"); // int: 1 up, -1 down
inline const QString ZRUnderlineAttributeName = QStringLiteral("underline"); // int: 1 single
inline const QString ZRStrikethroughAttributeName = QStringLiteral("strikethrough"); // int: 1 single

// Text for display: a list of runs, each a piece of text with its attributes.
// It stands in for the platform's attributed strings and is deliberately
// minimal: it holds what styled text produces and reads back, nothing of
// paragraphs or layout. Adjacent runs with equal attributes are merged, and
// empty runs are not kept, so equal texts compare equal.
class ZRAttributedString {
public:
    struct Run {
        QString text;
        QVariantMap attributes;
        bool operator==(const Run&) const = default;
    };

    ZRAttributedString() = default;
    explicit ZRAttributedString(const QString& text, const QVariantMap& attributes = {});

    void append(const QString& text, const QVariantMap& attributes = {});

    const QList<Run>& runs() const { return m_runs; }
    // The plain characters.
    QString string() const;
    // Length in UTF-16 code units.
    qsizetype length() const;
    bool isEmpty() const { return m_runs.isEmpty(); }
    // The attributes at a UTF-16 index; empty outside the text.
    QVariantMap attributesAtIndex(qsizetype index) const;

    bool operator==(const ZRAttributedString&) const = default;

private:
    QList<Run> m_runs;
};
