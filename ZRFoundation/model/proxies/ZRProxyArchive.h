#pragma once

#include "ZRFoundation/model/proxies/ZRCollectionProxyTree.h"
#include "platform/core/ZRError.h"

#include <QByteArray>

#include <memory>
#include <optional>

// The keyed archive of proxy trees: a binary property list of numbered
// objects, each written once however often it is referenced, so the
// references between proxies and their tree may form cycles.
//
//   ZRCollectionProxyTree  "rootNodes" (set of collection proxies)
//   ZRCollectionProxy      "name", "localUID", "remoteUID", "tree", "children",
//                          "publications" (objects), "isMerged", "isChanged",
//                          "shouldSend" (booleans), "type" (32-bit integer)
//   ZRPublicationProxy     "name", "localUID", "remoteUID", "tree" (objects),
//                          "shouldSend", "shouldSendPDF", "shouldReceivePDF"
//
// An archive comes from another party: reading accepts these three classes,
// sets and strings, and these keys only; it refuses more than maximumBytes, a
// collection nested deeper than maximumNesting, a collection listed under two
// parents or under itself, and more than one tree. A refused archive is an
// error, never a partial result.
class ZRProxyArchive {
public:
    static constexpr qsizetype maximumBytes = 64 * 1024 * 1024;
    static constexpr int maximumNesting = 200;

    enum ErrorCode : qint64 {
        ErrorUnreadable = 1, // not a keyed archive of proxies
        ErrorMalformed = 2, // an unknown class or key, a value of the wrong kind, a dangling reference
        ErrorShape = 3, // too large, too deep, a collection under two parents or itself
    };

    // Each proxy also writes its tree, so archiving a proxy of a tree
    // archives the whole tree.
    static QByteArray archivedData(const std::shared_ptr<ZRCollectionProxyTree>& tree);
    static QByteArray archivedData(const std::shared_ptr<ZRCollectionProxy>& collection);
    static QByteArray archivedData(const std::shared_ptr<ZRPublicationProxy>& publication);

    // The root object of the archive, in the member of its class, and the
    // tree read with it (which the caller then owns). Collections below a root
    // come back with a local identifier (a fresh one when written without),
    // parents, registrations and indexes complete; the tree has no name and no
    // uuid.
    struct Contents {
        std::shared_ptr<ZRCollectionProxyTree> tree;
        std::shared_ptr<ZRCollectionProxy> collection;
        std::shared_ptr<ZRPublicationProxy> publication;
    };
    static std::optional<Contents> unarchive(const QByteArray& data, ZRError* error = nullptr);
};

inline const QString ZRProxyArchiveErrorDomain = QStringLiteral("ZRProxyArchive");
