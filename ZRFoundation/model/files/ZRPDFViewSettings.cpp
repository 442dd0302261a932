/*
 * Stores how a PDF is shown (reading position, zoom, page layout, rotations) as entries of one
 * dictionary in a single column. The typed getters and setters go through
 * viewSettingPropertyForKey and setViewSettingPropertyValue, which read and change the dictionary
 * in blocks on one queue shared by all PDFs. A change reads the whole dictionary, alters one key
 * and writes it all back, so it has to stay within one block or a parallel change to another key
 * could be lost. Setting an invalid value removes the key, and each getter supplies its own
 * default for an absent one.
 */
#include "ZRFoundation/model/files/ZRPDF.h"

#include "ZRFoundation/model/object/ColumnStorage.h"
#include "ZRFoundation/model/object/ZRManagedObjectClass.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"
#include "platform/dispatch/ZRDispatch.h"

#include <algorithm>

namespace {

// This names the column; the constants below are keys inside its dictionary. They are part of the
// saved data, so renaming one would leave values already stored under the old name unread.
const QString kPDFViewSettings = QStringLiteral("view_settings");
const QString kLastReadPosition = QStringLiteral("last_read_position");
const QString kLastReadPositionUpdate = QStringLiteral("last_read_position_update");
const QString kTabZoomFactor = QStringLiteral("tab_t3_zoomfactor");
const QString kFullscreenZoomFactor = QStringLiteral("fullscreen_t3_zoomfactor");
const QString kTabTwoUpMode = QStringLiteral("tab_two_up_mode");
const QString kFullscreenTwoUpMode = QStringLiteral("fullscreen_two_up_mode");
const QString kTabContinuousMode = QStringLiteral("tab_continuous_mode");
const QString kFullscreenContinuousMode = QStringLiteral("fullscreen_continuous_mode");
const QString kIsBook = QStringLiteral("is_book");
const QString kFirstPageRemoved = QStringLiteral("first_page_removed");
const QString kPageRotations = QStringLiteral("page_rotations");

// Marks the blocks of the view-settings queue, so a nested read from inside
// one runs inline.
constexpr std::intptr_t viewSettingsMarker = 0x56534554; // "VSET"

// Runs the block and waits for it, which is why callers may capture their locals by reference.
void onViewSettingsQueue(const std::function<void()>& block)
{
    zr_dispatch_sync(ZRPDF::sharedViewSettingsQueue(), viewSettingsMarker, block);
}

// Texts do not count, even those QVariant could convert, so a getter falls back to its default for
// them.
bool isNumber(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// Rotations sit in a map with text keys, so reading and writing must both form the key here: page
// 7 is "7".
QString pageKey(qint64 index)
{
    return QString::number(index);
}

} // namespace

ZRDispatchQueue ZRPDF::sharedViewSettingsQueue()
{
    static const ZRDispatchQueue queue
        = zr_dispatch_queue_create(QStringLiteral("com.halvorsek.pdf.viewsettings"), viewSettingsMarker);
    return queue;
}

// Call it from inside a block on the view-settings queue. A hash is copied into a map so callers
// deal with one type; nullopt means the column holds neither.
std::optional<QVariantMap> ZRPDF::viewSettingsOnQueue() const
{
    const QVariant stored = view_settings();
    const int type = stored.metaType().id();
    if (type == QMetaType::QVariantMap)
        return stored.toMap();
    if (type == QMetaType::QVariantHash) {
        QVariantMap map;
        const QVariantHash hash = stored.toHash();
        for (auto it = hash.constBegin(); it != hash.constEnd(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return std::nullopt;
}

QVariant ZRPDF::viewSettingPropertyForKey(const QString& key) const
{
    QVariant result;
    onViewSettingsQueue([&] {
        if (const std::optional<QVariantMap> settings = viewSettingsOnQueue())
            result = settings->value(key);
    });
    return result;
}

void ZRPDF::setViewSettingPropertyValue(const QVariant& value, const QString& key)
{
    if (!value.isValid() || value.isNull()) {
        // Removing a key that is absent ends here without a write. The block below checks again,
        // since another change may get in between the two.
        if (!viewSettingPropertyForKey(key).isValid())
            return;
        onViewSettingsQueue([&] {
            std::optional<QVariantMap> settings = viewSettingsOnQueue();
            if (!settings || !settings->remove(key))
                return;
            setView_settings(*settings);
        });
        return;
    }
    onViewSettingsQueue([&] {
        // The first setting of a PDF starts from an empty dictionary, as viewSettingsOnQueue would
        // otherwise answer nullopt and the value would be dropped.
        if (!view_settings().isValid())
            setView_settings(QVariantMap());
        std::optional<QVariantMap> settings = viewSettingsOnQueue();
        // A column that holds something else is left as it is.
        if (!settings)
            return;
        const auto current = settings->constFind(key);
        // An equal value is not written again, so repeating a setting leaves the column untouched.
        if (current != settings->constEnd() && ZRManagedObject::valuesEqual(current.value(), value))
            return;
        settings->insert(key, value);
        setView_settings(*settings);
    });
}

QVariant ZRPDF::columnValueForKey(const QString& key) const
{
    if (key != kPDFViewSettings)
        return ZRManagedObject::columnValueForKey(key);
    QVariant copy;
    // The dictionary is copied on the queue, so the copy is not taken in the middle of a change
    // made there. Other columns take the inherited path.
    onViewSettingsQueue([&] { copy = valueOfProperty(kPDFViewSettings); });
    return copy;
}

bool ZRPDF::savesColumnThroughHook(const QString& key) const
{
    return key == kPDFViewSettings;
}

// The default applies just when the key is absent. A stored value of any type goes through toBool,
// so one that does not convert reads as false even where the default is true.
bool ZRPDF::boolViewSetting(const QString& key, bool absent) const
{
    const QVariant value = viewSettingPropertyForKey(key);
    return value.isValid() ? value.toBool() : absent;
}

double ZRPDF::zoomViewSetting(const QString& key) const
{
    const QVariant value = viewSettingPropertyForKey(key);
    // Narrowing to float matches what the zoom setters store, so a value kept as a double reads
    // the same as one kept as a float. Anything that is not a number gives 1.0.
    return isNumber(value) ? double(float(value.toDouble())) : 1.0;
}

QString ZRPDF::lastReadPosition() const
{
    const QVariant value = viewSettingPropertyForKey(kLastReadPosition);
    return value.metaType().id() == QMetaType::QString ? value.toString() : QString();
}

void ZRPDF::setLastReadPosition(const QString& position)
{
    // A null text removes the key, while an empty one that is not null is stored. The time below
    // is stamped in both cases, as a separate change.
    setViewSettingPropertyValue(position.isNull() ? QVariant() : QVariant(position), kLastReadPosition);
    setLastReadPositionUpdate(QDateTime::currentDateTimeUtc());
}

QDateTime ZRPDF::lastReadPositionUpdate() const
{
    const QVariant value = viewSettingPropertyForKey(kLastReadPositionUpdate);
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime();
    // The time may be held as a plain number instead of a date; both forms are accepted.
    if (isNumber(value))
        return zr::storage::dateFromTimeInterval(value.toDouble());
    return {};
}

void ZRPDF::setLastReadPositionUpdate(const QDateTime& date)
{
    setViewSettingPropertyValue(date.isValid() ? QVariant(date) : QVariant(), kLastReadPositionUpdate);
}

double ZRPDF::tabZoomFactor() const
{
    return zoomViewSetting(kTabZoomFactor);
}

void ZRPDF::setTabZoomFactor(double factor)
{
    setViewSettingPropertyValue(QVariant(float(factor)), kTabZoomFactor);
}

double ZRPDF::fsZoomFactor() const
{
    return zoomViewSetting(kFullscreenZoomFactor);
}

void ZRPDF::setFsZoomFactor(double factor)
{
    setViewSettingPropertyValue(QVariant(float(factor)), kFullscreenZoomFactor);
}

bool ZRPDF::tabTwoUpMode() const
{
    return boolViewSetting(kTabTwoUpMode, false);
}

void ZRPDF::setTabTwoUpMode(bool on)
{
    setViewSettingPropertyValue(on, kTabTwoUpMode);
}

bool ZRPDF::fsTwoUpMode() const
{
    return boolViewSetting(kFullscreenTwoUpMode, false);
}

void ZRPDF::setFsTwoUpMode(bool on)
{
    setViewSettingPropertyValue(on, kFullscreenTwoUpMode);
}

bool ZRPDF::tabContinuousMode() const
{
    // Continuous mode, here and in full screen, is on until it is set; the other switches start as
    // off.
    return boolViewSetting(kTabContinuousMode, true);
}

void ZRPDF::setTabContinuousMode(bool on)
{
    setViewSettingPropertyValue(on, kTabContinuousMode);
}

bool ZRPDF::fsContinuousMode() const
{
    return boolViewSetting(kFullscreenContinuousMode, true);
}

void ZRPDF::setFsContinuousMode(bool on)
{
    setViewSettingPropertyValue(on, kFullscreenContinuousMode);
}

bool ZRPDF::isBook() const
{
    return boolViewSetting(kIsBook, false);
}

void ZRPDF::setIsBook(bool book)
{
    setViewSettingPropertyValue(book, kIsBook);
}

bool ZRPDF::firstPageRemoved() const
{
    return boolViewSetting(kFirstPageRemoved, false);
}

void ZRPDF::setFirstPageRemoved(bool removed)
{
    setViewSettingPropertyValue(removed, kFirstPageRemoved);
}

// --- Page rotations

bool ZRPDF::hasRotatedPages() const
{
    return viewSettingPropertyForKey(kPageRotations).isValid();
}

qint64 ZRPDF::rotationForPageAtIndex(qint64 index) const
{
    // Stored keys count the pages of the whole file, while the index counts those still shown.
    // With the first page removed, index 0 reads key "1". A page without an entry has rotation 0.
    const qint64 stored = firstPageRemoved() ? index + 1 : index;
    return viewSettingPropertyForKey(kPageRotations).toMap().value(pageKey(stored)).toLongLong();
}

void ZRPDF::rotatePageAtIndex(qint64 index, qint64 angle)
{
    // The remainder keeps the sign of the angle, so negative results are lifted into 0 to 359: 450
    // becomes 90 and -90 becomes 270. The angle replaces the page's earlier one and is not added
    // to it.
    qint64 reduced = angle % 360;
    if (reduced < 0)
        reduced += 360;
    const QString key = pageKey(firstPageRemoved() ? index + 1 : index);
    QVariantMap rotations = viewSettingPropertyForKey(kPageRotations).toMap();
    if (reduced == 0)
        rotations.remove(key);
    else
        rotations.insert(key, reduced);
    // Upright pages have no entry, and when the last entry goes the whole key is removed, so
    // hasRotatedPages answers false again.
    setViewSettingPropertyValue(rotations.isEmpty() ? QVariant() : QVariant(rotations), kPageRotations);
}

void ZRPDF::rotateAllPagesToAngle(qint64 angle)
{
    if (angle == 0) {
        setViewSettingPropertyValue(QVariant(), kPageRotations);
        return;
    }
    QVariantMap rotations;
    // Pages come from the file; a damaged count must not make the record huge.
    const qint64 count = std::clamp<qint64>(pages(), 0, 100000);
    // The new map replaces the stored one whole, so earlier angles of single pages are gone. Three
    // pages at 90 give "0", "1" and "2", each with 90.
    for (qint64 page = 0; page < count; ++page)
        rotations.insert(pageKey(page), angle);
    setViewSettingPropertyValue(rotations, kPageRotations);
}
