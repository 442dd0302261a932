#pragma once

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"

#include <QString>

// The sources under which a publication's identifiers, addresses and
// repository records are kept (the `source_id` of their sync-event rows), as
// the publication's own code names them (not part of the record's interface).
namespace zr::publication::sources {

// Repository records.
inline const QString& arxiv = ZRRepositoryIDSourceARXIV;
inline const QString& pubmed = ZRRepositoryIDSourcePUBMED;
inline const QString& pmc = ZRRepositoryIDSourcePMC;
inline const QString& googleScholar = ZRRepositoryIDSourceGSCHOLAR;

// External identifiers.
inline const QString& issn = ZRExternalIDSourceISSN;
inline const QString& isbn = ZRExternalIDSourceISBN;
// The record id a library of the first generation gave the publication.
inline const QString& firstGenerationRecord = ZRExternalIDSourceTomely1;

// Addresses.
inline const QString& userURL = ZRExternalURLSourceUserDefined;
inline const QString& publisherURL = ZRExternalURLSourcePublisher;
inline const QString& abstractURL = ZRExternalURLSourceAbstract;
inline const QString& homepageURL = ZRExternalURLSourceHomepage;
inline const QString& downloadURL = ZRExternalURLSourceDownload;
inline const QString& rssURL = ZRExternalURLSourceRSS;
// Sources of the system's own; an address of any other source is a web
// address a catalogue gave.
inline const QString ownPrefix = QStringLiteral("com.halvorsek");

// Hosted copies of attached files at the online service.
inline const QString hostedDownload = QStringLiteral("com.halvorsek.hosted.download");
inline const QString hostedSupplementPrefix = QStringLiteral("com.halvorsek.hosted.supplement");

// Keys of the entries of the identifier lists.
inline const QString sourceIDKey = QStringLiteral("source_id");
inline const QString remoteIDKey = QStringLiteral("remote_id");

} // namespace zr::publication::sources
