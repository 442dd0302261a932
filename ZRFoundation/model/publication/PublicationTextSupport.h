#pragma once

#include <QCoreApplication>
#include <QString>

// Helpers the publication's display texts share (not part of the record's
// interface).
namespace zr::publication {

// A display text is a key of the host's string table; a key without a
// translation shows as itself.
inline QString localized(const char* key)
{
    return QCoreApplication::translate("ZRPublication", key);
}

// Appends `part` when it has content, with `separator` in front only when the
// text already has content.
inline void appendPart(QString& text, const QString& separator, const QString& part)
{
    if (part.isEmpty())
        return;
    if (!text.isEmpty())
        text += separator;
    text += part;
}

} // namespace zr::publication
