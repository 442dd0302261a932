#pragma once

#include "platform/core/ZRError.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

class ZRCollection;
class ZRPersistentStoreCoordinator;
class ZRPublication;
class ZRPublicationsController;

// The online service's view of the model: collections that refresh or leave
// their online counterpart, library publications linked with their online
// copies, search results and online copies turned into library
// publications, and errors that offer a recovery. Functions on the model
// classes, so that the model itself knows nothing of the online service.
namespace zr::online {

// Forward to the collection's controller.
void refreshOnlineCollection(
    const std::shared_ptr<ZRCollection>& collection, const std::function<void(const ZRError&)>& callback);
void removeOnlineCollection(
    const std::shared_ptr<ZRCollection>& collection, const std::function<void(const ZRError&)>& callback);

// The online copy of the library publication in the collection, as the
// shared client finds it; none when there is no shared client.
std::shared_ptr<ZRPublication> equivalentPublicationTo(
    const std::shared_ptr<ZRCollection>& collection, const std::shared_ptr<ZRPublication>& publication);

// The library publications behind a publication: itself when it is no
// online copy; else those linked to the copy (the deleted ones left out) and
// its duplicates in the library, each once. The library is the default
// coordinator's unless one is given.
QList<std::shared_ptr<ZRPublication>> equivalentPublicationsInLibrary(const std::shared_ptr<ZRPublication>& publication,
    const std::shared_ptr<ZRPersistentStoreCoordinator>& library = nullptr);
// Links the library publication to the online copy under the copy's
// collection ("readinglist" for the reading list); a copy without public
// UUID, or whose collection has none, is not linked.
void registerTomelyOnlineCopy(const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRPublication>& copy);
// Source (collection public UUID or "readinglist") -> public UUID of the
// copy, from the links, the newest link of a source winning; cached per
// publication object until cleared.
QMap<QString, QString> tomelyOnlineCopies(const std::shared_ptr<ZRPublication>& publication);
void clearTomelyOnlineCopiesCache(const std::shared_ptr<ZRPublication>& publication);

// A way of finding or making the library publication of an online copy.
using OnlineCopyResolver = std::function<std::shared_ptr<ZRPublication>(const std::shared_ptr<ZRPublication>& copy)>;
// A library publication for the publication: itself when it is no search
// result; for an online copy what the resolver answers, without one what the
// shared client finds or makes (none without a shared client);
// for another search result the publication imported earlier under its
// imported uuid, else a new import. With `copyingPDFs` the result's files
// are copied to the answer.
std::shared_ptr<ZRPublication> findOrCreateEquivalentOfPublication(const std::shared_ptr<ZRPublicationsController>& controller,
    const std::shared_ptr<ZRPublication>& publication, bool copyingPDFs, const OnlineCopyResolver& resolver = {});

// Whether the error carries a recovery attempter.
bool isRecoverable(const ZRError& error);

} // namespace zr::online
