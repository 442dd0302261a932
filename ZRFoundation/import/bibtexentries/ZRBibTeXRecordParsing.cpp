#include "ZRFoundation/import/bibtexentries/ZRBibTeXRecordParsing.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/import/core/ZRImportText.h"
#include "ZRFoundation/import/tagged/ZRTaggedImporter.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <mutex>

using namespace zr::import;

namespace {

QString localized(const char* text)
{
    return QCoreApplication::translate("ZRBibTeXRecordParsing", text);
}

std::mutex& repositoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

ZRArXivRepository& repositorySetting()
{
    static ZRArXivRepository repository;
    return repository;
}

// What a type step does besides setting type and subtype.
enum class Step { Journal, Book, InBook, InCollection, InProceedings, Proceedings, MasterThesis, PhDThesis,
    TechReport, Nothing };

struct TypeRow {
    const char* entryType;
    Step step;
    qint64 type;
    qint64 subtype;
};

constexpr std::array<TypeRow, 22> typeRows{{
    {"article", Step::Journal, 400, 400},
    {"techreport", Step::TechReport, 700, 701},
    {"book", Step::Book, 0, 0},
    {"booklet", Step::Book, 0, 1},
    {"commented", Step::Journal, 400, 400},
    {"conference", Step::Proceedings, 400, 420},
    {"electronic", Step::Nothing, 400, 403},
    {"inbook", Step::InBook, -1000, -1000},
    {"incollection", Step::InCollection, -1000, -1000},
    {"inproceedings", Step::InProceedings, 400, 420},
    {"manual", Step::Nothing, 700, 710},
    {"mastersthesis", Step::MasterThesis, 0, 10},
    {"periodical", Step::Journal, 400, 401},
    {"phdthesis", Step::PhDThesis, 0, 10},
    {"jurthesis", Step::PhDThesis, 0, 10},
    {"misc", Step::Nothing, 700, 700},
    {"proceedings", Step::Proceedings, 400, 420},
    {"webpage", Step::Nothing, 400, 403},
    {"www", Step::Nothing, 400, 403},
    {"url", Step::Nothing, 400, 403},
    {"online", Step::Nothing, 400, 403},
    {"unpublished", Step::Nothing, 400, 410},
}};

QString field(const QVariantMap& entry, const char* name)
{
    return entry.value(QLatin1String(name)).toString();
}

// The first of the two fields that is present.
QString fieldOr(const QVariantMap& entry, const char* name, const char* fallback)
{
    const QString key = QLatin1String(name);
    return entry.contains(key) ? entry.value(key).toString() : field(entry, fallback);
}

bool hasBundleValue(const ZRPublication& publication, const QString& key)
{
    return temporaryValue(publication, ZRTempBundleDictKey, key).isValid();
}

void setBundleValue(ZRPublication& publication, const char* key, const QString& value)
{
    setTemporaryValue(publication, ZRTempBundleDictKey, QLatin1String(key), value);
}

void appendList(ZRPublication& publication, const QString& listKey, const QVariant& entry)
{
    QVariantList list = publication.extensiblePropertyForKey(listKey).toList();
    list.append(entry);
    publication.setExtensiblePropertyValue(list, listKey);
}

void appendNames(ZRPublication& publication, const char* key, const QString& text)
{
    QVariantList names;
    for (const QVariantMap& name : zr::parsedNames(text))
        names.append(name);
    appendList(publication, ZRTempAuthorArrayKey, QVariantMap{{QLatin1String(key), names}});
}

// A value written as "\url{...}" is the publisher's web address; any other
// goes where the row puts it.
bool setURLCommand(ZRPublication& publication, const QString& value)
{
    if (!value.startsWith(QLatin1String("\\url{")))
        return false;
    setTemporaryValue(publication, ZRTempURLDictKey, ZRExternalURLSourcePublisher, stringByRemovingCurlyBraces(value));
    return true;
}

// The text after the first "file://localhost", percent escapes decoded as
// UTF-8; the whole text without that prefix, nothing when it ends the text.
QString localFilePath(const QString& value)
{
    static const QString prefix = QStringLiteral("file://localhost");
    QString text = value;
    if (const qsizetype at = value.indexOf(prefix); at >= 0)
        text = value.mid(at + prefix.size());
    if (text.isEmpty())
        return QString();
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder.decode(QByteArray::fromPercentEncoding(text.toUtf8()));
}

QString pubMedIdentifier(const QString& value)
{
    static const QString label = QStringLiteral("PMID:");
    if (!value.startsWith(label))
        return value;
    QString identifier = value.mid(label.size());
    if (identifier.startsWith(u' '))
        identifier.remove(0, 1);
    return identifier;
}

void applyArXivRule(const QVariantMap& entry, ZRPublication& publication)
{
    const QString eprint = field(entry, "eprint");
    if (!zr::hasContent(eprint)
        || !zr::zr_localizedCaseInsensitiveContainsString(field(entry, "archiveprefix"), QStringLiteral("arXiv")))
        return;
    const ZRArXivRepository repository = ZRBibTeXRecordParsing::arXivRepository();
    if (entry.contains(QStringLiteral("primaryclass")) && publication.volume().isEmpty())
        publication.setVolume(field(entry, "primaryclass"));
    if (!hasBundleValue(publication, QStringLiteral("title"))) {
        setBundleValue(publication, "title", repository.siteName);
        setBundleValue(publication, "abbreviation", QStringLiteral("arXiv"));
        setBundleValue(publication, "publisher", QStringLiteral("Cornell University Library"));
        setBundleValue(publication, "summary",
            QStringLiteral("Open access to e-prints in Physics, Mathematics, Computer Science, Quantitative Biology, "
                           "Quantitative Finance and Statistics"));
        setBundleValue(publication, "url", repository.homePage);
    }
    setTemporaryValue(publication, ZRTempURLDictKey, ZRRepositoryIDSourceARXIV,
        repository.homePage + QStringLiteral("/abs/") + eprint);
    setTemporaryValue(publication, ZRTempRepositoryDictKey, ZRRepositoryIDSourceARXIV, eprint);
}

void applyJournal(const QVariantMap& entry, ZRPublication& publication)
{
    const QString fullName = stringByRemovingCurlyBraces(fieldOr(entry, "journal-full", "fjournal"));
    const QString abbreviation = stringByRemovingCurlyBraces(field(entry, "journal"));
    if (fullName.isEmpty() && abbreviation.isEmpty())
        return;
    if (!fullName.isEmpty()) {
        setBundleValue(publication, "title", fullName);
        if (!abbreviation.isEmpty())
            setBundleValue(publication, "abbreviation", abbreviation);
    } else {
        setBundleValue(publication, "title", abbreviation);
    }
    if (!hasBundleValue(publication, QStringLiteral("abbreviation")))
        setBundleValue(publication, "abbreviation", abbreviation);
}

void applyStep(Step step, const QVariantMap& entry, ZRPublication& publication)
{
    const QString booktitle = field(entry, "booktitle");
    const QString chapter = field(entry, "chapter");
    switch (step) {
    case Step::Journal:
        applyJournal(entry, publication);
        break;
    case Step::Book:
        if (zr::hasContent(booktitle)) {
            const QString text = stringByRemovingCurlyBraces(booktitle);
            if (publication.title().isEmpty())
                publication.setHtmlTitle(text);
            else if (publication.subtitle().isEmpty())
                publication.setHtmlSubtitle(text);
        }
        break;
    case Step::InBook:
    case Step::InCollection:
        if (zr::hasContent(chapter)) {
            publication.setNumber(chapter);
            if (step == Step::InBook && publication.title().isEmpty())
                setPlainTitle(publication, localized("Chapter %1").arg(chapter));
        }
        if (zr::hasContent(booktitle))
            setBundleValue(publication, "booktitle", stringByRemovingCurlyBraces(booktitle));
        break;
    case Step::InProceedings:
        if (zr::hasContent(booktitle)) {
            setBundleValue(publication, "booktitle", stringByRemovingCurlyBraces(booktitle));
            if (publication.title().isEmpty())
                publication.setHtmlTitle(stringByRemovingCurlyBraces(booktitle));
        }
        break;
    case Step::Proceedings:
        if (zr::hasContent(booktitle)) {
            if (publication.title().isEmpty())
                publication.setHtmlTitle(stringByRemovingCurlyBraces(booktitle));
            setBundleValue(publication, "title", booktitle);
        } else if (!publication.title().isEmpty()) {
            setBundleValue(publication, "title", publication.title());
        }
        break;
    case Step::MasterThesis:
    case Step::PhDThesis:
        if (const QString school = stringByRemovingCurlyBraces(field(entry, "school")); !school.isEmpty())
            publication.setPublisher(school);
        publication.setKind(step == Step::MasterThesis ? localized("Masters Thesis") : localized("Doctoral Thesis"));
        break;
    case Step::TechReport:
        publication.setPublisher(field(entry, "institution"));
        publication.setKind(stringByRemovingCurlyBraces(field(entry, "type")));
        break;
    case Step::Nothing:
        break;
    }
}

} // namespace

ZRArXivRepository ZRBibTeXRecordParsing::arXivRepository()
{
    const std::lock_guard lock(repositoryMutex());
    return repositorySetting();
}

void ZRBibTeXRecordParsing::setArXivRepository(const ZRArXivRepository& repository)
{
    const std::lock_guard lock(repositoryMutex());
    repositorySetting() = repository;
}

std::shared_ptr<ZRPublication> ZRBibTeXRecordParsing::parseBibTeXRecord(
    const QVariantMap& entry, const std::shared_ptr<ZRPublication>& publication)
{
    const std::shared_ptr<ZRPublication> filled = publicationToFill(publication);
    parseBibTeXRecordFields(entry, filled);
    return parseBibTeXRecordEntryType(entry, filled);
}

std::shared_ptr<ZRPublication> ZRBibTeXRecordParsing::parseBibTeXRecordEntryType(
    const QVariantMap& entry, const std::shared_ptr<ZRPublication>& publication)
{
    const QString entryType = field(entry, "entrytype");
    const TypeRow* chosen = nullptr;
    for (const TypeRow& row : typeRows) {
        if (entryType == QLatin1String(row.entryType)) {
            chosen = &row;
            break;
        }
    }
    if (!chosen)
        return publication;
    publication->setType(chosen->type);
    publication->setSubtype(chosen->subtype);
    applyStep(chosen->step, entry, *publication);
    return publication;
}

std::shared_ptr<ZRPublication> ZRBibTeXRecordParsing::parseBibTeXMPRecord(
    const QVariantMap& entry, const std::shared_ptr<ZRPublication>& publication)
{
    static_cast<void>(entry);
    return publication;
}

std::shared_ptr<ZRPublication> ZRBibTeXRecordParsing::parseBibTeXRecordFields(
    const QVariantMap& entry, const std::shared_ptr<ZRPublication>& publication)
{
    ZRPublication& target = *publication;
    auto value = [&entry](const char* name) { return field(entry, name); };
    auto has = [&entry](const char* name) { return zr::hasContent(field(entry, name)); };

    if (has("citekey"))
        target.setCitekey(value("citekey"));
    if (has("address"))
        target.setPlace(stringByRemovingCurlyBraces(value("address")));
    if (has("author"))
        appendNames(target, "citation_authors", value("author"));
    if (const QString note = fieldOr(entry, "note", "notes"); zr::hasContent(note) && !setURLCommand(target, note))
        target.setNotes(stringByRemovingCurlyBraces(note));
    if (has("number"))
        target.setNumber(value("number"));
    if (has("pages"))
        target.setPages(value("pages"));
    if (has("title"))
        target.setHtmlTitle(stringByRemovingCurlyBraces(value("title")));
    if (const QString series = fieldOr(entry, "series", "volumetitle"); zr::hasContent(series))
        target.setHtmlSubtitle(stringByRemovingCurlyBraces(series));
    if (has("volume"))
        target.setVolume(value("volume"));
    if (has("year"))
        target.setYear(value("year"));
    if (has("month"))
        setMonthOfDatedPublication(target, value("month"));
    if (has("affiliation"))
        target.setInstitution(value("affiliation"));
    if (has("abstract"))
        target.setSummary(stringByRemovingCurlyBraces(value("abstract")));
    if (has("isbn"))
        setTemporaryValue(target, ZRTempPropertyDictKey, ZRExternalIDSourceISBN, value("isbn"));
    if (has("issn"))
        setTemporaryValue(target, ZRTempPropertyDictKey, ZRExternalIDSourceISSN, value("issn"));
    if (has("keywords")) {
        QVariantList keywords = target.extensiblePropertyForKey(ZRTempKeywordArrayKey).toList();
        for (const QString& name : bibTeXKeywordNames(stringByRemovingCurlyBraces(value("keywords"))))
            keywords.append(ZRKeyword::tempKeywordDictionaryWithName(name, 0));
        target.setExtensiblePropertyValue(keywords, ZRTempKeywordArrayKey);
    }
    if (has("howpublished") && !setURLCommand(target, value("howpublished")))
        target.setPublisher(value("howpublished"));
    if (has("language"))
        target.setStandardizedLanguage(value("language"));
    if (has("editor"))
        appendNames(target, "citation_editor", value("editor"));
    if (has("publisher"))
        target.setPublisher(stringByRemovingCurlyBraces(value("publisher")));
    if (const QString edition = fieldOr(entry, "edition", "version"); zr::hasContent(edition))
        target.setVersion(edition);
    if (const QString url = has("url") ? value("url") : value("bdsk-url-1"); zr::hasContent(url))
        setTemporaryValue(target, ZRTempURLDictKey, ZRExternalURLSourcePublisher, stringByRemovingCurlyBraces(url));
    if (has("date-modified"))
        target.setComposedRevisionDate(composedDateWithNumericFormat(value("date-modified"), QStringLiteral("MM/dd/yyyy")));
    for (const char* name : {"local-url", "local_url", "adsurl"}) {
        if (!entry.contains(QLatin1String(name)))
            continue;
        if (const QString path = localFilePath(value(name)); !path.isEmpty())
            setTemporaryValue(target, ZRTempPropertyDictKey, QStringLiteral("path"), path);
        break;
    }
    if (has("doi"))
        target.setDoi(value("doi"));
    if (has("pii"))
        setTemporaryValue(target, ZRTempPropertyDictKey, ZRExternalIDSourcePII, value("pii"));
    if (const QString pmid = fieldOr(entry, "pmid", "lccn"); zr::hasContent(pmid))
        setTemporaryValue(target, ZRTempRepositoryDictKey, ZRRepositoryIDSourcePUBMED, pubMedIdentifier(pmid));
    if (entry.contains(QStringLiteral("read")))
        target.setLastread_date(QDateTime::currentDateTimeUtc());
    if (entry.contains(QStringLiteral("rating")))
        target.setRating(std::clamp<qint64>(leadingNumber(value("rating")).value_or(0), 0, 5));
    if (has("annote")) {
        const QString notes = target.notes();
        target.setNotes(notes.isEmpty() ? value("annote") : notes + u' ' + value("annote"));
    }
    if (has("organization")) {
        const QString institution = target.institution();
        target.setInstitution(institution.isEmpty()
                ? value("organization")
                : stringByRemovingCurlyBraces(value("organization")) + u' ' + institution);
    }
    applyArXivRule(entry, target);
    return publication;
}

namespace zr::import {

QString stringByRemovingCurlyBraces(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar character = text.at(at);
        if (character == u'\\' && at + 1 < text.size()) {
            const QChar next = text.at(at + 1);
            if (next == u'%' || next == u'$') {
                result.append(next);
                ++at;
                continue;
            }
            // A text command directly followed by its braced argument.
            qsizetype end = at + 1;
            while (end < text.size() && text.at(end).isLetter())
                ++end;
            if (end > at + 1 && end < text.size() && text.at(end) == u'{') {
                at = end;
                continue;
            }
        }
        if (character == u'{' || character == u'}')
            continue;
        result.append(character);
    }
    return result.trimmed();
}

QStringList bibTeXKeywordNames(const QString& text)
{
    QStringList pieces = text.split(QStringLiteral(", "));
    if (pieces.size() == 1)
        pieces = text.split(u';');
    QStringList names;
    for (const QString& piece : pieces) {
        if (const QString name = piece.trimmed(); !name.isEmpty())
            names.append(name);
    }
    return names;
}

} // namespace zr::import
