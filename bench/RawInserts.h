#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace bench {

// The program's scratch folder, removed at exit.
inline QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// A fixed uuid-shaped text per kind letter and number, so rows written raw
// can name each other.
inline QByteArray uuidOf(char kind, int i)
{
    return QStringLiteral("%1%2-0000-4000-8000-000000000000").arg(QLatin1Char(kind)).arg(i, 7, 10, QLatin1Char('0')).toUtf8();
}

inline void bindText(sqlite3_stmt* statement, int column, const QByteArray& text)
{
    sqlite3_bind_text(statement, column, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

} // namespace bench
