#pragma once

#include <memory>

class ZRAuthor;
class ZROrderedAuthor;

// What authors and ordered-author links ask of the controller of authors: it
// keeps the in-memory index of links per author and per publication and the
// authors' publication counts. The entity controller of authors implements
// it; objects find it as their controller, or as the coordinator's controller
// of class "ZRAuthorsController".
class ZRAuthorsControllerInterface {
public:
    virtual ~ZRAuthorsControllerInterface() = default;

    // Recounts the author's publications and stores the count when it differs;
    // answers whether the stored count was right.
    virtual bool verifyAuthorPublicationCount(const std::shared_ptr<ZRAuthor>& author) = 0;
    // Enter a link into / take it out of the index (a link without author_id is
    // not entered and is logged).
    virtual void registerOrderedAuthor(const std::shared_ptr<ZROrderedAuthor>& link) = 0;
    virtual void unregisterOrderedAuthor(const std::shared_ptr<ZROrderedAuthor>& link) = 0;
};
