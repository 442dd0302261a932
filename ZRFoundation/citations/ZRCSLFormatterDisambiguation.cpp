// Disambiguation of a formatter run: cites that render alike for different
// references are told apart by given names, more names and year suffixes, as
// the style's citation element asks. The passes set counters on the items and
// flags on their names and let the items render again; every loop is bounded.
#include "ZRFoundation/citations/CSLTextSupport.h"
#include "ZRFoundation/citations/ZRCSLFormatter.h"
#include "ZRFoundation/citations/ZRCSLName.h"
#include "platform/core/ZRLog.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <vector>

namespace {

constexpr int disambiguationBound = 100;

bool isTrue(const ZRCSLNode* element, const char* attribute)
{
    return element && element->attributeValue(QLatin1String(attribute)) == QLatin1String("true");
}

// The initials of a name with its suffix, which the long form shows beside
// them: "C. Suzuki Jr." and "C. Suzuki" are told apart without given names.
QString initialsOf(const ZRCSLName& name)
{
    const ZRCSLNameSource* source = name.nameSource().get();
    const QVariant given = source ? source->valueForCSLNameKey(CSLNameGivenKey) : QVariant();
    QString initials = ZRCSLName::initialsWithGivenName(
        given.isValid() ? given.toString() : QString(), QStringLiteral(""), false, true);
    const QVariant suffix = source ? source->valueForCSLNameKey(CSLNameSuffixKey) : QVariant();
    if (suffix.isValid() && !suffix.toString().isEmpty())
        initials += u'|' + suffix.toString();
    return initials;
}

// Names listed by person (ZRCSLName::isSamePersonForDisambiguation). Names
// with identifiers may match others that do not match each other, so a name
// joins the first entry (in the order the entries were made, under its surname
// key) whose first name it matches.
//
// Two names can only be the same person when the first characters of their
// first given names agree (or one has an identifier, or no given name), so the
// entries of a surname are also indexed by that character and a look-up only
// compares the candidates that can match: a library has many names sharing a
// common surname.
class PersonTable {
public:
    struct Entry {
        std::shared_ptr<ZRCSLName> person;
        QList<std::shared_ptr<ZRCSLName>> occurrences;
    };

    void add(const std::shared_ptr<ZRCSLName>& name)
    {
        Surname& surname = m_surnames[name->surname()];
        if (Entry* entry = find(surname, *name)) {
            entry->occurrences.append(name);
            return;
        }
        const qsizetype index = surname.entries.size();
        surname.entries.append({name, {name}});
        const std::optional<QChar> initial = initialOf(*name);
        if (initial)
            surname.byInitial[*initial].append(index);
        else
            surname.wildcards.append(index);
    }

    const Entry* entryFor(const ZRCSLName& name) const
    {
        const auto found = m_surnames.constFind(name.surname());
        if (found == m_surnames.constEnd())
            return nullptr;
        return find(const_cast<Surname&>(*found), name);
    }

private:
    struct Surname {
        QList<Entry> entries;
        // Entry indexes, ascending.
        QHash<QChar, QList<qsizetype>> byInitial;
        QList<qsizetype> wildcards;
    };

    // The character every name of the same person shares; none for a name
    // that may match names of any initial.
    static std::optional<QChar> initialOf(const ZRCSLName& name)
    {
        if (!name.nameIdentifier().isEmpty() || name.prenames().isEmpty() || name.prenames().first().isEmpty())
            return std::nullopt;
        return name.prenames().first().front();
    }

    static Entry* find(Surname& surname, const ZRCSLName& name)
    {
        const std::optional<QChar> initial = initialOf(name);
        if (!initial) {
            for (Entry& entry : surname.entries) {
                if (entry.person->isSamePersonForDisambiguation(name))
                    return &entry;
            }
            return nullptr;
        }
        // The candidates of both lists, in the order the entries were made.
        static const QList<qsizetype> none;
        const auto byInitial = surname.byInitial.constFind(*initial);
        const QList<qsizetype>& sameInitial = byInitial == surname.byInitial.constEnd() ? none : *byInitial;
        qsizetype i = 0;
        qsizetype j = 0;
        while (i < sameInitial.size() || j < surname.wildcards.size()) {
            qsizetype index = 0;
            if (j >= surname.wildcards.size()
                || (i < sameInitial.size() && sameInitial.at(i) < surname.wildcards.at(j)))
                index = sameInitial.at(i++);
            else
                index = surname.wildcards.at(j++);
            Entry& entry = surname.entries[index];
            if (entry.person->isSamePersonForDisambiguation(name))
                return &entry;
        }
        return nullptr;
    }

    QHash<QString, Surname> m_surnames;
};

// Whether a style places the year suffix itself (a text node over the
// "year-suffix" variable anywhere in its layouts or macros). The walk is
// bounded by the document, which its reader bounds.
bool styleRendersYearSuffixVariable(const ZRCSLNode* root)
{
    if (!root)
        return false;
    std::vector<const ZRCSLNode*> pending = {root};
    while (!pending.empty()) {
        const ZRCSLNode* node = pending.back();
        pending.pop_back();
        if (node->kind() == ZRCSLNode::Kind::Text
            && node->attributeValue(QStringLiteral("variable")) == QLatin1String("year-suffix"))
            return true;
        for (const ZRCSLNode* child : node->children())
            pending.push_back(child);
    }
    return false;
}

} // namespace

// The items of a run by the name texts and surnames they show, for the global
// given-name passes of one round of adding names. Such a pass concerns the
// items that show its cluster's texts and the people sharing their surnames;
// looking up those alone keeps a round linear in the number of items, where
// going through every item once per ambiguous cluster made a large
// bibliography quadratic.
//
// Only the items of the cluster being worked on render during a round, and
// they are recorded again after they render, so every item that shows a text
// or surname now is listed under it. A list may also name items that no
// longer show it: the pass checks each item it is given, as before. Each list
// holds an item once, in ascending order, however often it is recorded: a
// cluster's items are recorded again in every round of adding names.
class ZRCSLFormatter::ShownNames {
public:
    explicit ShownNames(const ItemList& all)
        : m_all(all)
    {
        m_indexOf.reserve(all.size());
        for (qsizetype i = 0; i < all.size(); ++i) {
            m_indexOf.insert(all.at(i).get(), i);
            record(i);
        }
    }

    // Records what these items show now.
    void record(const ItemList& items)
    {
        for (const std::shared_ptr<ZRCSLCitationItem>& item : items) {
            const qsizetype index = m_indexOf.value(item.get(), -1);
            if (index >= 0)
                record(index);
        }
    }

    // The items listed under any of these name texts or surnames, in the
    // order of the run.
    template <class Texts> ItemList itemsShowingTexts(const Texts& texts) const { return itemsUnder(m_byText, texts); }
    ItemList itemsWithSurnames(const QSet<QString>& surnames) const { return itemsUnder(m_bySurname, surnames); }

private:
    using Lists = QHash<QString, QList<qsizetype>>;

    void record(qsizetype index)
    {
        for (const std::shared_ptr<ZRCSLName>& name : m_all.at(index)->displayedNames()) {
            add(m_byText[name->cachedNameOutput()], index);
            add(m_bySurname[name->surname()], index);
        }
    }

    static void add(QList<qsizetype>& list, qsizetype index)
    {
        if (list.isEmpty() || list.last() < index) {
            list.append(index);
            return;
        }
        const auto place = std::lower_bound(list.begin(), list.end(), index);
        if (*place != index)
            list.insert(place, index);
    }

    template <class Keys> ItemList itemsUnder(const Lists& lists, const Keys& keys) const
    {
        std::vector<qsizetype> indexes;
        for (const QString& key : keys) {
            const auto found = lists.constFind(key);
            if (found != lists.constEnd())
                indexes.insert(indexes.end(), found->cbegin(), found->cend());
        }
        std::sort(indexes.begin(), indexes.end());
        indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
        ItemList items;
        items.reserve(qsizetype(indexes.size()));
        for (const qsizetype index : indexes)
            items.append(m_all.at(index));
        return items;
    }

    ItemList m_all;
    QHash<const ZRCSLCitationItem*, qsizetype> m_indexOf;
    Lists m_byText;
    Lists m_bySurname;
};

void ZRCSLFormatter::applyDisambiguateOptions()
{
    if (m_didApplyDisambiguation)
        return;
    m_didApplyDisambiguation = true;
    const ZRCSLNode* citation = citationElement();
    const bool addGiven = isTrue(citation, "disambiguate-add-givenname");
    const bool addNames = isTrue(citation, "disambiguate-add-names");
    const bool addYearSuffix = isTrue(citation, "disambiguate-add-year-suffix");
    m_givenDisambiguationRule.clear();
    if (addGiven) {
        const std::optional<QString> rule = citation->attribute(QStringLiteral("givenname-disambiguation-rule"));
        // A style that names no rule asks for the by-cite rule: names are
        // expanded only in cites that are ambiguous, not wherever two people's
        // names render alike somewhere in the document.
        m_givenDisambiguationRule = rule ? *rule : QStringLiteral("by-cite");
        if (m_givenDisambiguationRule.isNull())
            m_givenDisambiguationRule = QStringLiteral("");
    }
    // Whether any choose of the style tests "disambiguate".
    std::function<bool(const ZRCSLNode*)> testsDisambiguate = [&testsDisambiguate](const ZRCSLNode* node) {
        if (!node)
            return false;
        if (node->hasAttribute(QStringLiteral("disambiguate")))
            return true;
        for (const ZRCSLNode* child : node->children()) {
            if (testsDisambiguate(child))
                return true;
        }
        return false;
    };
    const bool disambiguateCondition = testsDisambiguate(styleRoot());
    if (!addGiven && !addNames && !addYearSuffix && !disambiguateCondition)
        return;

    const ItemList all = allCitationItems();
    for (const std::shared_ptr<ZRCSLCitationItem>& item : all) {
        item->setIgnoreManualSuppression(true);
        item->setIgnoreModifiers(true);
    }
    if (addGiven) {
        populateCitationItemOutputCache();
        applyDisambiguateAddGiven();
    }
    if (addNames) {
        populateCitationItemsByReferenceDictionary();
        applyDisambiguateAddNames();
    }
    if (disambiguateCondition) {
        populateCitationItemsByReferenceDictionary();
        applyDisambiguateCondition();
    }
    if (addYearSuffix) {
        populateCitationItemsByReferenceDictionary();
        applyDisambiguateAddYearSuffix();
    }
    for (const std::shared_ptr<ZRCSLCitationItem>& item : all) {
        item->setIgnoreManualSuppression(false);
        item->setIgnoreModifiers(false);
    }
}

void ZRCSLFormatter::applyDisambiguateAddGiven()
{
    if (m_givenDisambiguationRule == QLatin1String("by-cite"))
        applyDisambiguateAddGivenByCite();
    else
        applyDisambiguateAddGivenGlobal();
}

void ZRCSLFormatter::applyDisambiguateAddGivenGlobal()
{
    addGivenNamesGlobally(nullptr);
}

void ZRCSLFormatter::addGivenNamesGlobally(const ItemList* cluster, ShownNames* shown)
{
    // While names are added to one cluster, only the texts its names show can
    // have changed: the pass looks at those (over every item that shows them)
    // and leaves the library's other texts, settled by the first full pass.
    std::optional<QSet<QString>> clusterTexts;
    if (cluster) {
        clusterTexts.emplace();
        for (const std::shared_ptr<ZRCSLCitationItem>& item : *cluster) {
            for (const std::shared_ptr<ZRCSLName>& name : item->displayedNames())
                clusterTexts->insert(name->cachedNameOutput());
        }
    }
    const bool primaryOnly = m_givenDisambiguationRule.startsWith(QLatin1String("primary-name"));
    const bool withInitials = m_givenDisambiguationRule.endsWith(QLatin1String("with-initials"));
    // Without a cluster and its shown names, every item is looked at.
    if (!cluster)
        shown = nullptr;
    const ItemList all = shown ? ItemList() : allCitationItems();
    if (shown)
        shown->record(*cluster);

    QHash<QString, QList<std::shared_ptr<ZRCSLName>>> byText;
    for (const std::shared_ptr<ZRCSLCitationItem>& item : shown ? shown->itemsShowingTexts(*clusterTexts) : all) {
        for (const std::shared_ptr<ZRCSLName>& name : item->displayedNames()) {
            if (clusterTexts && !clusterTexts->contains(name->cachedNameOutput()))
                continue;
            byText[name->cachedNameOutput().isNull() ? QStringLiteral("") : name->cachedNameOutput()].append(name);
        }
    }
    // Only a text shown for two names that are not the same person can change
    // anything; the others are settled as they are. The people the changes
    // reach share a surname key with the names of such a text, so the table of
    // persons is made of those surnames alone (in the same order, so every
    // name joins the same entry as in a table of all names).
    for (auto it = byText.begin(); it != byText.end();) {
        const QList<std::shared_ptr<ZRCSLName>>& names = it.value();
        // Without identifiers two names are the same person when their parts
        // are equal, which makes sameness transitive: a name unlike the first
        // is enough, where comparing every pair made a text that one prolific
        // author shows in many works quadratic. An identifier can make two
        // names the same person that a third matches only one of, so then
        // every pair is compared.
        const bool withIdentifiers = std::any_of(names.cbegin(), names.cend(),
            [](const std::shared_ptr<ZRCSLName>& name) { return !name->nameIdentifier().isEmpty(); });
        bool severalPersons = false;
        for (qsizetype i = 0; i < names.size() && !severalPersons && (withIdentifiers || i == 0); ++i) {
            for (qsizetype j = i + 1; j < names.size() && !severalPersons; ++j)
                severalPersons = !names.at(i)->isSamePersonForDisambiguation(*names.at(j));
        }
        if (severalPersons)
            ++it;
        else
            it = byText.erase(it);
    }
    if (byText.isEmpty())
        return;
    QSet<QString> surnames;
    for (const QList<std::shared_ptr<ZRCSLName>>& names : std::as_const(byText)) {
        for (const std::shared_ptr<ZRCSLName>& name : names)
            surnames.insert(name->surname());
    }
    PersonTable persons;
    for (const std::shared_ptr<ZRCSLCitationItem>& item : shown ? shown->itemsWithSurnames(surnames) : all) {
        const QList<std::shared_ptr<ZRCSLName>>& names = item->displayedNames();
        for (qsizetype i = 0; i < names.size() && (!primaryOnly || i == 0); ++i) {
            if (surnames.contains(names.at(i)->surname()))
                persons.add(names.at(i));
        }
    }

    for (const std::shared_ptr<ZRCSLCitationItem>& item : shown ? shown->itemsShowingTexts(byText.keys()) : all) {
        // The list grows while items render again; the names present now are
        // the ones to settle.
        const QList<std::shared_ptr<ZRCSLName>> names = item->displayedNames();
        for (const std::shared_ptr<ZRCSLName>& name : names) {
            const QString& text = name->cachedNameOutput();
            if (text.isEmpty())
                continue;
            const auto entry = byText.constFind(text);
            if (entry == byText.constEnd())
                continue;
            const QList<std::shared_ptr<ZRCSLName>> alike = *entry;
            // Each person of the text gets the form that tells them from the
            // others showing it: initials where those differ, the full given
            // name where another person has the same initials ("Jennifer" and
            // "Jacopo Kowalski", while "H. Weber" stays initialised beside
            // two J. Webers). Deciding for all of them by the first name
            // alone would leave two J. Kowalskis alike.
            struct Person {
                const ZRCSLName* name;
                QString initials;
            };
            std::vector<Person> people;
            std::vector<qsizetype> personOf;
            personOf.reserve(alike.size());
            for (const std::shared_ptr<ZRCSLName>& member : alike) {
                // Under a primary-name rule only first names change, so only
                // the people shown first somewhere are told apart.
                if (primaryOnly && !persons.entryFor(*member)) {
                    personOf.push_back(-1);
                    continue;
                }
                const auto same = std::find_if(people.cbegin(), people.cend(),
                    [&member](const Person& person) { return person.name->isSamePersonForDisambiguation(*member); });
                if (same != people.cend()) {
                    personOf.push_back(same - people.cbegin());
                } else {
                    personOf.push_back(qsizetype(people.size()));
                    people.push_back({member.get(), initialsOf(*member)});
                }
            }
            QHash<QString, qsizetype> sharingInitials;
            for (const Person& person : people)
                ++sharingInitials[person.initials];
            for (qsizetype index = 0; index < alike.size(); ++index) {
                const std::shared_ptr<ZRCSLName>& member = alike.at(index);
                if (personOf.at(index) < 0)
                    continue;
                const QString& initials = people.at(personOf.at(index)).initials;
                const qsizetype sameInitials = sharingInitials.value(initials) - 1;
                const qsizetype otherInitials = qsizetype(people.size()) - 1 - sameInitials;
                bool force = false;
                bool skip = false;
                if (sameInitials > 0 && !withInitials) {
                    force = true;
                    skip = true;
                } else {
                    force = otherInitials > 0;
                }
                if (!force && !skip)
                    continue;
                // Only the occurrences the rule lets change (under a
                // primary-name rule the first names) are in the table of
                // persons.
                const PersonTable::Entry* person = persons.entryFor(*member);
                if (!person)
                    continue;
                for (const std::shared_ptr<ZRCSLName>& occurrence : person->occurrences) {
                    // Only a name whose form changes makes its item render
                    // anew.
                    if (occurrence->forceLongForm() == force && occurrence->skipInitializedForm() == skip)
                        continue;
                    occurrence->setForceLongForm(force);
                    occurrence->setSkipInitializedForm(skip);
                    if (ZRCSLCitationItem* owner = occurrence->citationItem())
                        owner->invalidateNamesOutputCache();
                }
            }
            byText.remove(text);
        }
    }
}

void ZRCSLFormatter::applyDisambiguateAddGivenByCite()
{
    populateCitationItemsByReferenceDictionary();
    // Each group of cites that render alike has a budget of its own, shared
    // with the groups it splits into: a library has many such groups, and one
    // budget for all of them would leave the cites of every group after the
    // hundredth ambiguous, while a pathological style still cannot loop.
    struct Work {
        ItemList group;
        qsizetype origin;
    };
    QList<Work> work;
    QList<int> budgets;
    {
        const QHash<QString, ItemList> groups = itemsByOutputForItems(allCitationItems());
        for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
            if (it.value().size() < 2)
                continue;
            work.append({it.value(), budgets.size()});
            budgets.append(disambiguationBound);
        }
    }
    bool gaveUp = false;
    while (!work.isEmpty()) {
        const Work next = work.takeLast();
        int& budget = budgets[next.origin];
        if (budget < 1) {
            gaveUp = true;
            continue;
        }
        const ItemList& group = next.group;
        const ItemList distinct = itemsWithDistinctReferencesForItems(group);
        if (group.size() < 2 || distinct.size() < 2)
            continue;

        qsizetype fewest = std::numeric_limits<qsizetype>::max();
        quint64 n = 0;
        for (const std::shared_ptr<ZRCSLCitationItem>& item : group) {
            fewest = std::min(fewest, item->displayedNames().size());
            n = std::max(n, item->countDisambiguateByCite());
        }
        bool found = false;
        while (!found && n < quint64(fewest)) {
            const std::shared_ptr<ZRCSLName> reference = distinct.first()->displayedNames().at(qsizetype(n));
            for (const std::shared_ptr<ZRCSLCitationItem>& item : distinct) {
                const std::shared_ptr<ZRCSLName>& other = item->displayedNames().at(qsizetype(n));
                if (other->isSamePersonForDisambiguation(*reference))
                    continue;
                found = true;
                break;
            }
            if (!found)
                ++n;
        }
        if (found) {
            // Each name at n gets the form that tells it apart from the other
            // people at n: initials where those differ, the full given name
            // only where another person shares them ("L. Fischer" beside
            // "Patricia Fischer" and "Pane Fischer").
            bool initialsEqual = false;
            for (const std::shared_ptr<ZRCSLCitationItem>& item : group) {
                if (qsizetype(n) < item->displayedNames().size()) {
                    const std::shared_ptr<ZRCSLName>& name = item->displayedNames().at(qsizetype(n));
                    const QString initials = initialsOf(*name);
                    const bool shared = std::any_of(
                        distinct.cbegin(), distinct.cend(), [&](const std::shared_ptr<ZRCSLCitationItem>& other) {
                            const std::shared_ptr<ZRCSLName>& otherName = other->displayedNames().at(qsizetype(n));
                            return !otherName->isSamePersonForDisambiguation(*name)
                                && initialsOf(*otherName) == initials;
                        });
                    name->setForceLongForm(true);
                    name->setSkipInitializedForm(shared);
                    initialsEqual = initialsEqual || shared;
                }
                item->setCountDisambiguateByCite(n + 1);
                item->invalidateNamesOutputCache();
                item->citationOutput();
            }
            if (initialsEqual || n == 0) {
                const QHash<QString, ItemList> regrouped = itemsByOutputForItems(group);
                if (regrouped.size() > 1) {
                    for (auto it = regrouped.cbegin(); it != regrouped.cend(); ++it)
                        work.append({it.value(), next.origin});
                }
            }
        }
        --budget;
    }
    if (gaveUp)
        ZRLogSystem(QStringLiteral("giving up on 'by-cite' disambiguation after 100 iterations"));
}

QList<ZRCSLFormatter::ItemList> ZRCSLFormatter::clusters()
{
    // Items that render alike, or cite one reference, belong together, and so
    // does whatever either of them joins: the clusters are the connected
    // groups. They are found by sorting the positions by text and by
    // reference and joining equal neighbours, instead of hash tables over all
    // items, which take block after block on every pass of a large run.
    const ItemList all = allCitationItems();
    const qsizetype count = all.size();
    // Both are kept by the items (the outputs memoised) while this runs.
    std::vector<const QString*> texts(static_cast<std::size_t>(count));
    std::vector<const QString*> references(static_cast<std::size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        texts[std::size_t(i)] = &all.at(i)->citationOutput().string();
        references[std::size_t(i)] = &referenceKeyForItem(*all.at(i));
    }
    std::vector<qsizetype> root(static_cast<std::size_t>(count));
    std::iota(root.begin(), root.end(), qsizetype(0));
    const auto find = [&root](qsizetype i) {
        while (root[std::size_t(i)] != i) {
            root[std::size_t(i)] = root[std::size_t(root[std::size_t(i)])];
            i = root[std::size_t(i)];
        }
        return i;
    };
    // Sorted by each text's hash first: most comparisons are of numbers, and
    // equal texts still end up side by side.
    struct Keyed {
        std::size_t hash;
        const QString* text;
        qsizetype position;
    };
    std::vector<Keyed> keyed(static_cast<std::size_t>(count));
    const auto joinEqual = [&](const std::vector<const QString*>& keys) {
        for (qsizetype i = 0; i < count; ++i)
            keyed[std::size_t(i)] = {qHash(*keys[std::size_t(i)]), keys[std::size_t(i)], i};
        std::sort(keyed.begin(), keyed.end(),
            [](const Keyed& a, const Keyed& b) { return a.hash != b.hash ? a.hash < b.hash : *a.text < *b.text; });
        for (std::size_t k = 1; k < keyed.size(); ++k) {
            if (keyed[k].hash == keyed[k - 1].hash && *keyed[k].text == *keyed[k - 1].text)
                root[std::size_t(find(keyed[k].position))] = find(keyed[k - 1].position);
        }
    };
    joinEqual(texts);
    joinEqual(references);
    // In the order a walk back from the last item meets them, each cluster's
    // items in their own order.
    QList<ItemList> result;
    std::vector<qsizetype> clusterOf(static_cast<std::size_t>(count), -1);
    for (qsizetype start = count - 1; start >= 0; --start) {
        qsizetype& cluster = clusterOf[std::size_t(find(start))];
        if (cluster < 0) {
            cluster = result.size();
            result.append(ItemList());
        }
    }
    for (qsizetype i = 0; i < count; ++i)
        result[clusterOf[std::size_t(find(i))]].append(all.at(i));
    return result;
}

qsizetype ZRCSLFormatter::countOutputGroups(const ItemList& items)
{
    zr::csl::TextSet outputs;
    for (const std::shared_ptr<ZRCSLCitationItem>& item : items)
        outputs.insert(item->citationOutput().string());
    return outputs.size();
}

bool ZRCSLFormatter::hasAmbiguousGroup(const ItemList& items)
{
    const QHash<QString, ItemList> groups = itemsByOutputForItems(items);
    return std::any_of(groups.cbegin(), groups.cend(),
        [](const ItemList& group) { return itemsWithDistinctReferencesForItems(group).size() > 1; });
}

void ZRCSLFormatter::applyDisambiguateAddNames()
{
    populateCitationItemOutputCache();
    for (int iteration = 0; iteration < disambiguationBound; ++iteration) {
        if (doneAfterAddingMoreNames())
            return;
    }
    ZRLogSystem(QStringLiteral("giving up on 'disambiguate-add-names' after 100 iterations"));
}

bool ZRCSLFormatter::doneAfterAddingMoreNames()
{
    populateCitationItemOutputCache();
    const QList<ItemList> formed = clusters();
    const bool givenNamesGlobally
        = !m_givenDisambiguationRule.isNull() && m_givenDisambiguationRule != QLatin1String("by-cite");
    // Made when a cluster first needs given names, from what every item
    // shows then, and kept up to date with each cluster handled after: a round
    // that adds no given names does not go through every item's names. (What
    // the items showed earlier in the round would only name items that the
    // pass passes over.)
    std::optional<ShownNames> shown;
    // A cluster that splits is formed anew in the next round, with the outputs
    // it then has; the other clusters are handled in this round all the same,
    // so that a large bibliography does not spend a round per split.
    bool split = false;
    for (const ItemList& cluster : formed) {
        if (cluster.size() < 2 || itemsWithDistinctReferencesForItems(cluster).size() < 2)
            continue;
        // A cluster whose every cite was allowed more names than it shows has
        // run out of names to add, in an earlier round: handling it again
        // would only raise the counts, which change nothing past a list's
        // length, and render it once more. A large bibliography has many
        // such clusters waiting on the round that another one's split needs.
        if (std::all_of(cluster.cbegin(), cluster.cend(), [this](const std::shared_ptr<ZRCSLCitationItem>& item) {
                return item->countDisambiguateAddNames() > quint64(item->displayedNames().size())
                    || m_namesTriedInVain.contains(item.get());
            }))
            continue;
        // The counts to go back to when no added name tells the cites apart.
        std::vector<quint64> counts;
        counts.reserve(size_t(cluster.size()));
        for (const std::shared_ptr<ZRCSLCitationItem>& item : cluster)
            counts.push_back(item->countDisambiguateAddNames());
        bool told = false;
        quint64 g = 0;
        for (const std::shared_ptr<ZRCSLCitationItem>& item : cluster) {
            if (item->countDisambiguateAddNames() > g)
                g = item->countDisambiguateAddNames();
            else
                g = std::max(g, quint64(item->displayedNames().size()));
        }
        // Only the cluster's items change here; the items of other clusters
        // render again, when they must, at the start of the next round.
        auto renderCluster = [&cluster] {
            for (const std::shared_ptr<ZRCSLCitationItem>& item : cluster)
                item->citationOutput();
        };
        int budget = disambiguationBound;
        while (true) {
            const qsizetype before = countOutputGroups(cluster);
            for (const std::shared_ptr<ZRCSLCitationItem>& item : cluster)
                item->setCountDisambiguateAddNames(g + 1);
            renderCluster();
            const bool more
                = std::any_of(cluster.cbegin(), cluster.cend(), [g](const std::shared_ptr<ZRCSLCitationItem>& item) {
                      return quint64(item->displayedNames().size()) > g;
                  });
            if (!more)
                break;
            if (countOutputGroups(cluster) > before) {
                split = true;
                told = true;
                break;
            }
            if (!m_givenDisambiguationRule.isNull()) {
                if (givenNamesGlobally) {
                    if (!shown)
                        shown.emplace(allCitationItems());
                    addGivenNamesGlobally(&cluster, &*shown);
                } else {
                    applyDisambiguateAddGivenByCite();
                }
                renderCluster();
                // Names that, with given names, told some cites apart stay.
                if (countOutputGroups(cluster) > before)
                    told = true;
                if (!hasAmbiguousGroup(cluster))
                    break;
            }
            --budget;
            ++g;
            if (budget < 1) {
                ZRLogSystem(
                    QStringLiteral("giving up on one iteration of 'disambiguate-add-names' after adding 100 names"));
                break;
            }
        }
        if (!told && hasAmbiguousGroup(cluster)) {
            // Names that tell nothing apart are taken back ("Smith et al."
            // for two references by the same three authors).
            for (qsizetype i = 0; i < cluster.size(); ++i) {
                cluster.at(i)->setCountDisambiguateAddNames(counts[size_t(i)]);
                m_namesTriedInVain.insert(cluster.at(i).get());
            }
            renderCluster();
        }
        if (shown)
            shown->record(cluster);
    }
    return !split;
}

void ZRCSLFormatter::applyDisambiguateAddYearSuffix()
{
    const ZRCSLNode* root = styleRoot();
    const ZRCSLNode* citation = citationElement();
    auto hasSubsequentOption = [](const ZRCSLNode* element) {
        return element
            && (element->hasAttribute(QStringLiteral("et-al-subsequent-min"))
                || element->hasAttribute(QStringLiteral("et-al-subsequent-use-first")));
    };
    bool subsequentForms = hasSubsequentOption(root) || hasSubsequentOption(citation);
    if (!subsequentForms && citation) {
        for (const ZRCSLNode* option : citation->elementsForName(QStringLiteral("option"))) {
            if (option->attributeValue(QStringLiteral("name")).endsWith(QLatin1String("et-al-subsequent")))
                subsequentForms = true;
        }
    }
    const bool withTemporary = subsequentForms && !(m_citations.size() == 1 && m_citations.first().isEmpty());
    if (withTemporary) {
        // The subsequent forms of every first cite take part, as if cited
        // once more.
        ItemList temporary;
        for (const ItemList& items : std::as_const(m_citations)) {
            for (const std::shared_ptr<ZRCSLCitationItem>& item : items) {
                if (item->position() != ZRCSLPositionFirst)
                    continue;
                auto copy = ZRCSLCitationItem::citationItemWithCitationItemSource(item->citationItemSource());
                copy->setCitationNumber(item->citationNumber());
                copy->setFirstReferenceNoteNumber(item->firstReferenceNoteNumber());
                copy->setIndexInCitation(quint64(temporary.size()));
                copy->setPosition(ZRCSLPositionSubsequent);
                copy->setCslStyle(item->cslStyle());
                copy->setCslLocale(item->cslLocale());
                copy->setCitationOptions(item->citationOptions());
                copy->setIgnoreManualSuppression(true);
                copy->setIgnoreModifiers(true);
                temporary.append(copy);
            }
        }
        m_citations.append(temporary);
        m_citationItemsByReference.reset();
    }

    populateCitationItemsByReferenceDictionary();
    populateCitationItemOutputCache();
    sortBibliography();

    QHash<QString, qsizetype> bibliographyIndex;
    for (qsizetype i = 0; i < m_bibliography.size(); ++i)
        bibliographyIndex.insert(referenceKeyForItem(*m_bibliography.at(i)), i);
    const bool explicitSuffix = styleRendersYearSuffixVariable(root);

    for (const ItemList& cluster : clusters()) {
        if (cluster.size() < 2)
            continue;
        ItemList distinct = itemsWithDistinctReferencesForItems(cluster);
        if (distinct.size() < 2)
            continue;
        // A suffix that follows a year needs two cites that render one; a
        // style that places the suffix itself ("n.d.-a") tells alike cites
        // apart by it whatever dates they render.
        const auto withYear = std::count_if(cluster.cbegin(), cluster.cend(),
            [](const std::shared_ptr<ZRCSLCitationItem>& item) { return item->didOutputYear(); });
        if (withYear < 2 && !explicitSuffix)
            continue;
        std::stable_sort(distinct.begin(), distinct.end(),
            [&bibliographyIndex](
                const std::shared_ptr<ZRCSLCitationItem>& a, const std::shared_ptr<ZRCSLCitationItem>& b) {
                return bibliographyIndex.value(referenceKeyForItem(*a), std::numeric_limits<qsizetype>::max())
                    < bibliographyIndex.value(referenceKeyForItem(*b), std::numeric_limits<qsizetype>::max());
            });
        for (qsizetype k = 0; k < distinct.size(); ++k) {
            const ItemList occurrences = m_citationItemsByReference->value(referenceKeyForItem(*distinct.at(k)));
            for (const std::shared_ptr<ZRCSLCitationItem>& item : occurrences)
                item->setYearSuffixInteger(quint64(k + 1));
        }
    }

    if (withTemporary) {
        m_citations.removeLast();
        m_citationItemsByReference.reset();
        populateCitationItemsByReferenceDictionary();
    }
}

void ZRCSLFormatter::applyDisambiguateCondition()
{
    populateCitationItemOutputCache();
    for (const ItemList& cluster : clusters()) {
        if (cluster.size() < 2)
            continue;
        // Only the references whose cites render alike: a reference of the
        // cluster that its names already tell apart stays as it is.
        for (const auto& [text, group] : itemsByOutputForItems(cluster).asKeyValueRange()) {
            Q_UNUSED(text);
            const ItemList distinct = itemsWithDistinctReferencesForItems(group);
            if (distinct.size() < 2)
                continue;
            for (const std::shared_ptr<ZRCSLCitationItem>& item : distinct) {
                for (const std::shared_ptr<ZRCSLCitationItem>& occurrence :
                    m_citationItemsByReference->value(referenceKeyForItem(*item)))
                    occurrence->setDisambiguateCondition(true);
            }
        }
    }
    populateCitationItemOutputCache();
}
