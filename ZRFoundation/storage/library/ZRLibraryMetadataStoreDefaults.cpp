/*
 * Fills a new library database with its starting content: settings, identity values, collections
 * and keywords. createDefaultMetadata() writes a fixed table of settings first and then the values
 * worked out at run time, such as name, identifiers, app version and timestamps. The two preload
 * methods run bundled SQL scripts through runScript(), which finds the resource, puts the current
 * time into its text if asked to, and executes it. A script that fails is logged and not reported
 * to the caller, which goes on with whatever the database then holds.
 */
#include "ZRFoundation/foundation/Digests.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/storage/library/ZRHostIdentity.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataStore.h"
#include "platform/core/ZRLog.h"

#include <QFile>

#include <chrono>

// The content a library database starts with.

namespace {

// "%f" of the seconds since 1970, to the microsecond.
QString currentTimeText()
{
    // The clock is read in whole microseconds and only then divided, which keeps the fraction of
    // the second: 1700000000123456 microseconds become 1700000000.123456. At that size
    // neighbouring doubles are about 0.00000024 apart, fine enough for the six decimals printed.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const double seconds = double(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) / 1e6;
    // Format 'f' forces plain decimal notation; the default format would shorten a number this
    // large to an exponent form such as 1.7e+09.
    return QString::number(seconds, 'f', 6);
}

} // namespace

// The table is built on the first call and the same object is returned from then on, so callers
// share it and copy nothing. Numbers are text just like the switches, for example "10.0".
// createDefaultMetadata() writes the entries in list order, so of two entries with the same key
// the later one would be written last.
const QList<std::pair<QString, QString>>& ZRLibraryMetadataStore::defaultMetadataValues()
{
    // Switches are written "YES" and "NO": readers take "YES" as well as "1".
    static const QList<std::pair<QString, QString>> values = {
        {QStringLiteral("check_for_updates_on_startup"), QStringLiteral("YES")},
        {QStringLiteral("autoinstall_updates"), QStringLiteral("NO")},
        {QStringLiteral("play_audioeffects"), QStringLiteral("YES")},
        {QStringLiteral("play_visualeffects"), QStringLiteral("YES")},
        {QStringLiteral("auto_hide_status_info"), QStringLiteral("YES")},
        {QStringLiteral("send_crashreports_in_background"), QStringLiteral("NO")},
        {QStringLiteral("always_show_tabbar"), QStringLiteral("YES")},
        {QStringLiteral("reopen_tabs_on_startup"), QStringLiteral("YES")},
        {QStringLiteral("source_icon_size"), QStringLiteral("0")},
        {QStringLiteral("inspector_font_size"), QStringLiteral("10.0")},
        {QStringLiteral("tableview_font_size"), QStringLiteral("11.0")},
        {QStringLiteral("tableview_row_height"), QStringLiteral("14.0")},
        {QStringLiteral("imagebrowser_zoomlevel"), QStringLiteral("0.5")},
        {QStringLiteral("automark_as_read"), QStringLiteral("YES")},
        {QStringLiteral("show_unread_status"), QStringLiteral("YES")},
        {QStringLiteral("remember_read_position"), QStringLiteral("YES")},
        {QStringLiteral("remember_read_zoomfactor"), QStringLiteral("YES")},
        {QStringLiteral("auto_generate_document_number"), QStringLiteral("NO")},
        {QStringLiteral("collapse_abstract_by_default"), QStringLiteral("YES")},
        {QStringLiteral("collapse_authors_by_default"), QStringLiteral("YES")},
        {QStringLiteral("dragged_publications_preference"), QStringLiteral("0")},
        {QStringLiteral("author_format"), QStringLiteral("0")},
        {QStringLiteral("author_number"), QStringLiteral("0")},
        {QStringLiteral("first_author_number"), QStringLiteral("3")},
        {QStringLiteral("source_format"), QStringLiteral("0")},
        // Proxy rewriting never applies to the maker's own site.
        {QStringLiteral("ezproxy_blacklist"), QStringLiteral("https://www.halvorsek.com")},
        {QStringLiteral("web_autofill"), QStringLiteral("YES")},
        {ZRQuotivaAppEnabledKey, QStringLiteral("YES")},
        {ZRQuotivaAppControlActivatesKey, QStringLiteral("YES")},
        // Control (modifier mask 262144) with the M key (virtual key code 46).
        {ZRQuotivaAppHotkeyKey, QStringLiteral("262144-46")},
        {ZRQuotivaAppHotkeyActivatesKey, QStringLiteral("YES")},
        {ZRQuotivaAppShowStatusItemKey, QStringLiteral("YES")},
        {QStringLiteral("always_show_citekey"), QStringLiteral("NO")},
        {QStringLiteral("check_for_cslstyle_updates"), QStringLiteral("YES")},
        {QStringLiteral("device_syncing_enabled"), QStringLiteral("YES")},
        {QStringLiteral("sync_service_app_enabled"), QStringLiteral("YES")},
        {QStringLiteral("qorva_enabled"), QStringLiteral("NO")},
        {QStringLiteral("copy_files_upon_import"), QStringLiteral("YES")},
        {QStringLiteral("organize_by_subdirectories"), QStringLiteral("YES")},
        {QStringLiteral("rename_files"), QStringLiteral("YES")},
        {QStringLiteral("watch_folders"), QStringLiteral("YES")},
        {QStringLiteral("importer_pdf_include_embedded_metadata"), QStringLiteral("NO")},
        {QStringLiteral("importer_pdf_xmp_lookup"), QStringLiteral("YES")},
        {QStringLiteral("importer_pdf_import_spotlight_comments"), QStringLiteral("YES")},
        {QStringLiteral("importer_media_import_spotlight_comments"), QStringLiteral("YES")},
        {QStringLiteral("exporter_scope"), QStringLiteral("0")},
        {QStringLiteral("exporter_bibtex_recordtype"), QStringLiteral("1")},
        {QStringLiteral("exporter_endnotexml_exportformat"), QStringLiteral("0")},
        {QStringLiteral("exporter_endnotexml_sourceformat"), QStringLiteral("0")},
        {QStringLiteral("exporter_referencelist_format"), QStringLiteral("1")},
        {QStringLiteral("exporter_notes_format"), QStringLiteral("3")},
        {QStringLiteral("scanner_quality_preset"), QStringLiteral("1")},
        {QStringLiteral("scanner_color_setting"), QStringLiteral("2")},
        {QStringLiteral("scanner_mode"), QStringLiteral("0")},
        {QStringLiteral("scanner_resolution"), QStringLiteral("150")},
        {QStringLiteral("scanner_compression_setting"), QStringLiteral("1")},
        // The identifier the APA style carries in the public CSL style repository.
        {QStringLiteral("default_publication_style"), QStringLiteral("http://www.zotero.org/styles/apa")},
    };
    return values;
}

// The fixed settings go in before the run-time values, so a run-time value is written after a
// table entry of the same key. The creator ID and last_opened go through setLocalMetadataValue(),
// the other single values through the general setters.
void ZRLibraryMetadataStore::createDefaultMetadata()
{
    // The pairs are (key, value), but setMetadata() takes the value first. Both are strings, so
    // swapping them would still compile.
    for (const auto& [key, value] : defaultMetadataValues())
        setMetadata(value, key, QByteArray());

    // Both refreshes have to come before name() and globalID() are read below, so that the
    // refreshed values are the ones stored.
    refreshName();
    refreshGlobalID();
    // Read once and used twice, as the creator ID and as the value in the "uuids" dictionary, so
    // that both hold the same ID.
    const QString local = localID();
    setLocalMetadataValue(local, ZRLibraryCreatorIDKey);
    setMetadataValue(name(), ZRLibraryNameKey);
    setMetadataValue(globalID(), ZRLibraryGlobalIDKey);

    // Without an app bundle the version stays empty; setup still goes on, and app_version is then
    // given a null string.
    const std::shared_ptr<const ZRBundle> app = ZRBundle::appBundle();
    const QString version = app ? app->bundleVersionString() : QString();
    // One timestamp serves created_at and last_opened, so both start out exactly equal; two
    // separate calls could differ by some microseconds.
    const QString now = currentTimeText();
    setMetadata(version.isEmpty() ? QString() : version, QStringLiteral("app_version"), QByteArray());
    setMetadata(now, QStringLiteral("created_at"), QByteArray());
    setLocalMetadataValue(now, QStringLiteral("last_opened"));

    // Keyed by a digest of the host identifier, itself a digest of the
    // machine's identifier: the dictionary is synchronised with the library.
    setMetadataDictionaryValue(
        QVariantMap{{zr::md5DigestString(ZRHostIdentity::hostID()), local}}, QStringLiteral("uuids"));
}

void ZRLibraryMetadataStore::preloadCollections()
{
    // The time handed over here takes the place of the placeholder in the script, so the SQL that
    // runs carries the moment of this call.
    runScript(QStringLiteral("Collections"), currentTimeText(), QStringLiteral("Error loading collections SQL %1"),
        QStringLiteral("Error preloading collections %1"));
}

void ZRLibraryMetadataStore::preloadKeywords()
{
    // An empty time makes runScript() leave the text of the script as it is.
    runScript(QStringLiteral("Keywords"), QString(), QStringLiteral("Error loading keywords SQL %1"),
        QStringLiteral("Error preloading keywords %1"));
}

// Each message has one %1 for the reason: loadingMessage is used when the resource is not found or
// cannot be opened, runningMessage when the SQL fails. The method returns nothing, so the log is
// where a failure shows.
void ZRLibraryMetadataStore::runScript(const QString& resource, const QString& placeholderTime,
    const QString& loadingMessage, const QString& runningMessage)
{
    const QString path
        = ZRBundle::resourcesBundle()->pathForResource(resource, QStringLiteral("sql"), QStringLiteral("Data"));
    QFile file(path);
    // The path is tested first, so nothing is opened for a resource that was not found. The log
    // then names the resource, for example Data/Keywords.sql, since there is no file error to
    // quote.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        ZRLogError(loadingMessage.arg(
            path.isEmpty() ? QStringLiteral("(no resource Data/%1.sql)").arg(resource) : file.errorString()));
        return;
    }
    // Decoded as UTF-8 whatever the locale of the system, so the same script gives the same text
    // on each machine.
    QString script = QString::fromUtf8(file.readAll());
    // Plain text replacement before the SQL is parsed, at every occurrence: the placeholder must
    // not appear in a script with another meaning.
    if (!placeholderTime.isEmpty())
        script.replace(collectionsScriptPlaceholderTime, placeholderTime);
    ZRError error;
    if (!executeMultilineSQL(script, true, true, &error))
        ZRLogError(runningMessage.arg(error.debugDescription()));
}
