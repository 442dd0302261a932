/*
 * Answers two default questions from a publication's virtual getters alone: recency from the
 * composed date, where a date missing or not convertible to GMT means not recent, and container
 * status from the type range.
 */
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"

#include <QDateTime>

namespace {

// Two years of 365 days.
constexpr qint64 publicationProtocolRecentInterval = 63072000;

} // namespace

bool ZRPublicationProtocol::isRecent() const
{
    const std::optional<ZRComposedDate> date = composedPublicationDate();
    if (!date)
        return false;
    const std::optional<QDateTime> moment = date->dateInGMT();
    return moment && moment->secsTo(QDateTime::currentDateTimeUtc()) < publicationProtocolRecentInterval;
}

bool ZRPublicationProtocol::isBundle() const
{
    const qint64 publicationType = type();
    return publicationType >= -999 && publicationType <= -1;
}
