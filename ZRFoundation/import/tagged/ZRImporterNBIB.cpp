/*
 * Turns PubMed's MEDLINE text into temporary publications and registers the importer for it. The
 * importer supplies a format description, by which the shared tagged importer cuts a text into
 * records, and it makes one operation for each record. The operation sets the type, then walks the
 * joined fields once: plain values go straight to the publication, while identifiers, links and
 * journal names go to its temporary dictionaries. Authors and keywords are collected aside and
 * written when the walk ends. The link-out host is shared by the whole process and guarded by a
 * mutex.
 */
#include "ZRFoundation/import/tagged/ZRImporterNBIB.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/import/core/ZRImportText.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>

#include <array>
#include <mutex>

using namespace zr::import;

namespace {

// The constant exists for its initializer, which registers the factory during static
// initialization. The lambda builds an importer each time it is called with a delegate.
const bool importerNBIBRegistered = ZRImportController::registerImporter(ZRImportController::ImporterSlot::PubMed,
    [](const std::weak_ptr<ZRPluginDelegate>& delegate) { return ZRPlugin::create<ZRImporterNBIB>(delegate); });

std::mutex hostMutex;
QString configuredHost;

} // namespace

// --- Importer

const ZRTaggedFormat& ZRImporterNBIB::nbibFormat()
{
    // Built on the first call and kept, so the translated texts stay in the language that was
    // active then. No start line is given, so recordsOfText cuts at empty lines alone.
    static const ZRTaggedFormat description{
        .identifier = importerIdentifier,
        .name = QStringLiteral("Pubmed Citation File"),
        .extensions = {QStringLiteral("nbib")},
        .mimeTypes = {QStringLiteral("application/nbib")},
        .recordStart = QStringLiteral("PMID"),
        .recordSeparator = QStringLiteral("\n\n"),
        .keywordSettingKey = QStringLiteral("importer_NBIB_importkeywords"),
        .readFailureLog = QStringLiteral("Error while reading NBIB file: %1"),
        .readFailureDescription
        = QCoreApplication::translate("ZRImporterNBIB", "Tomely could not parse the retrieved NBIB file."),
        .parseFailureLog = QStringLiteral("Error parsing NBIB record"),
        .parseFailureDescription = QCoreApplication::translate("ZRImporterNBIB", "Error parsing NBIB records."),
        .quality = 90,
    };
    return description;
}

QString ZRImporterNBIB::className() const
{
    return QStringLiteral("ZRImporterNBIB");
}

QString ZRImporterNBIB::pluginOperationClass() const
{
    return QStringLiteral("ZRImportOperationNBIB");
}

bool ZRImporterNBIB::canHandleString(const QString& text) const
{
    // Trimming comes first, so a text that ends in a bare "PMID- " shrinks to "PMID-" there and
    // that tag does not count.
    return text.trimmed().contains(QStringLiteral("PMID- "), Qt::CaseInsensitive);
}

std::shared_ptr<ZRImportOperation> ZRImporterNBIB::newImportOperation(
    const QString& text, const std::shared_ptr<ZRImportObserver>& observer)
{
    return std::make_shared<ZRImportOperationNBIB>(text, weak_from_this(), observer);
}

void ZRImporterNBIB::setLinkOutHost(const QString& host)
{
    const std::lock_guard lock(hostMutex);
    configuredHost = host;
}

QString ZRImporterNBIB::linkOutHost()
{
    const std::lock_guard lock(hostMutex);
    // The default is put in on reading, not on setting, which is why storing an empty host is
    // enough to restore it.
    return configuredHost.isEmpty() ? defaultLinkOutHost : configuredHost;
}

QString ZRImporterNBIB::linkOutAddress(const QString& pubmedID)
{
    // The two-argument arg() fills both places in one pass, so a "%2" within the host would not be
    // replaced by the identifier. linkOutHost() takes hostMutex itself, and that mutex is not
    // recursive, so a caller must not already hold it.
    return QStringLiteral("http://%1/entrez/eutils/elink.fcgi?dbfrom=pubmed&id=%2&retmode=ref&cmd=prlinks")
        .arg(linkOutHost(), pubmedID);
}

// --- Operation

QString ZRImportOperationNBIB::className() const
{
    return QStringLiteral("ZRImportOperationNBIB");
}

QString ZRImportOperationNBIB::statusForCode(const QString& code)
{
    // The table holds source texts that are only marked for translation. They are translated at
    // each lookup, so the result follows the language installed at that moment. Codes are compared
    // exactly, case included.
    static const std::array<std::pair<const char*, const char*>, 7> statuses{{
        {"received", QT_TRANSLATE_NOOP("ZRImportOperationNBIB", "Received")},
        {"accepted", QT_TRANSLATE_NOOP("ZRImportOperationNBIB", "Accepted")},
        {"epublish", QT_TRANSLATE_NOOP("ZRImportOperationNBIB", "Electronic publication")},
        {"ppublish", QT_TRANSLATE_NOOP("ZRImportOperationNBIB", "Printed Publication")},
        {"revised", QT_TRANSLATE_NOOP("ZRImportOperationNBIB", "Revised")},
        {"aheadofprint", QT_TRANSLATE_NOOP("ZRImportOperationNBIB", "Ahead of Print")},
        {"retracted", QT_TRANSLATE_NOOP("ZRImportOperationNBIB", "Retracted")},
    }};
    for (const auto& [known, text] : statuses) {
        if (code == QLatin1String(known))
            return QCoreApplication::translate("ZRImportOperationNBIB", text);
    }
    return {};
}

std::optional<ZRComposedDate> ZRImportOperationNBIB::dateOfValue(const QString& value)
{
    static const std::array<QString, 12> months{QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"),
        QStringLiteral("apr"), QStringLiteral("may"), QStringLiteral("jun"), QStringLiteral("jul"),
        QStringLiteral("aug"), QStringLiteral("sep"), QStringLiteral("oct"), QStringLiteral("nov"),
        QStringLiteral("dec")};
    std::optional<qint64> year;
    std::optional<qint64> month;
    // "2019 Nov-Dec" gives year 2019 from its first token and month 12 from its second. In "2020
    // Mar 15" the 15 is outside the year range and names no month, so the day is dropped.
    for (const QString& token : value.split(u' ')) {
        const qint64 number = leadingNumber(token).value_or(-1);
        if (number >= 1901 && number <= 2099) {
            year = number;
            continue;
        }
        // A span such as "Nov-Dec" or "Dec-Jan" ends in its second month.
        const QString key = zr::canonicalStringValue(token);
        // Starts anew for each token, so a month in a later token replaces an earlier one. Within
        // "Dec-Jan", "jan" is found at 4 and sets month 1; "dec" at 0 is not further right and
        // changes nothing.
        qsizetype lastPosition = -1;
        for (qsizetype index = 0; index < qsizetype(months.size()); ++index) {
            const qsizetype position = key.lastIndexOf(months.at(index), -1, Qt::CaseInsensitive);
            if (position > lastPosition) {
                lastPosition = position;
                month = index + 1;
            }
        }
    }
    if (!year)
        return std::nullopt;
    return ZRComposedDate::composedDateWithDateComponents({.year = year, .month = month});
}

std::shared_ptr<ZRPublication> ZRImportOperationNBIB::parseNBIBRecord(
    const QString& record, const std::shared_ptr<ZRPublication>& publication)
{
    // Only a null record is refused. An empty one still yields a publication of type 400 without
    // fields.
    if (record.isNull())
        return nullptr;
    ZRLogInfo(QStringLiteral("aRecord: %1").arg(record));
    const std::shared_ptr<ZRPublication> filled = publicationToFill(publication);
    filled->setType(400);
    filled->setSubtype(400);
    return parseNBIBRecordFields(record, filled);
}

std::shared_ptr<ZRPublication> ZRImportOperationNBIB::parseNBIBRecordFields(
    const QString& record, const std::shared_ptr<ZRPublication>& publication)
{
    ZRPublication& target = *publication;
    // Its destructor writes the collected authors and keywords, so the publication has them only
    // once this method has returned. The publication must not be null here; parseNBIBRecord sees
    // to that.
    ZRRecordLists lists(target);
    // The marker is tested on the line before its spaces are collapsed, because tags are padded to
    // four columns: "TI  - Heart" has "- " at 4, while the cleaned "TI - Heart" has it at 3. The
    // cleaned form is what the loop receives, hence the single spaces in the tags below.
    for (const QString& field : taggedFields(normalizedLineEnds(record), {4, QLatin1StringView("- "), false})) {
        if (field.size() <= 5)
            continue;
        const QString value = field.mid(5);
        // For tags of three or four letters: in "FAU - Smith" and "PMID- 123" the value begins at
        // 6, in "TI - Heart" at 5.
        const QString longValue = field.mid(6);
        ZRLogInfo(QStringLiteral("Line: %1 ->\nContent: %2").arg(field, value));
        auto is = [&field](const char* tag) { return field.startsWith(QLatin1String(tag)); };
        if (is("PMID- ")) {
            setTemporaryValue(target, ZRTempRepositoryDictKey, ZRRepositoryIDSourcePUBMED, longValue);
            setTemporaryValue(
                target, ZRTempURLDictKey, ZRRepositoryIDSourcePUBMED, ZRImporterNBIB::linkOutAddress(longValue));
        } else if (is("PMC - ")) {
            setTemporaryValue(target, ZRTempRepositoryDictKey, ZRRepositoryIDSourcePMC, longValue);
        } else if (is("TI - ")) {
            setPlainTitle(target, value);
        } else if (is("FAU - ")) {
            // "AU" lines match no branch, so an author given both in full and in short form is
            // added once.
            lists.appendContributor(parsedContributorName(longValue));
        } else if (is("ED - ")) {
            lists.appendContributor(parsedContributorName(value), QStringLiteral("editor"));
        } else if (is("AB - ")) {
            // The first abstract stays, as does a summary the publication already had.
            if (target.summary().isEmpty())
                target.setSummary(value);
        } else if (is("MH - ") || is("PT - ") || is("OT - ")) {
            // The authors' own keywords (OT) stand beside the MeSH headings.
            lists.appendKeywordWithContent(value);
        } else if (is("JT - ")) {
            setTemporaryValue(target, ZRTempBundleDictKey, QStringLiteral("title"), value);
        } else if (is("TA - ")) {
            setTemporaryValue(target, ZRTempBundleDictKey, QStringLiteral("abbreviation"), value);
        } else if (is("J1 - ") || is("J2 - ")) {
            // Once an abbreviation is stored these tags are ignored; before that they set the
            // journal title, so the order of the lines matters.
            if (!temporaryValue(target, ZRTempBundleDictKey, QStringLiteral("abbreviation")).isValid())
                setTemporaryValue(target, ZRTempBundleDictKey, QStringLiteral("title"), value);
        } else if (is("VI - ")) {
            target.setVolume(value);
        } else if (is("IP - ")) {
            target.setNumber(value);
        } else if (is("PG - ")) {
            target.setPages(value);
        } else if (is("PB - ")) {
            target.setPublisher(value);
        } else if (is("LA - ")) {
            target.setStandardizedLanguage(value);
        } else if (is("CI - ")) {
            target.setCopyright(value);
        } else if (is("PST - ")) {
            target.setStatus(statusForCode(longValue));
        } else if (is("IS - ")) {
            setStandardNumber(target, value);
        } else if (is("AD - ")) {
            target.setInstitution(value);
        } else if (is("AID - ")) {
            // Article identifiers of other kinds also come under this tag; one that yields no DOI
            // leaves the stored DOI alone.
            if (const QString doi = zr::doiValue(longValue); !doi.isEmpty())
                target.setDoi(doi);
        } else if (is("Y1 - ") || is("PY - ") || is("DP - ")) {
            // A later date line replaces an earlier one, but only if it names a year.
            if (const std::optional<ZRComposedDate> date = dateOfValue(value))
                target.setComposedPublicationDate(date);
        }
    }
    return publication;
}
