#pragma once

#include <stdexcept>
#include <string>

// The exceptions of a merge session. They share one base so a caller can catch them together.
namespace trigger {

class SyncSessionException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// sync was called on a session that is already merging.
class SyncSessionAlreadySyncingException : public SyncSessionException {
public:
    SyncSessionAlreadySyncingException()
        : SyncSessionException("trigger::SyncSession is already syncing")
    { }
};

// The remote database could not be attached to the local connection, or is no library database.
class DatabaseAttachmentFailedException : public SyncSessionException {
public:
    using SyncSessionException::SyncSessionException;
};

// The should-cancel callback asked the merge to stop.
class SyncSessionCancelledException : public SyncSessionException {
public:
    SyncSessionCancelledException()
        : SyncSessionException("trigger::SyncSession was cancelled")
    { }
};

// The merge failed and was rolled back; the text says why. Given to did-cancel, never thrown by sync.
class SyncSessionMergeFailedException : public SyncSessionException {
public:
    using SyncSessionException::SyncSessionException;
};

} // namespace trigger
