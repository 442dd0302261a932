#pragma once

#include <memory>

class ZRAuthor;

// What My Publications asks of the controller of authors ("ZRAuthorsController").
class ZRLibraryOwnerSource {
public:
    virtual ~ZRLibraryOwnerSource() = default;
    // The author record of the user (is_me = 1), made when missing.
    virtual std::shared_ptr<ZRAuthor> me() = 0;
};
