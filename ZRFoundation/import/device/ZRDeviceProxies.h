#pragma once

#include "ZRFoundation/model/proxies/ZRCollectionProxy.h"
#include "ZRFoundation/model/proxies/ZRCollectionProxyTree.h"

#include "platform/notifications/ZRNotificationCenter.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class ZRCollection;
class ZRDevice;
class ZRiOSRecord;
class ZRPublication;

// Collection and publication proxies made from library records and from a
// mobile device's library: the map between collection types and proxy types,
// the display name and icon of a collection proxy, and the proxy tree of a
// device's collections.
namespace zr::proxies {

// The local identifier of the proxy that stands for the whole library.
inline const QString wholeLibraryUID = QStringLiteral("all_local");
// The name that makes a collection the unfiled publications of its side.
inline const QString unfiledPublicationsName = QStringLiteral("Unfiled Publications");

// 0 for manual, 5 for smart, 1005 for every other collection type.
qint32 collectionProxyTypeForCollectionType(qint64 collectionType);
// 0 and 5 map back; any other proxy type throws ZRInvalidArgumentException
// ("Unexpected collection proxy type: %d").
qint64 collectionTypeFromCollectionProxyType(qint32 proxyType);

// Name, local identifier (the collection's uuid) and proxy type; a smart
// collection named "Unfiled Publications" becomes 1005.
std::shared_ptr<ZRCollectionProxy> proxyForCollection(const ZRCollection& collection);
QList<std::shared_ptr<ZRCollectionProxy>> proxiesForCollections(const QList<std::shared_ptr<ZRCollection>>& collections);
// Named by the publication's author-year label, its uuid as local identifier.
std::shared_ptr<ZRPublicationProxy> proxyForPublication(const ZRPublication& publication);
QList<std::shared_ptr<ZRPublicationProxy>> proxiesForPublications(const QList<std::shared_ptr<ZRPublication>>& publications);
// A device collection: its uuid as remote identifier, type 0, or 1005 when
// it is named "Unfiled Publications".
std::shared_ptr<ZRCollectionProxy> proxyForiOSCollection(const ZRiOSRecord& collection);

// The image name of the proxy's icon; empty for a type without one.
QString iconNameForCollectionProxy(const ZRCollectionProxy& proxy);
// "Whole library (%ld publications on your Mac)", "%@ (%ld publications)"
// or the bare name ("Unknown" without one), by the number of publications.
QString nameStringForCollectionProxy(ZRCollectionProxy& proxy);

// Fills a smart collection's proxy once the library has reloaded the
// collection. A reload of another collection (by uuid against the proxy's
// local identifier), or one still running (processing, or progress above 0),
// changes nothing. Otherwise the proxy stops updating, gets a publication
// proxy for each of the collection's publications, and its parent drops its
// cached lists. YES when the proxy was filled.
bool fillProxyFromReloadedCollection(const std::shared_ptr<ZRCollectionProxy>& proxy, ZRCollection& collection);
// Marks the proxy updating and observes the default centre's collection
// reload announcements until its own collection's fills it; then the
// observation ends, and `finished` (when given) gets the proxy's tree once
// none of the tree's collections is updating any longer. The caller may end
// the observation earlier with the answered token.
ZRNotificationCenter::Token fillProxyWhenCollectionReloads(const std::shared_ptr<ZRCollectionProxy>& proxy,
    const std::function<void(const std::shared_ptr<ZRCollectionProxyTree>&)>& finished = {});

// The top-level collections of priority 61 with their publications and
// children, and the device's unfiled publications (those the library's sync
// events know carry the library uuid as local identifier).
std::shared_ptr<ZRCollectionProxyTree> syncableCollectionsTreeForDevice(ZRDevice& device);
// Fills the proxy of a device collection with its publications and children,
// recursively.
void accumulateChildrenOfCollection(
    const ZRiOSRecord& collection, const std::shared_ptr<ZRCollectionProxy>& proxy, ZRDevice& device);

} // namespace zr::proxies
