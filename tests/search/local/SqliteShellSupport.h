#pragma once

// Debian's sqlite3 shell running a statement of the local engine on a library
// file, for the tests that check the engine's statements against it.

#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QString>
#include <QVariantList>

#include <optional>

namespace zr::test::search {

// The uuids the sqlite3 shell answers for the statement with the values set
// as its parameters; null when the shell is missing or fails.
inline std::optional<QSet<QString>> shellUUIDs(const QString& path, const QString& sql, const QVariantList& values)
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty())
        return std::nullopt;
    QString script = QStringLiteral(".bail on\n.mode list\n");
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& value = values.at(i);
        // Texts go in as char(code points...): an expression without blanks,
        // quotes or backslashes, which the shell passes on as it stands.
        QString literal = QString::number(value.toLongLong());
        if (value.typeId() == QMetaType::QString) {
            // A function takes at most 127 arguments: longer texts are
            // joined from pieces.
            QStringList points;
            QStringList pieces;
            for (const char32_t point : value.toString().toUcs4()) {
                points.append(QString::number(point));
                if (points.size() == 100) {
                    pieces.append(QStringLiteral("char(%1)").arg(points.join(QLatin1Char(','))));
                    points.clear();
                }
            }
            if (!points.isEmpty())
                pieces.append(QStringLiteral("char(%1)").arg(points.join(QLatin1Char(','))));
            literal = pieces.isEmpty() ? QStringLiteral("''") : pieces.join(QStringLiteral("||"));
        }
        script += QStringLiteral(".parameter set ?%1 %2\n").arg(i + 1).arg(literal);
    }
    script += QStringLiteral("SELECT uuid FROM (") + sql + QStringLiteral(");\n");
    QProcess process;
    process.start(shell, {QStringLiteral("-readonly"), path});
    if (!process.waitForStarted())
        return std::nullopt;
    process.write(script.toUtf8());
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return std::nullopt;
    QSet<QString> uuids;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        uuids.insert(line.trimmed());
    return uuids;
}

} // namespace zr::test::search
