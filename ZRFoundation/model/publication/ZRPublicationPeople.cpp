// The people strings of a publication: short and full strings per role, role
// labels, surnames of the first and last people and the author-year label.

#include "ZRFoundation/foundation/NameFormatting.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/model/publication/PublicationTextSupport.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/publication/ZRPublicationDisplaySettings.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"
#include "platform/core/ZRLog.h"

#include <algorithm>

using zr::publication::localized;

namespace {

// These numbers are shared with the rest of the class: removeRelations deletes the ordered authors
// by the same values, and deepTemporaryCopy passes 2 and 3 to get photographers and translators.
// normalizedRole also needs them contiguous, with authors lowest and translators highest.
constexpr qint64 authorRole = 0;
constexpr qint64 editorRole = 1;
constexpr qint64 photographerRole = 2;
constexpr qint64 translatorRole = 3;

// Any role number outside 0..3 stands for the authors.
qint64 normalizedRole(qint64 type)
{
    return type >= authorRole && type <= translatorRole ? type : authorRole;
}

struct Label {
    // A view that doesn't own its numbers, so a Label is good only for the call it is written in.
    // The text points at a string literal and may be returned.
    std::initializer_list<qint64> subtypes;
    const char* text;
};

// The first row that holds the subtype wins, so a subtype should stand in one row only. Null means
// that no row matched and tells the caller to go on to the publication type.
const char* labelForSubtype(std::initializer_list<Label> labels, qint64 subtype)
{
    for (const Label& label : labels) {
        if (std::find(label.subtypes.begin(), label.subtypes.end(), subtype) != label.subtypes.end())
            return label.text;
    }
    return nullptr;
}

// The subtype outranks the type: a conference with subtype 703 gets "Reviewed by:", and only one
// whose subtype is not in the table gets "Organized by:". The last line answers for all remaining
// types, so the result is never null.
const char* editorLabel(qint64 type, qint64 subtype)
{
    if (const char* label = labelForSubtype({{{10, -1010}, "Supervised by:"}, {{300, 302, 303}, "Critics by:"},
                                                {{320, 329, 331}, "Produced by:"}, {{321, 322, 328}, "Directed by:"},
                                                {{324}, "Conducted by:"}, {{327, 716}, "Interviewed by:"},
                                                {{344}, "Curated by:"}, {{500}, "Assigned to:"},
                                                {{510, 526}, "Judged by:"}, {{703}, "Reviewed by:"},
                                                {{704}, "Evaluated by:"}, {{714, 715}, "Agent:"},
                                                {{799}, "Witnessed by:"}},
            subtype))
        return label;
    if (type == ZRPublicationTypeConference)
        return "Organized by:";
    return type == ZRPublicationTypePatent ? "Committee members:" : "Edited by:";
}

const char* photographerLabel(qint64 type, qint64 subtype)
{
    // Tested ahead of the type, so a book with subtype 10 still reads "Committee members:".
    if (subtype == 10 || subtype == -1010)
        return "Committee members:";
    // Books and chapters are settled before the table is searched: a book with subtype 711 stays
    // "Illustrated by:", while a report with 711 becomes "Photographed by:".
    if (type == ZRPublicationTypeBook || type == ZRPublicationTypeChapter)
        return "Illustrated by:";
    if (const char* label = labelForSubtype(
            {{{320, 329, 331}, "Recorded by:"}, {{321, 322}, "Filmed by:"}, {{323}, "Performed by:"},
                {{324}, "Played by:"}, {{325}, ""}, {{328}, "Technique by:"}, {{500}, "Examined by:"},
                {{510, 526}, "Attorneys:"}, {{511}, "Witnessed by:"}, {{520}, "Co-sponsored by:"},
                {{711, 712, 713, 722, 750}, "Photographed by:"}},
            subtype))
        return label;
    switch (type) {
    case ZRPublicationTypeConference:
        return "Key Speakers:";
    case ZRPublicationTypeMedia:
        return "Designed by:";
    case ZRPublicationTypePatent:
        return "Written by:";
    case ZRPublicationTypeReport:
        return "Illustrated by:";
    default:
        return "Photographed by:";
    }
}

const char* translatorLabel(qint64 type, qint64 subtype)
{
    if (const char* label = labelForSubtype({{{300, 302, 303}, "Reviewed by:"}, {{321, 322}, "Produced by:"},
                                                {{324}, "Transcribed by:"}, {{329}, "Guests:"}},
            subtype))
        return label;
    return type == ZRPublicationTypeConference ? "Sponsored by:" : "Translated by:";
}

// A role's people as authorArrayForType lists them (the stored people, else
// the temporary list), for the readers of one end or of the count, which
// need no list of them all.
struct RolePeople {
    // The role must already be within 0..3, because it goes to peopleForType as it is. The
    // temporary list is read only when there are no stored people, so the two are never mixed.
    RolePeople(const ZRPublication& publication, qint64 role)
        : stored(publication.peopleForType(role))
    {
        if (stored.isEmpty())
            temporary = publication.temporaryAuthorArrayForType(role);
    }
    qsizetype count() const { return stored.isEmpty() ? temporary.size() : stored.size(); }
    // No bounds check here: callers test count() first. A stored person comes with its author and
    // an empty name map, a temporary one with a null author and its map, and readers tell them
    // apart by the author.
    ZRPublication::Person at(qsizetype index) const
    {
        return stored.isEmpty() ? ZRPublication::Person{nullptr, temporary.at(index).toMap()}
                                : ZRPublication::Person{stored.at(index), {}};
    }

    QList<std::shared_ptr<ZRAuthor>> stored;
    QVariantList temporary;
};

QString surnameOf(const ZRPublication::Person& person)
{
    return person.author ? person.author->surname() : zr::surnameString(person.name);
}

// The format reaches only temporary people; a stored author is asked for its preferred name
// without it.
QString preferredName(const ZRPublication::Person& person, int format)
{
    return person.author ? person.author->preferred_name() : zr::nameStringInFormat(person.name, format);
}

// Whether the short string of `count` people in the settings' mode shows the
// name at `index`: the others need no formatting.
bool shortStringShows(qsizetype index, qsizetype count, const ZRPublicationDisplaySettings& settings)
{
    // Must stay in step with shortString: a name refused here reaches it as an empty text. The
    // last name is needed beyond the leading ones, for instance when two people give "A and B", so
    // it is let through in all modes, even where "A et al." then leaves it out.
    if (index == count - 1)
        return true;
    switch (settings.authorNumber) {
    case 0:
    case 3:
        return index == 0;
    case 1:
        // The same floor of one as in shortString. With a setting of 2 and five people, indexes 0,
        // 1 and 4 are formatted.
        return index < std::max<qint64>(settings.firstAuthorNumber, 1);
    case 2:
        return false;
    default:
        return true;
    }
}

// The short people string of a non-empty list in one of the modes.
QString shortString(const QStringList& names, const ZRPublicationDisplaySettings& settings)
{
    // first() and last() need at least one name; authorStringOf returns early for an empty list.
    const qsizetype count = names.size();
    const QString& first = names.first();
    const QString& last = names.last();
    const QString andWord = localized("and");
    const QString andLast = QLatin1Char(' ') + andWord + QLatin1Char(' ') + last;
    const QString commaAndLast = QStringLiteral(", ") + andWord + QLatin1Char(' ') + last;
    switch (settings.authorNumber) {
    case 0:
        // One person gives "A", two give "A and B", three or more give "A et al."
        return count == 2 ? first + andLast : count >= 3 ? first + QStringLiteral(" et al.") : first;
    case 1: {
        // Below one person the list would have no leading name.
        const qsizetype shown = std::max<qint64>(settings.firstAuthorNumber, 1);
        QString text;
        for (qsizetype i = 0; i < std::min(shown, count); ++i) {
            // Reached when the limit covers the whole list. With a limit of 3 and three people the
            // text grows from "A" to "A, B" to "A, B, and C". A single person takes the other
            // branch and gets no "and".
            if (i == count - 1 && count >= 2) {
                text += count == 2 ? andLast : commaAndLast;
            } else {
                if (!text.isEmpty())
                    text += QStringLiteral(", ");
                text += names.at(i);
            }
        }
        // Exactly one person beyond the limit is named instead of being cut. With a limit of 2,
        // three people give "A, B, and C" and four give "A, B et al."; with a limit of 1, two
        // people give "A and B".
        if (count == shown + 1)
            text += count == 2 ? andLast : commaAndLast;
        else if (count > shown + 1)
            text += QStringLiteral(" et al.");
        return text;
    }
    case 2:
        return last;
    case 3:
        return count == 2 ? first + andLast : count >= 3 ? first + QStringLiteral(" ... ") + last : first;
    // Any other mode lists everyone. Pairs leave at once because they take no comma before "and",
    // so the loop only sees one person or at least three.
    default: {
        if (count == 2)
            return first + andLast;
        QString text;
        for (qsizetype i = 0; i < count; ++i) {
            if (i == count - 1 && count >= 3) {
                text += commaAndLast;
            } else {
                if (!text.isEmpty())
                    text += QStringLiteral(", ");
                text += names.at(i);
            }
        }
        return text;
    }
    }
}

} // namespace

// --- People lists

QVariantList ZRPublication::temporaryAuthorArrayForType(qint64 type) const
{
    // Normalizes for itself, so callers may pass any number; 7 or -1 reads the authors.
    switch (normalizedRole(type)) {
    case editorRole:
        return tempEditorArray();
    case photographerRole:
        return tempPhotographerArray();
    case translatorRole:
        return tempTranslatorArray();
    default:
        return tempAuthorArray();
    }
}

QList<ZRPublication::Person> ZRPublication::authorArrayForType(qint64 type) const
{
    // Normalized once, ahead of both lookups, so stored and temporary people are sought under the
    // same role.
    const RolePeople found(*this, normalizedRole(type));
    QList<Person> people;
    people.reserve(found.count());
    for (qsizetype i = 0; i < found.count(); ++i)
        people.append(found.at(i));
    return people;
}

QString ZRPublication::preferredNameForAuthor(const Person& person)
{
    return preferredName(person, ZRPublicationDisplaySettings::current().authorFormat);
}

// Works the string out from the people as they are now, without reading the stored column.
// deepTemporaryCopy uses this to fill columns of the copy.
QString ZRPublication::authorStringForType(qint64 type) const
{
    return authorStringOf(authorArrayForType(type));
}

QString ZRPublication::authorStringOf(const QList<Person>& people) const
{
    if (people.isEmpty())
        return QStringLiteral("");
    // One snapshot serves both the choice of names to format and the joining, which have to agree
    // on mode and limit.
    const ZRPublicationDisplaySettings settings = ZRPublicationDisplaySettings::current();
    QStringList names;
    names.reserve(people.size());
    // Skipped people still take a place in the list, since shortString picks its form by the size.
    // In mode 0 with five people only the first and last are formatted, yet the size of 5 leads to
    // "et al."
    for (qsizetype i = 0; i < people.size(); ++i)
        names.append(
            shortStringShows(i, people.size(), settings) ? preferredName(people.at(i), settings.authorFormat) : QString());
    return shortString(names, settings);
}

QString ZRPublication::fullAuthorStringForType(qint64 type) const
{
    const qint64 role = normalizedRole(type);
    return fullAuthorStringOf(role, authorArrayForType(role));
}

// The role must be normalized and the people must be that role's own, because links and label are
// looked up by the role and matched against the list.
QString ZRPublication::fullAuthorStringOf(qint64 role, const QList<Person>& people) const
{
    if (people.isEmpty())
        return QStringLiteral("");
    const QList<ZRAuthorLinkRow> links = authorLinksForType(role);
    QString text;
    const QString label = prefixForAuthorType(role);
    if (!label.isEmpty())
        text = label + QLatin1Char(' ');
    const QString andWord = localized("and");
    // The 24 characters a name are an estimate, not a limit; longer names make the text grow.
    const qsizetype count = people.size();
    // Written in place, separator then name: most names are short.
    text.reserve(text.size() + count * 24 + andWord.size());
    qsizetype nextLink = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (i == count - 1 && count == 2) {
            text += QLatin1Char(' ');
            text += andWord;
            text += QLatin1Char(' ');
        } else if (i == count - 1 && count >= 3) {
            text += QStringLiteral(", ");
            text += andWord;
            text += QLatin1Char(' ');
        } else if (i > 0) {
            text += QStringLiteral(", ");
        }
        const Person& person = people.at(i);
        // A temporary person has no link to match, so it gets no star and leaves the link position
        // untouched.
        if (!person.author) {
            text += zr::fullNameString(person.name);
            continue;
        }
        // The person's own link: the people list leaves out links whose
        // author is gone, so positions alone could pair the wrong ones.
        const QString authorID = person.author->uuid();
        // The position only moves forward, so links and people must come in the same order. With
        // links A, X, B and people A, B, the search for B steps over X and ends on the third link.
        while (nextLink < links.size() && links.at(nextLink).authorID != authorID)
            ++nextLink;
        if (nextLink < links.size()) {
            text += person.author->fullname();
            // The increment uses up the link, so an author listed twice is matched with two
            // separate links, each with its own primary mark.
            if (links.at(nextLink++).isPrimary)
                text += QLatin1Char('*');
        } else {
            ZRLogSystem(QStringLiteral("WARNING: Author count doesn't equal orderedAuthors count"));
        }
    }
    return text;
}

QString ZRPublication::prefixForAuthorType(qint64 type) const
{
    switch (type) {
    case editorRole:
        // The parameter hides the method of the same name: this->type() is the publication's type,
        // while the bare name is the role.
        return localized(editorLabel(this->type(), subtype()));
    case photographerRole: {
        const char* label = photographerLabel(this->type(), subtype());
        // A label without characters means the role is shown without a prefix; it is caught here
        // and not handed to the translation.
        return *label ? localized(label) : QStringLiteral("");
    }
    case translatorRole:
        return localized(translatorLabel(this->type(), subtype()));
    default:
        return QStringLiteral("");
    }
}

// --- Surnames

QString ZRPublication::surnameOfFirstPersonOfType(qint64 type) const
{
    const RolePeople people(*this, normalizedRole(type));
    return people.count() == 0 ? QString() : surnameOf(people.at(0));
}

QString ZRPublication::firstAuthorLastName() const
{
    return surnameOfFirstPersonOfType(authorRole);
}

QString ZRPublication::lastAuthorLastName() const
{
    const RolePeople people(*this, authorRole);
    // The count test also keeps the index from becoming -1 on an empty list.
    return people.count() == 0 ? QString() : surnameOf(people.at(people.count() - 1));
}

QString ZRPublication::firstEditorLastName() const
{
    return surnameOfFirstPersonOfType(editorRole);
}

QString ZRPublication::firstPhotographerLastName() const
{
    return surnameOfFirstPersonOfType(photographerRole);
}

QString ZRPublication::firstTranslatorLastName() const
{
    return surnameOfFirstPersonOfType(translatorRole);
}

QString ZRPublication::firstAuthorInitial() const
{
    const RolePeople people(*this, authorRole);
    if (people.count() == 0)
        return {};
    const Person first = people.at(0);
    return first.author ? first.author->initial() : first.name.value(QStringLiteral("initial")).toString();
}

// --- Stored people strings

QString ZRPublication::computedAuthorYearString() const
{
    // Independent of the display settings: two authors already give "A et al. (2001)", where the
    // short string may say "A and B". Without a usable author surname the first editor stands in,
    // with no "et al." however many editors there are, and after that the localized "Anon."
    QString label = firstAuthorLastName();
    if (zr::hasContent(label)) {
        if (RolePeople(*this, authorRole).count() > 1)
            label += QStringLiteral(" et al.");
    } else {
        label = firstEditorLastName();
    }
    if (!zr::hasContent(label))
        label = localized("Anon.");
    const QString yearText = year();
    // Both values go in with one arg call, so a percent sequence inside a name is not taken for
    // the year's place. Without a year the bare label is returned.
    if (zr::hasContent(yearText))
        label = QStringLiteral("%1 (%2)").arg(label, yearText);
    return label;
}

// Writes all nine people columns whichever one was asked for, which is why every getter below can
// name it as its refresher.
void ZRPublication::refreshAuthorStrings()
{
    // Each role's people are looked up once for both of its strings.
    using Setter = void (ZRPublication::*)(const QString&);
    const struct {
        qint64 role;
        Setter shortString;
        Setter fullString;
    } roles[] = {
        {authorRole, &ZRPublication::setAuthor_string, &ZRPublication::setFull_author_string},
        {editorRole, &ZRPublication::setEditor_string, &ZRPublication::setFull_editor_string},
        {photographerRole, &ZRPublication::setPhotographer_string, &ZRPublication::setFull_photographer_string},
        {translatorRole, &ZRPublication::setTranslator_string, &ZRPublication::setFull_translator_string},
    };
    for (const auto& entry : roles) {
        const qint64 role = normalizedRole(entry.role);
        const QList<Person> people = authorArrayForType(role);
        (this->*entry.shortString)(authorStringOf(people));
        (this->*entry.fullString)(fullAuthorStringOf(role, people));
    }
    // Holds the year as well as the names, so refreshAfterMerge has to come here for a changed
    // publication_date too.
    setAuthor_year_string(computedAuthorYearString());
    clearImageTitleCache();
    refreshCitekeyBase();
}

// The column name and the refresher belong together: the method passed must be one that writes
// this column. A reset empties the column and relies on this getter to rebuild it.
QString ZRPublication::author_string() const
{
    return refreshingColumn(QStringLiteral("author_string"), &ZRPublication::refreshAuthorStrings);
}

QString ZRPublication::editor_string() const
{
    return refreshingColumn(QStringLiteral("editor_string"), &ZRPublication::refreshAuthorStrings);
}

// The getter table in deepTemporaryCopy leaves this column out, unlike the full string; its direct
// path computes the value on the copy with authorStringForType(2).
QString ZRPublication::photographer_string() const
{
    return refreshingColumn(QStringLiteral("photographer_string"), &ZRPublication::refreshAuthorStrings);
}

QString ZRPublication::translator_string() const
{
    return refreshingColumn(QStringLiteral("translator_string"), &ZRPublication::refreshAuthorStrings);
}

QString ZRPublication::full_author_string() const
{
    return refreshingColumn(QStringLiteral("full_author_string"), &ZRPublication::refreshAuthorStrings);
}

QString ZRPublication::full_editor_string() const
{
    return refreshingColumn(QStringLiteral("full_editor_string"), &ZRPublication::refreshAuthorStrings);
}

QString ZRPublication::full_photographer_string() const
{
    return refreshingColumn(QStringLiteral("full_photographer_string"), &ZRPublication::refreshAuthorStrings);
}

QString ZRPublication::full_translator_string() const
{
    return refreshingColumn(QStringLiteral("full_translator_string"), &ZRPublication::refreshAuthorStrings);
}

QString ZRPublication::author_year_string() const
{
    return refreshingColumn(QStringLiteral("author_year_string"), &ZRPublication::refreshAuthorStrings);
}
