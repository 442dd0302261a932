#pragma once

#include <QList>
#include <QString>

#include <memory>

class ZRAuthor;
class ZRPublication;
class ZRPublicationProtocol;

// What authors, links, citation items and publications ask of the
// publications controller.
// It implements this; objects find it as the coordinator's controller of class
// "ZRPublicationsController".
class ZRPublicationsControllerInterface {
public:
    virtual ~ZRPublicationsControllerInterface() = default;

    // The publication with that uuid; null when there is none.
    virtual std::shared_ptr<ZRPublicationProtocol> publicationWithUUID(const QString& uuid) = 0;
    // The publications of an author in one role; 999 means every role.
    virtual QList<std::shared_ptr<ZRPublicationProtocol>> publicationsForAuthor(
        const std::shared_ptr<ZRAuthor>& author, qint64 type)
        = 0;
    // Makes the publications of the author recompute their author strings.
    virtual void resetAuthorStringsForPublicationsWithAuthor(const std::shared_ptr<ZRAuthor>& author) = 0;
    // Takes the publication out of its container: the container's count drops
    // and a container left empty goes.
    virtual void removePublicationFromBundle(
        const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRPublication>& bundle)
        = 0;
};
