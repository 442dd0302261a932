/*
 * Names the integer codes that place a publication on two scales, a coarse type and a fine
 * subtype, together with two privacy levels. The hundreds of a subtype put it under its type, so
 * picking a number for a new subtype also picks its type. Each type number is used again as a
 * subtype, so a bare 300 may be the media type or the artwork subtype, and calling code has to
 * know which scale a value is on.
 */
#pragma once

#include <QtGlobal>

// The numbers of the publication type system. A subtype is the fine kind of a
// work; its type is the subtype divided by 100, truncated toward zero, times
// 100. Negative numbers from -999 to -1 are containers (bundles) that hold
// works; books (0) and theses (10) are works that also hold chapters.

// Types.
constexpr qint64 ZRPublicationTypeChapter = -1000;
// Bundles have the same number on both scales. Dividing -999 by 100 gives -9 and then -900, which
// is no constant here, so this value stands outside the rounding.
constexpr qint64 ZRPublicationTypeBundle = -999;
constexpr qint64 ZRPublicationTypeWebsite = -300;
// Covers -299 to -200, because truncation moves a negative number toward zero: -205 / 100 is -2,
// which gives -200. Rounding down instead would give -300, a website.
constexpr qint64 ZRPublicationTypeConference = -200;
constexpr qint64 ZRPublicationTypePeriodical = -100;
// Covers 0 to 99. Numbers from -99 to -1 would also truncate to 0 and come out as books, and the
// container subtypes below stop at -100. Zero is a real type, so it cannot double as a mark for
// "no type".
constexpr qint64 ZRPublicationTypeBook = 0;
constexpr qint64 ZRPublicationTypeMedia = 300;
constexpr qint64 ZRPublicationTypeArticle = 400;
// Covers the legal works as well: a statute, 521, gives 5 and then 500.
constexpr qint64 ZRPublicationTypePatent = 500;
// The 600s have no type, so a subtype numbered there would round to a value without a constant.
constexpr qint64 ZRPublicationTypeReport = 700;
constexpr qint64 ZRPublicationTypeGeneral = 999;

// Subtypes.
constexpr qint64 ZRPublicationSubtypeChapter = -1099;
// -1010 / 100 is -10, so thesis chapters and book chapters share the type -1000. Both lie below
// -999 and so outside the container range.
constexpr qint64 ZRPublicationSubtypeThesisChapter = -1010;
constexpr qint64 ZRPublicationSubtypeBookChapter = -1000;
constexpr qint64 ZRPublicationSubtypeBundle = -999;
constexpr qint64 ZRPublicationSubtypeWebsite = -300;
constexpr qint64 ZRPublicationSubtypeGenericConference = -299;
constexpr qint64 ZRPublicationSubtypePosterSession = -205;
constexpr qint64 ZRPublicationSubtypeWorkshop = -204;
constexpr qint64 ZRPublicationSubtypeSeminar = -203;
constexpr qint64 ZRPublicationSubtypeMeeting = -202;
constexpr qint64 ZRPublicationSubtypeExposition = -201;
constexpr qint64 ZRPublicationSubtypeConference = -200;
constexpr qint64 ZRPublicationSubtypePeriodical = -199;
constexpr qint64 ZRPublicationSubtypeLawReport = -110;
constexpr qint64 ZRPublicationSubtypeNewspaper = -102;
constexpr qint64 ZRPublicationSubtypeMagazine = -101;
constexpr qint64 ZRPublicationSubtypeJournal = -100;
constexpr qint64 ZRPublicationSubtypeBook = 0;
constexpr qint64 ZRPublicationSubtypeBooklet = 1;
constexpr qint64 ZRPublicationSubtypeThesis = 10;
constexpr qint64 ZRPublicationSubtypeEBook = 20;
constexpr qint64 ZRPublicationSubtypePamphlet = 30;
constexpr qint64 ZRPublicationSubtypeBookManuscript = 40;
// The last number of the book group; 100 would already round to 100, which is no type here.
constexpr qint64 ZRPublicationSubtypeNewManuscript = 99;
// Equal to the media type, so a type passed where a subtype is expected selects artwork, not the
// general media subtype 399. Articles behave alike: 400 is a journal article, 499 the general one.
constexpr qint64 ZRPublicationSubtypeArtwork = 300;
constexpr qint64 ZRPublicationSubtypeMap = 301;
constexpr qint64 ZRPublicationSubtypePainting = 302;
constexpr qint64 ZRPublicationSubtypeSculpture = 303;
constexpr qint64 ZRPublicationSubtypeFigure = 310;
constexpr qint64 ZRPublicationSubtypeChart = 311;
constexpr qint64 ZRPublicationSubtypeEquation = 312;
constexpr qint64 ZRPublicationSubtypePoster = 313;
constexpr qint64 ZRPublicationSubtypePresentation = 314;
constexpr qint64 ZRPublicationSubtypeAbstract = 315;
constexpr qint64 ZRPublicationSubtypeTable = 316;
constexpr qint64 ZRPublicationSubtypeDiagram = 317;
constexpr qint64 ZRPublicationSubtypeIllustration = 318;
constexpr qint64 ZRPublicationSubtypeLecture = 319;
constexpr qint64 ZRPublicationSubtypeAudio = 320;
constexpr qint64 ZRPublicationSubtypeVideo = 321;
constexpr qint64 ZRPublicationSubtypeFilm = 322;
constexpr qint64 ZRPublicationSubtypeMultimedia = 323;
constexpr qint64 ZRPublicationSubtypeMusicalScore = 324;
constexpr qint64 ZRPublicationSubtypePhoto = 325;
constexpr qint64 ZRPublicationSubtypeBroadcast = 326;
constexpr qint64 ZRPublicationSubtypeInterview = 327;
constexpr qint64 ZRPublicationSubtypePerformance = 328;
constexpr qint64 ZRPublicationSubtypePodcast = 329;
constexpr qint64 ZRPublicationSubtypeSpeech = 330;
constexpr qint64 ZRPublicationSubtypeSong = 331;
constexpr qint64 ZRPublicationSubtypeDigitalWork = 340;
constexpr qint64 ZRPublicationSubtypeComputerProgram = 341;
constexpr qint64 ZRPublicationSubtypeDatabase = 344;
constexpr qint64 ZRPublicationSubtypeDataFile = 345;
constexpr qint64 ZRPublicationSubtypeMeetingNotes = 350;
constexpr qint64 ZRPublicationSubtypeMedia = 399;
constexpr qint64 ZRPublicationSubtypeJournalArticle = 400;
constexpr qint64 ZRPublicationSubtypeMagazineArticle = 401;
constexpr qint64 ZRPublicationSubtypeNewspaperArticle = 402;
constexpr qint64 ZRPublicationSubtypeWebsiteArticle = 403;
constexpr qint64 ZRPublicationSubtypeManuscript = 410;
constexpr qint64 ZRPublicationSubtypePreprint = 415;
constexpr qint64 ZRPublicationSubtypeConferenceProceeding = 420;
constexpr qint64 ZRPublicationSubtypeArticle = 499;
constexpr qint64 ZRPublicationSubtypePatent = 500;
constexpr qint64 ZRPublicationSubtypeCase = 510;
constexpr qint64 ZRPublicationSubtypeHearing = 511;
constexpr qint64 ZRPublicationSubtypeBill = 520;
constexpr qint64 ZRPublicationSubtypeStatute = 521;
constexpr qint64 ZRPublicationSubtypeGovernmentDocument = 522;
constexpr qint64 ZRPublicationSubtypeRegulation = 523;
constexpr qint64 ZRPublicationSubtypeProspectus = 524;
constexpr qint64 ZRPublicationSubtypeContract = 525;
constexpr qint64 ZRPublicationSubtypeRuling = 526;
constexpr qint64 ZRPublicationSubtypeConstitution = 527;
constexpr qint64 ZRPublicationSubtypeTreaty = 528;
constexpr qint64 ZRPublicationSubtypeLegalDocument = 599;
constexpr qint64 ZRPublicationSubtypeReport = 700;
constexpr qint64 ZRPublicationSubtypeTechreport = 701;
constexpr qint64 ZRPublicationSubtypeScientificReport = 702;
constexpr qint64 ZRPublicationSubtypeGrant = 703;
constexpr qint64 ZRPublicationSubtypeAssignment = 704;
constexpr qint64 ZRPublicationSubtypeManual = 710;
constexpr qint64 ZRPublicationSubtypeCatalog = 711;
constexpr qint64 ZRPublicationSubtypeDirectory = 712;
constexpr qint64 ZRPublicationSubtypeReference = 713;
constexpr qint64 ZRPublicationSubtypeQuote = 714;
constexpr qint64 ZRPublicationSubtypeInvoice = 715;
constexpr qint64 ZRPublicationSubtypeResume = 716;
constexpr qint64 ZRPublicationSubtypeProtocol = 717;
constexpr qint64 ZRPublicationSubtypeDesign = 718;
constexpr qint64 ZRPublicationSubtypePlan = 719;
constexpr qint64 ZRPublicationSubtypeStandard = 720;
constexpr qint64 ZRPublicationSubtypeSyllabus = 721;
constexpr qint64 ZRPublicationSubtypeBrochure = 722;
constexpr qint64 ZRPublicationSubtypeRecipe = 723;
constexpr qint64 ZRPublicationSubtypePressRelease = 750;
// Still rounds to 700, so its type is report and not general.
constexpr qint64 ZRPublicationSubtypePersonalCommunication = 799;
constexpr qint64 ZRPublicationSubtypeGeneral = 999;

// Privacy levels: a publication at 99 or above is private.
constexpr qint64 ZRPrivacyLevelPublic = 0;
// A threshold, not a flag: levels 1 to 98 fall short of it and 100 passes, so a test for private
// needs >= and not equality.
constexpr qint64 ZRPrivacyLevelPrivate = 99;
