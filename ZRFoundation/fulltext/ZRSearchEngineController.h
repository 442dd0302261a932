#pragma once

#include <QSet>
#include <QString>

#include <optional>

// What the full-text index asks of the search-engine framework: its default
// stop words.
class ZRSearchEngineController {
public:
    // The set in the resource "StopWords.json" of the "Configuration" folder,
    // read once; none when the file is missing, unreadable or no JSON array
    // (each logged).
    static std::optional<QSet<QString>> defaultStopWords();

    // The stop words of a JSON file as defaultStopWords() reads them; a null
    // path stands for the missing resource.
    static std::optional<QSet<QString>> stopWordsAtPath(const QString& path);
};
