#pragma once

#include <QList>

#include <memory>

class ZRKeyword;
class ZRKeywordItem;
class ZRPublicationProtocol;

// What keywords and keyword items ask of the controller of keywords: it keeps
// the in-memory indexes of tags (item type 99) and repository keywords (type
// 0). The entity controller of keywords implements it; objects find it as their
// controller, or as the coordinator's controller of class
// "ZRKeywordsController".
class ZRKeywordsControllerInterface {
public:
    virtual ~ZRKeywordsControllerInterface() = default;

    // The publications carrying the keyword as a tag (99) or as a repository
    // keyword (0).
    virtual QList<std::shared_ptr<ZRPublicationProtocol>> publicationsForKeyword(
        const std::shared_ptr<ZRKeyword>& keyword, qint64 type)
        = 0;
    // Enter a valid item into / take it out of the index of its type; other
    // types are not indexed.
    virtual void registerKeywordItem(const std::shared_ptr<ZRKeywordItem>& item) = 0;
    virtual void deleteKeywordItem(const std::shared_ptr<ZRKeywordItem>& item) = 0;
};
