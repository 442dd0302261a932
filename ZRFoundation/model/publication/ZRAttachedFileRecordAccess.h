#pragma once

#include <QString>

// What the record forms read of an attached file beyond its columns. The
// attached-file class answers it; a stored object that does not is written as
// an ordinary document without address.
class ZRAttachedFileRecordAccess {
public:
    virtual ~ZRAttachedFileRecordAccess() = default;

    // The attached file is a book.
    virtual bool isBook() const = 0;
    // The address the file was found at; null without one.
    virtual QString url() const = 0;
};
