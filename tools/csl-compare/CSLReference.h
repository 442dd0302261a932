#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace csl::compare {

// The reference processor, citeproc-js (the npm package "citeproc"), run by
// reference.js under Node.js. Neither is a build dependency: every caller
// asks `referenceUnavailable()` first and skips the reference when it answers.

// Why the reference cannot run (no node program, or the package not installed
// beside reference.js); none when it can.
std::optional<QString> referenceUnavailable();

struct ReferenceRequest {
    QString stylePath;
    // A JSON file holding the array of CSL-JSON items.
    QString itemsPath;
    bool bibliography = true;
    // One citation per item, every item cited once.
    bool citations = true;
    // Runs of the whole job; the time reported is the last one's.
    int repeat = 1;
};

struct ReferenceResult {
    // The bibliography in the CSL test suite's HTML form; the citations one
    // HTML text per item.
    QString bibliography;
    // The item id of each bibliography entry, in order.
    QStringList entryIds;
    QStringList citations;
    double milliseconds = 0;
    double peakMegabytes = 0;
    QString version;
};

// Runs the request through the reference; none, with the reason, when the
// reference is unavailable or fails.
std::optional<ReferenceResult> runReference(const ReferenceRequest& request, QString* error);

// The folder of the locale files both processors read.
QString installedLocalesFolder();

} // namespace csl::compare
