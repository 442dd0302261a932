#pragma once

#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>

// Named on/off switches for features a build can ship dark. Each flag has a
// compiled-in default, may be forced from the process environment when the
// store is made (a variable named exactly like the flag), and may be
// overridden at run time. Overrides live in memory only.
//
// Every method may be called from any thread.
class ZRFeatureFlags {
public:
    using Table = QMap<QString, bool>;
    // Always called with false: nothing was updated.
    using UpdateCompletion = std::function<void(bool updated)>;

    // The flag the online-service client asks before it agrees to exist.
    static inline const QString onlineFlag = QStringLiteral("com.halvorsek.tomely.online");

    // The store of the process, made on first use and kept for its life; the
    // environment is read then, once.
    static std::shared_ptr<ZRFeatureFlags> sharedFeatureFlags();
    // The compiled-in defaults.
    static Table getDefaultFlags();

    // The boolean reading of a text: leading white space, one optional sign
    // and leading zeros are skipped; true when the next character is Y, y, T,
    // t or a digit from 1 to 9.
    static bool booleanValue(const QString& text);

    // With the compiled-in defaults.
    ZRFeatureFlags();
    // Every name of the dictionary that is set in the environment takes the
    // variable's boolean reading; the others keep the dictionary's value.
    // The environment adds no name of its own.
    explicit ZRFeatureFlags(const Table& defaults);

    Table flags() const { return m_flags; }
    Table overrides() const;

    // The override when there is one, else the stored value; a name in
    // neither table is off.
    bool isEnabled(const QString& name) const;
    void override(const QString& name, bool enabled);
    void removeOverride(const QString& name);

    // Fetches nothing: calls the completion at once, on this thread, with
    // false (no flags were updated).
    void updateFlagsFromURL(const QUrl& url, const UpdateCompletion& completion) const;

private:
    const Table m_flags;
    mutable std::mutex m_mutex;
    Table m_overrides;
};
