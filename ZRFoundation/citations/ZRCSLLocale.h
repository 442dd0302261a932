#pragma once

#include "ZRFoundation/citations/ZRCSLDocument.h"

#include <QHash>
#include <QMap>
#include <QString>

#include <memory>
#include <mutex>

// The style option that moves punctuation inside closing quotes.
inline const QString ZRPunctuationInQuoteCSLAttributeName = QStringLiteral("punctuation-in-quote");

// One CSL locale: the terms, date formats and style options of a language and
// region, read from a locale file ("locales-<language>-<region>.xml") or from
// a "locale" element inside a style. Locales form a chain through
// `fallbackLocale()`, from the most specific to United States English; a
// lookup that finds nothing in one locale asks the next.
//
// Locale files are read once per process and kept in a cache shared by every
// formatter run; the cache and each locale's term cache are locked, so runs on
// several threads may share them.
//
// The folder of the locale files is, unless a host sets it: the resources
// folder's "Styles/Locales" when it exists, else the folder of Debian's
// citation-style-language-locales package,
// "/usr/share/citation-style-language/locales".
class ZRCSLLocale {
public:
    // Made through the class operations below.
    ZRCSLLocale() = default;
    ZRCSLLocale(const ZRCSLLocale&) = delete;
    ZRCSLLocale& operator=(const ZRCSLLocale&) = delete;

    static void setPathToCSLLocaleFilesDirectory(const QString& path);
    // The folder of the locale files, searched on first use (and again after a
    // failed search); null when none was found.
    static QString pathToCSLLocaleFilesDirectory();
    // Language code -> standard locale of the language ("de" -> "de-DE").
    static const QMap<QString, QString>& standardLocaleIdentifiers();

    // A locale over a "locale" element (a file's root or a style's child),
    // without fallback. Null element: an empty locale.
    static std::shared_ptr<ZRCSLLocale> localeWithXMLElement(const ZRCSLNode* element);
    // The cached file locale of an identifier ("de-AT" or "de_AT") with its
    // fallback chain; null for an empty identifier.
    static std::shared_ptr<ZRCSLLocale> localeWithIdentifier(const QString& identifier);
    // The head of a style's chain: the parent style's "locale" elements for the
    // exact locale, for its language and without language, then the file
    // locale. The identifier is the given one, else the style's
    // "default-locale", else the parent style's, else en_US.
    static std::shared_ptr<ZRCSLLocale> localeWithCSLStyle(const std::shared_ptr<const ZRCSLDocument>& style,
        const std::shared_ptr<const ZRCSLDocument>& parentStyle, const QString& identifier = {});

    // Identifiers as the cache keys them: every "-" replaced by "_".
    static QString normalizedIdentifier(const QString& identifier);
    // Language and region of a normalised identifier ("de_AT" -> de, AT); both
    // empty when the identifier has no recognisable language.
    static std::pair<QString, QString> languageAndRegion(const QString& identifier);

    // The term text; "" when no locale of the chain has it. No form (or "long")
    // is the long form. A missing form is not replaced by another form.
    QString termWithName(const QString& name, const QString& form = {}, bool plural = false) const;
    // The number with its ordinal suffix ("1st"). The suffix is the
    // "ordinal-NN" term that matches the whole number, else its last two
    // digits, else its last digit (as each term's "match" says), else the
    // general "ordinal"; of a term written for several genders the variant
    // of `gender` ("masculine", "feminine"; empty for none), else the one
    // without gender. The first locale of the chain with ordinal terms of
    // its own decides alone. A locale of the first CSL version, with
    // "ordinal-01" to "ordinal-04" and no general term, follows English: 11
    // to 13 of each hundred take "ordinal-04".
    QString ordinalWithInteger(quint64 number, const QString& gender = {}) const;
    // "first" to "tenth" (of the gender, as above); the ordinal for other
    // numbers.
    QString longOrdinalWithInteger(quint64 number, const QString& gender = {}) const;
    // The grammatical gender of a term ("masculine", "feminine"), which the
    // ordinal of its number follows; empty when it has none.
    QString genderOfTerm(const QString& name) const;
    // The first "date" element of that form in the chain; null when none.
    const ZRCSLNode* dateElementWithForm(const QString& form) const;
    // Style options of the chain, the most specific locale winning.
    QMap<QString, QString> styleOptions() const;
    bool punctuationInQuote() const;

    // Null for an empty locale.
    const ZRCSLNode* localeElement() const { return m_localeElement; }
    QString localeIdentifier() const;
    void setLocaleIdentifier(const QString& identifier);
    std::shared_ptr<ZRCSLLocale> fallbackLocale() const;
    void setFallbackLocale(std::shared_ptr<ZRCSLLocale> fallback);

private:
    static std::shared_ptr<ZRCSLLocale> makeLocale(
        const ZRCSLNode* element, std::shared_ptr<const ZRCSLDocument> document);
    static std::shared_ptr<ZRCSLLocale> fileLocaleLocked(const QString& identifier);
    // Builds the chain `localeWithCSLStyle` answers (and keeps for the styles
    // used last).
    static std::shared_ptr<ZRCSLLocale> makeLocaleWithCSLStyle(const std::shared_ptr<const ZRCSLDocument>& style,
        const std::shared_ptr<const ZRCSLDocument>& parentStyle, const QString& identifier);
    const ZRCSLNode* termElement(const QString& name, const QString& form) const;

    // Keeps the locale's element alive.
    std::shared_ptr<const ZRCSLDocument> m_document;
    const ZRCSLNode* m_localeElement = nullptr;

    mutable std::mutex m_lock;
    QString m_localeIdentifier;
    mutable QHash<QString, QString> m_cachedTerms;
    std::shared_ptr<ZRCSLLocale> m_fallbackLocale;
};
