#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class ZRPublication;

// What the batch matching of the publications controller asks of CrossRef:
// a search in match mode for a reference string, and the record of one DOI.
// Both block the calling thread.
//
// A client runs each search in a run of its own (for a plug-in fetcher, a
// ZRPlugin::SynchronousRun on the calling thread), so a batch never changes
// how the shared fetcher serves its other callers.
class ZRCrossRefMatchClient {
public:
    virtual ~ZRCrossRefMatchClient() = default;

    // The DOIs of the records CrossRef marked as matches for the reference;
    // empty when the search failed or found none.
    virtual QStringList matchingDOIsForReference(const QString& reference) = 0;
    // New temporary publications parsed from CrossRef's answer for the DOI
    // (duplicates of stored ones allowed); empty when the request failed.
    virtual QList<std::shared_ptr<ZRPublication>> newPublicationsForDOI(const QString& doi) = 0;
};
