#pragma once

#include <QByteArray>
#include <QString>

namespace zr::test {

// Sets an environment variable (a null value unsets it) for its lifetime;
// the variable is unset again at its end.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const char* name, const QString& value)
        : m_name(name)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    }
    ~ScopedEnvironmentVariable() { qunsetenv(m_name); }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    const char* m_name;
};

} // namespace zr::test
