#pragma once

#include <memory>

class ZRPublication;

// What the collection refresh asks of the service that keeps an online
// copy's files on the service: whether the account may host files for the
// copy, and bringing the copy's hosted files in step. Without one installed
// on the client nothing is synchronised and no copy counts as allowed.
class ZRTomelyOnlineHostedFilesAPI {
public:
    virtual ~ZRTomelyOnlineHostedFilesAPI() = default;
    virtual bool hasHostedFilesPermissionForPublication(const std::shared_ptr<ZRPublication>& publication) = 0;
    virtual void synchronizeHostedFilesForPublication(const std::shared_ptr<ZRPublication>& publication) = 0;
    // What the account's permissions allow, as the permission refresh read them.
    virtual void setFileHostingPermissions(bool sharedCollections, bool readingList)
    {
        static_cast<void>(sharedCollections);
        static_cast<void>(readingList);
    }
};
