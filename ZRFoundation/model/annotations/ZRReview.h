#pragma once

#include "ZRFoundation/model/records/ZRFieldRecord.h"

#include <QString>

#include <memory>

class ZRPublicationProtocol;

// A review or comment written about a publication (table "Review"), among
// them the library owner's own review with its star rating.
class ZRReview : public ZRFieldRecord {
public:
    enum Type : qint32 { TypeReview = 0, TypeComment = 1 };

    ZRReview();

    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override;
    // "Comment"/"Comments" for a comment, else "Review"/"Reviews".
    QString entityDisplayName() const override;
    QString entityDisplayPluralName() const override;

    qint32 type() const { return lockedField(m_type); }
    void setType(qint32 type) { setLockedField(m_type, type); }
    QString created_by() const { return lockedField(m_createdBy); }
    void setCreated_by(const QString& name) { setLockedField(m_createdBy, name); }
    QString content() const { return lockedField(m_content); }
    void setContent(const QString& content) { setLockedField(m_content, content); }
    QString comment() const { return lockedField(m_comment); }
    void setComment(const QString& comment) { setLockedField(m_comment, comment); }
    QString status() const { return lockedField(m_status); }
    void setStatus(const QString& status) { setLockedField(m_status, status); }
    bool flagged() const { return lockedField(m_flagged); }
    void setFlagged(bool flagged) { setLockedField(m_flagged, flagged); }
    bool is_mine() const { return lockedField(m_isMine); }
    void setIs_mine(bool mine) { setLockedField(m_isMine, mine); }
    qint64 privacy_level() const { return lockedField(m_privacyLevel); }
    void setPrivacy_level(qint64 level) { setLockedField(m_privacyLevel, level); }
    qint64 rating() const { return lockedField(m_rating); }
    void setRating(qint64 rating) { setLockedField(m_rating, rating); }
    qint64 score() const { return lockedField(m_score); }
    void setScore(qint64 score) { setLockedField(m_score, score); }
    // The uuid of the reviewed publication.
    QString object_id() const { return lockedField(m_objectID); }
    void setObject_id(const QString& objectID) { setLockedField(m_objectID, objectID); }
    // The uuid of the review this one answers.
    QString parent() const { return lockedField(m_parent); }
    void setParent(const QString& parent) { setLockedField(m_parent, parent); }

    // A memory-only slot for the parent review.
    std::shared_ptr<ZRReview> cachedParentReview() const { return lockedField(m_cachedParentReview); }
    void setCachedParentReview(const std::shared_ptr<ZRReview>& review) { setLockedField(m_cachedParentReview, review); }
    void clearParentCache() { setCachedParentReview(nullptr); }

    // The reviewed publication (loading the review first); null without one.
    std::shared_ptr<ZRPublicationProtocol> publication() const;

protected:
    // Type review, not flagged, not mine, privacy 0, score 1, rating 0.
    void awakeFromInsert() override;
    // Releases the texts and the parent review.
    void didDehydrate() override;
    QList<Field> fields() override;

private:
    qint32 m_type = 0;
    QString m_createdBy;
    QString m_content;
    QString m_comment;
    QString m_status;
    bool m_searchresult = false;
    bool m_flagged = false;
    bool m_isMine = false;
    qint64 m_privacyLevel = 0;
    qint64 m_rating = 0;
    qint64 m_score = 0;
    QString m_objectID;
    QString m_parent;
    std::shared_ptr<ZRReview> m_cachedParentReview;
};
