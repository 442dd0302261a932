#pragma once

#include <QSet>
#include <QString>

#include <optional>

// The default stop words of the full-text indexes, read from the shipped
// configuration. (The search-engine controller interface answers the words a
// query ignores when it ranks; its engines' controller will read this list.)
class ZRStopWords {
public:
    // The set in the resource "StopWords.json" of the "Configuration" folder,
    // read once; none when the file is missing, unreadable or no JSON array
    // (each logged).
    static std::optional<QSet<QString>> defaultStopWords();

    // The stop words of a JSON file as defaultStopWords() reads them; a null
    // path stands for the missing resource.
    static std::optional<QSet<QString>> stopWordsAtPath(const QString& path);
};
