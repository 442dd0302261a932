/*
 * Keeps an author's name as one stored code, as parts in memory and as display columns, and fills
 * in whichever is missing when it is read. Setting the code drops the parts and display columns
 * and parses the code again; setting a part clears the code and the columns made from it, and the
 * next read or save rebuilds them. The rest reads and writes plain columns and extensible
 * properties, counts an author's links in the database and derives an affiliation from the
 * author's publications. m_nameLock guards the parts and m_cacheLock the publication list; neither
 * is held while another method of the author runs.
 */
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/records/ZRAuthor.h"

#include "ZRFoundation/foundation/CaseConversion.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/NameFormatting.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/StringCode.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/model/object/ModelSupport.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "ZRFoundation/model/publication/ZRPublicationsControllerInterface.h"
#include "ZRFoundation/model/records/ZRAuthorsControllerInterface.h"

#include <QColor>
#include <QCoreApplication>
#include <QFont>

#include <algorithm>
#include <array>

using zr::model::boolValue;
using zr::model::integerValue;
using zr::model::textValue;
using zr::model::textVariant;

namespace {

const QString kNameString = QStringLiteral("name_string");
const QString kInitial = QStringLiteral("initial");
const QString kSurname = QStringLiteral("surname");
const QString kPrename = QStringLiteral("prename");
const QString kFullname = QStringLiteral("fullname");
const QString kStandardName = QStringLiteral("standard_name");
const QString kPublicationCount = QStringLiteral("publication_count");

// The single name parts are absent here: they live inside name_string and go through the field
// methods below. Values such as research_field are extensible properties and are no columns
// either.
const QStringList& authorColumns()
{
    static const QStringList columns = {kNameString, QStringLiteral("type"), kFullname, kInitial, kPrename, kSurname,
        kStandardName, QStringLiteral("location"), QStringLiteral("nickname"), QStringLiteral("pre_title"),
        QStringLiteral("post_title"), QStringLiteral("affiliation"), QStringLiteral("email"), QStringLiteral("notes"),
        kPublicationCount, QStringLiteral("label"), QStringLiteral("flagged"), QStringLiteral("institutional"),
        QStringLiteral("is_me"), QStringLiteral("privacy_level"), QStringLiteral("role1"), QStringLiteral("role2"),
        QStringLiteral("role3"), QStringLiteral("role4"), QStringLiteral("role5"), QStringLiteral("refreshed_at")};
    return columns;
}

// Runs during static initialisation, and staticClass() reads the key constants above. Within one
// source file statics are initialised in the order they are written, so this has to stay below
// those constants.
[[maybe_unused]] const bool registered = [] {
    ZRManagedObjectClass::registerClass(ZRAuthor::staticClass());
    return true;
}();

// The mutex and the provider are statics inside functions, so they exist from the first call on,
// even when that call comes from the static initialisation of another source file.
std::mutex& formatProviderLock()
{
    static std::mutex lock;
    return lock;
}

std::function<int()>& formatProvider()
{
    static std::function<int()> provider;
    return provider;
}

// Holds either an affiliation text found earlier or the marker ZRDisapprovedAffiliation, which
// says that none is to be derived.
const QString kDerivedAffiliation = QStringLiteral("derivedAffiliation");

// Sources of an author's web addresses.
const QString& userDefinedURLSource = ZRExternalURLSourceUserDefined;
const QString& homepageURLSource = ZRExternalURLSourceHomepage;
const QString& rssURLSource = ZRExternalURLSourceRSS;

} // namespace

ZRAuthor::ZRAuthor() = default;

// One descriptor serves the whole process and is built on the first call. The factory has to use
// make_shared, because publications(), publication_count() and clearCaches() call
// shared_from_this(), which throws for an object no shared_ptr owns.
const ZRManagedObjectClass& ZRAuthor::staticClass()
{
    static const ZRManagedObjectClass authorClass({
        .className = QStringLiteral("ZRAuthor"),
        .entityName = QStringLiteral("Author"),
        .modelType = ZRModelTypeAuthor,
        .superclass = &ZRManagedObject::staticClass(),
        .factory = [] { return std::make_shared<ZRAuthor>(); },
        .managedObjectsController = QStringLiteral("ZRAuthorsController"),
        .classForType = {},
        .updatesChangedFields = true,
        .properties = authorColumns(),
        .ownQueues = ZRManagedObjectClass::AllQueues,
        .unacceptableArchiveKeys
        = {QStringLiteral("is_me"), kPublicationCount, QStringLiteral("role1"), QStringLiteral("role2"),
            QStringLiteral("role3"), QStringLiteral("role4"), QStringLiteral("role5"), QStringLiteral("type")},
    });
    return authorClass;
}

const ZRManagedObjectClass& ZRAuthor::objectClass() const
{
    return staticClass();
}

// The six parts are no columns, so they are added by hand; a dictionary can then give a name by
// its parts as well as by its code.
QStringList ZRAuthor::acceptableDictionaryKeys() const
{
    return ZRManagedObject::acceptableDictionaryKeys()
        + QStringList{ZRFirstNameKey, ZRMiddleNamesKey, ZRLastNameKey, ZRSuffixKey, ZRDroppingParticleKey,
            ZRNonDroppingParticleKey};
}

QString ZRAuthor::entityDisplayName() const
{
    return QCoreApplication::translate("ZRAuthor", "Author");
}

QString ZRAuthor::entityDisplayPluralName() const
{
    return QCoreApplication::translate("ZRAuthor", "Authors");
}

// No value at all means that the key is not a name part, which differs from a part that is merely
// empty. The position of the key in zr::nameComponentKeys() is used directly as the NamePart, so
// that list and the enum must keep the same order and length.
std::optional<QVariant> ZRAuthor::fieldValueForKey(const QString& key) const
{
    const qsizetype index = zr::nameComponentKeys().indexOf(key);
    if (index < 0)
        return std::nullopt;
    // Reading a part may parse the stored code first.
    return textVariant(const_cast<ZRAuthor*>(this)->namePart(NamePart(index)));
}

// Must accept the same keys as fieldValueForKey and setFieldValueForKey.
bool ZRAuthor::isFieldColumn(const QString& key) const
{
    return zr::nameComponentKeys().contains(key);
}

// False leaves the key to the caller; true means it was a name part, even if the value was the
// same as before. An invalid or null value reaches the setter as a null text, which setNamePart
// stores as an empty part. A new name part needs a branch here as well as an entry in
// zr::nameComponentKeys().
bool ZRAuthor::setFieldValueForKey(const QVariant& value, const QString& key)
{
    // Every value set on an author passes here; only name parts are texts
    // made from it.
    void (ZRAuthor::*setter)(const QString&) = nullptr;
    if (key == ZRFirstNameKey)
        setter = &ZRAuthor::setFirstName;
    else if (key == ZRMiddleNamesKey)
        setter = &ZRAuthor::setMiddleNames;
    else if (key == ZRLastNameKey)
        setter = &ZRAuthor::setLastName;
    else if (key == ZRDroppingParticleKey)
        setter = &ZRAuthor::setDroppingParticle;
    else if (key == ZRNonDroppingParticleKey)
        setter = &ZRAuthor::setNonDroppingParticle;
    else if (key == ZRSuffixKey)
        setter = &ZRAuthor::setSuffix;
    else
        return false;
    (this->*setter)(value.isValid() && !value.isNull() ? value.toString() : QString());
    return true;
}

void ZRAuthor::awakeFromInsert()
{
    clearNumbers({QStringLiteral("type"), QStringLiteral("flagged"), QStringLiteral("institutional"),
        QStringLiteral("is_me"), QStringLiteral("privacy_level"), kPublicationCount, QStringLiteral("role1"),
        QStringLiteral("role2"), QStringLiteral("role3"), QStringLiteral("role4"), QStringLiteral("role5")});
    // Empty parts are not the same as absent ones: they count as set, so a new author has a known,
    // empty name from which a code can be built, and nothing is parsed until a code is set through
    // setName_string.
    const std::lock_guard lock(m_nameLock);
    for (std::optional<QString>& part : m_nameParts)
        part = QString(QLatin1String(""));
}

// --- Name string and parts

bool ZRAuthor::anyNamePartSet() const
{
    // An empty text counts as set. Only an absent optional means that the part has not been read
    // from the code.
    const std::lock_guard lock(m_nameLock);
    return std::any_of(
        std::begin(m_nameParts), std::end(m_nameParts), [](const auto& part) { return part.has_value(); });
}

// Once a single part is set, the parts are the authority and the stored code is not read again
// until didUpdateNameString or didDehydrate drops them.
bool ZRAuthor::name_string_needs_parsing() const
{
    return value(kNameString).isValid() && !anyNamePartSet();
}

// Safe to call before each use of a part, since it returns at once when there is no code or a part
// is already held. A part the code does not mention stays absent and later reads as a null text.
void ZRAuthor::parse_name_string()
{
    if (!name_string_needs_parsing())
        return;
    const QVariantMap name = zr::parsedNameFromStringCode(textValue(*this, kNameString));
    {
        const std::lock_guard lock(m_nameLock);
        const QStringList& keys = zr::nameComponentKeys();
        for (int part = 0; part < NamePartCount; ++part) {
            const auto found = name.constFind(keys.at(part));
            if (found != name.constEnd())
                m_nameParts[part] = found->toString();
        }
    }
    // The row's display columns came from the same code, so they stay right in
    // the database; only the copies held here are dropped, to be recomputed
    // from the parts just read.
    for (const QString& key : {kPrename, kFullname, kStandardName})
        setColumnValue(QVariant(), key);
}

// Without any part there is nothing to encode, and the column is left as it is rather than filled
// with the code of an empty name.
void ZRAuthor::build_name_string()
{
    if (!anyNamePartSet())
        return;
    setValue(zr::stringCodeWithName(nameLookup()), kNameString);
}

// The code is built only when the column has no value, which is the state setNamePart leaves
// behind; several part changes in a row thus cost one encoding.
QString ZRAuthor::name_string()
{
    if (!value(kNameString).isValid())
        build_name_string();
    return textValue(*this, kNameString);
}

// The new code must be in the column before didUpdateNameString runs, because that parses whatever
// the column holds.
void ZRAuthor::setName_string(const QString& nameString)
{
    setValue(textVariant(nameString), kNameString);
    didUpdateNameString();
}

// The parts are dropped first, since parse_name_string does nothing while any part is held.
// Without that step the author would keep the old parts next to the new code.
void ZRAuthor::didUpdateNameString()
{
    {
        const std::lock_guard lock(m_nameLock);
        for (std::optional<QString>& part : m_nameParts)
            part.reset();
    }
    // Every display column belongs to the old name, the prename included: left
    // alone it would be written back with the new name.
    for (const QString& key : {kInitial, kSurname, kPrename, kFullname, kStandardName})
        setValue(QVariant(), key);
    parse_name_string();
}

// The lock is released before parsing, which takes it again itself. A part that is still absent
// afterwards comes back as a null text.
QString ZRAuthor::namePart(NamePart part)
{
    {
        const std::lock_guard lock(m_nameLock);
        if (m_nameParts[part])
            return *m_nameParts[part];
    }
    parse_name_string();
    const std::lock_guard lock(m_nameLock);
    return m_nameParts[part].value_or(QString());
}

// Shared by the part setters; true means that the part really changed. `clearedColumns` must name
// each display column that refreshCacheStrings builds from this part, or cachedColumn would go on
// returning the old text.
bool ZRAuthor::setNamePart(NamePart part, const QString& value, const QStringList& clearedColumns)
{
    // Has to come before the store. With one part set, the code would no longer be parsed, and as
    // it is cleared below, the other parts would be lost. For a code with first name "Ann" and
    // last name "Stone", setting the last name to "Hill" first reads "Ann" and then replaces only
    // "Stone".
    parse_name_string();
    const QString stored = value.isNull() ? QString(QLatin1String("")) : value;
    {
        const std::lock_guard lock(m_nameLock);
        // An absent part differs from an empty one, so giving "" to a part the code did not
        // mention still counts as a change; giving "" to an already empty part does not.
        if (m_nameParts[part] == stored)
            return false;
        m_nameParts[part] = stored;
    }
    // The code now contradicts the parts. It is only cleared here; name_string() encodes it anew
    // at the next read or when the row is saved.
    setValue(QVariant(), kNameString);
    for (const QString& key : clearedColumns)
        setValue(QVariant(), key);
    setDirty(true);
    return true;
}

QString ZRAuthor::firstName()
{
    return namePart(FirstName);
}

QString ZRAuthor::middleNames()
{
    return namePart(MiddleNames);
}

QString ZRAuthor::lastName()
{
    return namePart(LastName);
}

QString ZRAuthor::droppingParticle()
{
    return namePart(DroppingParticle);
}

QString ZRAuthor::nonDroppingParticle()
{
    return namePart(NonDroppingParticle);
}

QString ZRAuthor::suffix()
{
    return namePart(Suffix);
}

void ZRAuthor::setFirstName(const QString& value)
{
    // Only a real change gets as far as clearCaches(), which has the author strings of the
    // publications reset. Setting the same first name again costs nothing there.
    if (setNamePart(FirstName, value, {kPrename, kFullname, kStandardName}))
        clearCaches();
}

void ZRAuthor::setMiddleNames(const QString& value)
{
    setNamePart(MiddleNames, value, {kPrename, kFullname, kStandardName});
}

void ZRAuthor::setLastName(const QString& value)
{
    // The prename is made from the first and middle names alone, so it stays valid here.
    setNamePart(LastName, value, {kInitial, kSurname, kFullname, kStandardName});
}

void ZRAuthor::setDroppingParticle(const QString& value)
{
    setNamePart(DroppingParticle, value, {kSurname, kFullname, kStandardName});
}

void ZRAuthor::setNonDroppingParticle(const QString& value)
{
    setNamePart(NonDroppingParticle, value, {kSurname, kFullname, kStandardName});
}

void ZRAuthor::setSuffix(const QString& value)
{
    // The surname column ends with the suffix, so it goes too, while the index letter comes from
    // the last name only and stays.
    setNamePart(Suffix, value, {kSurname, kFullname, kStandardName});
}

QString ZRAuthor::namePartForKey(const QString& key)
{
    const qsizetype index = zr::nameComponentKeys().indexOf(key);
    return index < 0 ? QString() : namePart(NamePart(index));
}

// The lookup owns a copy of the parts, taken under the lock. It therefore gives one consistent
// name throughout a formatting run, takes no lock itself and stays usable after the author changes
// or is gone.
zr::NameValueLookup ZRAuthor::nameLookup()
{
    parse_name_string();
    std::array<QString, NamePartCount> parts;
    {
        const std::lock_guard lock(m_nameLock);
        for (int part = 0; part < NamePartCount; ++part)
            parts[part] = m_nameParts[part].value_or(QString());
    }
    return [parts = std::move(parts)](const QString& key) -> QVariant {
        // The name formats ask with the very key constants the list holds:
        // the same text is found by its address before any comparing.
        const QStringList& keys = zr::nameComponentKeys();
        qsizetype index = -1;
        for (qsizetype i = 0; i < keys.size() && index < 0; ++i) {
            if (keys.at(i).constData() == key.constData() && keys.at(i).size() == key.size())
                index = i;
        }
        if (index < 0)
            index = keys.indexOf(key);
        // A key that is no name part gets an invalid value.
        if (index < 0)
            return {};
        return textVariant(parts[index]);
    };
}

// --- Cached display columns

QString ZRAuthor::cachedColumn(const QString& key)
{
    // A column already there is read once; lists read it for every
    // publication the author is in.
    if (const QVariant held = value(key); held.isValid())
        return held.isNull() ? QString() : held.toString();
    // Fills all five display columns at once, so after reading one missing column the others are
    // there as well.
    refreshCacheStrings();
    return textValue(*this, key);
}

QString ZRAuthor::initial()
{
    return cachedColumn(kInitial);
}

QString ZRAuthor::surname()
{
    return cachedColumn(kSurname);
}

QString ZRAuthor::prename()
{
    return cachedColumn(kPrename);
}

QString ZRAuthor::fullname()
{
    return cachedColumn(kFullname);
}

QString ZRAuthor::standard_name()
{
    return cachedColumn(kStandardName);
}

void ZRAuthor::setInitial(const QString& value)
{
    setValue(textVariant(value), kInitial);
}

void ZRAuthor::setSurname(const QString& value)
{
    setValue(textVariant(value), kSurname);
}

void ZRAuthor::setPrename(const QString& value)
{
    setValue(textVariant(value), kPrename);
}

void ZRAuthor::setFullname(const QString& value)
{
    setValue(textVariant(value), kFullname);
}

void ZRAuthor::setStandard_name(const QString& value)
{
    setValue(textVariant(value), kStandardName);
}

// Each call to a column setter here overwrites what the column held. The columns without a source
// are set to an empty, non-null text.
void ZRAuthor::refreshCacheStrings()
{
    // Setting the display columns leaves the name parts as they are.
    const zr::NameValueLookup name = nameLookup();
    // Decides both the index letter and the surname: without a last name both are empty, even if
    // there is a particle or a suffix.
    const bool hasLastName = zr::hasContent(lastName());
    QString initialLetter;
    if (hasLastName) {
        initialLetter = zr::capitalizedFirstLetter(lastName());
        // The placeholder of a name without letters is no index letter.
        initialLetter.replace(QStringLiteral("•"), QString());
    }
    setInitial(hasLastName ? initialLetter : QString(QLatin1String("")));
    setSurname(hasLastName ? zr::stringWithNameComponentsAndSeparators(name,
                   {ZRDroppingParticleKey, QStringLiteral(" "), ZRNonDroppingParticleKey, ZRConditionalSpaceMarker,
                       ZRLastNameKey, QStringLiteral(" "), ZRSuffixKey})
                           : QString(QLatin1String("")));
    // Middle names alone give no prename; it takes a first name with content.
    setPrename(zr::hasContent(firstName())
            ? zr::stringWithNameComponentsAndSeparators(name, {ZRFirstNameKey, QStringLiteral(" "), ZRMiddleNamesKey})
            : QString(QLatin1String("")));
    setFullname(zr::stringWithNameComponentsAndSeparators(name,
        {ZRFirstNameKey, QStringLiteral(" "), ZRMiddleNamesKey, QStringLiteral(" "), ZRDroppingParticleKey,
            QStringLiteral(" "), ZRNonDroppingParticleKey, ZRConditionalSpaceMarker, ZRLastNameKey, QStringLiteral(" "),
            ZRSuffixKey}));
    setStandard_name(zr::stringWithNameComponentsAndSeparators(name,
        {ZRDroppingParticleKey, QStringLiteral(" "), ZRNonDroppingParticleKey, ZRConditionalSpaceMarker, ZRLastNameKey,
            QStringLiteral(" "), ZRSuffixKey, QStringLiteral(", "), ZRFirstNameKey, QStringLiteral(" "),
            ZRMiddleNamesKey}));
}

// --- Computed name forms

QString ZRAuthor::lastNameWithoutSuffix()
{
    // Differs from the surname column in more than the suffix: the particle and the last name are
    // joined by a plain space here, not by ZRConditionalSpaceMarker.
    return zr::stringWithNameComponentsAndSeparators(nameLookup(),
        {ZRDroppingParticleKey, QStringLiteral(" "), ZRNonDroppingParticleKey, QStringLiteral(" "), ZRLastNameKey});
}

// Takes in the middle names too, ahead of both particles.
QString ZRAuthor::vonnames()
{
    return zr::stringWithNameComponentsAndSeparators(nameLookup(),
        {ZRMiddleNamesKey, QStringLiteral(" "), ZRDroppingParticleKey, QStringLiteral(" "), ZRNonDroppingParticleKey});
}

// Starts with the bare last name and puts the particles behind it, so "van Stone" is ordered under
// "Stone" and not under "van".
QString ZRAuthor::sort_name()
{
    return zr::stringWithNameComponentsAndSeparators(nameLookup(),
        {ZRLastNameKey, QStringLiteral(", "), ZRNonDroppingParticleKey, QStringLiteral(", "), ZRDroppingParticleKey,
            QStringLiteral(", "), ZRFirstNameKey, QStringLiteral(", "), ZRMiddleNamesKey, QStringLiteral(", "),
            ZRSuffixKey});
}

QString ZRAuthor::canonical_fullname()
{
    return zr::canonicalStringValue(fullname());
}

// The provider is shared by all authors and replaces the previous one; an empty function brings
// back format 0.
void ZRAuthor::setPreferredNameFormatProvider(std::function<int()> provider)
{
    const std::lock_guard lock(formatProviderLock());
    formatProvider() = std::move(provider);
}

QString ZRAuthor::preferred_name()
{
    int format = 0;
    {
        const std::lock_guard lock(formatProviderLock());
        // The provider runs with the lock held. It must not call preferred_name() or
        // setPreferredNameFormatProvider(), as a std::mutex cannot be taken twice by the same
        // thread.
        if (formatProvider())
            format = formatProvider()();
    }
    return zr::nameStringInFormat(nameLookup(), format);
}

// Answers the last name in braces when parsing the displayed text would not give it back, and a
// null text when no braces are needed. Callers test for null, so an empty text must not be
// returned in its place.
QString ZRAuthor::editableLastNameIfNeeded(const QString& displayed, bool skipInstitutions)
{
    const QString held = lastName();
    if ((skipInstitutions && institutional()) || !zr::hasContent(held))
        return {};
    // Tries out what would be read from the text if it were entered again. If the last name is
    // "Mary Stone" and "Ann Mary Stone" parses to the last name "Stone", the two differ and the
    // answer is "{Mary Stone}".
    if (zr::lastName(zr::parsedName(displayed)) == held)
        return {};
    return QStringLiteral("{") + held + QStringLiteral("}");
}

// Without braces this is simply the fullname. Otherwise the text is put together around them:
// first name "Ann", last name "Mary Stone" and suffix "Jr." give "Ann {Mary Stone} Jr.".
QString ZRAuthor::editable_fullname()
{
    const QString braced = editableLastNameIfNeeded(fullname(), true);
    if (braced.isNull())
        return fullname();
    QString text = zr::stringWithNameComponentsAndSeparators(nameLookup(),
        {ZRFirstNameKey, QStringLiteral(" "), ZRMiddleNamesKey, QStringLiteral(" "), ZRDroppingParticleKey,
            QStringLiteral(" "), ZRNonDroppingParticleKey});
    if (!text.isEmpty())
        text += QLatin1Char(' ');
    text += braced;
    if (zr::hasContent(suffix()))
        text += QLatin1Char(' ') + suffix();
    return text;
}

// The check parses the standard name, not the fullname, as the comma form may be read differently.
// With braces the same author becomes "{Mary Stone} Jr., Ann".
QString ZRAuthor::editable_standardname()
{
    const QString braced = editableLastNameIfNeeded(standard_name(), true);
    if (braced.isNull())
        return standard_name();
    QString text = zr::stringWithNameComponentsAndSeparators(
        nameLookup(), {ZRDroppingParticleKey, QStringLiteral(" "), ZRNonDroppingParticleKey});
    if (!text.isEmpty())
        text += QLatin1Char(' ');
    text += braced;
    if (zr::hasContent(suffix()))
        text += QLatin1Char(' ') + suffix();
    if (zr::hasContent(prename()))
        text += QStringLiteral(", ") + prename();
    return text;
}

// Unlike the two forms above, this one also braces the names of institutions. The check parses the
// whole fullname, since a last name on its own would not show whether it can be told from the
// first names. The suffix is left out either way.
QString ZRAuthor::editable_lastname()
{
    const QString braced = editableLastNameIfNeeded(fullname(), false);
    if (braced.isNull())
        return lastNameWithoutSuffix();
    QString text = zr::stringWithNameComponentsAndSeparators(
        nameLookup(), {ZRDroppingParticleKey, QStringLiteral(" "), ZRNonDroppingParticleKey});
    if (!text.isEmpty())
        text += QLatin1Char(' ');
    return text + braced;
}

QString ZRAuthor::nameComponentsDescription()
{
    QString description;
    // The negative width pads the key on its right to 35 characters, so the values line up: a key
    // of 9 characters is followed by 26 spaces and then the two in the format.
    for (const QString& key : zr::nameComponentKeys())
        description += QStringLiteral("%1:  %2\n").arg(key, -35).arg(namePartForKey(key));
    return description;
}

// --- Plain columns

qint64 ZRAuthor::type() const
{
    return integerValue(*this, QStringLiteral("type"));
}

void ZRAuthor::setType(qint64 type)
{
    setValue(type, QStringLiteral("type"));
}

QString ZRAuthor::location() const
{
    return textValue(*this, QStringLiteral("location"));
}

void ZRAuthor::setLocation(const QString& location)
{
    setValue(textVariant(location), QStringLiteral("location"));
}

QString ZRAuthor::nickname() const
{
    return textValue(*this, QStringLiteral("nickname"));
}

void ZRAuthor::setNickname(const QString& nickname)
{
    setValue(textVariant(nickname), QStringLiteral("nickname"));
}

QString ZRAuthor::pre_title() const
{
    return textValue(*this, QStringLiteral("pre_title"));
}

void ZRAuthor::setPre_title(const QString& title)
{
    setValue(textVariant(title), QStringLiteral("pre_title"));
}

QString ZRAuthor::post_title() const
{
    return textValue(*this, QStringLiteral("post_title"));
}

void ZRAuthor::setPost_title(const QString& title)
{
    setValue(textVariant(title), QStringLiteral("post_title"));
}

QString ZRAuthor::affiliation() const
{
    return textValue(*this, QStringLiteral("affiliation"));
}

void ZRAuthor::setAffiliation(const QString& affiliation)
{
    setValue(textVariant(affiliation), QStringLiteral("affiliation"));
}

QString ZRAuthor::email() const
{
    return textValue(*this, QStringLiteral("email"));
}

void ZRAuthor::setEmail(const QString& email)
{
    setValue(textVariant(email), QStringLiteral("email"));
}

QString ZRAuthor::notes() const
{
    return textValue(*this, QStringLiteral("notes"));
}

void ZRAuthor::setNotes(const QString& notes)
{
    setValue(textVariant(notes), QStringLiteral("notes"));
}

qint64 ZRAuthor::label() const
{
    return integerValue(*this, QStringLiteral("label"));
}

void ZRAuthor::setLabel(qint64 label)
{
    setValue(label, QStringLiteral("label"));
}

bool ZRAuthor::flagged() const
{
    return boolValue(*this, QStringLiteral("flagged"));
}

// The flag columns hold a qint64 of 0 or 1, not a bool variant.
void ZRAuthor::setFlagged(bool flagged)
{
    setValue(qint64(flagged), QStringLiteral("flagged"));
}

bool ZRAuthor::institutional() const
{
    return boolValue(*this, QStringLiteral("institutional"));
}

void ZRAuthor::setInstitutional(bool institutional)
{
    setValue(qint64(institutional), QStringLiteral("institutional"));
}

bool ZRAuthor::is_me() const
{
    return boolValue(*this, QStringLiteral("is_me"));
}

void ZRAuthor::setIs_me(bool isMe)
{
    setValue(qint64(isMe), QStringLiteral("is_me"));
}

qint64 ZRAuthor::privacy_level() const
{
    return integerValue(*this, QStringLiteral("privacy_level"));
}

void ZRAuthor::setPrivacy_level(qint64 level)
{
    setValue(level, QStringLiteral("privacy_level"));
}

// The notes column holds HTML. It is turned into styled text here with a 14 point font and black
// as the default attributes, and setAttributedNotes writes HTML back.
ZRAttributedString ZRAuthor::attributedNotes() const
{
    QFont font;
    font.setPointSize(14);
    return ZRMutableStyledString::styledStringFromHTML(notes()).attributedStringWithDefaultAttributes(
        {{ZRFontAttributeName, QVariant::fromValue(font)}, {ZRForegroundColorAttributeName, QColor(Qt::black)}});
}

void ZRAuthor::setAttributedNotes(const ZRAttributedString& notes)
{
    setNotes(ZRMutableStyledString::styledStringFromAttributedString(notes).htmlString());
}

// --- Roles and publications

namespace {

// False also when there is no coordinator or the count gives no value. The result is not kept, so
// each role question is a database query.
bool authorHasLinkOfType(const ZRAuthor& author, qint64 type)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = author.persistentLibraryStoreCoordinator();
    if (!coordinator)
        return false;
    // The values are bound in the order of the question marks: the type first, then the author. A
    // link without a type matches only when 0 is asked for, because IFNULL turns it into 0 and
    // never into 1, 2 or 3.
    const std::optional<qint64> count = coordinator->countForEntity(QStringLiteral("OrderedAuthor"),
        // A role 0 may be stored as no value.
        QStringLiteral("(IFNULL(OrderedAuthor.type, 0) = ? AND OrderedAuthor.author_id = ?)"), {type, author.uuid()});
    return count.value_or(0) > 0;
}

} // namespace

bool ZRAuthor::is_author() const
{
    return authorHasLinkOfType(*this, 0);
}

bool ZRAuthor::is_editor() const
{
    return authorHasLinkOfType(*this, 1);
}

bool ZRAuthor::is_photographer() const
{
    return authorHasLinkOfType(*this, 2);
}

bool ZRAuthor::is_translator() const
{
    return authorHasLinkOfType(*this, 3);
}

// A negative count is first handed to the authors controller to verify, and the column is then
// read again to pick up what that stored. Without a controller the negative value itself is
// returned.
qint64 ZRAuthor::publication_count()
{
    if (integerValue(*this, kPublicationCount) < 0) {
        if (const auto controller = zr::model::controllerInterface<ZRAuthorsControllerInterface>(
                *this, QStringLiteral("ZRAuthorsController")))
            controller->verifyAuthorPublicationCount(std::static_pointer_cast<ZRAuthor>(shared_from_this()));
    }
    return integerValue(*this, kPublicationCount);
}

void ZRAuthor::setPublication_count(qint64 count)
{
    setValue(count, kPublicationCount);
}

// The query runs outside the lock, so two threads may both ask and the later result stays. The
// list is kept until clearPublicationsCache() or _clearCaches() drops it.
QList<std::shared_ptr<ZRPublicationProtocol>> ZRAuthor::publications()
{
    {
        const std::lock_guard lock(m_cacheLock);
        if (m_cachedPublications)
            return *m_cachedPublications;
    }
    QList<std::shared_ptr<ZRPublicationProtocol>> found;
    // Only a count of exactly 0 saves the query, and the empty list is then kept. A negative count
    // still asks the controller.
    if (integerValue(*this, kPublicationCount) != 0) {
        const auto controller = zr::model::publicationsController(*this);
        // Returns without keeping the empty list, so a later call can succeed once there is a
        // controller.
        if (!controller)
            return {};
        found = controller->publicationsForAuthor(std::static_pointer_cast<ZRAuthor>(shared_from_this()), 999);
    }
    const std::lock_guard lock(m_cacheLock);
    m_cachedPublications = found;
    return found;
}

void ZRAuthor::clearPublicationsCache()
{
    const std::lock_guard lock(m_cacheLock);
    m_cachedPublications.reset();
}

// Counts links of any type, unlike the role questions above. Without a coordinator, or when the
// count gives no value, the answer is true.
bool ZRAuthor::isOrphan() const
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    if (!coordinator)
        return true;
    const std::optional<qint64> count = coordinator->countForEntity(
        QStringLiteral("OrderedAuthor"), QStringLiteral("OrderedAuthor.author_id = ?"), {uuid()});
    return count.value_or(0) == 0;
}

// Collects the institutions of the author's publications, newest first, with at most one moved to
// the front. Publications without an institution, or whose authors do not include this one, add
// nothing. The same institution may appear more than once.
QStringList ZRAuthor::derivedAffiliations()
{
    QList<std::shared_ptr<ZRPublicationProtocol>> sorted = publications();
    // The list is a copy, so sorting leaves the kept one in its order. Publications of the same
    // date keep the order they came in.
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const auto& a, const auto& b) { return a->publication_date() > b->publication_date(); });
    const QString ownUUID = uuid();
    QStringList affiliations;
    bool frontTaken = false;
    for (const std::shared_ptr<ZRPublicationProtocol>& publication : std::as_const(sorted)) {
        const QString institution = publication->institution();
        if (!zr::hasContent(institution))
            continue;
        const QList<std::shared_ptr<ZRAuthor>> authors = publication->authors();
        const auto found = std::find_if(
            authors.cbegin(), authors.cend(), [&](const auto& author) { return author && author->uuid() == ownUUID; });
        if (found == authors.cend())
            continue;
        // Positions count from 0. Among 10 authors, 0 to 3 and 8 to 9 pass and 4 to 7 are skipped;
        // with 6 authors or fewer, nobody is skipped.
        const qsizetype position = found - authors.cbegin();
        const qsizetype count = authors.size();
        // The first four and the last two authors are the ones whose
        // institutions say something about them.
        if (position >= 4 && position < count - 2)
            continue;
        const QString entry = zr::stringByFilteringEmailAndURL(institution);
        // The newest recent publication with this author in first or last place goes to the front,
        // ahead of newer ones where the author stands in between. derivedAffiliation() takes the
        // first entry, so this decides its result. Once the front is taken, later entries are only
        // appended.
        if (!frontTaken && (position == 0 || position == count - 1) && publication->isRecent()) {
            affiliations.prepend(entry);
            frontTaken = true;
        } else {
            affiliations.append(entry);
        }
    }
    return affiliations;
}

// A getter that may write: the first derived result is stored and saved, so later calls do not go
// through the publications again. If nothing can be derived, nothing is stored and the next call
// tries once more.
QString ZRAuthor::derivedAffiliation()
{
    const QVariant stored = extensiblePropertyForKey(kDerivedAffiliation);
    // Must come before the check for a stored value, or the marker itself would be returned as an
    // affiliation.
    if (stored.toString() == ZRDisapprovedAffiliation)
        return {};
    if (stored.isValid() && !stored.isNull())
        return stored.toString();
    const QStringList derived = derivedAffiliations();
    if (derived.isEmpty())
        return {};
    setExtensiblePropertyValue(derived.first(), kDerivedAffiliation);
    save();
    return derived.first();
}

// The marker is stored and blocks further deriving. Any other text becomes the affiliation column,
// and the derived one is forgotten so that it cannot compete with it. save() is not called here.
void ZRAuthor::setDerivedAffiliation(const QString& affiliation)
{
    if (affiliation == ZRDisapprovedAffiliation) {
        setExtensiblePropertyValue(affiliation, kDerivedAffiliation);
        return;
    }
    setExtensiblePropertyValue(QVariant(), kDerivedAffiliation);
    setAffiliation(affiliation);
}

// An affiliation in the column wins, and then nothing is touched. Otherwise the location is
// cleared along with the derived text, and so is a stored disapproval marker, so
// derivedAffiliation() starts afresh. True tells the caller that there is something to save.
bool ZRAuthor::dropDerivedAffiliation()
{
    if (zr::hasContent(affiliation()))
        return false;
    setExtensiblePropertyValue(QVariant(), kDerivedAffiliation);
    setLocation(QString());
    return true;
}

// Saves only when something was dropped, which spares authors with an affiliation of their own a
// write.
void ZRAuthor::clearDerivedAffiliation()
{
    if (dropDerivedAffiliation())
        save();
}

// The user's own address comes before the homepage. setUrl() writes only the former, so once that
// has no content, the homepage shows again.
QString ZRAuthor::url() const
{
    const QString own = externalURLForSource(userDefinedURLSource);
    return zr::hasContent(own) ? own : externalURLForSource(homepageURLSource);
}

void ZRAuthor::setUrl(const QString& url)
{
    setExternalURL(url, userDefinedURLSource);
}

QString ZRAuthor::rss() const
{
    return externalURLForSource(rssURLSource);
}

void ZRAuthor::setRss(const QString& rss)
{
    setExternalURL(rss, rssURLSource);
}

namespace {

// Turns a missing or null property into a null text, so callers cannot tell the two apart.
QString extensibleText(const ZRManagedObject& object, const QString& key)
{
    const QVariant value = object.extensiblePropertyForKey(key);
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

} // namespace

QString ZRAuthor::research_field() const
{
    return extensibleText(*this, QStringLiteral("research_field"));
}

void ZRAuthor::setResearch_field(const QString& value)
{
    setExtensiblePropertyValue(textVariant(value), QStringLiteral("research_field"));
}

QString ZRAuthor::research_area() const
{
    return extensibleText(*this, QStringLiteral("research_area"));
}

void ZRAuthor::setResearch_area(const QString& value)
{
    setExtensiblePropertyValue(textVariant(value), QStringLiteral("research_area"));
}

QString ZRAuthor::institution() const
{
    return extensibleText(*this, QStringLiteral("institution"));
}

void ZRAuthor::setInstitution(const QString& value)
{
    setExtensiblePropertyValue(textVariant(value), QStringLiteral("institution"));
}

QString ZRAuthor::profile_description() const
{
    return extensibleText(*this, QStringLiteral("profile_description"));
}

void ZRAuthor::setProfile_description(const QString& value)
{
    setExtensiblePropertyValue(textVariant(value), QStringLiteral("profile_description"));
}

// A property that was never set reads as false.
bool ZRAuthor::is_verified() const
{
    return extensiblePropertyForKey(QStringLiteral("is_verified")).toBool();
}

void ZRAuthor::setIs_verified(bool verified)
{
    setExtensiblePropertyValue(verified, QStringLiteral("is_verified"));
}

QString ZRAuthor::client_verification_token() const
{
    return extensibleText(*this, QStringLiteral("client_verification_token"));
}

void ZRAuthor::setClient_verification_token(const QString& token)
{
    setExtensiblePropertyValue(textVariant(token), QStringLiteral("client_verification_token"));
}

// A property that was never set reads as 0, so it looks the same as a stored 0.
qint64 ZRAuthor::notify_accepted_invitations() const
{
    return extensiblePropertyForKey(QStringLiteral("notify_accepted_invitations")).toLongLong();
}

void ZRAuthor::setNotify_accepted_invitations(qint64 value)
{
    setExtensiblePropertyValue(value, QStringLiteral("notify_accepted_invitations"));
}

qint64 ZRAuthor::notify_comments() const
{
    return extensiblePropertyForKey(QStringLiteral("notify_comments")).toLongLong();
}

void ZRAuthor::setNotify_comments(qint64 value)
{
    setExtensiblePropertyValue(value, QStringLiteral("notify_comments"));
}

// --- Full-text index and order

QString ZRAuthor::metadataRepresentation() const
{
    // The constness is cast away because standard_name() may have to fill the display columns. A
    // space follows each text, which keeps neighbouring values from running together as one word.
    auto* self = const_cast<ZRAuthor*>(this);
    QString text;
    for (const QString& part : {nickname(), pre_title(), post_title(), self->standard_name(), affiliation(), email()}) {
        if (zr::hasContent(part))
            text += part + QLatin1Char(' ');
    }
    const QString address = url();
    if (zr::hasContent(address))
        text += address + QLatin1Char(' ');
    return zr::canonicalStringValue(text);
}

// Orders by surname, then prename, ignoring case, so "stone" and "Stone" tie. Different authors
// can be equivalent, hence the weak ordering: it must not be used to decide whether two authors
// are the same. Both authors are taken as non-const because reading the columns may fill them.
std::weak_ordering ZRAuthor::compare(ZRAuthor& other)
{
    int order = surname().compare(other.surname(), Qt::CaseInsensitive);
    if (order == 0)
        order = prename().compare(other.prename(), Qt::CaseInsensitive);
    return order < 0 ? std::weak_ordering::less
        : order > 0  ? std::weak_ordering::greater
                     : std::weak_ordering::equivalent;
}

void ZRAuthor::_clearCaches()
{
    ZRManagedObject::_clearCaches();
    const std::lock_guard lock(m_cacheLock);
    m_cachedPublications.reset();
}

// With the parts gone, the next read parses name_string again and does not return parts from
// before.
void ZRAuthor::didDehydrate()
{
    const std::lock_guard lock(m_nameLock);
    for (std::optional<QString>& part : m_nameParts)
        part.reset();
}

// Goes further than _clearCaches(): the publications with this author also get their author
// strings reset, as those contain the name. A temporary author skips all of it, the base class's
// part included.
void ZRAuthor::clearCaches()
{
    if (temporary())
        return;
    ZRManagedObject::clearCaches();
    if (const auto controller = zr::model::publicationsController(*this))
        controller->resetAuthorStringsForPublicationsWithAuthor(std::static_pointer_cast<ZRAuthor>(shared_from_this()));
}

QVariant ZRAuthor::columnValueForKey(const QString& key) const
{
    // The getters rebuild what a part's setter cleared; without them the row
    // would get NULL for the name code and display columns that SQL sorts by.
    auto* self = const_cast<ZRAuthor*>(this);
    if (key == kNameString)
        return textVariant(self->name_string());
    if (key == kInitial || key == kSurname || key == kPrename || key == kFullname || key == kStandardName) {
        QVariant stored = value(key);
        // Rebuilds only when there is a name to build from. With neither parts nor a code, the
        // missing value is passed on as it is instead of being replaced by empty texts.
        if (!stored.isValid() && (anyNamePartSet() || value(kNameString).isValid()))
            return textVariant(self->cachedColumn(key));
        return stored;
    }
    return ZRManagedObject::columnValueForKey(key);
}

// Must name the same six columns that columnValueForKey computes. A column left out here would not
// be announced as one that needs that method when it is saved.
bool ZRAuthor::savesColumnThroughHook(const QString& key) const
{
    return key == kNameString || key == kInitial || key == kSurname || key == kPrename || key == kFullname
        || key == kStandardName;
}
