#pragma once

#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "platform/core/ZRError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

// The text of an RTF document as a manuscript reader needs it: the plain
// characters, where in the source each character came from, and the font and
// character format at each character; and the source written again with only
// given spans of the text replaced, everything else left byte for byte.
//
// Manuscripts come from anywhere, so reading is bounded: files over
// maximumFileSize are refused, groups nest at most maximumGroupDepth deep,
// "\binN" must fit in what is left of the file, and a control word's number
// has at most 10 digits. Each refusal answers none with an error in
// errorDomain and leaves the source as it was.
//
// What counts as text: literal characters, "\'hh" bytes in the code page of
// the document ("\ansicpgN", "\mac", "\pc", "\pca") or of the current font
// ("\fcharsetN", "\cpgN"), "\uN" (its "\ucN" fallback characters skipped) and
// the control words and symbols standing for characters ("\par" and "\line"
// a line feed, "\tab" and "\cell" a tab, "\~", "\emdash", quotes...). Groups
// that hold no text are skipped: every "{\*" group, the font, colour and
// style tables, document information, pictures, objects, field instructions
// (a field's result is text), headers, footers and the like.
class ZRRTFText {
public:
    static constexpr qint64 maximumFileSize = qint64(64) << 20;
    static constexpr int maximumGroupDepth = 1000;
    static inline const QString errorDomain = QStringLiteral("ZRRTFText");
    enum ErrorCode : qint64 {
        ErrorUnreadable = 1,
        ErrorTooLarge = 2,
        ErrorNotRTF = 3,
        ErrorTooDeep = 4,
        ErrorBadBinary = 5,
        ErrorBadNumber = 6,
        ErrorBadSplice = 7,
    };

    struct CharacterFormat {
        QString fontName;
        // Points; RTF's default size is 12.
        double fontSize = 12;
        bool bold = false;
        bool italic = false;
        bool underline = false;
        bool strikeThrough = false;
        bool superscript = false;
        bool subscript = false;
        bool smallCaps = false;
        bool operator==(const CharacterFormat&) const = default;
    };
    struct FormatRun {
        qsizetype location = 0;
        qsizetype length = 0;
        CharacterFormat format;
        bool operator==(const FormatRun&) const = default;
    };
    // Bytes [begin, end) of the source.
    struct SourceSpan {
        qint64 begin = 0;
        qint64 end = 0;
        bool operator==(const SourceSpan&) const = default;
    };
    // The text [location, location + length) replaced by `text`.
    struct Replacement {
        qsizetype location = 0;
        qsizetype length = 0;
        ZRMutableStyledString text;
    };

    static std::optional<ZRRTFText> fromData(const QByteArray& data, ZRError* error = nullptr);
    static std::optional<ZRRTFText> fromFile(const QString& path, ZRError* error = nullptr);
    // An RTFD package: a folder holding "TXT.rtf".
    static std::optional<ZRRTFText> fromPackage(const QString& path, ZRError* error = nullptr);

    const QString& string() const { return m_string; }
    const QByteArray& source() const { return m_source; }
    // The bytes of the source that gave the character at the offset (a UTF-16
    // index of string()): the literal byte, the whole "\'hh" escape, the
    // "\uN" word with its fallback, the "\par" word with its delimiter. The
    // characters of one multi-byte character of a code page share a span.
    SourceSpan sourceSpanAtOffset(qsizetype offset) const;
    // Runs of equal format covering the whole string, in order.
    const QList<FormatRun>& formatRuns() const { return m_runs; }
    CharacterFormat formatAtOffset(qsizetype offset) const;
    // "PaperWidth", "PaperHeight", "LeftMargin", "RightMargin", "TopMargin",
    // "BottomMargin" in points, those the document sets.
    const QVariantMap& documentAttributes() const { return m_attributes; }

    // The source with each replacement's text written in its place: the
    // bytes that gave the replaced characters are removed (the control words
    // and groups between them stay, so the document's structure is kept) and
    // the new text goes, as a group of its own, where the first replaced
    // character was (where the next character is, or before the document's
    // closing brace, for an insertion). The new text keeps the font and size
    // in force there; its styles are written in the control words of the
    // reference-list writer, the others switched off. Replacements must lie
    // inside the string and not overlap; otherwise none with ErrorBadSplice.
    std::optional<QByteArray> splicedData(QList<Replacement> replacements, ZRError* error = nullptr) const;

private:
    friend class ZRRTFParser;
    QByteArray m_source;
    QString m_string;
    // Per UTF-16 unit: the span's begin and end (files are below 4 GiB).
    std::vector<quint32> m_spanBegins;
    std::vector<quint32> m_spanEnds;
    QList<FormatRun> m_runs;
    QVariantMap m_attributes;
    // Where text inserted at the end goes: the root group's closing brace.
    qint64 m_endOfText = 0;
};
