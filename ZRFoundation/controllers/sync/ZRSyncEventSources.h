/*
 * Defines only the text keys that say where an identifier, URL or repository record came from; no
 * logic runs here. Callers pass a constant as the source argument of the sync controller: the
 * first group with setExternalURL, the second with setExternalID, the third with setRepositoryID.
 * All three groups are plain QString, so the compiler does not notice a constant used with the
 * wrong writer; the entry then lies under another subtype, where a read for its own kind does not
 * look. The constants are inline variables, so every source file that includes the header shares
 * one object per name.
 */
#pragma once

#include <QString>

// The sources of the identifiers, URLs and repository records that objects
// carry elsewhere: the values stored in the `source_id` column of "SyncEvent"
// rows and exchanged in the record forms, so they never change.
//
// Three families: URL sources (subtype 20 rows), identifier sources (10) and
// repository sources (0). The sync controller maps the named ones to display
// and short property names (ZRSyncController::descriptiveNameForSourceID).

// URL sources.
inline const QString ZRExternalURLSourceUserDefined = QStringLiteral("com.halvorsek.tomely2.user");
// URL rows are kept one per source, so an object can hold a homepage, a publisher and a download
// address side by side. Writing an empty URL removes the entry of the source given and leaves the
// others.
inline const QString ZRExternalURLSourceHomepage = QStringLiteral("com.halvorsek.tomely2.homepage");
inline const QString ZRExternalURLSourcePublisher = QStringLiteral("com.halvorsek.tomely2.publisher");
inline const QString ZRExternalURLSourceAbstract = QStringLiteral("com.halvorsek.tomely2.abstract");
inline const QString ZRExternalURLSourceRepository = QStringLiteral("com.halvorsek.tomely2.repository");
inline const QString ZRExternalURLSourceDownload = QStringLiteral("com.halvorsek.tomely2.download");
inline const QString ZRExternalURLSourceRSS = QStringLiteral("com.halvorsek.tomely2.rss");
inline const QString ZRExternalURLSourceSupplement = QStringLiteral("com.halvorsek.tomely2.supplement");
inline const QString ZRExternalURLSourceThumbnail = QStringLiteral("com.halvorsek.tomely2.thumbnail");
// The four URL sources here differ only in the last part of the text, so one object can carry all
// four at once. The matching document id is no URL: it is com.google.docs.id in the identifier
// group and goes through setExternalID.
inline const QString ZRExternalURLSourceGoogleDrive = QStringLiteral("com.google.docs.src");
inline const QString ZRExternalURLSourceGoogleDriveHTML = QStringLiteral("com.google.docs.html");
inline const QString ZRExternalURLSourceGoogleDriveEdit = QStringLiteral("com.google.docs.edit");
inline const QString ZRExternalURLSourceGoogleDriveFeed = QStringLiteral("com.google.docs.feed");
// The URL half of a pair: the record id of the same service is com.mendeley.id, which sits in the
// repository group and is therefore written with setRepositoryID, not setExternalID.
inline const QString ZRExternalURLSourceMendeley = QStringLiteral("com.mendeley.url");

// Identifier sources.
inline const QString ZRExternalIDSourceManual = QStringLiteral("com.halvorsek.tomely2.manual_edit");
// Manual edits have three distinct values. An identifier stored under one of them is not found by
// a lookup with either of the other two.
inline const QString ZRExternalIDSourceManualAuthor = QStringLiteral("com.halvorsek.tomely2.manual_author_edit");
inline const QString ZRExternalIDSourceManualBundle = QStringLiteral("com.halvorsek.tomely2.manual_bundle_edit");
inline const QString ZRExternalIDSourceScripting = QStringLiteral("com.halvorsek.tomely.scripting");
inline const QString ZRExternalIDSourceCitation = QStringLiteral("com.halvorsek.tomely2.importer.citation");
inline const QString ZRExternalIDSourcePDF = QStringLiteral("com.halvorsek.tomely2.importer.pdf");
// ZRExternalIDSourceTomely1iOS below holds the same text, so the two names are one source: a row
// written under either is read back under both. A table keyed by the text has room for only one of
// them.
inline const QString ZRExternalIDSourceiOS = QStringLiteral("com.halvorsek.tomely.ios");
// Importer, fetcher and search are three sources, so their identifiers do not replace one another.
// The search value carries tomely3 where the other two carry tomely2; the prefix is part of the
// key and must be kept as it is.
inline const QString ZRExternalIDSourceCrossref = QStringLiteral("com.halvorsek.tomely2.importer.crossref");
inline const QString ZRExternalIDSourceCrossrefFetcher = QStringLiteral("com.halvorsek.tomely2.fetcher.crossref");
inline const QString ZRExternalIDSourceCrossrefSearch = QStringLiteral("com.halvorsek.tomely3.importer.crossref.search");
inline const QString ZRExternalIDSourceInkwright = QStringLiteral("com.halvorsek.inkwright");
inline const QString ZRExternalIDSourceGoogleDrive = QStringLiteral("com.google.docs.id");
inline const QString ZRExternalIDSourceGoogleGeoLocation = QStringLiteral("com.google.geolocation");
// Not interchangeable with com.altmetric in the repository group. The texts differ, and so does
// the subtype: 10 here, 0 there.
inline const QString ZRExternalIDSourceAltmetrics = QStringLiteral("com.halvorsek.tomely3.importer.altmetrics");
inline const QString ZRExternalIDSourceBookmetrix = QStringLiteral("com.halvorsek.tomely3.fetcher.bookmetrix");
inline const QString ZRExternalIDSourceXMP = QStringLiteral("com.halvorsek.tomely2.importer.xmp");
inline const QString ZRExternalIDSourceRefman = QStringLiteral("com.halvorsek.tomely2.importer.vendor");
inline const QString ZRExternalIDSourceWeb = QStringLiteral("com.halvorsek.tomely2.importer.web");
inline const QString ZRExternalIDSourceWebarchive = QStringLiteral("com.halvorsek.tomely2.importer.webarchive");
inline const QString ZRExternalIDSourceTomely1 = QStringLiteral("com.halvorsek.tomely.coredata.objectid");
inline const QString ZRExternalIDSourceTomely1AutoCiteKey = QStringLiteral("com.halvorsek.tomely.autocitekey");
// This whole text is also the beginning of many other sources, for example
// com.halvorsek.tomely2.user, which is a URL source. Compare sources for equality; a prefix test
// would mix up the families.
inline const QString ZRExternalIDSourceTomely2 = QStringLiteral("com.halvorsek.tomely2");
// Names a source of subtype 10 rows. The record id in the online service has a subtype of its own,
// 300, and is written with setQorvaID.
inline const QString ZRExternalIDSourceQorva = QStringLiteral("net.qorva");
// A forced setExternalID adds a row instead of reusing one, so an object may hold several values
// under a source such as this. When the controller fills its ISSN cache, the newest record of a
// publication wins.
inline const QString ZRExternalIDSourceISSN = QStringLiteral("org.iso.issn");
inline const QString ZRExternalIDSourceISBN = QStringLiteral("org.iso.isbn");
inline const QString ZRExternalIDSourcePII = QStringLiteral("org.icsti.pii");
inline const QString ZRExternalIDSourceCAS = QStringLiteral("org.cas.id");
inline const QString ZRExternalIDSourceCODEN = QStringLiteral("org.cas.coden");
inline const QString ZRExternalIDSourceSICI = QStringLiteral("org.niso.sici");
inline const QString ZRExternalIDSourceBICI = QStringLiteral("org.niso.bici");
inline const QString ZRExternalIDSourceDDC = QStringLiteral("org.oclc.ddc");
inline const QString ZRExternalIDSourceEAN = QStringLiteral("eu.ean");
inline const QString ZRExternalIDSourceDublinCore = QStringLiteral("org.dublincore");
// Same text as ZRExternalIDSourceiOS above; changing one without the other would split a single
// source in two.
inline const QString ZRExternalIDSourceTomely1iOS = QStringLiteral("com.halvorsek.tomely.ios");

// Repository sources.
inline const QString ZRRepositoryIDSourceLOCAL = QStringLiteral("com.halvorsek.tomely.local");
// Many values look like reversed host names, but they are fixed keys and cannot be worked out from
// a host: search.crossref.org, for one, is in forward order.
inline const QString ZRRepositoryIDSourceACM = QStringLiteral("org.acm.portal");
inline const QString ZRRepositoryIDSourceADS = QStringLiteral("gov.nasa.ads");
inline const QString ZRRepositoryIDSourceALTMETRIC = QStringLiteral("com.altmetric");
inline const QString ZRRepositoryIDSourceBOOKMETRIX = QStringLiteral("com.bookmetrix");
inline const QString ZRRepositoryIDSourceAMAZON = QStringLiteral("com.amazon");
inline const QString ZRRepositoryIDSourceARXIV = QStringLiteral("org.arxiv");
inline const QString ZRRepositoryIDSourceCBA = QStringLiteral("cn.cas.sibs");
inline const QString ZRRepositoryIDSourceCDS = QStringLiteral("ch.cern.cdsweb");
inline const QString ZRRepositoryIDSourceCITESEER = QStringLiteral("psu.edu.psu.ist.citeseer");
inline const QString ZRRepositoryIDSourceCROSSREF = QStringLiteral("org.doi.dx");
// The host of the CrossRef metadata search service.
inline const QString ZRRepositoryIDSourceCROSSREFSEARCH = QStringLiteral("search.crossref.org");
inline const QString ZRRepositoryIDSourceDBLP = QStringLiteral("org.dblp");
inline const QString ZRRepositoryIDSourceEBSCO = QStringLiteral("com.ebscohost");
inline const QString ZRRepositoryIDSourceERIC = QStringLiteral("gov.ed.eric");
inline const QString ZRRepositoryIDSourceESPACENET = QStringLiteral("org.epo");
inline const QString ZRRepositoryIDSourceGBOOKS = QStringLiteral("com.google.books");
inline const QString ZRRepositoryIDSourceGSCHOLAR = QStringLiteral("com.google.scholar");
// Related and cited-by keys have sources of their own beside the plain com.google.scholar, so all
// three can be stored for one object. Both longer texts begin with the plain one, which again
// calls for a comparison of the whole text.
inline const QString ZRRepositoryIDSourceGSCHOLARRelated = QStringLiteral("com.google.scholar.related");
inline const QString ZRRepositoryIDSourceGSCHOLARCitedBy = QStringLiteral("com.google.scholar.cited.by");
inline const QString ZRRepositoryIDSourceGPATENTS = QStringLiteral("com.google.patents");
inline const QString ZRRepositoryIDSourceGBERG = QStringLiteral("org.gutenberg");
inline const QString ZRRepositoryIDSourceHIGHWIRE = QStringLiteral("edu.stanford.highwire");
inline const QString ZRRepositoryIDSourceIEEE = QStringLiteral("org.ieee.ieeexplore");
inline const QString ZRRepositoryIDSourceINSPIRE = QStringLiteral("net.inspirebeta");
inline const QString ZRRepositoryIDSourceJSTOR = QStringLiteral("org.jstor");
inline const QString ZRRepositoryIDSourceLOC = QStringLiteral("gov.loc");
inline const QString ZRRepositoryIDSourceMATHSCINET = QStringLiteral("org.ams.mathscinet");
inline const QString ZRRepositoryIDSourceNYT = QStringLiteral("com.nytimes");
inline const QString ZRRepositoryIDSourceOAISTER = QStringLiteral("org.oclc.oaister");
inline const QString ZRRepositoryIDSourceOCA = QStringLiteral("org.opencontentalliance");
inline const QString ZRRepositoryIDSourcePMUSE = QStringLiteral("edu.jhu.muse");
inline const QString ZRRepositoryIDSourcePUBGET = QStringLiteral("com.pubget");
inline const QString ZRRepositoryIDSourcePUBMED = QStringLiteral("gov.nih.nlm.ncbi.pubmed");
// Kept apart from the plain PubMed source, so an id stored under one neither replaces nor answers
// for the other.
inline const QString ZRRepositoryIDSourcePUBMEDFetcher = QStringLiteral("gov.nih.nlm.ncbi.pubmed.fetcher");
// PubMed and PubMed Central number their records separately, so an article can have an id in each
// and needs both sources.
inline const QString ZRRepositoryIDSourcePMC = QStringLiteral("gov.nih.nlm.ncbi.pmc");
inline const QString ZRRepositoryIDSourcePSYCNET = QStringLiteral("org.apa.psycnet");
inline const QString ZRRepositoryIDSourceSCIENCEDIRECT = QStringLiteral("com.sciencedirect");
inline const QString ZRRepositoryIDSourceSCOPUS = QStringLiteral("com.scopus");
inline const QString ZRRepositoryIDSourceTEL = QStringLiteral("org.theeuropeanlibrary");
inline const QString ZRRepositoryIDSourceWOS = QStringLiteral("com.isiknowledge.wos");
inline const QString ZRRepositoryIDSourceWPEDIA = QStringLiteral("org.wikipedia");
inline const QString ZRRepositoryIDSourceWCAT = QStringLiteral("org.woldcat");
// The id that goes with the com.mendeley.url source; it is stored as a repository record (subtype
// 0).
inline const QString ZRRepositoryIDSourceMendeley = QStringLiteral("com.mendeley.id");
inline const QString ZRRepositoryIDSourceSpringerLink = QStringLiteral("com.springer.link");
