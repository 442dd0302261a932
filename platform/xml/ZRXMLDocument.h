#pragma once

#include "platform/xml/ZRXMLElement.h"

#include <QByteArray>
#include <QFlags>
#include <QString>

// Error codes of the XML layer (domain "ZRXMLDocument" for reading,
// "ZRXMLNode" for XPath).
inline constexpr qint64 ZRXMLErrorParseFailed = 1;
inline constexpr qint64 ZRXMLErrorFileUnreadable = 2;
inline constexpr qint64 ZRXMLErrorInvalidXPath = 3;
// The input passes a limit of the reader (size, attributes of one element,
// declarations of its DTD) or is in an encoding it does not read.
inline constexpr qint64 ZRXMLErrorLimitExceeded = 4;

// A handle on an XML or HTML document.
//
// Reading is safe on untrusted input: external entities and external DTDs are
// never loaded, nothing is fetched from the network, and libxml2's limits on
// entity expansion stay on, so an entity bomb fails to parse instead of
// exhausting memory. References to external entities stay unexpanded
// references.
//
// Input is refused before parsing when it is larger than the limit of its
// kind, or when an element carries more than maximumAttributesPerElement
// attributes (in the text, in an entity's replacement text, or declared by the
// internal DTD): libxml2 checks attributes for duplicates in time quadratic in
// their number.
//
// The limits are the process's settings: today's values until a caller (the
// import controller, from the user's defaults) sets others.
class ZRXMLDocument : public ZRXMLNode {
public:
    static constexpr qint64 maximumXMLSize = qint64(512) << 20;
    static constexpr qint64 maximumHTMLSize = qint64(64) << 20;
    static constexpr int maximumAttributesPerElement = 1024;
    struct Limits {
        qint64 xmlSize = maximumXMLSize;
        qint64 htmlSize = maximumHTMLSize;
        int attributesPerElement = maximumAttributesPerElement;
        friend bool operator==(const Limits&, const Limits&) = default;
    };
    // The limits in force now; every parse reads them as it begins.
    static Limits limits();
    // A value not above 0 keeps the default of its limit; sizes are capped at
    // 2 GB, the most libxml2 reads at once.
    static void setLimits(const Limits& limits);

    enum ParseOption {
        NoParseOptions = 0,
        // Repair what does not parse. Input that looks like an HTML page (an
        // HTML document type, or <html>, <head> or <body> as first element) is
        // read by the HTML parser: element and attribute names in lower case,
        // unclosed elements closed, HTML entities resolved. Other input is read
        // as XML first and, when that fails, by libxml2's recovering XML parser
        // (names keep their case); when that finds no root element either, by
        // the HTML parser.
        Tidy = 1,
        // Keep CDATA sections as CDATA nodes; without it their text merges into
        // the surrounding text.
        PreserveCDATA = 2,
        // Always use the lenient HTML parser.
        HTML = 4,
    };
    Q_DECLARE_FLAGS(ParseOptions, ParseOption)

    ZRXMLDocument() = default;

    // Call once early at process start (any later first use does it too, safely
    // from any thread).
    static void initializeLibrary();

    // A null document on failure, with ZRXMLErrorParseFailed (the description
    // names line, column and libxml2's message; user info "line", "column",
    // "message") or ZRXMLErrorFileUnreadable.
    //
    // `repair`, when given, tells whether the document came back repaired
    // (Tidy): it gets the problem the text as it stands failed on, in the same
    // form as a failure, with the user info "repaired" set; it is left
    // untouched when nothing needed repairing.
    static ZRXMLDocument fromData(const QByteArray& data, ParseOptions options = NoParseOptions,
        ZRError* error = nullptr, ZRError* repair = nullptr);
    // The text's own encoding declaration is ignored: it is already decoded.
    static ZRXMLDocument fromString(const QString& text, ParseOptions options = NoParseOptions,
        ZRError* error = nullptr, ZRError* repair = nullptr);
    static ZRXMLDocument fromFile(const QString& path, ParseOptions options = NoParseOptions, ZRError* error = nullptr,
        ZRError* repair = nullptr);

    // New XML documents; the root element is moved into the document.
    static ZRXMLDocument emptyDocument();
    static ZRXMLDocument documentWithRootElement(const ZRXMLElement& root);

    // Read by the HTML parser.
    bool isHTML() const;
    ZRXMLElement rootElement() const;
    // Replaces the root element; the old one stays valid, detached.
    void setRootElement(const ZRXMLElement& root);

private:
    using ZRXMLNode::ZRXMLNode;
    friend class ZRXMLNode;
    friend struct ZRXMLNodeAccess;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ZRXMLDocument::ParseOptions)
