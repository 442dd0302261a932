/*
 * Answers whether a named feature is on by looking first at overrides made at run time, then at a
 * table fixed on construction. That table starts from the given defaults and takes values from
 * equally named environment variables. Only the overrides change later, so they alone are read and
 * written under the mutex.
 */
#include "ZRFoundation/services/flags/ZRFeatureFlags.h"

#include <QByteArray>

namespace {

ZRFeatureFlags::Table flagsWithEnvironment(const ZRFeatureFlags::Table& defaults)
{
    ZRFeatureFlags::Table flags = defaults;
    for (auto it = flags.begin(); it != flags.end(); ++it) {
        // The name is looked up exactly as written: dots and lower case stay.
        const QByteArray name = it.key().toUtf8();
        // A variable that is set but empty still counts as set, and reads as false. It thus turns
        // off a flag whose default is true.
        if (qEnvironmentVariableIsSet(name.constData()))
            it.value() = ZRFeatureFlags::booleanValue(QString::fromLocal8Bit(qgetenv(name.constData())));
    }
    return flags;
}

} // namespace

std::shared_ptr<ZRFeatureFlags> ZRFeatureFlags::sharedFeatureFlags()
{
    static const std::shared_ptr<ZRFeatureFlags> shared = std::make_shared<ZRFeatureFlags>();
    return shared;
}

ZRFeatureFlags::Table ZRFeatureFlags::getDefaultFlags()
{
    return {{onlineFlag, true}};
}

bool ZRFeatureFlags::booleanValue(const QString& text)
{
    qsizetype i = 0;
    const qsizetype length = text.size();
    while (i < length && text.at(i).isSpace())
        ++i;
    if (i < length && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    while (i < length && text.at(i) == u'0')
        ++i;
    // Nothing is left after the skipped characters, as with "", "-" or "000".
    if (i == length)
        return false;
    // Only one character decides: "+007" stops at 7 and is true, "No" is false, and "-1" is true
    // because the sign was skipped.
    const QChar c = text.at(i);
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

ZRFeatureFlags::ZRFeatureFlags()
    : ZRFeatureFlags(getDefaultFlags())
{
}

ZRFeatureFlags::ZRFeatureFlags(const Table& defaults)
    : m_flags(flagsWithEnvironment(defaults))
{
}

ZRFeatureFlags::Table ZRFeatureFlags::overrides() const
{
    const std::lock_guard lock(m_mutex);
    return m_overrides;
}

bool ZRFeatureFlags::isEnabled(const QString& name) const
{
    {
        // The lock ends with this block. The fixed table below is const and needs none.
        const std::lock_guard lock(m_mutex);
        const auto found = m_overrides.constFind(name);
        if (found != m_overrides.constEnd())
            return found.value();
    }
    return m_flags.value(name, false);
}

void ZRFeatureFlags::override(const QString& name, bool enabled)
{
    const std::lock_guard lock(m_mutex);
    m_overrides.insert(name, enabled);
}

void ZRFeatureFlags::removeOverride(const QString& name)
{
    const std::lock_guard lock(m_mutex);
    m_overrides.remove(name);
}

void ZRFeatureFlags::updateFlagsFromURL(const QUrl& url, const UpdateCompletion& completion) const
{
    static_cast<void>(url);
    if (completion)
        completion(false);
}
