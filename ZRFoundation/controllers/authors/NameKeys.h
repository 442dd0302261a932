#pragma once

#include <QString>
#include <QStringList>

namespace zr::authors {

// A LIKE pattern (with ESCAPE '\') matching the texts that begin with `key`:
// the wildcard characters of the key match only themselves.
inline QString likePrefixPattern(const QString& key)
{
    QString pattern;
    pattern.reserve(key.size() + 2);
    for (const QChar character : key) {
        if (character == QLatin1Char('\\') || character == QLatin1Char('%') || character == QLatin1Char('_'))
            pattern.append(QLatin1Char('\\'));
        pattern.append(character);
    }
    pattern.append(QLatin1Char('%'));
    return pattern;
}

// A publication that counts for its authors: not in the trash, not archived,
// not a manuscript. Stored rows keep a false flag as NULL, so each column is
// read as 0 when it has no value.
inline const QString livePublicationCondition
    = QStringLiteral("IFNULL(Publication.marked_deleted, 0) = 0 AND IFNULL(Publication.read_status, 0) != 3 AND "
                     "IFNULL(Publication.manuscript, 0) = 0");

// Whether any of the names is among the wanted ones.
inline bool namesAny(const QStringList& names, const QStringList& wanted)
{
    for (const QString& name : names) {
        if (wanted.contains(name))
            return true;
    }
    return false;
}

} // namespace zr::authors
