/*
 * Reads the display settings from the default library's metadata at each call, and during static
 * initialization gives ZRAuthor a provider that looks up the name format in the same way.
 */
#include "ZRFoundation/model/publication/ZRPublicationDisplaySettings.h"

#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataStore.h"

#include <QString>

namespace {

// The default library's metadata, when it is open.
std::shared_ptr<ZRLibraryMetadataStore> openMetadata()
{
    // The cast gives null for a store of another kind, which then counts as not open.
    auto store = std::dynamic_pointer_cast<ZRLibraryMetadataStore>(ZRManagedObject::defaultStoreCoordinator());
    return store && store->isDatabaseOpen() ? store : nullptr;
}

// People show in the name format their publications' strings use.
const bool nameFormatInstalled = [] {
    // Just the provider is installed at startup. Its lookup runs when it is called, so a library
    // opened later is still found.
    ZRAuthor::setPreferredNameFormatProvider([] {
        const auto store = openMetadata();
        return store ? int(store->metadataIntegerValueForKey(QStringLiteral("author_format"))) : 0;
    });
    return true;
}();

} // namespace

ZRPublicationDisplaySettings ZRPublicationDisplaySettings::current()
{
    ZRPublicationDisplaySettings settings;
    const auto store = openMetadata();
    if (!store)
        return settings;
    settings.authorNumber = store->metadataIntegerValueForKey(QStringLiteral("author_number"));
    settings.firstAuthorNumber = store->metadataIntegerValueForKey(QStringLiteral("first_author_number"));
    settings.authorFormat = int(store->metadataIntegerValueForKey(QStringLiteral("author_format")));
    settings.sourceFormat = store->metadataIntegerValueForKey(QStringLiteral("source_format"));
    return settings;
}
