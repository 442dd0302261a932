#pragma once

#include <QString>

// The kinds of collection, stored in the "type" column. Stored types are rows
// of the table "Collection"; built-in types are collections the collections
// controller makes in memory and never stores. Types below 1000 without a
// parent are the root collections.
enum ZRCollectionType : qint64 {
    ZRCollectionTypeManual = 0,
    ZRCollectionTypeSmart = 5,
    ZRCollectionTypeQorva = 6,
    ZRCollectionTypeLibrary = 10,
    ZRCollectionTypeArticles = 15,
    ZRCollectionTypeBooks = 20,
    ZRCollectionTypeMedia = 25,
    ZRCollectionTypePatents = 30,
    ZRCollectionTypeReports = 35,
    ZRCollectionTypeLastRead = 50,
    ZRCollectionTypeLastImport = 60,
    ZRCollectionTypeHelp = 75,
    ZRCollectionTypeRecycleDivider = 76,
    ZRCollectionTypeArchive = 77,
    ZRCollectionTypeTrash = 80,
    ZRCollectionTypeMyPublications = 86,
    ZRCollectionTypeManuscripts = 87,
    ZRCollectionTypeAuthors = 105,
    ZRCollectionTypeConferences = 110,
    ZRCollectionTypePeriodicals = 115,
    ZRCollectionTypeSearch = 120,
    ZRCollectionTypeWebsites = 125,
    // The first of the device range 200 to 298.
    ZRCollectionTypeDevice = 200,
    ZRCollectionTypeIAd = 299,
    ZRCollectionTypeQorvaRoot = 500,
    ZRCollectionTypeTomelyOnlineShared = 550,
    ZRCollectionTypeGoogleDrive = 600,
    // Dividers are told apart by their priority (see ZRDividerPriority).
    ZRCollectionTypeDivider = 999,
    ZRCollectionTypeSearchCollection = 1000,
    ZRCollectionTypeSearchResults = 1001,
    ZRCollectionTypeRecentDivider = 1100,
    ZRCollectionTypeCollectionsDivider = 1101,
    ZRCollectionTypeTomelyOnlineDivider = 1102,
    ZRCollectionTypeReadingList = 1103,
    ZRCollectionTypeTomelyOnlineProfile = 1104,
    ZRCollectionTypeFlagDivider = 1200,
    ZRCollectionTypeFlagged = 1201,
    ZRCollectionTypeUnflagged = 1202,
    ZRCollectionTypeColorDivider = 1203,
    ZRCollectionTypeColorLabel = 1204,
    ZRCollectionTypeRatingDivider = 1205,
    ZRCollectionTypeRating = 1206,
    ZRCollectionTypeTagDivider = 1207,
    ZRCollectionTypeTag = 1208,
    ZRCollectionTypeMeAuthorDivider = 1300,
    ZRCollectionTypeMyPublicationsVirtual = 1301,
    ZRCollectionTypeMyManuscripts = 1302,
    ZRCollectionTypeAuthorsDivider = 1303,
    ZRCollectionTypeAuthor = 1304,
    ZRCollectionTypeSourcesDivider = 1400,
    ZRCollectionTypeSource = 1401,
    ZRCollectionTypeFavoriteEngines = 1500,
    ZRCollectionTypeOtherEngines = 1501,
    ZRCollectionTypeDisabledEngines = 1502,
    ZRCollectionTypeSearchEngine = 1503,
    ZRCollectionTypePinnedResult = 1504,
    ZRCollectionTypePDFFiles = 1600,
    ZRCollectionTypeReferenceFiles = 1601,
    ZRCollectionTypeMendeley = 1700,
    ZRCollectionTypeZotero = 1701,
};

// The priorities that tell the stored dividers (type 999) apart.
enum ZRDividerPriority : qint64 {
    ZRDividerPriorityDevices = 40,
    ZRDividerPriorityResearch = 50,
    ZRDividerPrioritySources = 70,
    ZRDividerPriorityCollections = 100,
};

namespace zr::collections {

// The name of a type's constant ("ZRCollectionTypeSmart"); the first of the
// range for a device type; empty for a number that is no type.
QString nameOfCollectionType(qint64 type);

} // namespace zr::collections
