#pragma once

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <utility>

namespace zr::test::crossref {

// A recorded unixref answer of the fixtures ("journal-article", "error", …).
inline QByteArray fixture(const QString& name)
{
    QFile file(QDir(zr::test::fixturesPath()).filePath(QStringLiteral("import/crossref/%1.xml").arg(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// Sets the configuration through the environment for one test and puts the
// old values back.
class CrossRefConfiguration {
public:
    CrossRefConfiguration() = default;
    CrossRefConfiguration(const CrossRefConfiguration&) = delete;
    CrossRefConfiguration& operator=(const CrossRefConfiguration&) = delete;
    void set(const char* name, const QByteArray& value)
    {
        m_saved.append({name, qgetenv(name)});
        qputenv(name, value);
    }
    ~CrossRefConfiguration()
    {
        for (const auto& [name, value] : m_saved)
            value.isEmpty() ? qunsetenv(name) : qputenv(name, value);
    }

private:
    QList<std::pair<const char*, QByteArray>> m_saved;
};

} // namespace zr::test::crossref
