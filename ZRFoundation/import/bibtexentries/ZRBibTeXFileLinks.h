#pragma once

#include <QByteArray>
#include <QString>

// The file links other reference managers write into BibTeX entries, read
// as paths. Every one comes from a file of unknown origin: a value that does
// not hold a well-formed link gives a null path, never an error.
namespace zr::import {

// "bdsk-file-1": base64 of a keyed archive whose root dictionary holds an
// alias record under "aliasData". The record cannot be resolved on this
// system, so the POSIX path stored in it (behind its volume's mount point)
// counts, and only when a file exists there.
QString pathForEncodedBibDeskFile(const QString& value);

// The POSIX path stored in a version 2 alias record; null when the record is
// damaged, of another version or stores none.
QString pathInAliasRecord(const QByteArray& record);

// "file": ":Users/a/b.pdf:pdf" gives "/Users/a/b.pdf" (colons trimmed at
// both ends, cut before the first one left, "/" put in front when missing).
QString pathForEncodedMendeleyFile(const QString& value);

// "sentelink": the text before the first ",", without a leading
// "file://localhost".
QString pathForEncodedSenteFile(const QString& value);

} // namespace zr::import
