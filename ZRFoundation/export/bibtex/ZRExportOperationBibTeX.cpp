/*
 * Turns publications into BibTeX and writes the text to a file, or hands it back as the
 * operation's result when there is no destination. performOperation checks the folder and calls
 * bibTeXString, which picks a type for each publication, prunes that type's field list, asks
 * valueForPublication for each field and leaves the layout to ZRBibTeXWriter. Many values are
 * shaped by how a reader will take them apart again: names, dates and keywords are braced or moved
 * to another field where they would not read back as they were. An export can also change its
 * publications, since choosing a citekey may set and save one.
 */
#include "ZRFoundation/export/bibtex/ZRExportOperationBibTeX.h"

#include "ZRFoundation/controllers/sync/ZRSyncController.h"
#include "ZRFoundation/export/bibtex/ZRBibTeXPreamble.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/foundation/DateExtensions.h"
#include "ZRFoundation/foundation/NameFormatting.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/tex/BDSKConverter.h"
#include "ZRFoundation/foundation/tex/ZRTeXConverter.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace {


// Values returned without this call, such as url, file and a plain year, go out with the
// characters they are stored with.
QString tex(const QString& text)
{
    return zr::stringByTeXifyingString(text);
}

// The TeX of a styled text when it has any, else of the plain one, in one
// more pair of braces so BibTeX styles keep its case.
QString protectedTitle(const ZRMutableStyledString& styled, const QString& plain)
{
    // A styled title whose conversion comes out empty falls back to the plain one as well.
    QString text = styled.isEmpty() ? QString() : zr::TeXString(styled);
    if (text.isEmpty())
        text = tex(plain);
    // Braces are balanced before the outer pair goes on, or an unpaired one inside would pair with
    // it. No title gives an empty text rather than "{}", so that entryText leaves the field out.
    return text.isEmpty() ? QString() : QLatin1Char('{') + ZRBibTeXWriter::escapingUnbalancedBraces(text) + QLatin1Char('}');
}

// A family name BibTeX would cut at its comma or "and" ("Celoni, S.J."), or
// one of several capitalised words ("La Moy", which a reading of "La Moy,
// William T." takes for two people), written in braces inside the name, so
// that it reads back as one. A lower-case particle ("van Wyk") stays bare.
QString withFamilyNameBraced(const QString& name, const QString& lastName)
{
    // The word boundaries keep names such as "Anderson" from matching.
    static const QRegularExpression separator(
        QStringLiteral(",|\\band\\b"), QRegularExpression::CaseInsensitiveOption);
    // The test for a space comes first and also guarantees that there is a first character to look
    // at.
    const bool severalWords = lastName.contains(u' ') && !lastName.at(0).isLower();
    if (lastName.isEmpty() || !(severalWords || separator.match(lastName).hasMatch()))
        return name;
    // The family name is looked up in the formatted name: "La Moy, William T." becomes "{La Moy},
    // William T.". When the format does not contain it as stored, the name is left alone.
    const qsizetype at = name.indexOf(lastName);
    if (at < 0)
        return name;
    return name.left(at) + QLatin1Char('{') + lastName + QLatin1Char('}') + name.mid(at + lastName.size());
}

// A suffix goes in BibTeX's own place for it, "Last, Jr., First": written
// after the family name ("Stewart Jr., Thomas W.") it reads back as two
// people, "Stewart Jr." and "Thomas W.".
QString withSuffixApart(const QString& name, const QString& lastName, const QString& suffix)
{
    if (lastName.isEmpty() || suffix.isEmpty())
        return name;
    // The comma is part of what is searched for, so a suffix is moved only when something may
    // follow it: "Stewart Jr., Thomas W." becomes "Stewart, Jr., Thomas W.".
    const QString written = lastName + u' ' + suffix + u',';
    const qsizetype at = name.indexOf(written);
    if (at < 0)
        return name;
    return name.left(at) + lastName + QStringLiteral(", ") + suffix + u',' + name.mid(at + written.size());
}

QString bibTeXName(const QString& name, const QString& lastName, const QString& suffix)
{
    // The suffix must be moved first. Its search needs the family name and the suffix side by
    // side, and a closing brace between them would hide the match. "La Moy Jr., William" becomes
    // "La Moy, Jr., William" and then "{La Moy}, Jr., William".
    return withFamilyNameBraced(withSuffixApart(name, lastName, suffix), lastName);
}

// Institutions are written in braces, so that BibTeX takes each for one name.
QString people(const QList<std::shared_ptr<ZRAuthor>>& authors, const QVariantList& temporary)
{
    QStringList names;
    for (const std::shared_ptr<ZRAuthor>& author : authors) {
        const QString name = author ? author->standard_name() : QString();
        if (!name.isEmpty())
            names.append(author->institutional() ? QLatin1Char('{') + name + QLatin1Char('}')
                                                 : bibTeXName(name, author->lastName(), author->suffix()));
    }
    // The dictionaries stand in only when there are no author objects at all; authors that are
    // present but nameless do not bring them back.
    if (authors.isEmpty()) {
        for (const QVariant& entry : temporary) {
            const QVariantMap name = entry.toMap();
            const QString text = zr::standardNameString(name);
            // An institution is told by the presence of the key, whatever its value.
            if (!text.isEmpty())
                names.append(name.contains(QStringLiteral("institutional"))
                                 ? QLatin1Char('{') + text + QLatin1Char('}')
                                 : bibTeXName(text, name.value(QStringLiteral("lastName")).toString(),
                                     name.value(QStringLiteral("suffix")).toString()));
        }
    }
    // Conversion runs once over the joined list, so the braces added above pass through it too.
    return tex(names.join(QLatin1String(" and ")));
}

// A linked container wins over the dictionary read with the record. Source format 1 asks for the
// abbreviation and gets the full title when there is none.
QString containerTitle(const ZRPublication& publication, qint64 sourceFormat)
{
    if (const auto container = publication.bundlePublication()) {
        if (sourceFormat == 1 && !container->abbreviation().isEmpty())
            return container->abbreviation();
        return container->attributedTitle().string();
    }
    const QVariantMap bundle = publication.tempBundleDict();
    if (bundle.isEmpty())
        return {};
    const QString abbreviation = bundle.value(QStringLiteral("abbreviation")).toString();
    if (sourceFormat == 1 && !abbreviation.isEmpty())
        return abbreviation;
    return bundle.value(QStringLiteral("title")).toString();
}

// The same two subtypes that bibTeXTypeForSubtype turns into inbook or incollection.
bool isChapter(const ZRPublication& publication)
{
    return publication.subtype() == -1000 || publication.subtype() == -1010;
}

// Where the status goes: it holds the rest of a date text the date could not
// (a range "1991--1992", "1984/1986", a remark "to appear"), and a reading
// of the field it goes to gives back both the date and the status.
enum class StatusField { None, Year, Date, PubState };

// Picks exactly one field for the status, so that year, date and pubstate never repeat it. With
// the year 1991, "1991--1992" goes to the year field; with 1984, "1984/1986" goes to date; "to
// appear" goes to pubstate, or to the year field when there is no year.
StatusField statusField(const ZRPublication& publication)
{
    const QString status = publication.status();
    if (status.isEmpty())
        return StatusField::None;
    const QString year = publication.year();
    // An ISO 8601 range, which only a date field reads with its days.
    static const QRegularExpression isoRange(QStringLiteral("^-?[0-9]{4}(-[0-9]{2}(-[0-9]{2})?)?/"));
    // Must come before the search for the year below: such a range contains the year as well and
    // would end up in the year field.
    if (!year.isEmpty() && status.startsWith(year) && isoRange.match(status).hasMatch())
        return StatusField::Date;
    if (year.isEmpty())
        return StatusField::Year;
    // The year has to stand alone, so 1991 is not found in "19912". It is escaped because it is
    // text and could hold characters with a meaning in a pattern.
    const QRegularExpression yearWord(QStringLiteral("(?<![0-9])") + QRegularExpression::escape(year) + QStringLiteral("(?![0-9])"));
    return yearWord.match(status).hasMatch() ? StatusField::Year : StatusField::PubState;
}

// The status as it was read: a dash in it stays the character, which "--"
// would not read back as; TeX's special characters are converted.
QString statusText(const QString& status)
{
    static const QRegularExpression special(QStringLiteral("[\\\\{}$&%#_^~]"));
    // The choice covers the whole text: one special character sends all of it through the
    // converter, dashes included.
    return special.match(status).hasMatch() ? zr::stringByTeXifyingString(status) : status;
}

// A biblatex date, for what year and month cannot hold: the status when it is
// a date range, else the day.
QString dateValue(const ZRPublication& publication)
{
    if (statusField(publication) == StatusField::Date)
        return publication.status();
    const std::optional<ZRComposedDate> date = publication.composedPublicationDate();
    // A date without a day adds nothing to the year and month fields, so it yields no value. The
    // bounds keep the year to the four digits of the format: 5 March 987 is written "0987-03-05".
    if (!date || date->day() == ZRComposedDate::undefinedComponent || date->month() == ZRComposedDate::undefinedComponent
        || date->year() == ZRComposedDate::undefinedComponent || date->year() < 1 || date->year() > 9999)
        return {};
    return QStringLiteral("%1-%2-%3")
        .arg(date->year(), 4, 10, QLatin1Char('0'))
        .arg(date->month(), 2, 10, QLatin1Char('0'))
        .arg(date->day(), 2, 10, QLatin1Char('0'));
}

// The month as BibTeX writes it; a season or quarter by its name, which
// reads back as that span rather than as its first month.
QString monthValue(const ZRPublication& publication)
{
    const std::optional<ZRComposedDate> date = publication.composedPublicationDate();
    // Only a date whose month is undefined can be a season or quarter; any other date uses the
    // stored month.
    if (date && date->month() == ZRComposedDate::undefinedComponent
        && date->fuzzyComponent().startsWith(QLatin1String("ZR_FUZZY_MONTH_")))
        return ZRBibTeXWriter::bibTeXStringForMonth(date->monthNameLocalized());
    return publication.month().isEmpty() ? QString() : ZRBibTeXWriter::bibTeXStringForMonth(publication.month());
}

} // namespace

QString ZRExportOperationBibTeX::className() const
{
    return QStringLiteral("ZRExportOperationBibTeX");
}

std::shared_ptr<ZRExportOperationDelegateBibTeX> ZRExportOperationBibTeX::bibTeXOperationDelegate() const
{
    // Null when there is no delegate or it is of another kind. The callers then use source format
    // 0, the standard record depth and the ordinary citekeys.
    return std::dynamic_pointer_cast<ZRExportOperationDelegateBibTeX>(delegate());
}

QString ZRExportOperationBibTeX::notesFieldName()
{
    // Read once and kept for the life of the operation, so all its entries use one name even if
    // the setting changes meanwhile.
    if (!m_notesFieldName) {
        const QVariant value = ZRUserDefaults::standardUserDefaults()->objectForKey(ZRBibTeXNotesFieldNameDefaultsKey);
        // A value that is not a string, or is empty, gives way to the default; an empty name would
        // produce field lines without a name.
        m_notesFieldName = value.typeId() == QMetaType::QString && !value.toString().isEmpty()
            ? value.toString()
            : ZRBibTeXWriter::ZRBibTeXDefaultNotesFieldName;
    }
    return *m_notesFieldName;
}

// Although const for the operation, this can change the publication: an earlier citekey is set on
// it, saved and announced, so that the record agrees with the exported file.
QString ZRExportOperationBibTeX::bibTeXCitekeyForPublication(ZRPublication& publication) const
{
    const auto delegate = bibTeXOperationDelegate();
    if (delegate && delegate->useTomely1Citekeys()) {
        const QString previous = publication.repositoryIDForSource(ZRExternalIDSourceTomely1AutoCiteKey);
        if (!previous.isEmpty()) {
            // Only a differing key is saved and announced, so repeating the export does not write
            // the record again.
            if (publication.citekey() != previous) {
                publication.setCitekey(previous);
                publication.save();
                zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(),
                    std::static_pointer_cast<ZRManagedObject>(publication.shared_from_this()), QStringLiteral("citekey"));
            }
            return previous;
        }
    }
    return publication.forcedCitekey();
}

ZRBibTeXType ZRExportOperationBibTeX::bibTeXTypeForPublication(const ZRPublication& publication)
{
    // A report that names no institution, number or report type is what a
    // misc entry reads as: written as a techreport it would come back as one.
    if (publication.subtype() == 700 && publication.institution().isEmpty() && publication.number().isEmpty()
        && publication.document_number().isEmpty() && publication.kind().isEmpty())
        return 16;
    // The kind is compared with the translated label, so a master's thesis is recognised only when
    // its kind matches the wording of the language in use. Otherwise it becomes a phdthesis.
    const bool masters = publication.kind() == QCoreApplication::translate("ZRPublication", "Masters Thesis");
    return ZRBibTeXWriter::bibTeXTypeForSubtype(publication.subtype(), !publication.title().isEmpty(), masters,
                                                publication.bundlePublication() != nullptr);
}

QString ZRExportOperationBibTeX::zoteroEncodedFilePath(const ZRManagedObject& file)
{
    const auto* attached = dynamic_cast<const ZRPDF*>(&file);
    if (!attached)
        return {};
    // All three parts go into one arg call, so a "%1" or "%2" inside a file name is not taken for
    // a placeholder.
    return QStringLiteral("%1:%2:%3").arg(QFileInfo(attached->path()).fileName(), attached->full_path(), attached->mime_type());
}

QString ZRExportOperationBibTeX::zoteroEncodedFileList(const QList<std::shared_ptr<ZRManagedObject>>& files)
{
    QStringList items;
    for (const auto& file : files) {
        if (file)
            items.append(zoteroEncodedFilePath(*file));
    }
    // These braces are part of the value, and fieldLine adds its own pair: "file =
    // {{a.pdf:/x/a.pdf:application/pdf}},".
    return QLatin1Char('{') + items.join(QLatin1Char(';')) + QLatin1Char('}');
}

// Gives the text of one field, without the braces of the field line. An empty result means that
// entryText leaves the field out, which is also what happens to a name no test here knows. The
// tests run in order and the first match decides.
QString ZRExportOperationBibTeX::valueForPublication(const ZRPublication& publication, const QString& field,
    ZRBibTeXType type, qint64 sourceFormat, const QString& notesFieldName)
{
    const auto is = [&field](const char* name) { return field == QLatin1String(name); };
    if (is("author"))
        return people(publication.authors(), publication.tempAuthorArray());
    if (is("editor"))
        return people(publication.editors(), publication.tempEditorArray());
    if (is("title") || is("attributed_title"))
        return protectedTitle(publication.attributedTitle(), publication.title());
    if (is("subtitle") || is("attributed_subtitle"))
        return protectedTitle(publication.attributedSubtitle(), publication.subtitle());
    if (is("journal") || is("booktitle")) {
        const QString container = containerTitle(publication, sourceFormat);
        // A chapter with neither a linked container nor a container title takes its subtitle as
        // the title of the book.
        if (container.isEmpty() && isChapter(publication) && !publication.bundlePublication())
            return tex(publication.subtitle());
        return tex(container);
    }
    // The status replaces the year rather than joining it: it either contains the year already or
    // there is no year to lose.
    if (is("year"))
        return statusField(publication) == StatusField::Year ? statusText(publication.status()) : publication.year();
    if (is("date"))
        return dateValue(publication);
    if (is("pubstate"))
        return statusField(publication) == StatusField::PubState ? statusText(publication.status()) : QString();
    if (is("type"))
        return tex(publication.kind());
    if (is("entrysubtype")) {
        // Type 0 is the plain article, where subtypes 401 and 402 end up; the field would say
        // nothing about other entry types.
        if (type != 0)
            return {};
        return publication.subtype() == 401 ? QStringLiteral("magazine")
            : publication.subtype() == 402  ? QStringLiteral("newspaper")
                                            : QString();
    }
    if (is("shortjournal")) {
        // The short title beside the full one the journal field holds.
        const auto container = publication.bundlePublication();
        const QString title = container ? container->attributedTitle().string()
                                        : publication.tempBundleDict().value(QStringLiteral("title")).toString();
        const QString abbreviation = container ? container->abbreviation()
                                               : publication.tempBundleDict().value(QStringLiteral("abbreviation")).toString();
        // With source format 1 the journal field already prefers the abbreviation, and an
        // abbreviation equal to the title adds nothing.
        return sourceFormat == 1 || abbreviation == title ? QString() : tex(abbreviation);
    }
    if (is("institution") || is("organization") || is("affiliation")) {
        // A report's institution is read into its publisher.
        if (type == 1 && is("institution") && publication.institution().isEmpty())
            return tex(publication.publisher());
        return tex(publication.institution());
    }
    if (is("publisher") || is("school") || is("howpublished"))
        return tex(publication.publisher());
    if (is("pages")) {
        // The range is joined by BibTeX's dash; hyphens inside a page label
        // ("V-1--V-9") stay, or a reader would cut the label at them.
        const QString start = publication.startpage();
        const QString end = publication.endpage();
        // Only a range with both ends gets the dash, as in "12--18"; a single page is written
        // alone, whichever end holds it.
        if (!start.isEmpty() && !end.isEmpty())
            return tex(start + QLatin1String("--") + end);
        return tex(start.isEmpty() ? end : start);
    }
    if (is("volume"))
        return tex(publication.volume());
    if (is("number")) {
        // A report's document number, else the number it was read with.
        const QString document = publication.type() == 700 ? publication.document_number() : QString();
        return tex(document.isEmpty() ? publication.number() : document);
    }
    if (is("chapter"))
        return tex(publication.number());
    if (is("month"))
        return monthValue(publication);
    // The name comes from a setting and may equal a fixed one. Fields tested above this line keep
    // their own meaning then, while those tested below would be given the notes.
    if (field == notesFieldName)
        return tex(publication.notes());
    // The fallback would repeat an institution that has a field of its own, which is why
    // bibTeXString drops the address in that case.
    if (is("address"))
        return tex(publication.place().isEmpty() ? publication.institution() : publication.place());
    if (is("series"))
        return tex(publication.subtitle());
    if (is("edition"))
        return tex(publication.version());
    if (is("keywords")) {
        // The tags, then the keywords read with the record.
        QStringList names;
        for (const auto& keyword : publication.allKeywords()) {
            // Names are compared exactly, so two that differ only in case are both written.
            if (keyword && !keyword->name().isEmpty() && !names.contains(keyword->name()))
                names.append(keyword->name());
        }
        // A name holding a separator is braced, or a reading splits it
        // ("Research Support, Non-U.S. Gov't").
        for (QString& name : names) {
            // The text is converted before the braces go on, so they reach the file as grouping
            // braces. A comma without a space after it is no separator here: "DNA,RNA" stays bare.
            if (name.contains(QLatin1String(", ")) || name.contains(u';'))
                name = u'{' + tex(name) + u'}';
            else
                name = tex(name);
        }
        return names.join(QLatin1String(", "));
    }
    if (is("doi"))
        return tex(zr::bareDOI(publication.doi()));
    if (is("pmid"))
        return tex(publication.pmid());
    if (is("pmcid"))
        return tex(publication.pmcid());
    if (is("isbn"))
        return tex(publication.isbn());
    if (is("issn"))
        return tex(publication.issn());
    if (is("language"))
        return tex(publication.language());
    if (is("read"))
        return publication.lastread_date().isValid() ? QStringLiteral("Yes") : QString();
    // The number is never an empty text, so a rating of 0 is written too wherever the field list
    // asks for it.
    if (is("rating"))
        return QString::number(publication.rating());
    if (is("abstract"))
        return tex(publication.summary());
    if (is("url"))
        return publication.url();
    if (is("local-url") || is("file")) {
        // Both fields hang on the primary PDF; without one neither is written, whatever other
        // files are attached.
        const auto primary = std::dynamic_pointer_cast<ZRPDF>(publication.pdf());
        if (!primary)
            return {};
        if (is("local-url"))
            return QStringLiteral("file://localhost") + QString::fromLatin1(QUrl::toPercentEncoding(primary->full_path(), "/"));
        QList<std::shared_ptr<ZRManagedObject>> files{primary};
        if (publication.hasSupplementalFiles())
            files.append(publication.supplementalFiles());
        return zoteroEncodedFileList(files);
    }
    if (is("uri"))
        return publication.managedObjectURL().toString();
    if (is("date-added"))
        return zr::iso8601Stamp(publication.imported_date());
    if (is("date-modified"))
        return zr::iso8601Stamp(publication.updated_at());
    const QList<QVariantMap> repositories = publication.repositoryIDs();
    // This field and eprinttype must choose alike, the arXiv number first and then the first
    // repository, or an identifier would be labelled with another source's name.
    if (is("eprint")) {
        if (!publication.arxivid().isEmpty())
            return tex(publication.arxivid());
        return repositories.isEmpty() ? QString() : tex(repositories.first().value(QStringLiteral("remote_id")).toString());
    }
    if (is("eprinttype")) {
        if (!publication.arxivid().isEmpty())
            return QStringLiteral("arxiv");
        return repositories.isEmpty()
            ? QString()
            : ZRSyncController::propertyNameForSourceID(repositories.first().value(QStringLiteral("source_id")).toString());
    }
    // A preprint's class is held in its volume, so completeFieldsForBibTeXType does not list
    // volume beside this field.
    if (is("eprintclass"))
        return tex(publication.volume());
    return {};
}

QString ZRExportOperationBibTeX::bibTeXString(qint64 recordType)
{
    const ZRExportPublicationList list = publications();
    const auto delegate = bibTeXOperationDelegate();
    const qint64 sourceFormat = delegate ? delegate->sourceFormat() : 0;
    QString text;
    text.reserve(500 * list.size());
    // A single entry gets neither header nor preamble. The count is that of the list as given,
    // including items the loop below passes over.
    if (list.size() >= 2) {
        text.append(ZRBibTeXWriter::headerForDate(QDateTime::currentDateTimeUtc()));
        // The preamble comes before the entries because TeX macros it defines may be used in them.
        if (const std::shared_ptr<ZRLibraryMetadataStore> store = ZRLibraryStoreCoordinator::defaultCoordinator())
            text.append(ZRBibTeXPreamble::preambleEntry(ZRBibTeXPreamble::keptPreamble(*store)));
    }
    for (const std::shared_ptr<ZRPublicationProtocol>& entry : list) {
        const auto publication = std::dynamic_pointer_cast<ZRPublication>(entry);
        if (!publication)
            continue;
        const ZRBibTeXType type = bibTeXTypeForPublication(*publication);
        QStringList fields = ZRBibTeXWriter::fieldsForRecordType(type, recordType, notesFieldName());
        // With no place, the address would fall back to the institution, which one of these fields
        // already carries.
        if (fields.contains(QStringLiteral("address")) && publication->place().isEmpty()
            && (fields.contains(QStringLiteral("institution")) || fields.contains(QStringLiteral("organization"))
                || fields.contains(QStringLiteral("affiliation"))))
            fields.removeAll(QStringLiteral("address"));
        // The institution goes under one field: a reading joins organization
        // and affiliation, so writing both would double it on every trip.
        if (fields.contains(QStringLiteral("institution")) || fields.contains(QStringLiteral("organization")))
            fields.removeAll(QStringLiteral("affiliation"));
        // Empty values are kept in the list: when none is filled, entryText needs the first
        // field's name for its empty line.
        QList<ZRBibTeXField> values;
        for (const QString& field : fields)
            values.append({field, valueForPublication(*publication, field, type, sourceFormat, notesFieldName())});
        // The citekey is asked for after the values are gathered. It may save the publication, so
        // a date-modified value above dates from before that save.
        text.append(ZRBibTeXWriter::entryText(type, bibTeXCitekeyForPublication(*publication), values, recordType));
    }
    return text;
}

void ZRExportOperationBibTeX::performOperation()
{
    const QUrl destination = destinationURL();
    if (!destination.isEmpty()) {
        // The parent folder is checked before any text is built, because building it can already
        // save citekeys; a refused export leaves the publications as they were.
        const QFileInfo folder(QFileInfo(destination.toLocalFile()).absolutePath());
        if (!folder.isDir() || !folder.isWritable()) {
            ZRLogError(QStringLiteral("Destination not writable"));
            setError(ZRError::errorWithSender(className(), 1101,
                QStringLiteral("The destination you want to export to does not seem to be writable.")));
            return;
        }
    }
    const auto delegate = bibTeXOperationDelegate();
    // Without a delegate the standard depth applies.
    const QString text = bibTeXString(delegate ? delegate->recordType() : ZRBibTeXRecordTypeStandard);
    if (destination.isEmpty()) {
        setResult(text);
        return;
    }
    // QSaveFile writes to a temporary file and replaces the destination on commit, so a failed
    // export leaves an earlier file whole.
    QSaveFile file(destination.toLocalFile());
    // The steps depend on each other, and the first failure skips the rest; an uncommitted file is
    // discarded when `file` goes out of scope. Writing zero bytes is no failure, so an empty list
    // produces an empty file.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        ZRLogError(QStringLiteral("Error while writing BibTeX file:%1").arg(file.errorString()));
        setError(ZRError::errorWithSender(className(), 1101, QStringLiteral("The BibTeX file could not be written to disk.")));
    }
}
