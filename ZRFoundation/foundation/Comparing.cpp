#include "ZRFoundation/foundation/Comparing.h"

#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <string>

namespace zr {

namespace {

// One collator per thread and locale: comparing needs no lock, and a locale
// change takes effect at the next comparison.
icu::Collator* finderCollator(const QLocale& locale)
{
    thread_local std::map<std::string, std::unique_ptr<icu::Collator>> collators;
    const std::string name = locale.name().toStdString();
    auto found = collators.find(name);
    if (found != collators.end())
        return found->second.get();

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale(name.c_str()), status));
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (collator) {
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        collator->setStrength(icu::Collator::SECONDARY);
    }
    return collators.emplace(name, std::move(collator)).first->second.get();
}

icu::UnicodeString alias(const QString& text)
{
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

} // namespace

int finderCompare(const QString& text, const QString& other, const QLocale& locale)
{
    icu::Collator* collator = finderCollator(locale);
    if (!collator) {
        const int plain = text.compare(other, Qt::CaseInsensitive);
        return plain < 0 ? -1 : plain > 0 ? 1 : 0;
    }
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = collator->compare(alias(text), alias(other), status);
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

int finderCompare(const QString& text, const QString& other)
{
    return finderCompare(text, other, QLocale());
}

} // namespace zr
