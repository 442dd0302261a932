// Titles, pages, language, dates and the display strings of a publication.

#include "ZRFoundation/foundation/CaseConversion.h"
#include "ZRFoundation/foundation/CharacterSets.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/DateExtensions.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/LanguageSupport.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/foundation/ZRCharacterSet.h"
#include "ZRFoundation/model/object/ModelSupport.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/PublicationTextSupport.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/publication/ZRPublicationsControllerInterface.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QColor>
#include <QFile>
#include <QFont>
#include <QLocale>

using zr::publication::localized;

namespace {

const QString kTitle = QStringLiteral("title");
const QString kAttributedTitle = QStringLiteral("attributed_title");
const QString kAttributedSubtitle = QStringLiteral("attributed_subtitle");
const QString kInitial = QStringLiteral("initial");
const QString kCanonicalTitle = QStringLiteral("canonical_title");
const QString kPublicationDate = QStringLiteral("publication_date");

// The badge drawn over a type's icon for a flagged publication.
const QString flaggedBadgeIconName = QStringLiteral("ListSC-Flagged-Template");
// The account the tweet text credits.
const QString socialMediaAccountName = QStringLiteral("tomelyapp");
// How many characters of the title a share text quotes.
constexpr qsizetype sharedTitleLength = 88;
// Two years of 365 days.
constexpr qint64 recentInterval = 63072000;

// An empty text gives a styled string with nothing in it, which setAttributedBooktitle() takes as
// a request to remove the book title.
ZRMutableStyledString plainStyledString(const QString& text)
{
    ZRMutableStyledString styled;
    if (!text.isEmpty())
        styled.appendString(text);
    return styled;
}

} // namespace

// --- Self-filling title columns

QString ZRPublication::selfFillingColumn(const QString& key, QString (ZRPublication::*compute)() const) const
{
    // Null means the column has not been filled yet. An empty string counts as a stored value and
    // is returned without computing.
    const QString stored = textColumn(key);
    if (!stored.isNull())
        return stored;
    const QString computed = (this->*compute)();
    // The getter is const for its callers but writes the result into the column, so the next read
    // finds it. A null result is not written and is computed again on the next read.
    if (!computed.isNull())
        const_cast<ZRPublication*>(this)->setTextColumn(key, computed);
    return computed;
}

QString ZRPublication::computedAttributedTitle() const
{
    // Plain text is valid styled-text HTML as it stands.
    return title();
}

QString ZRPublication::computedAttributedSubtitle() const
{
    return subtitle();
}

// A null title stays null, so that selfFillingColumn() does not store an initial for a publication
// without a title.
QString ZRPublication::computedInitial() const
{
    const QString plain = title();
    return plain.isNull() ? QString() : zr::capitalizedFirstLetter(plain);
}

QString ZRPublication::computedCanonicalTitle() const
{
    return zr::canonicalStringValue(title());
}

QString ZRPublication::attributed_title() const
{
    return selfFillingColumn(kAttributedTitle, &ZRPublication::computedAttributedTitle);
}

QString ZRPublication::attributed_subtitle() const
{
    return selfFillingColumn(kAttributedSubtitle, &ZRPublication::computedAttributedSubtitle);
}

QString ZRPublication::initial() const
{
    return selfFillingColumn(kInitial, &ZRPublication::computedInitial);
}

QString ZRPublication::canonical_title() const
{
    return selfFillingColumn(kCanonicalTitle, &ZRPublication::computedCanonicalTitle);
}

// --- Styled title and subtitle

QVariantMap ZRPublication::defaultTextAttributes()
{
    // The HTML setters for title and subtitle pass these attributes as defaults when they turn
    // HTML into an attributed string.
    QFont font;
    font.setPointSize(12);
    return {{ZRFontAttributeName, QVariant::fromValue(font)}, {ZRForegroundColorAttributeName, QColor(Qt::black)}};
}

void ZRPublication::setAttributedTitle(const ZRAttributedString& title)
{
    setAttributedTitle(ZRMutableStyledString::styledStringFromAttributedString(title));
}

// The other title setters here end in this one. It writes the four title columns together: their
// getters answer a stored value before computing, so a column left out here would keep the value
// of the former title.
void ZRPublication::setAttributedTitle(const ZRMutableStyledString& title)
{
    const QString plain = title.string();
    setAttributed_title(title.htmlString());
    setTitle(plain);
    setInitial(zr::capitalizedFirstLetter(plain));
    setCanonical_title(zr::canonicalStringValue(plain));
    // imageTitle() can fall back to the title and caches what it finds, so the cached label has to
    // go with the old title.
    clearImageTitleCache();
}

void ZRPublication::setHtmlTitle(const QString& html)
{
    setAttributedTitle(
        ZRMutableStyledString::styledStringFromHTML(html).attributedStringWithDefaultAttributes(defaultTextAttributes()));
}

void ZRPublication::setAttributedSubtitle(const ZRAttributedString& subtitle)
{
    setAttributedSubtitle(ZRMutableStyledString::styledStringFromAttributedString(subtitle));
}

void ZRPublication::setAttributedSubtitle(const ZRMutableStyledString& subtitle)
{
    // A blank subtitle is stored as null in both columns. attributed_subtitle() then computes null
    // from the null subtitle and stores nothing, so no old markup comes back.
    if (zr::isBlank(subtitle.string())) {
        setAttributed_subtitle(QString());
        setSubtitle(QString());
        return;
    }
    setAttributed_subtitle(subtitle.htmlString());
    setSubtitle(subtitle.string());
}

void ZRPublication::setHtmlSubtitle(const QString& html)
{
    setAttributedSubtitle(
        ZRMutableStyledString::styledStringFromHTML(html).attributedStringWithDefaultAttributes(defaultTextAttributes()));
}

// --- Book title of a chapter

QString ZRPublication::booktitle() const
{
    // Just a null container title leads to the subtitle; an empty one is returned as it is.
    const QString containerTitle = bundleTitle();
    if (bundlePublication() && !containerTitle.isNull())
        return containerTitle;
    return subtitle();
}

// Takes one of three ways. A blank title detaches the publication from its container; with a
// stored container the container itself is renamed, so other publications in it show the new title
// too; otherwise the text is kept in the subtitle columns.
void ZRPublication::setAttributedBooktitle(const ZRMutableStyledString& booktitle)
{
    const std::shared_ptr<ZRPublicationProtocol> container = bundlePublication();
    if (zr::isBlank(booktitle.string())) {
        // Through the controller, which keeps the container's count and
        // removes a container left with nothing in it.
        const auto stored = std::dynamic_pointer_cast<ZRPublication>(container);
        // The controller needs a shared pointer to this publication. When no shared pointer owns
        // the object, the lock gives null and the plain way below is taken.
        const auto self = std::dynamic_pointer_cast<ZRPublication>(weak_from_this().lock());
        const std::shared_ptr<ZRPublicationsControllerInterface> controller
            = stored && self ? zr::model::publicationsController(*this) : nullptr;
        // Without a controller just the link to the container is cleared; the container itself is
        // left untouched.
        if (controller)
            controller->removePublicationFromBundle(self, stored);
        else if (container)
            setBundle(QString());
        // booktitle() falls back to the subtitle once the container is gone, so an old text left
        // here would show up again as the book title.
        setAttributed_subtitle(QString());
        setSubtitle(QString());
        return;
    }
    // A container of another kind than ZRPublication is not renamed; the text then goes into this
    // publication's subtitle.
    if (const auto stored = std::dynamic_pointer_cast<ZRPublication>(container)) {
        stored->setAttributedTitle(booktitle);
        stored->save();
        // Posted after the save, so that observers reading the container find the new title
        // already saved.
        zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), stored, kTitle);
        return;
    }
    // The styled string is copied because the argument must stay unchanged. HTML and plain text
    // are both taken from the copy without bold, which keeps the two columns in step.
    ZRMutableStyledString withoutBold = booktitle;
    withoutBold.removeStyle(ZRBoldStyleName);
    setAttributed_subtitle(withoutBold.htmlString());
    setSubtitle(withoutBold.string());
}

void ZRPublication::setBooktitle(const QString& booktitle)
{
    setAttributedBooktitle(plainStyledString(booktitle));
}

// --- Pages and language

void ZRPublication::setPages(const QString& pages)
{
    // A blank text clears both columns, so no end page of an earlier range is left behind.
    if (zr::stringByTrimmingWhitespace(pages).isEmpty()) {
        setStartpage(QString());
        setEndpage(QString());
        return;
    }
    // The double hyphen is tried first. Split at single separators, "12--15" would give an empty
    // middle piece and be rejected as a range.
    QStringList pieces = pages.split(QStringLiteral("--"));
    // A sum ("xvi + 255", "255 + 16") counts pages, it is no range: it is
    // kept as written.
    if (pieces.size() == 1 && pages.contains(QLatin1Char('+'))) {
        setStartpage(zr::stringByTrimmingWhitespace(pages));
        setEndpage(QString());
        return;
    }
    if (pieces.size() == 1) {
        const ZRCharacterSet& separators = zr::pageRangeSeparatorCharacterSet();
        pieces.clear();
        QString piece;
        // Splits at the characters of the separator set by hand, one character at a time.
        for (const QChar character : pages) {
            if (separators.characterIsMember(character.unicode())) {
                pieces.append(piece);
                piece.clear();
            } else {
                piece += character;
            }
        }
        // The last piece is appended even when it is empty, so that a trailing separator is
        // noticed by the check for empty sides.
        pieces.append(piece);
    }
    // Trimming comes before that check, so a side made of spaces counts as empty. QString compares
    // null and empty as equal, so looking for QString() finds both.
    for (QString& piece : pieces)
        piece = zr::stringByTrimmingWhitespace(piece);
    // A range with an empty side ("12-", "-", "1,,3") does not parse: the
    // text is kept as written rather than as half a range.
    if (pieces.contains(QString())) {
        setStartpage(zr::stringByTrimmingWhitespace(pages));
        setEndpage(QString());
        return;
    }
    const QString start = pieces.takeFirst();
    // The remaining pieces are joined again: three pieces "1", "2" and "3" give start "1" and end
    // "2-3".
    QString end = pieces.isEmpty() ? QString() : zr::stringByTrimmingWhitespace(pieces.join(QLatin1Char('-')));
    // A shortened end page borrows the leading digits of the start. "1234--56" has two digits
    // fewer at the end, so "12" is put before "56" and the end becomes "1256". This needs exactly
    // two pieces, both numeric; "S12--5" keeps "5" as its end.
    if (pieces.size() == 1 && end.size() < start.size() && zr::isNumber(start) && zr::isNumber(end))
        end = start.left(start.size() - end.size()) + end;
    setStartpage(start);
    setEndpage(end);
}

void ZRPublication::setStandardizedLanguage(const QString& language)
{
    // A null language clears the column and is not passed through the standardizing function.
    setLanguage(language.isNull() ? QString() : zr::standardizedLanguage(language));
}

// --- Composed dates

std::optional<ZRComposedDate> ZRPublication::composedDateOfColumn(const QString& key) const
{
    return ZRComposedDate::composedDateWithStringCode(textColumn(key));
}

// Writes the date as its string code, the form composedDateOfColumn() reads back. No date writes
// null and so clears the column.
void ZRPublication::setComposedDateOfColumn(const QString& key, const std::optional<ZRComposedDate>& date)
{
    setTextColumn(key, date ? date->stringCode() : QString());
}

// Gives the date in medium style for the default locale. The result is empty, not null, both when
// the column holds no composed date and when the date cannot be turned into a moment.
QString ZRPublication::dateStringOfColumn(const QString& key) const
{
    const std::optional<ZRComposedDate> date = composedDateOfColumn(key);
    const std::optional<QDateTime> moment = date ? date->dateInGMT() : std::nullopt;
    if (!moment)
        return QStringLiteral("");
    return zr::descriptionWithDateStyle(*moment, zr::ZRDateFormatterMediumStyle, QLocale(), true);
}

// The setters for year, month and day also end here. The cached image title can contain the year,
// so a change that went straight to the column would leave an old label in lists.
void ZRPublication::setComposedPublicationDate(const std::optional<ZRComposedDate>& date)
{
    setComposedDateOfColumn(kPublicationDate, date);
    clearImageTitleCache();
}

void ZRPublication::setPublicationDateYear(const QString& year, const QString& month, const QString& day)
{
    setComposedPublicationDate(ZRComposedDate::composedDateWithYear(year, month, day));
}

std::optional<ZRComposedDate> ZRPublication::composedAcceptedDate() const
{
    return composedDateOfColumn(QStringLiteral("accepted_date"));
}

void ZRPublication::setComposedAcceptedDate(const std::optional<ZRComposedDate>& date)
{
    // The accepted, revision and submission dates go straight to their columns and leave the image
    // title cache alone.
    setComposedDateOfColumn(QStringLiteral("accepted_date"), date);
}

std::optional<ZRComposedDate> ZRPublication::composedRevisionDate() const
{
    return composedDateOfColumn(QStringLiteral("revision_date"));
}

void ZRPublication::setComposedRevisionDate(const std::optional<ZRComposedDate>& date)
{
    setComposedDateOfColumn(QStringLiteral("revision_date"), date);
}

std::optional<ZRComposedDate> ZRPublication::composedSubmissionDate() const
{
    return composedDateOfColumn(QStringLiteral("submission_date"));
}

void ZRPublication::setComposedSubmissionDate(const std::optional<ZRComposedDate>& date)
{
    setComposedDateOfColumn(QStringLiteral("submission_date"), date);
}

QString ZRPublication::publishedDateString() const
{
    return dateStringOfColumn(kPublicationDate);
}

QString ZRPublication::acceptedDateString() const
{
    return dateStringOfColumn(QStringLiteral("accepted_date"));
}

QString ZRPublication::revisionDateString() const
{
    return dateStringOfColumn(QStringLiteral("revision_date"));
}

QString ZRPublication::submissionDateString() const
{
    return dateStringOfColumn(QStringLiteral("submission_date"));
}

// --- Views of the publication date

QString ZRPublication::year() const
{
    const std::optional<ZRComposedDate> date = composedPublicationDate();
    return date ? date->yearString() : QString();
}

void ZRPublication::setYear(const QString& year)
{
    std::optional<ZRComposedDate> date = composedPublicationDate();
    if (!date) {
        // With no date and no year there is nothing to build. The column is still written as null,
        // which also removes a stored code that could not be read as a date.
        if (year.isNull()) {
            setComposedPublicationDate(std::nullopt);
            return;
        }
        // There is no date to modify, so a new one made without arguments receives the year.
        date = ZRComposedDate::composedDateWithDateComponents();
    }
    setComposedPublicationDate(date->composedDateWithModifiedYear(year));
}

QString ZRPublication::month() const
{
    const std::optional<ZRComposedDate> date = composedPublicationDate();
    if (!date)
        return {};
    // Digits win. A date without a month number answers its fuzzy component instead, so callers
    // must not expect the result to be numeric.
    const QString digits = date->monthDigitsString();
    return digits.isNull() ? date->fuzzyComponent() : digits;
}

void ZRPublication::setMonth(const QString& month)
{
    const std::optional<ZRComposedDate> date = composedPublicationDate();
    // A month can be changed in place just when the date has a year. Otherwise a new date is built
    // below, replacing whatever the old one held.
    if (date && date->year() != ZRComposedDate::undefinedComponent) {
        setComposedPublicationDate(date->composedDateWithModifiedMonth(month));
        return;
    }
    if (month.isNull())
        return;
    // A month on its own is taken to be in the current year: "5" set during 2030 becomes month 5
    // of 2030, without a day.
    const QString currentYear = QString::number(ZRComposedDate::composedDate().year());
    setComposedPublicationDate(ZRComposedDate::composedDateWithYear(currentYear, month, QString()));
}

QString ZRPublication::day() const
{
    const std::optional<ZRComposedDate> date = composedPublicationDate();
    return date ? date->dayString() : QString();
}

void ZRPublication::setDay(const QString& day)
{
    // A day without a date has no month or year to belong to, so the call changes nothing.
    if (const std::optional<ZRComposedDate> date = composedPublicationDate())
        setComposedPublicationDate(date->composedDateWithModifiedDay(day));
}

QString ZRPublication::shortyear() const
{
    // Without a year there is no short year either (not "0").
    const QString full = year();
    if (full.isNull())
        return {};
    return QString::number(full.toLongLong() % 1000);
}

// Makes a label such as "Smith 2019". "Anon." replaces a null name, and a missing year is left off
// together with its space.
QString ZRPublication::authorYearString() const
{
    QString label = firstAuthorLastName();
    if (label.isNull())
        label = localized("Anon.");
    const QString yearText = year();
    if (zr::hasContent(yearText))
        label += QLatin1Char(' ') + yearText;
    return label;
}

QString ZRPublication::monthYearString() const
{
    const std::optional<ZRComposedDate> date = composedPublicationDate();
    const QString yearText = date ? date->yearString() : QString();
    // The year is required: a date with just a month or day gives an empty text. Passing this
    // check also proves that the date exists, so it is used below without another test.
    if (!zr::hasContent(yearText))
        return QStringLiteral("");
    // With a day the full date is shown in the form publishedDateString() gives.
    if (!date->dayString().isNull())
        return publishedDateString();
    QString monthName = date->monthNameLocalized();
    // The fuzzy value for the whole year says nothing beyond the year itself, so its name is
    // dropped and the year stands alone.
    if (date->month() == ZRComposedDate::undefinedComponent && date->fuzzyComponent() == ZRMonthAllYear)
        monthName.clear();
    QString text = monthName;
    zr::publication::appendPart(text, QStringLiteral(" "), yearText);
    return text;
}

bool ZRPublication::isRecent() const
{
    const std::optional<ZRComposedDate> date = composedPublicationDate();
    // Counts from now to the date, so past dates are negative. One year of 365 days ago gives
    // -31536000, which is above -63072000 and recent; three such years give -94608000, which is
    // not. A future date is positive and counts as recent. For an undated publication the default
    // in ZRPublicationProtocol answers false, this one true.
    const std::optional<QDateTime> moment = date ? date->dateInGMT() : std::nullopt;
    // An undated publication is as old as now: recent.
    const qint64 interval = moment ? QDateTime::currentDateTimeUtc().secsTo(*moment) : 0;
    return interval > -recentInterval;
}

// --- Summary, share texts and e-mail

namespace {

// The lock guards both functions, which are shared by the publications of the whole process.
struct AddressProviders {
    std::mutex lock;
    ZRPublication::AddressProvider defaultURL;
    ZRPublication::AddressProvider publisherURL;
};

AddressProviders& addressProviders()
{
    // Created on first use, so a call made during static initialization elsewhere still finds it
    // constructed. The language makes this creation thread-safe.
    static AddressProviders providers;
    return providers;
}

ZRPublication::AddressProvider installedProvider(ZRPublication::AddressProvider AddressProviders::*which)
{
    AddressProviders& providers = addressProviders();
    const std::lock_guard lock(providers.lock);
    // Returns a copy, and the lock is released before the caller runs it. The mutex is not
    // recursive, so a provider that asked for another address while the lock was held would block
    // itself.
    return providers.*which;
}

} // namespace

// Replaces both functions under one lock. An empty function uninstalls the former one:
// defaultURL() then answers the stored URL and publisherURL() a null string.
void ZRPublication::setAddressProviders(AddressProvider defaultURL, AddressProvider publisherURL)
{
    AddressProviders& providers = addressProviders();
    const std::lock_guard lock(providers.lock);
    providers.defaultURL = std::move(defaultURL);
    providers.publisherURL = std::move(publisherURL);
}

QString ZRPublication::defaultURL() const
{
    // The function is fetched once into a local copy, so the test and the call concern the same
    // one even if another thread installs a new one in between.
    const AddressProvider provider = installedProvider(&AddressProviders::defaultURL);
    return provider ? provider(*this) : url();
}

QString ZRPublication::publisherURL() const
{
    const AddressProvider provider = installedProvider(&AddressProviders::publisherURL);
    return provider ? provider(*this) : QString();
}

QString ZRPublication::summaryString() const
{
    QString text;
    text.reserve(1024);
    const QString titleText = title();
    const QString subtitleText = subtitle();
    if (zr::hasContent(titleText))
        text += zr::stringByEndingWithPeriod(titleText) + QLatin1Char('\n');
    // The head block ends with one empty line whichever parts exist: the subtitle brings two line
    // breaks, while a title alone already has one and gets the second here.
    if (zr::hasContent(subtitleText))
        text += zr::stringByEndingWithPeriod(subtitleText) + QStringLiteral("\n\n");
    else if (zr::hasContent(titleText))
        text += QLatin1Char('\n');
    const QString authors = full_author_string();
    const QString editors = full_editor_string();
    if (zr::hasContent(authors))
        text += authors + QLatin1Char('\n');
    // The same spacing rule holds for people: editors close the block, and authors without editors
    // get the missing line break.
    if (zr::hasContent(editors))
        text += editors + QStringLiteral("\n\n");
    else if (zr::hasContent(authors))
        text += QLatin1Char('\n');
    const QString abstract = summary();
    if (zr::hasContent(abstract))
        text += abstract + QStringLiteral("\n\n");
    const QString publication = full_publication_string();
    if (zr::hasContent(publication))
        text += publication + QLatin1Char('\n');
    const QString address = defaultURL();
    if (zr::hasContent(address))
        text += address + QLatin1Char('\n');
    return text;
}

QString ZRPublication::facebookPostString() const
{
    // Shares the stored URL and not defaultURL(), so an installed provider has no effect on the
    // post.
    const QString address = url();
    if (zr::hasContent(address))
        return localized("Check out this paper: %1").arg(address);
    // Without an address the title is quoted instead, cut to the shared length so that a long one
    // does not fill the post.
    return localized("Check out the paper called \"%1\"")
        .arg(zr::stringByTrimmingToLength(title(), sharedTitleLength));
}

QString ZRPublication::tweetString() const
{
    return facebookPostString() + QStringLiteral(" (via @") + socialMediaAccountName + QLatin1Char(')');
}

QString ZRPublication::emailBodyString() const
{
    const QString path = ZRBundle::resourcesBundle()->pathForResource(
        QStringLiteral("Email"), QStringLiteral("html"), QStringLiteral("Data"));
    // An unreadable template is logged and gives an empty body, so callers get a string in either
    // case.
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        ZRLogError(QStringLiteral("The e-mail template Data/Email.html cannot be read"));
        return QStringLiteral("");
    }
    const QString format = QString::fromUtf8(file.readAll());
    // Replaces a text without content by its localized fallback. The fallbacks pass through
    // toHtmlEscaped() below like the real texts.
    const auto orElse = [](const QString& value, const char* fallback) {
        return zr::hasContent(value) ? value : localized(fallback);
    };
    const QString authors = author_string();
    QString abstract = orElse(summary(), "No abstract available");
    // The DOI is added even when the abstract is just the fallback text.
    if (zr::hasContent(doi()))
        abstract += QStringLiteral(" | doi:") + doi();
    const QString address = url();
    // This style goes into the places of the template for the file and the address: an empty
    // string leaves them shown, this one hides them. The arguments below fill "%1" to "%9" by
    // position, so their order must match the template.
    const QString hidden = QStringLiteral("display: none;");
    // The texts come from imports and the web: escaped, so that none of them
    // adds markup to the message. One arg() call, so that a "%1" in a title
    // is not filled in turn.
    return format.arg(zr::hasContent(authors) ? localized("by %1").arg(authors).toHtmlEscaped() : QString(),
        orElse(title(), "Untitled Article").toHtmlEscaped(), orElse(full_author_string(), "Unknown authors").toHtmlEscaped(),
        orElse(publication_string(), "Unknown publication").toHtmlEscaped(), abstract.toHtmlEscaped(),
        hasPDF() ? QString() : hidden, zr::hasContent(address) ? QString() : hidden,
        zr::hasContent(address) ? address.toHtmlEscaped() : QStringLiteral("#"), QStringLiteral("Mac"));
}

// --- Icons and list labels

QString ZRPublication::flaggedIcon() const
{
    // The lookup also hands out the cache generation. fillCache() gets it back and stores nothing
    // if a clear ran in between, so an icon computed from old data is not kept.
    quint64 generation = 0;
    if (const auto slot = cached(m_cachedFlaggedIcon, &generation))
        return *slot;
    const QString icon = unflaggedIcon() + QLatin1Char('+') + flaggedBadgeIconName;
    fillCache(m_cachedFlaggedIcon, generation, icon);
    return icon;
}

QString ZRPublication::imageTitle() const
{
    quint64 generation = 0;
    if (const auto slot = cached(m_cachedImageTitle, &generation))
        return *slot;
    // Finds the first label with content. A container skips the author and year label and starts
    // with its title; the abbreviation follows, and "Untitled" comes last.
    QString text;
    if (!isBundle())
        text = author_year_string();
    for (const QString& fallback : {title(), abbreviation()}) {
        // Tested before the assignment, so a text already found is kept. After a blank title the
        // loop goes on to the abbreviation.
        if (zr::hasContent(text))
            break;
        text = fallback;
    }
    if (!zr::hasContent(text))
        text = localized("Untitled");
    // The label stays cached until it is cleared, which is why the setters for the title and the
    // publication date clear it.
    fillCache(m_cachedImageTitle, generation, text);
    return text;
}

QImage ZRPublication::image() const
{
    QImage picture = ZRManagedObject::image();
    // Just containers fall back to their thumbnail; for another publication without an image the
    // result stays null.
    if (picture.isNull() && isBundle())
        picture = thumbnail();
    return picture;
}

QString ZRPublication::imageSubtitle() const
{
    static const char* const stars[] = {"ZR_1_STAR", "ZR_2_STAR", "ZR_3_STAR", "ZR_4_STAR", "ZR_5_STAR"};
    // A rating from 1 to 5 picks the entries 0 to 4, so 3 gives "ZR_3_STAR", which is then
    // localized. The range check keeps other values, such as 0, from reading outside the array.
    const qint64 stored = rating();
    if (stored < 1 || stored > 5)
        return QStringLiteral("");
    return localized(stars[stored - 1]);
}
