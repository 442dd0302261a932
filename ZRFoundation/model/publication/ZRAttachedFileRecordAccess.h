#pragma once

#include <QList>
#include <QString>

#include <memory>

class ZRManagedObject;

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

// What a publication's notes text reads of its primary file's annotations.
// The attached-file class answers it; a file that does not adds no annotation
// texts.
class ZRAttachedFileAnnotationAccess {
public:
    virtual ~ZRAttachedFileAnnotationAccess() = default;

    // Drops the file's cached annotations, so the next read loads them again.
    virtual void clearAnnotationsCache() = 0;
    // The annotations a list shows, in display order, and the text of one.
    virtual QList<std::shared_ptr<ZRManagedObject>> sortedAnnotations() = 0;
    virtual QString stringRepresentationForAnnotation(const std::shared_ptr<ZRManagedObject>& annotation) = 0;
};
