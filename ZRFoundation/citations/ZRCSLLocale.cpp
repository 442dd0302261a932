/*
 * Builds chains of CSL locales and answers terms, ordinals, date formats and options from them. A
 * chain starts with the locale elements of a style and ends with locale files, from the asked
 * region over the language's standard region to en_US. A question goes to the first locale and
 * moves along the fallback links until one can answer. File locales are shared process-wide and
 * style chains are kept in a small cache, so the objects handed out are seen by several callers
 * and threads. The locale folder has to be set before the first locale is asked for, as cached
 * locales are not read again.
 */
#include "ZRFoundation/citations/ZRCSLLocale.h"

#include "ZRFoundation/foundation/ZRBundle.h"
#include "platform/core/ZRLog.h"

#include <QDir>
#include <QFileInfo>

#include <functional>

namespace {

const QString localesSubdirectory = QStringLiteral("Styles/Locales");
// Debian's citation-style-language-locales package.
const QString systemLocalesDirectory = QStringLiteral("/usr/share/citation-style-language/locales");
const QString unitedStatesEnglish = QStringLiteral("en_US");

// The folder set by the program or found by the search; an empty path means that it is still to be
// searched for.
struct LocaleFolder {
    std::mutex lock;
    QString path;
};

// A function-local static is built on the first call, and C++ makes that first call thread-safe.
LocaleFolder& localeFolder()
{
    static LocaleFolder folder;
    return folder;
}

// Held while a file locale and its fallbacks are made, so that every file is
// read once per process even when several threads ask at once.
struct FileLocaleCache {
    std::recursive_mutex lock;
    // Keyed by the identifier as asked, with underscores: "de" and "de_DE" are two entries
    // although both read locales-de-DE.xml.
    QHash<QString, std::shared_ptr<ZRCSLLocale>> locales;
};

FileLocaleCache& fileLocaleCache()
{
    static FileLocaleCache cache;
    return cache;
}

// ASCII letters only, unlike QChar::isLetter. Empty text gives false, so an identifier that starts
// with a separator has no language.
bool isLetters(const QString& text)
{
    for (const QChar c : text) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    }
    return !text.isEmpty();
}

bool isDigits(const QString& text)
{
    for (const QChar c : text) {
        if (!(c >= u'0' && c <= u'9'))
            return false;
    }
    return !text.isEmpty();
}

} // namespace

// The path is taken as given, without a look at the disk. An empty path makes the next request
// search the standard places again.
void ZRCSLLocale::setPathToCSLLocaleFilesDirectory(const QString& path)
{
    LocaleFolder& folder = localeFolder();
    const std::lock_guard<std::mutex> guard(folder.lock);
    folder.path = path;
}

QString ZRCSLLocale::pathToCSLLocaleFilesDirectory()
{
    LocaleFolder& folder = localeFolder();
    const std::lock_guard<std::mutex> guard(folder.lock);
    // A path set by the program comes before the search, and so does the result of an earlier
    // search.
    if (!folder.path.isEmpty())
        return folder.path;
    const std::shared_ptr<const ZRBundle> resources = ZRBundle::resourcesBundle();
    const QString resourcesPath = resources ? resources->resourcePath() : QString();
    // The bundle's own locales come first; the system directory is tried only when the bundle or
    // its subdirectory is not there.
    QString candidate = resourcesPath.isEmpty() ? QString() : resourcesPath + u'/' + localesSubdirectory;
    if (candidate.isEmpty() || !QFileInfo(candidate).isDir())
        candidate = systemLocalesDirectory;
    if (QFileInfo(candidate).isDir()) {
        // Only a directory that exists is remembered. After a failed search the path stays empty,
        // so the next call looks again.
        folder.path = candidate;
        return candidate;
    }
    // Past the log mask: without locale files every term comes out empty,
    // which is hard to trace back otherwise.
    ZRLogSystem(QStringLiteral("Could not locate subdirectory '%1' in bundles '%2' or '%3'")
                    .arg(localesSubdirectory, resourcesPath, QFileInfo(systemLocalesDirectory).path()));
    return {};
}

// Serves two purposes in fileLocaleLocked: it gives a bare language its region ("de" reads the
// de-DE file) and names the locale that other regions of the language fall back to. Keys are lower
// case, as languageAndRegion returns them; values carry hyphens and must be normalized before they
// are compared with cache keys.
const QMap<QString, QString>& ZRCSLLocale::standardLocaleIdentifiers()
{
    static const QMap<QString, QString> identifiers = {
        {QStringLiteral("af"), QStringLiteral("af-ZA")},
        {QStringLiteral("ar"), QStringLiteral("ar-AR")},
        {QStringLiteral("bg"), QStringLiteral("bg-BG")},
        {QStringLiteral("ca"), QStringLiteral("ca-AD")},
        {QStringLiteral("cs"), QStringLiteral("cs-CZ")},
        {QStringLiteral("da"), QStringLiteral("da-DK")},
        {QStringLiteral("de"), QStringLiteral("de-DE")},
        {QStringLiteral("el"), QStringLiteral("el-GR")},
        {QStringLiteral("en"), QStringLiteral("en-US")},
        {QStringLiteral("es"), QStringLiteral("es-ES")},
        {QStringLiteral("et"), QStringLiteral("et-EE")},
        {QStringLiteral("fr"), QStringLiteral("fr-FR")},
        {QStringLiteral("he"), QStringLiteral("he-IL")},
        {QStringLiteral("hu"), QStringLiteral("hu-HU")},
        {QStringLiteral("is"), QStringLiteral("is-IS")},
        {QStringLiteral("it"), QStringLiteral("it-IT")},
        {QStringLiteral("ja"), QStringLiteral("ja-JP")},
        {QStringLiteral("kh"), QStringLiteral("kh-KH")},
        {QStringLiteral("ko"), QStringLiteral("ko-KR")},
        {QStringLiteral("mn"), QStringLiteral("mn-MN")},
        {QStringLiteral("nb"), QStringLiteral("nb-NO")},
        {QStringLiteral("nl"), QStringLiteral("nl-NL")},
        {QStringLiteral("nn"), QStringLiteral("nn-NO")},
        {QStringLiteral("pl"), QStringLiteral("pl-PL")},
        {QStringLiteral("pt"), QStringLiteral("pt-PT")},
        {QStringLiteral("ro"), QStringLiteral("ro-RO")},
        {QStringLiteral("ru"), QStringLiteral("ru-RU")},
        {QStringLiteral("sk"), QStringLiteral("sk-SK")},
        {QStringLiteral("sl"), QStringLiteral("sl-SI")},
        {QStringLiteral("sr"), QStringLiteral("sr-RS")},
        {QStringLiteral("sv"), QStringLiteral("sv-SE")},
        {QStringLiteral("th"), QStringLiteral("th-TH")},
        {QStringLiteral("tr"), QStringLiteral("tr-TR")},
        {QStringLiteral("uk"), QStringLiteral("uk-UA")},
        {QStringLiteral("vi"), QStringLiteral("vi-VN")},
        {QStringLiteral("zh"), QStringLiteral("zh-CN")},
    };
    return identifiers;
}

// Only the separator changes: "en-GB" becomes "en_GB", while upper and lower case stay as written.
QString ZRCSLLocale::normalizedIdentifier(const QString& identifier)
{
    QString normalized = identifier;
    normalized.replace(u'-', u'_');
    return normalized;
}

// Gives a lower-case language and an upper-case region: "zh-Hant-TW" gives "zh" and "TW", "es-419"
// gives "es" and "419", "de" gives "de" and an empty region. When the first part is no language of
// one to three letters, both come back empty, which callers test for.
std::pair<QString, QString> ZRCSLLocale::languageAndRegion(const QString& identifier)
{
    const QStringList parts = normalizedIdentifier(identifier).split(u'_');
    const QString language = parts.value(0);
    if (!isLetters(language) || language.size() > 3)
        return {};
    QString region;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        // Two letters or three digits name a region; four letters a script.
        if ((part.size() == 2 && isLetters(part)) || (part.size() == 3 && isDigits(part))) {
            region = part.toUpper();
            // The first part that fits is the region; variants after it are ignored.
            break;
        }
    }
    return {language.toLower(), region};
}

// The element is a plain pointer into the document's tree, so the locale holds the document to
// keep that tree alive. Both are set here, before the locale is shared, and are then read without
// the lock.
std::shared_ptr<ZRCSLLocale> ZRCSLLocale::makeLocale(
    const ZRCSLNode* element, std::shared_ptr<const ZRCSLDocument> document)
{
    auto locale = std::make_shared<ZRCSLLocale>();
    locale->m_localeElement = element;
    locale->m_document = std::move(document);
    return locale;
}

// For an element inside a style. The new locale has no fallback and no identifier yet;
// makeLocaleWithCSLStyle links it into a chain.
std::shared_ptr<ZRCSLLocale> ZRCSLLocale::localeWithXMLElement(const ZRCSLNode* element)
{
    std::shared_ptr<const ZRCSLDocument> document;
    // shared_from_this needs a document that is already owned by a shared_ptr. An element without
    // a document has to be kept alive by the caller.
    if (element && element->document())
        document = element->document()->shared_from_this();
    return makeLocale(element, std::move(document));
}

// Takes the cache lock for the whole making of the locale and its fallbacks. An empty identifier
// gives null; an unknown language gives the en_US locale.
std::shared_ptr<ZRCSLLocale> ZRCSLLocale::localeWithIdentifier(const QString& identifier)
{
    if (identifier.isEmpty())
        return nullptr;
    FileLocaleCache& cache = fileLocaleCache();
    const std::lock_guard<std::recursive_mutex> guard(cache.lock);
    return fileLocaleLocked(normalizedIdentifier(identifier));
}

// Call only with the cache lock held. Finds or makes the locale, then calls itself for the
// fallback: "de_AT" falls back to "de_DE", which falls back to "en_US", where the chain ends.
std::shared_ptr<ZRCSLLocale> ZRCSLLocale::fileLocaleLocked(const QString& normalized)
{
    FileLocaleCache& cache = fileLocaleCache();
    if (const std::shared_ptr<ZRCSLLocale> cached = cache.locales.value(normalized)) {
        // The cached object is shared with earlier callers, so an identifier they may have set on
        // it is put back.
        cached->setLocaleIdentifier(normalized);
        return cached;
    }
    auto [language, region] = languageAndRegion(normalized);
    const QMap<QString, QString>& standards = standardLocaleIdentifiers();
    // A bare language takes the region of its standard locale: "pt" becomes "pt" with "PT". A
    // language outside the table keeps its empty region and ends up at en_US below.
    if (region.isEmpty() && language.size() > 1 && standards.contains(language))
        region = languageAndRegion(standards.value(language)).second;
    // The null for en_US itself ends the recursion, which would otherwise ask for the same locale
    // again.
    if (language.isEmpty() || region.isEmpty())
        return normalized == unitedStatesEnglish ? nullptr : fileLocaleLocked(unitedStatesEnglish);

    std::shared_ptr<const ZRCSLDocument> document;
    const QString folder = pathToCSLLocaleFilesDirectory();
    if (!folder.isEmpty()) {
        // File names take a hyphen and the cleaned-up parts, so "de_at" also finds
        // locales-de-AT.xml.
        const QString path = QDir(folder).filePath(QStringLiteral("locales-%1-%2.xml").arg(language, region));
        if (QFileInfo::exists(path)) {
            ZRError error;
            document = ZRCSLDocument::documentWithContentsOfFile(path, &error);
            if (!document)
                ZRLogWarning(
                    QStringLiteral("Could not read CSL locale file %1: %2").arg(path, error.localizedDescription()));
        }
    }
    // Without a readable file the locale has no element and passes every question on to its
    // fallback. It is cached all the same, so the file is not tried again under this identifier.
    std::shared_ptr<ZRCSLLocale> locale = makeLocale(document ? document->rootElement() : nullptr, document);
    locale->setLocaleIdentifier(normalized);

    QString fallback = unitedStatesEnglish;
    if (standards.contains(language)) {
        const QString standard = normalizedIdentifier(standards.value(language));
        // A locale in its language's standard region goes straight to English; any other region
        // passes through the standard one first, as "pt_BR" does through "pt_PT".
        if (languageAndRegion(standard).second != region)
            fallback = standard;
    }
    // Cached before its fallback is made, so a chain can never come back to a
    // locale that is still being made.
    cache.locales.insert(normalized, locale);
    // en_US is the last link and gets no fallback; pointing it at itself would make look-ups go
    // round forever.
    if (fallback != normalized)
        locale->setFallbackLocale(fileLocaleLocked(fallback));
    return locale;
}

namespace {

// The chains of the styles formatted last: a companion formats one citation at
// a time, each through a formatter of its own, and would otherwise build the
// style's chain (with empty term caches) every time. Entries hold their parent
// style alive, so the cache is small.
struct StyleLocaleCache {
    struct Entry {
        // Held weakly, so the cache does not itself keep the style given by the caller alive.
        std::weak_ptr<const ZRCSLDocument> style;
        std::shared_ptr<const ZRCSLDocument> parentStyle;
        QString identifier;
        std::shared_ptr<ZRCSLLocale> locale;
    };
    static constexpr qsizetype capacity = 8;
    std::mutex lock;
    QList<Entry> entries;
};

StyleLocaleCache& styleLocaleCache()
{
    static StyleLocaleCache cache;
    return cache;
}

} // namespace

// Looks for a chain made for the same two documents, compared by pointer, and the same identifier
// as passed in; otherwise makes one. Callers that hit the same entry share one chain along with
// its cached terms.
std::shared_ptr<ZRCSLLocale> ZRCSLLocale::localeWithCSLStyle(const std::shared_ptr<const ZRCSLDocument>& style,
    const std::shared_ptr<const ZRCSLDocument>& parentStyle, const QString& identifier)
{
    StyleLocaleCache& cache = styleLocaleCache();
    {
        const std::lock_guard<std::mutex> guard(cache.lock);
        for (const StyleLocaleCache::Entry& entry : std::as_const(cache.entries)) {
            // An expired style locks to null, which would equal a null style in the question; the
            // test for expiry keeps such an entry from matching.
            if (entry.parentStyle == parentStyle && entry.identifier == identifier && !entry.style.expired()
                && entry.style.lock() == style)
                return entry.locale;
        }
    }
    // Made outside the cache lock, since it may read locale files and other threads need not wait
    // for that.
    std::shared_ptr<ZRCSLLocale> locale = makeLocaleWithCSLStyle(style, parentStyle, identifier);
    if (locale && style && parentStyle) {
        const std::lock_guard<std::mutex> guard(cache.lock);
        // The entry added first goes, however recently it was used: with eight entries kept, the
        // ninth pushes out the first.
        if (cache.entries.size() >= StyleLocaleCache::capacity)
            cache.entries.removeFirst();
        cache.entries.append({style, parentStyle, identifier, locale});
    }
    return locale;
}

// The locale elements come from the parent style alone; the style itself contributes no more than
// its default locale. The chain runs from exact region over same language to elements without
// language, then the locale file.
std::shared_ptr<ZRCSLLocale> ZRCSLLocale::makeLocaleWithCSLStyle(const std::shared_ptr<const ZRCSLDocument>& style,
    const std::shared_ptr<const ZRCSLDocument>& parentStyle, const QString& identifier)
{
    const ZRCSLNode* styleRoot = style ? style->rootElement() : nullptr;
    const ZRCSLNode* parentRoot = parentStyle ? parentStyle->rootElement() : nullptr;
    QString asked = identifier;
    // The identifier passed in wins, then the default-locale of the style, then that of the
    // parent, then en_US.
    if (asked.isEmpty() && styleRoot)
        asked = styleRoot->attributeValue(QStringLiteral("default-locale"));
    if (asked.isEmpty() && parentRoot)
        asked = parentRoot->attributeValue(QStringLiteral("default-locale"));
    if (asked.isEmpty())
        asked = unitedStatesEnglish;
    asked = normalizedIdentifier(asked);
    const auto [language, region] = languageAndRegion(asked);

    // One slot for each degree of match, filled in one pass; when several elements fit the same
    // slot, the last one stays.
    const ZRCSLNode* exact = nullptr;
    const ZRCSLNode* languageOnly = nullptr;
    const ZRCSLNode* generic = nullptr;
    if (parentRoot) {
        for (const ZRCSLNode* element : parentRoot->elementsForName(QStringLiteral("locale"))) {
            const std::optional<QString> lang = element->attribute(QStringLiteral("xml:lang"));
            // An element without xml:lang holds for every language, so it ranks after those that
            // name the language.
            if (!lang) {
                generic = element;
                continue;
            }
            const auto [elementLanguage, elementRegion] = languageAndRegion(*lang);
            // An xml:lang that cannot be parsed gives an empty language and must not match an
            // asked identifier that is just as unreadable.
            if (elementLanguage.isEmpty() || elementLanguage != language)
                continue;
            if (!region.isEmpty() && elementRegion == region)
                exact = element;
            else
                languageOnly = element;
        }
    }

    QList<std::shared_ptr<ZRCSLLocale>> chain;
    for (const ZRCSLNode* element : {exact, languageOnly, generic}) {
        if (element)
            chain.append(localeWithXMLElement(element));
    }
    if (std::shared_ptr<ZRCSLLocale> file = localeWithIdentifier(asked))
        chain.append(file);
    // Links every locale but the last. The last is the shared file locale, which keeps its own
    // fallbacks; changing them here would change every other chain that ends in it.
    for (qsizetype i = 0; i + 1 < chain.size(); ++i)
        chain.at(i)->setFallbackLocale(chain.at(i + 1));
    return chain.isEmpty() ? nullptr : chain.first();
}

QString ZRCSLLocale::localeIdentifier() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_localeIdentifier;
}

// The identifier, the fallback and the cached terms are guarded by this locale's own lock, apart
// from the locks of the caches.
void ZRCSLLocale::setLocaleIdentifier(const QString& identifier)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_localeIdentifier = identifier;
}

std::shared_ptr<ZRCSLLocale> ZRCSLLocale::fallbackLocale() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_fallbackLocale;
}

// Drops the cached answers of this locale only. Locales that fall back to this one keep theirs, so
// a chain is to be linked before its first term is looked up.
void ZRCSLLocale::setFallbackLocale(std::shared_ptr<ZRCSLLocale> fallback)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_fallbackLocale = std::move(fallback);
    // Cached answers may have come from the old chain.
    m_cachedTerms.clear();
}

// Searches this locale alone and returns the first term of that name and form. The long form has
// to be asked for as an empty form, because "long" in the file is treated as no form.
const ZRCSLNode* ZRCSLLocale::termElement(const QString& name, const QString& form) const
{
    if (!m_localeElement)
        return nullptr;
    // Compared as plain text, so any name (quotes and apostrophes included)
    // finds its term.
    for (const ZRCSLNode* terms : m_localeElement->children()) {
        if (terms->name() != QLatin1String("terms"))
            continue;
        for (const ZRCSLNode* term : terms->children()) {
            if (term->name() != QLatin1String("term") || term->attributeValue(QStringLiteral("name")) != name)
                continue;
            QString termForm = term->attributeValue(QStringLiteral("form"));
            if (termForm == QLatin1String("long"))
                termForm.clear();
            if (termForm == form)
                return term;
        }
    }
    return nullptr;
}

// Answers from the cache, then from this locale, then from the fallback, which does the same in
// turn. The result is never null; a term found nowhere is an empty string.
QString ZRCSLLocale::termWithName(const QString& name, const QString& form, bool plural) const
{
    if (name.isEmpty())
        return QStringLiteral("");
    const QString askedForm = form == QLatin1String("long") ? QString() : form;
    // The commonest question, long and singular, uses the bare name and builds no string. Others
    // spell everything out: the plural short form of "page" is kept under "page short multiple".
    const QString key = !plural && askedForm.isEmpty()
        ? name
        : QStringLiteral("%1 %2 %3")
              .arg(name, askedForm.isEmpty() ? QStringLiteral("long") : askedForm,
                  plural ? QStringLiteral("multiple") : QStringLiteral("single"));
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        const auto cached = m_cachedTerms.constFind(key);
        if (cached != m_cachedTerms.constEnd())
            return *cached;
    }
    // A term present here ends the search even when its text is empty, so a style can blank a term
    // that the locale file defines.
    if (const ZRCSLNode* term = termElement(name, askedForm)) {
        const ZRCSLNode* numbered
            = term->lastElementForName(plural ? QStringLiteral("multiple") : QStringLiteral("single"));
        // A term without the wanted "single" or "multiple" child gives its own text, so a term
        // with one text serves both numbers.
        QString text = (numbered ? numbered : term)->stringValue();
        text.replace(QLatin1String("&amp;"), QLatin1String("&"));
        // A term written over several lines with nothing but the file's
        // indentation in it is an empty term, not a line break.
        if (text.isNull() || (text.contains(u'\n') && text.trimmed().isEmpty()))
            text = QStringLiteral("");
        const std::lock_guard<std::mutex> guard(m_lock);
        m_cachedTerms.insert(key, text);
        return text;
    }
    // The chain's answer is kept here too, so that the next look-up does not
    // search this locale's terms again.
    const std::shared_ptr<ZRCSLLocale> fallback = fallbackLocale();
    // Asked without holding the lock, so no thread holds the locks of two locales in a chain at
    // once.
    const QString text = fallback ? fallback->termWithName(name, askedForm, plural) : QStringLiteral("");
    const std::lock_guard<std::mutex> guard(m_lock);
    m_cachedTerms.insert(key, text);
    return text;
}

namespace {

// The long-form "term" elements of a locale element whose name passes the test.
QList<const ZRCSLNode*> localeTermElements(const ZRCSLNode* localeElement, const std::function<bool(const QString&)>& wanted)
{
    QList<const ZRCSLNode*> found;
    if (!localeElement)
        return found;
    for (const ZRCSLNode* terms : localeElement->children()) {
        if (terms->name() != QLatin1String("terms"))
            continue;
        for (const ZRCSLNode* term : terms->children()) {
            const QString form = term->attributeValue(QStringLiteral("form"));
            if (term->name() == QLatin1String("term") && (form.isEmpty() || form == QLatin1String("long"))
                && wanted(term->attributeValue(QStringLiteral("name"))))
                found.append(term);
        }
    }
    return found;
}

// Accepts "ordinal" and "ordinal-" followed by two digits, ten characters in all: "ordinal-04"
// passes, "ordinal-4" and "long-ordinal-04" do not.
bool isOrdinalTermName(const QString& name)
{
    if (name == QLatin1String("ordinal"))
        return true;
    if (name.size() != 10 || !name.startsWith(QLatin1String("ordinal-")))
        return false;
    return name.at(8).isDigit() && name.at(9).isDigit();
}

// The singular text of a term, with the same treatment of blank multi-line text as in
// termWithName.
QString localeTermText(const ZRCSLNode* term)
{
    const ZRCSLNode* single = term->lastElementForName(QStringLiteral("single"));
    QString text = (single ? single : term)->stringValue();
    if (text.isNull() || (text.contains(u'\n') && text.trimmed().isEmpty()))
        return QStringLiteral("");
    return text.replace(QLatin1String("&amp;"), QLatin1String("&"));
}

// Of the terms (all of one match), the one of the gender, else the one
// without gender; null when neither is there.
const ZRCSLNode* termOfGender(const QList<const ZRCSLNode*>& terms, const QString& gender)
{
    const ZRCSLNode* neuter = nullptr;
    for (const ZRCSLNode* term : terms) {
        const QString form = term->attributeValue(QStringLiteral("gender-form"));
        if (!gender.isEmpty() && form == gender)
            return term;
        if (form.isEmpty() && !neuter)
            neuter = term;
    }
    return neuter;
}

// The suffix the ordinal terms of one locale give the number.
QString ordinalSuffix(const QList<const ZRCSLNode*>& terms, quint64 number, const QString& gender)
{
    auto named = [&terms](const QString& name) {
        QList<const ZRCSLNode*> found;
        for (const ZRCSLNode* term : terms) {
            if (term->attributeValue(QStringLiteral("name")) == name)
                found.append(term);
        }
        return found;
    };
    // The two schemes are told apart by their terms: "ordinal-04" without a plain "ordinal" means
    // the older one.
    const bool general = !named(QStringLiteral("ordinal")).isEmpty();
    if (!general && !named(QStringLiteral("ordinal-04")).isEmpty()) {
        // The first CSL version's four terms and the English rule.
        QString name = QStringLiteral("ordinal-04");
        // The tens digit is tested first because 11 to 13 are exceptions: 22 takes "ordinal-02",
        // while 12 and 112 take "ordinal-04".
        if ((number / 10) % 10 != 1 && number % 10 >= 1 && number % 10 <= 3)
            name = QStringLiteral("ordinal-0%1").arg(number % 10);
        const ZRCSLNode* term = termOfGender(named(name), gender);
        if (!term)
            term = termOfGender(named(QStringLiteral("ordinal-04")), gender);
        return term ? localeTermText(term) : QString();
    }
    // Whole number, then the last two digits, then the last digit; within
    // one, the gender asked for before the variant without gender.
    const ZRCSLNode* best = nullptr;
    int bestScore = 0;
    for (const ZRCSLNode* term : terms) {
        const QString name = term->attributeValue(QStringLiteral("name"));
        if (name == QLatin1String("ordinal"))
            continue;
        // The two digits after "ordinal-" are the number that the term is matched against.
        const quint64 code = name.mid(8).toULongLong();
        QString match = term->attributeValue(QStringLiteral("match"));
        // Without a match attribute, codes 00 to 09 compare the last digit and 10 to 99 the last
        // two. With terms 01 and 11, 21 takes 01 by its last digit, while 111 fits both and takes
        // 11, the closer match.
        if (match.isEmpty())
            match = code < 10 ? QStringLiteral("last-digit") : QStringLiteral("last-two-digits");
        int rank = 0;
        if (match == QLatin1String("whole-number") && number == code)
            rank = 3;
        else if (match == QLatin1String("last-two-digits") && number % 100 == code)
            rank = 2;
        else if (match == QLatin1String("last-digit") && number % 10 == code)
            rank = 1;
        const QString form = term->attributeValue(QStringLiteral("gender-form"));
        const int fit = !gender.isEmpty() && form == gender ? 2 : form.isEmpty() ? 1 : 0;
        // Gender adds at most 2 while each rank is worth 3, so it decides only within one rank: a
        // whole-number match without gender scores 10 and beats a two-digit match of the right
        // gender with 8. A term of another gender scores 0 and drops out.
        const int score = rank > 0 && fit > 0 ? rank * 3 + fit : 0;
        // Strictly greater, so the earlier of two equal terms stays.
        if (score > bestScore) {
            best = term;
            bestScore = score;
        }
    }
    if (best)
        return localeTermText(best);
    const QList<const ZRCSLNode*> generalTerms = named(QStringLiteral("ordinal"));
    const ZRCSLNode* term = termOfGender(generalTerms, gender);
    // For the general term any gender is better than no suffix, so the first one serves when
    // neither the gender nor a neutral variant is there.
    if (!term && !generalTerms.isEmpty())
        term = generalTerms.first();
    return term ? localeTermText(term) : QString();
}

} // namespace

QString ZRCSLLocale::ordinalWithInteger(quint64 number, const QString& gender) const
{
    // Ordinal terms replace those of the locales after them as a whole, so
    // a language never borrows another's suffixes.
    for (const ZRCSLLocale* locale = this; locale;) {
        // A single ordinal term is enough for this locale to answer alone, even if none of its
        // terms fits the number and only the digits remain.
        const QList<const ZRCSLNode*> terms = localeTermElements(locale->m_localeElement, &isOrdinalTermName);
        if (!terms.isEmpty())
            return QString::number(number) + ordinalSuffix(terms, number, gender);
        const std::shared_ptr<ZRCSLLocale> fallback = locale->fallbackLocale();
        locale = fallback.get();
    }
    return QString::number(number);
}

QString ZRCSLLocale::longOrdinalWithInteger(quint64 number, const QString& gender) const
{
    // Numbers outside 1 to 10 are written as digits with a suffix.
    if (number < 1 || number > 10)
        return ordinalWithInteger(number, gender);
    // Padded to two digits to match the term names: 3 gives "long-ordinal-03" and 10 gives
    // "long-ordinal-10".
    const QString name = QStringLiteral("long-ordinal-%1").arg(number, 2, 10, QLatin1Char('0'));
    if (!gender.isEmpty()) {
        for (const ZRCSLLocale* locale = this; locale;) {
            const QList<const ZRCSLNode*> terms
                = localeTermElements(locale->m_localeElement, [&name](const QString& termName) { return termName == name; });
            // Within one locale the neutral variant is taken before the next locale is asked; a
            // locale that has only other genders is passed over.
            if (const ZRCSLNode* term = termOfGender(terms, gender))
                return localeTermText(term);
            const std::shared_ptr<ZRCSLLocale> fallback = locale->fallbackLocale();
            locale = fallback.get();
        }
    }
    return termWithName(name);
}

QString ZRCSLLocale::genderOfTerm(const QString& name) const
{
    for (const ZRCSLLocale* locale = this; locale;) {
        // The first locale with the long form of the term decides, even when it gives no gender,
        // so text and gender come from the same place.
        if (const ZRCSLNode* term = locale->termElement(name, {}))
            return term->attributeValue(QStringLiteral("gender"));
        const std::shared_ptr<ZRCSLLocale> fallback = locale->fallbackLocale();
        locale = fallback.get();
    }
    return {};
}

// The nearest locale with a date of this form wins as a whole; parts are not merged between
// locales. The node belongs to that locale's document and must not outlive it.
const ZRCSLNode* ZRCSLLocale::dateElementWithForm(const QString& form) const
{
    if (m_localeElement) {
        for (const ZRCSLNode* date : m_localeElement->elementsForName(QStringLiteral("date"))) {
            // A date element without a form attribute compares unequal to any string, an empty one
            // included.
            if (date->attribute(QStringLiteral("form")) == form)
                return date;
        }
    }
    if (const std::shared_ptr<ZRCSLLocale> fallback = fallbackLocale())
        return fallback->dateElementWithForm(form);
    return nullptr;
}

QMap<QString, QString> ZRCSLLocale::styleOptions() const
{
    QMap<QString, QString> options;
    // The fallback's options are laid down first and this locale's are written over them, so an
    // element that sets one option leaves the others inherited.
    if (const std::shared_ptr<ZRCSLLocale> fallback = fallbackLocale())
        options = fallback->styleOptions();
    if (m_localeElement) {
        if (const ZRCSLNode* own = m_localeElement->lastElementForName(QStringLiteral("style-options"))) {
            for (const ZRCSLNode::Attribute& attribute : own->attributes())
                options.insert(attribute.name, own->attributeValue(attribute.name));
        }
    }
    return options;
}

bool ZRCSLLocale::punctuationInQuote() const
{
    // Only the exact text "true" counts; a missing option reads as empty and gives false. The
    // options are collected along the chain again on each call.
    return styleOptions().value(ZRPunctuationInQuoteCSLAttributeName) == QLatin1String("true");
}
