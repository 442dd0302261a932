#pragma once

#include "ZRFoundation/publications/ZRCrossRefMatchClient.h"

// The CrossRef look-ups as the batch matching of the publications controller
// asks for them. Each call is a request of its own on the calling thread, so
// concurrent batches never share a setting. Installed as the controller's
// match client when the framework loads.
class ZRCrossRefMatchAdapter : public ZRCrossRefMatchClient {
public:
    // The DOIs the metadata search matched for the reference's lines (match
    // mode of the shared controller's search fetcher, in a run of its own on
    // the calling thread); none when the fetcher is disabled, the search
    // failed or matched nothing.
    QStringList matchingDOIsForReference(const QString& reference) override;
    // The DOI's unixref record, each one read as a new consolidated temporary
    // publication (a stored copy of it does not hold it back); none when the
    // request failed or the answer could not be read.
    QList<std::shared_ptr<ZRPublication>> newPublicationsForDOI(const QString& doi) override;
};
