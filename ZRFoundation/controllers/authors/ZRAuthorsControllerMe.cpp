// The user's own author record (is_me = 1, label 4).
#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/NameComponents.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "platform/contacts/ZRContactCard.h"
#include "platform/contacts/ZRUserAccount.h"
#include "platform/core/ZRLog.h"

namespace {

// Column names shared by the writes and by the is_me query in this file, so both sides must keep
// the same spelling.
const QString kIsMe = QStringLiteral("is_me");
const QString kLabel = QStringLiteral("label");
constexpr qint64 ownRecordLabel = 4;

// Sets both columns in memory and leaves saving to the caller. With own true the record gets is_me
// 1 and label 4; with own false it gets 0 in both, which replaces whatever label it had.
void markAsOwnRecord(ZRAuthor& author, bool own)
{
    author.setValue(qint64(own), kIsMe);
    author.setValue(own ? ownRecordLabel : 0, kLabel);
}

// Organization and department, then the city, state and two-letter country
// code of the work address (else the preferred one).
QString affiliationOf(const ZRContactCard& card)
{
    QString text;
    if (!card.organization.isEmpty() && !card.department.isEmpty())
        text = QStringLiteral("%1, %2").arg(card.organization, card.department);
    else
        text = card.organization.isEmpty() ? card.department : card.organization;
    // The limit of 100 covers the organization and department, before the address is added, so the
    // finished text can be longer than that.
    text = zr::stringByTrimmingToLength(text, 100);
    const ZRContactAddress* address = nullptr;
    for (const ZRContactAddress& entry : card.addresses) {
        if (entry.label == QLatin1String("work")) {
            address = &entry;
            break;
        }
    }
    // The preferred address is an index into the list. The range check makes a negative or
    // outdated index mean no address, and the text then stays with the organization part.
    if (!address && card.primaryAddress >= 0 && card.primaryAddress < card.addresses.size())
        address = &card.addresses.at(card.primaryAddress);
    if (address) {
        // Empty parts add no separator, so a missing organization gives no leading comma and a
        // missing state gives no double one.
        const auto append = [&text](const QString& part) {
            if (part.isEmpty())
                return;
            if (!text.isEmpty())
                text += QStringLiteral(", ");
            text += part;
        };
        append(zr::stringByTrimmingToLength(address->city, 40));
        append(zr::stringByTrimmingToLength(address->state, 20));
        // A country is used when it has exactly two characters: "de" is appended as "DE", while
        // "Germany" is left out.
        if (address->country.size() == 2)
            append(address->country.toUpper());
    }
    return text;
}

} // namespace

ZRAuthorsController::AuthorList ZRAuthorsController::authorsWithMark()
{
    AuthorList marked;
    for (const std::shared_ptr<ZRManagedObject>& object : objectsForCriterium(QStringLiteral("is_me = 1"))) {
        if (auto author = std::dynamic_pointer_cast<ZRAuthor>(object))
            marked.append(std::move(author));
    }
    return marked;
}

// Returns null when no record is marked. With several marked it takes the first the query yields,
// the one ensureNoDoppelganger() keeps for the same result order.
std::shared_ptr<ZRAuthor> ZRAuthorsController::meIfSet()
{
    const AuthorList marked = authorsWithMark();
    return marked.isEmpty() ? nullptr : marked.first();
}

// Can still return null, because createMe() does so when no author can be made from the account
// name.
std::shared_ptr<ZRAuthor> ZRAuthorsController::me()
{
    if (std::shared_ptr<ZRAuthor> own = meIfSet())
        return own;
    ZRLogInfo(QStringLiteral("Me doesn't exist yet, creating now."));
    return createMe();
}

std::shared_ptr<ZRAuthor> ZRAuthorsController::createMe()
{
    // The login name stands in when the account has no full name, so the parser gets some text
    // where the account offers either.
    QString name = zr::account::fullUserName();
    if (name.isEmpty())
        name = zr::account::userName();
    const std::shared_ptr<ZRAuthor> author = newAuthorWithNameComponents(zr::parsedName(name), 0, false);
    if (!author)
        return nullptr;
    // The cache strings and the mark are set before the one save, so the stored row has them from
    // the start.
    author->refreshCacheStrings();
    markAsOwnRecord(*author, true);
    author->save();
    return author;
}

void ZRAuthorsController::setMeAuthor(const std::shared_ptr<ZRAuthor>& author)
{
    if (!author)
        return;
    for (const std::shared_ptr<ZRAuthor>& marked : authorsWithMark()) {
        // The chosen author may already be marked and come back here as another instance. Clearing
        // and saving that one would write the same record as not own.
        if (marked->isEqual(*author))
            continue;
        markAsOwnRecord(*marked, false);
        marked->save();
    }
    // Marking comes after the others are cleared, and a single save at the end stores the mark
    // together with what markAuthorAsPerson() changes.
    markAsOwnRecord(*author, true);
    markAuthorAsPerson(author);
    author->save();
}

void ZRAuthorsController::ensureNoDoppelganger()
{
    const AuthorList marked = authorsWithMark();
    // Starts at 1 so that the first record stays the own one. Lists of zero or one record are left
    // as they are.
    for (qsizetype i = 1; i < marked.size(); ++i) {
        marked.at(i)->setValue(qint64(0), kIsMe);
        marked.at(i)->save();
    }
}

std::shared_ptr<ZRAuthor> ZRAuthorsController::newAuthorFromContactCard(const ZRContactCard& card)
{
    QVariantMap name;
    if (!card.firstName.isEmpty())
        name.insert(ZRFirstNameKey, card.firstName);
    if (!card.middleName.isEmpty())
        name.insert(ZRMiddleNamesKey, card.middleName);
    if (!card.suffix.isEmpty())
        name.insert(ZRSuffixKey, card.suffix);
    const QVariantMap family = zr::parsedLastName(card.lastName);
    // Keys from the parsed last name go in last, so they replace an equal key set from the card's
    // other name fields.
    for (auto it = family.cbegin(); it != family.cend(); ++it)
        name.insert(it.key(), it.value());
    const std::shared_ptr<ZRAuthor> found = authorForTemporaryDictionary(name);
    if (!found)
        return nullptr;
    found->setPre_title(card.title);
    found->setNickname(card.nickname);
    // An empty affiliation is not written, so one the found author already has is kept. Title and
    // nickname are set even when empty.
    if (const QString affiliation = affiliationOf(card); !affiliation.isEmpty())
        found->setAffiliation(affiliation);
    const auto copy = std::dynamic_pointer_cast<ZRAuthor>(createPersistentCopy(found));
    if (!copy)
        return nullptr;
    // The mark is cleared on the copy before it is saved, so a card import can't add a second
    // record to authorsWithMark().
    copy->setValue(qint64(0), kIsMe);
    copy->refreshCacheStrings();
    copy->save();
    registerNewObjectWithContext(copy);
    return copy;
}
