/*
 * Builds a repeatable list of made-up bibliography items from a count and a seed, and turns such a
 * list into JSON text. Generator holds the single random engine, and its helpers draw names,
 * titles, dates and page ranges from the fixed word lists. The item loop first draws a type, then
 * authors, year and title, then the fields that suit the type, and remembers each item so that the
 * next can borrow its first author and year. Since the draws come from one sequence, adding,
 * removing or reordering one changes what follows it for the same seed.
 */
#include "tools/csl-compare/CSLGeneratedItems.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <random>

namespace csl::compare {

namespace {

// An entry is picked by its position, so adding, removing or moving names here changes the items a
// seed gives. The same holds for the lists below.
const QStringList families = {"Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis",
    "Rodriguez", "Martinez", "Hernandez", "Lopez", "Gonzalez", "Wilson", "Anderson", "Thomas", "Taylor", "Moore",
    "Jackson", "Martin", "Lee", "Perez", "Thompson", "White", "Harris", "Sanchez", "Clark", "Ramirez", "Lewis",
    "Robinson", "Walker", "Young", "Allen", "King", "Wright", "Scott", "Torres", "Nguyen", "Hill", "Flores", "Green",
    "Adams", "Nelson", "Baker", "Hall", "Rivera", "Campbell", "Mitchell", "Carter", "Roberts", "Müller", "Schmidt",
    "Schneider", "Fischer", "Weber", "Meyer", "Wagner", "Becker", "Schulz", "Hoffmann", "Dubois", "Durand", "Leroy",
    "Moreau", "Rossi", "Russo", "Ferrari", "Esposito", "Bianchi", "Romano", "Tanaka", "Suzuki", "Takahashi", "Watanabe",
    "Ito", "Kim", "Park", "Chen", "Wang", "Zhang", "Mensah", "Okafor", "Kowalski", "Novák", "Jensen", "Ødegård"};
// Holds hyphenated, two-word, already abbreviated and accented names, so that shortening to
// initials meets more than the plain case.
const QStringList givens = {"James", "Mary", "John", "Patricia", "Robert", "Jennifer", "Michael", "Linda", "William",
    "Elizabeth", "David", "Barbara", "Richard", "Susan", "Joseph", "Jessica", "Thomas", "Sarah", "Charles", "Karen",
    "Anna", "Hans", "Marie", "Pierre", "Giulia", "Marco", "Yuki", "Hiroshi", "Min-jun", "Wei", "Jean-Paul", "Ana María",
    "Karl Heinz", "J. R.", "João", "Jane", "Ama", "Jacopo", "Émile", "Zoë"};
// Particles as CSL-JSON writes them: [family, given, dropping, non-dropping].
const QList<QStringList> particleNames = {{"Berg", "Jan", "van", ""}, {"Gaulle", "Charles", "", "de"},
    {"Berg", "Anna", "", "van der"}, {"Humboldt", "Alexander", "von", ""}, {"Vinci", "Leonardo", "", "da"},
    {"Gogh", "Vincent", "", "van"}};
const QStringList institutions = {"World Health Organization", "European Commission", "National Research Council",
    "United Nations Environment Programme", "Intergovernmental Panel on Climate Change", "OECD"};
// The small words and "children's" come up as often as the others, so a title can start or end
// with "of" or carry an apostrophe.
const QStringList words
    = {"analysis", "dynamics", "structure", "evolution", "climate", "networks", "learning", "protein", "quantum",
        "markets", "cognition", "language", "memory", "urban", "soil", "ocean", "policy", "health", "neural", "energy",
        "migration", "history", "theory", "models", "signals", "genome", "vision", "trade", "education", "risk", "of",
        "the", "and", "in", "for", "children's"};
// [title, short title]
const QList<QStringList> journals = {{"Nature", ""}, {"Science", ""}, {"Journal of Applied Physics", "J. Appl. Phys."},
    {"Ecology Letters", "Ecol. Lett."}, {"The Quarterly Journal of Economics", "Q. J. Econ."},
    {"Child Development", "Child Dev"}, {"Journal of Molecular Biology", "J. Mol. Biol."},
    {"American Journal of Sociology", ""}, {"Physical Review Letters", "Phys. Rev. Lett."},
    {"Journal of Hydrology", ""}, {"PLoS ONE", ""}, {"Annual Review of Psychology", "Annu. Rev. Psychol."}};
const QStringList publishers = {"Oxford University Press", "Cambridge University Press", "Springer", "Routledge",
    "MIT Press", "Wiley", "Elsevier", "University of Chicago Press"};
// Drawn independently of the publisher. "Cambridge, MA" and "Hoboken, NJ" put a comma inside the
// value, beside the bare "Cambridge".
const QStringList places
    = {"Oxford", "Cambridge", "Berlin", "New York", "Cambridge, MA", "Hoboken, NJ", "Amsterdam", "Chicago"};
// The CSL types a publication maps to besides the common ones below.
const QStringList otherTypes = {"webpage", "post-weblog", "post", "article-magazine", "article-newspaper", "patent",
    "manuscript", "pamphlet", "map", "graphic", "figure", "broadcast", "interview", "speech", "song", "motion_picture",
    "musical_score", "legal_case", "bill", "legislation", "treaty", "personal_communication", "article"};

class Generator {
public:
    // The C++ standard fixes the engine's number sequence for a seed, so the seed alone sets the
    // numbers drawn.
    explicit Generator(quint32 seed)
        : m_random(seed)
    {
    }

    // Gives 0 to bound - 1. The bound must be above 0, as zero would divide by zero. A plain
    // remainder is used because the results of the standard library's distributions differ between
    // implementations.
    int below(int bound) { return int(m_random() % quint32(bound)); }
    // Uses up one draw whatever the answer. chance(5) is true for the draws 0 to 4 out of 0 to 99.
    bool chance(int percent) { return below(100) < percent; }
    // Returns a reference into the list, which must not be empty. With a temporary list the
    // reference holds only until the end of the full expression.
    template <class List> const auto& pick(const List& list) { return list.at(below(int(list.size()))); }

    // About one name in twenty comes from the particle list and gets no suffix; the rest pair a
    // family and a given name at random, with "Jr." on about one in fifty.
    QJsonObject person()
    {
        if (chance(5)) {
            const QStringList& parts = pick(particleNames);
            QJsonObject name{{"family", parts.at(0)}, {"given", parts.at(1)}};
            // An empty particle is left out instead of being written as an empty string, so the
            // item has only the particle keys that apply.
            if (!parts.at(2).isEmpty())
                name.insert("dropping-particle", parts.at(2));
            if (!parts.at(3).isEmpty())
                name.insert("non-dropping-particle", parts.at(3));
            return name;
        }
        QJsonObject name{{"family", pick(families)}, {"given", pick(givens)}};
        if (chance(2))
            name.insert("suffix", "Jr.");
        return name;
    }

    QJsonArray names(int count)
    {
        QJsonArray list;
        for (int i = 0; i < count; ++i)
            list.append(person());
        return list;
    }

    // Mostly 1-6 names, now and then a long list of up to 30.
    int nameCount() { return chance(6) ? 7 + below(24) : 1 + below(6); }

    // The length must be at least 1, because the first letter is raised in place. A subtitle adds
    // two words beyond the length, and the question mark is tried only when there is no subtitle,
    // so it ends about 4 titles in 100 (5% of the remaining 85%).
    QString title(int length)
    {
        QStringList title;
        for (int i = 0; i < length; ++i)
            title.append(pick(words));
        QString text = title.join(u' ');
        text[0] = text[0].toUpper();
        if (chance(15))
            text += QStringLiteral(": ") + pick(words) + u' ' + pick(words);
        else if (chance(5))
            text += u'?';
        return text;
    }

    // Of 100 dates about 40 have only a year, 36 a year and month, and 24 a full date, since a day
    // is drawn only after a month. Days stop at 28, so each one exists in whichever month was
    // drawn.
    QJsonObject date(int year)
    {
        QJsonArray parts{year};
        if (chance(60)) {
            parts.append(1 + below(12));
            if (chance(40))
                parts.append(1 + below(28));
        }
        return QJsonObject{{"date-parts", QJsonArray{parts}}};
    }

    // The last page is 1 to 40 above the first, so a range never collapses to one page. A first
    // page of 12 and a draw of 5 give "12-18".
    QString pages()
    {
        const int first = 1 + below(900);
        return QStringLiteral("%1-%2").arg(first).arg(first + 1 + below(40));
    }

private:
    // Shared by all the helpers; each draw moves it on.
    std::mt19937 m_random;
};

} // namespace

// The count sets only where the loop stops, so the first 300 items of a longer run equal a run of
// 300 with the same seed. A count of zero or less gives an empty array.
QJsonArray generatedItems(int count, quint32 seed)
{
    Generator g(seed);
    QJsonArray items;
    QJsonObject previous;
    for (int i = 0; i < count; ++i) {
        QJsonObject item;
        item.insert("id", QStringLiteral("item-%1").arg(i));
        // One roll splits the types by running totals: 45 in 100 are journal articles, 12 books,
        // 10 chapters, 5 edited books, 4 conference papers, 3 theses, 3 reports, and the last 18
        // are spread over otherTypes.
        const int roll = g.below(100);
        QString type;
        bool editedBook = false;
        if (roll < 45) {
            type = "article-journal";
        } else if (roll < 57) {
            type = "book";
        } else if (roll < 67) {
            type = "chapter";
        } else if (roll < 72) {
            type = "book";
            editedBook = true;
        } else if (roll < 76) {
            type = "paper-conference";
        } else if (roll < 79) {
            type = "thesis";
        } else if (roll < 82) {
            type = "report";
        } else {
            type = g.pick(otherTypes);
        }
        item.insert("type", type);

        // From 1950 to 2023. It may still be replaced by the previous item's year below, so
        // whatever uses the year has to come after that.
        int year = 1950 + g.below(74);
        QJsonArray authors;
        if (g.chance(4))
            authors.append(QJsonObject{{"literal", g.pick(institutions)}});
        else
            authors = g.names(g.nameCount());
        // The first item, and one that follows an edited book, has no earlier author to borrow and
        // skips this draw.
        if (!previous.isEmpty() && previous.contains("author") && g.chance(12)) {
            // The same first author and year as the work before; now and then
            // only the surname and initial are shared.
            QJsonObject first = previous.value("author").toArray().at(0).toObject();
            // "Thomas" becomes "Tane": another person with the same surname and initial. An
            // institution has no given name and is carried over unchanged.
            if (g.chance(30) && first.contains("given")) {
                const QString given = first.value("given").toString();
                first.insert("given", given.left(1) + QStringLiteral("ane"));
            }
            if (authors.isEmpty())
                authors.append(first);
            else
                authors.replace(0, first);
            // The year is the first number of the first date. When the previous item has no date,
            // each lookup yields an empty value and this item keeps its own year.
            const QJsonArray previousDate
                = previous.value("issued").toObject().value("date-parts").toArray().at(0).toArray();
            if (!previousDate.isEmpty())
                year = previousDate.at(0).toInt();
        }
        // An edited book has its names as editors and no author at all, so a style has to find
        // something else to put in the author's place.
        if (editedBook)
            item.insert("editor", authors);
        else
            item.insert("author", authors);
        // About 4 items in 100 go undated. The year drawn for them still appears in a DOI or web
        // page address.
        if (!g.chance(4))
            item.insert("issued", g.date(year));
        item.insert("title", g.title(3 + g.below(9)));
        // Drawn separately, so the short title is not a shortening of the full one.
        if (g.chance(20))
            item.insert("title-short", g.title(2));

        if (type == "article-journal" || type == "article-magazine" || type == "article-newspaper") {
            // Magazine and newspaper articles take their container from the same list, but get no
            // volume or issue.
            const QStringList& journal = g.pick(journals);
            item.insert("container-title", journal.at(0));
            if (!journal.at(1).isEmpty())
                item.insert("container-title-short", journal.at(1));
            if (type == "article-journal") {
                item.insert("volume", QString::number(1 + g.below(120)));
                if (g.chance(70))
                    item.insert("issue", QString::number(1 + g.below(12)));
            }
            if (g.chance(85))
                item.insert("page", g.pages());
            // The item's index ends the DOI, so no two items of a run share one.
            if (g.chance(60))
                item.insert("DOI", QStringLiteral("10.%1/j.%2.%3").arg(1000 + g.below(9000)).arg(year).arg(i));
        } else if (type == "book" || type == "report" || type == "thesis" || type == "manuscript"
            || type == "pamphlet") {
            if (type == "thesis")
                item.insert("genre", g.chance(50) ? "PhD thesis" : "Master's thesis");
            item.insert("publisher", g.pick(publishers));
            if (g.chance(80))
                item.insert("publisher-place", g.pick(places));
            if (type == "book" && g.chance(25))
                item.insert("edition", QString::number(2 + g.below(4)));
            if (type == "report" && g.chance(60))
                item.insert("number", QString::number(100 + g.below(900)));
            if (type == "book" && g.chance(15))
                item.insert("translator", g.names(1 + g.below(2)));
        } else if (type == "chapter" || type == "paper-conference") {
            item.insert("container-title", g.title(3 + g.below(4)));
            // A chapter always gets one to four editors, without using the draw; a conference
            // paper gets them half the time.
            if (type == "chapter" || g.chance(50))
                item.insert("editor", g.names(1 + g.below(4)));
            if (type == "paper-conference" && g.chance(50))
                item.insert("event-title", QStringLiteral("International Conference on ") + g.title(2));
            item.insert("publisher", g.pick(publishers));
            if (g.chance(80))
                item.insert("publisher-place", g.pick(places));
            if (g.chance(85))
                item.insert("page", g.pages());
        } else if (type == "webpage" || type == "post-weblog" || type == "post") {
            item.insert("container-title", g.title(2));
            item.insert("URL", QStringLiteral("https://example.org/%1/%2").arg(year).arg(i));
            item.insert("accessed", QJsonObject{{"date-parts", QJsonArray{QJsonArray{2023, 1 + g.below(12), 1 + g.below(28)}}}});
        } else if (type == "patent") {
            item.insert("number", QStringLiteral("US%1").arg(1000000 + g.below(9000000)));
        } else if (type == "legal_case" || type == "bill" || type == "legislation" || type == "treaty") {
            item.insert("authority", g.pick(institutions));
            item.insert("number", QString::number(1 + g.below(500)));
        } else {
            item.insert("publisher", g.pick(publishers));
            // The list is a temporary, but insert takes its copy of the picked text before the
            // statement ends.
            if (g.chance(50))
                item.insert("medium", g.pick(QStringList{"Video", "Audio recording", "Photograph", "Map"}));
        }
        // The draw comes first, so it is made for each item, even one that already has an address.
        // Swapping the two conditions would shift the items that follow.
        if (g.chance(10) && !item.contains("URL"))
            item.insert("URL", QStringLiteral("https://example.org/items/%1").arg(i));
        items.append(item);
        // Keeps the item as finished, borrowed author included, so a run of three or more works
        // can share one first author.
        previous = item;
    }
    return items;
}

// The text is UTF-8, so accented names go through as they are.
QByteArray itemsJSON(const QJsonArray& items)
{
    return QJsonDocument(items).toJson(QJsonDocument::Compact);
}

} // namespace csl::compare
