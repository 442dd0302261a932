#pragma once

#include <QStringList>

class ZRPublication;

// What a publication asks of the collections controller for its collection
// string. The controller implements it; a publication finds it as its store
// coordinator's controller of class "ZRCollectionsController".
class ZRCollectionNamesAccess {
public:
    virtual ~ZRCollectionNamesAccess() = default;

    // The names of the manual collections holding a stored publication that is
    // no search result, in the controller's order.
    virtual QStringList manualCollectionNamesForPublication(const ZRPublication& publication) = 0;
};
