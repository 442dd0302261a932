#pragma once

#include <QtGlobal>

// The library settings the display strings of publications follow, read from
// the library metadata of the default library store (ZRManagedObject's default
// store coordinator). A missing key, a store that keeps no metadata or one that
// is not open reads as 0.
struct ZRPublicationDisplaySettings {
    // "author_number": how short people strings are made (0 first author,
    // 1 first N, 2 last author, 3 first and last, anything else all).
    qint64 authorNumber = 0;
    // "first_author_number": N of mode 1.
    qint64 firstAuthorNumber = 0;
    // "author_format": the name format of each person (zr::nameStringInFormat).
    int authorFormat = 0;
    // "source_format": 1 names containers by their full title, anything else
    // by their abbreviation.
    qint64 sourceFormat = 0;

    // Read afresh: a change shows in the strings rebuilt after it.
    static ZRPublicationDisplaySettings current();
};
