/*
 * Turns a collection type number into the name of its constant by searching a fixed table.
 * nameOfCollectionType asks rowOfType for the row and converts its text; rowOfType first folds the
 * device range onto one number, then scans the rows. The table is constant and the functions keep
 * no state, so they can be called from several threads at once.
 */
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"

#include <algorithm>
#include <iterator>

namespace {

// One table entry. The name points to a string literal, so it lives as long as the program and
// nobody frees it.
struct TypeRow {
    qint64 type;
    const char* name;
};

// Every type by number; the device range is its first number.
constexpr TypeRow typeRows[] = {
    {ZRCollectionTypeManual, "ZRCollectionTypeManual"},
    {ZRCollectionTypeSmart, "ZRCollectionTypeSmart"},
    {ZRCollectionTypeQorva, "ZRCollectionTypeQorva"},
    {ZRCollectionTypeLibrary, "ZRCollectionTypeLibrary"},
    {ZRCollectionTypeArticles, "ZRCollectionTypeArticles"},
    {ZRCollectionTypeBooks, "ZRCollectionTypeBooks"},
    {ZRCollectionTypeMedia, "ZRCollectionTypeMedia"},
    {ZRCollectionTypePatents, "ZRCollectionTypePatents"},
    {ZRCollectionTypeReports, "ZRCollectionTypeReports"},
    {ZRCollectionTypeLastRead, "ZRCollectionTypeLastRead"},
    {ZRCollectionTypeLastImport, "ZRCollectionTypeLastImport"},
    {ZRCollectionTypeHelp, "ZRCollectionTypeHelp"},
    {ZRCollectionTypeRecycleDivider, "ZRCollectionTypeRecycleDivider"},
    {ZRCollectionTypeArchive, "ZRCollectionTypeArchive"},
    {ZRCollectionTypeTrash, "ZRCollectionTypeTrash"},
    {ZRCollectionTypeMyPublications, "ZRCollectionTypeMyPublications"},
    {ZRCollectionTypeManuscripts, "ZRCollectionTypeManuscripts"},
    {ZRCollectionTypeAuthors, "ZRCollectionTypeAuthors"},
    {ZRCollectionTypeConferences, "ZRCollectionTypeConferences"},
    {ZRCollectionTypePeriodicals, "ZRCollectionTypePeriodicals"},
    {ZRCollectionTypeSearch, "ZRCollectionTypeSearch"},
    {ZRCollectionTypeWebsites, "ZRCollectionTypeWebsites"},
    {ZRCollectionTypeDevice, "ZRCollectionTypeDevice"},
    {ZRCollectionTypeIAd, "ZRCollectionTypeIAd"},
    {ZRCollectionTypeQorvaRoot, "ZRCollectionTypeQorvaRoot"},
    {ZRCollectionTypeTomelyOnlineShared, "ZRCollectionTypeTomelyOnlineShared"},
    {ZRCollectionTypeGoogleDrive, "ZRCollectionTypeGoogleDrive"},
    {ZRCollectionTypeDivider, "ZRCollectionTypeDivider"},
    {ZRCollectionTypeSearchCollection, "ZRCollectionTypeSearchCollection"},
    {ZRCollectionTypeSearchResults, "ZRCollectionTypeSearchResults"},
    {ZRCollectionTypeRecentDivider, "ZRCollectionTypeRecentDivider"},
    {ZRCollectionTypeCollectionsDivider, "ZRCollectionTypeCollectionsDivider"},
    {ZRCollectionTypeTomelyOnlineDivider, "ZRCollectionTypeTomelyOnlineDivider"},
    {ZRCollectionTypeReadingList, "ZRCollectionTypeReadingList"},
    {ZRCollectionTypeTomelyOnlineProfile, "ZRCollectionTypeTomelyOnlineProfile"},
    {ZRCollectionTypeFlagDivider, "ZRCollectionTypeFlagDivider"},
    {ZRCollectionTypeFlagged, "ZRCollectionTypeFlagged"},
    {ZRCollectionTypeUnflagged, "ZRCollectionTypeUnflagged"},
    {ZRCollectionTypeColorDivider, "ZRCollectionTypeColorDivider"},
    {ZRCollectionTypeColorLabel, "ZRCollectionTypeColorLabel"},
    {ZRCollectionTypeRatingDivider, "ZRCollectionTypeRatingDivider"},
    {ZRCollectionTypeRating, "ZRCollectionTypeRating"},
    {ZRCollectionTypeTagDivider, "ZRCollectionTypeTagDivider"},
    {ZRCollectionTypeTag, "ZRCollectionTypeTag"},
    {ZRCollectionTypeMeAuthorDivider, "ZRCollectionTypeMeAuthorDivider"},
    {ZRCollectionTypeMyPublicationsVirtual, "ZRCollectionTypeMyPublicationsVirtual"},
    {ZRCollectionTypeMyManuscripts, "ZRCollectionTypeMyManuscripts"},
    {ZRCollectionTypeAuthorsDivider, "ZRCollectionTypeAuthorsDivider"},
    {ZRCollectionTypeAuthor, "ZRCollectionTypeAuthor"},
    {ZRCollectionTypeSourcesDivider, "ZRCollectionTypeSourcesDivider"},
    {ZRCollectionTypeSource, "ZRCollectionTypeSource"},
    {ZRCollectionTypeFavoriteEngines, "ZRCollectionTypeFavoriteEngines"},
    {ZRCollectionTypeOtherEngines, "ZRCollectionTypeOtherEngines"},
    {ZRCollectionTypeDisabledEngines, "ZRCollectionTypeDisabledEngines"},
    {ZRCollectionTypeSearchEngine, "ZRCollectionTypeSearchEngine"},
    {ZRCollectionTypePinnedResult, "ZRCollectionTypePinnedResult"},
    {ZRCollectionTypePDFFiles, "ZRCollectionTypePDFFiles"},
    {ZRCollectionTypeReferenceFiles, "ZRCollectionTypeReferenceFiles"},
    {ZRCollectionTypeMendeley, "ZRCollectionTypeMendeley"},
    {ZRCollectionTypeZotero, "ZRCollectionTypeZotero"},
};

// The pointer returned leads into the static table, so it stays valid and must not be deleted.
// Null means the number has no row.
const TypeRow* rowOfType(qint64 type)
{
    // Both bounds are exclusive: ZRCollectionTypeDevice already has its own row, and
    // ZRCollectionTypeIAd begins the next type. A number one above ZRCollectionTypeDevice, if
    // still below ZRCollectionTypeIAd, is therefore looked up as ZRCollectionTypeDevice. A row
    // added for a number strictly between the two would never be found, because the number is
    // replaced before the search.
    if (type > ZRCollectionTypeDevice && type < ZRCollectionTypeIAd)
        type = ZRCollectionTypeDevice;
    // A linear search that does not rely on the rows being sorted. If two rows had the same
    // number, the first would win.
    const auto found
        = std::find_if(std::begin(typeRows), std::end(typeRows), [type](const TypeRow& row) { return row.type == type; });
    // The end of the table is not a row and must not be read, so it is turned into null for the
    // caller to test.
    return found == std::end(typeRows) ? nullptr : found;
}

} // namespace

namespace zr::collections {

// The result is the identifier as spelled in code, not a translated title for display. A new type
// needs its own row in the table, or its name comes back null.
QString nameOfCollectionType(qint64 type)
{
    const TypeRow* row = rowOfType(type);
    // An unknown number gives a null string, which isNull() tells apart from a found name.
    return row ? QString::fromLatin1(row->name) : QString();
}

} // namespace zr::collections
