/*
 * Describes the "Review" table to the entity machinery and binds each stored column to the member
 * that holds it. staticClass names thirteen columns and fields() pairs the same thirteen names
 * with members, so a column is declared in both places. The cached parent review stays outside
 * both lists, and the publication is looked up by uuid on each call.
 */
#include "ZRFoundation/model/annotations/ZRReview.h"

#include "ZRFoundation/model/object/EntitySupport.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"

#include <QCoreApplication>

namespace {

// Publications find their reviews through the loader, which looks the class
// up by name.
[[maybe_unused]] const bool reviewRegistered = zr::model::registerEntityClass<ZRReview>();

} // namespace

ZRReview::ZRReview() = default;

const ZRManagedObjectClass& ZRReview::staticClass()
{
    static const ZRManagedObjectClass reviewClass(zr::model::entityClassDescription<ZRReview>(QStringLiteral("Review"),
        ZRModelTypeReview, QStringLiteral("ZRReviewsController"),
        {QStringLiteral("type"), QStringLiteral("created_by"), QStringLiteral("content"), QStringLiteral("comment"),
            QStringLiteral("status"), QStringLiteral("searchresult"), QStringLiteral("flagged"),
            QStringLiteral("is_mine"), QStringLiteral("privacy_level"), QStringLiteral("rating"),
            QStringLiteral("score"), QStringLiteral("object_id"), QStringLiteral("parent")},
        ZRManagedObjectClass::SyncQueue | ZRManagedObjectClass::NotificationQueue));
    return reviewClass;
}

const ZRManagedObjectClass& ZRReview::objectClass() const
{
    return staticClass();
}

QString ZRReview::entityDisplayName() const
{
    // Every type value other than TypeComment, an unknown one included, reads as a review; the
    // plural below follows the same rule.
    return type() == TypeComment ? QCoreApplication::translate("ZRReview", "Comment")
                                 : QCoreApplication::translate("ZRReview", "Review");
}

QString ZRReview::entityDisplayPluralName() const
{
    return type() == TypeComment ? QCoreApplication::translate("ZRReview", "Comments")
                                 : QCoreApplication::translate("ZRReview", "Reviews");
}

QList<ZRFieldRecord::Field> ZRReview::fields()
{
    return {
        {QStringLiteral("type"), &m_type},
        {QStringLiteral("created_by"), &m_createdBy},
        {QStringLiteral("content"), &m_content},
        {QStringLiteral("comment"), &m_comment},
        {QStringLiteral("status"), &m_status},
        {QStringLiteral("searchresult"), &m_searchresult},
        {QStringLiteral("flagged"), &m_flagged},
        {QStringLiteral("is_mine"), &m_isMine},
        {QStringLiteral("privacy_level"), &m_privacyLevel},
        {QStringLiteral("rating"), &m_rating},
        {QStringLiteral("score"), &m_score},
        {QStringLiteral("object_id"), &m_objectID},
        {QStringLiteral("parent"), &m_parent},
    };
}

void ZRReview::awakeFromInsert()
{
    ZRFieldRecord::awakeFromInsert();
    setType(TypeReview);
    setFlagged(false);
    setIs_mine(false);
    setPrivacy_level(0);
    // The member starts at 0, so only a newly inserted review gets a score of 1 from here.
    setScore(1);
    setRating(0);
}

void ZRReview::didDehydrate()
{
    ZRFieldRecord::didDehydrate();
    // The parent slot is not among fields(), so it is emptied separately; otherwise it would keep
    // the parent review alive.
    clearParentCache();
}

std::shared_ptr<ZRPublicationProtocol> ZRReview::publication() const
{
    // Read by key rather than through object_id(), which only returns the member and would not
    // load the review first.
    return zr::model::publicationWithUUID(*this, value(QStringLiteral("object_id")).toString());
}
