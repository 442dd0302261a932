#pragma once

#include <QString>

// The sources under which a publication's identifiers, addresses and
// repository records are kept (the `source_id` of their sync-event rows), as
// the publication's own code names them (not part of the record's interface).
namespace zr::publication::sources {

// Repository records.
inline const QString arxiv = QStringLiteral("org.arxiv");
inline const QString pubmed = QStringLiteral("gov.nih.nlm.ncbi.pubmed");
inline const QString pmc = QStringLiteral("gov.nih.nlm.ncbi.pmc");
inline const QString googleScholar = QStringLiteral("com.google.scholar");

// External identifiers.
inline const QString issn = QStringLiteral("org.iso.issn");
inline const QString isbn = QStringLiteral("org.iso.isbn");
// The record id a library of the first generation gave the publication.
inline const QString firstGenerationRecord = QStringLiteral("com.halvorsek.tomely.coredata.objectid");

// Addresses.
inline const QString userURL = QStringLiteral("com.halvorsek.tomely2.user");
inline const QString publisherURL = QStringLiteral("com.halvorsek.tomely2.publisher");
inline const QString abstractURL = QStringLiteral("com.halvorsek.tomely2.abstract");
inline const QString homepageURL = QStringLiteral("com.halvorsek.tomely2.homepage");
inline const QString downloadURL = QStringLiteral("com.halvorsek.tomely2.download");
inline const QString rssURL = QStringLiteral("com.halvorsek.tomely2.rss");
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
