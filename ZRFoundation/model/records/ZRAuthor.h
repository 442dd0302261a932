#pragma once

#include "ZRFoundation/foundation/NameComponents.h"
#include "ZRFoundation/foundation/ZRAttributedString.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <compare>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZRPublicationProtocol;

// Marks a derived affiliation that the user rejected.
inline const QString ZRDisapprovedAffiliation = QStringLiteral("ZR_DISAPPROVED_AFFILIATION");

// One person or institution named as author, editor, photographer or
// translator of publications (table "Author"). Authors are linked to
// publications only through ordered-author rows.
//
// The name is stored once, as `name_string` in the name string code, and held
// in memory as six parts parsed from it on first use. A part is either unset
// (not parsed yet) or a text, possibly empty. Setting a part clears the stored
// code, which is rebuilt from the parts when next read (and so when saved).
// The display columns `initial`, `surname`, `prename`, `fullname` and
// `standard_name` are stored caches, recomputed whenever one is found unset.
class ZRAuthor : public ZRManagedObject {
public:
    ZRAuthor();

    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override;

    // The columns of the table, then the six name parts (which the
    // representations read and write by their name component keys).
    QStringList acceptableDictionaryKeys() const override;

    QString entityDisplayName() const override;
    QString entityDisplayPluralName() const override;

    // --- Name string and parts

    // The stored code; rebuilt from the parts first when it is unset.
    QString name_string();
    // Stores a new code; the parts are parsed from it at once.
    void setName_string(const QString& nameString);
    bool name_string_needs_parsing() const;
    void parse_name_string();
    void build_name_string();
    void didUpdateNameString();

    // A part; the code is parsed first when no part is set. Null when the part
    // is still unset (a code that could not be read).
    QString firstName();
    QString middleNames();
    QString lastName();
    QString droppingParticle();
    QString nonDroppingParticle();
    QString suffix();
    void setFirstName(const QString& value);
    void setMiddleNames(const QString& value);
    void setLastName(const QString& value);
    void setDroppingParticle(const QString& value);
    void setNonDroppingParticle(const QString& value);
    void setSuffix(const QString& value);
    // A part by its name component key (NameComponents.h); null for other keys.
    QString namePartForKey(const QString& key);

    // --- Cached display columns

    QString initial();
    QString surname();
    QString prename();
    QString fullname();
    QString standard_name();
    void setInitial(const QString& value);
    void setSurname(const QString& value);
    void setPrename(const QString& value);
    void setFullname(const QString& value);
    void setStandard_name(const QString& value);
    void refreshCacheStrings();

    // --- Computed name forms

    QString lastNameWithoutSuffix();
    QString vonnames();
    QString sort_name();
    QString canonical_fullname();
    // The name in the library's chosen display format (see
    // setPreferredNameFormatProvider).
    QString preferred_name();
    QString editable_fullname();
    QString editable_standardname();
    QString editable_lastname();
    QString nameComponentsDescription();

    // The library's author display format (library metadata "author_format");
    // until a library provides it the format is 0, the full name.
    static void setPreferredNameFormatProvider(std::function<int()> provider);

    // --- Plain columns

    qint64 type() const;
    void setType(qint64 type);
    QString location() const;
    void setLocation(const QString& location);
    QString nickname() const;
    void setNickname(const QString& nickname);
    QString pre_title() const;
    void setPre_title(const QString& title);
    QString post_title() const;
    void setPost_title(const QString& title);
    QString affiliation() const;
    void setAffiliation(const QString& affiliation);
    QString email() const;
    void setEmail(const QString& email);
    QString notes() const;
    void setNotes(const QString& notes);
    qint64 label() const;
    void setLabel(qint64 label);
    bool flagged() const;
    void setFlagged(bool flagged);
    bool institutional() const;
    void setInstitutional(bool institutional);
    bool is_me() const;
    void setIs_me(bool isMe);
    qint64 privacy_level() const;
    void setPrivacy_level(qint64 level);

    // Notes as styled text: the HTML subset read with 14-point black text, and
    // written back as the HTML subset.
    ZRAttributedString attributedNotes() const;
    void setAttributedNotes(const ZRAttributedString& notes);

    // --- Roles and publications

    // Whether some ordered-author row links the author in that role.
    bool is_author() const;
    bool is_editor() const;
    bool is_photographer() const;
    bool is_translator() const;

    // The stored count; a negative count is recounted by the controller first.
    qint64 publication_count();
    void setPublication_count(qint64 count);
    // The linked publications in every role, cached until
    // clearPublicationsCache.
    QList<std::shared_ptr<ZRPublicationProtocol>> publications();
    void clearPublicationsCache();
    // No ordered-author row refers to the author.
    bool isOrphan() const;

    // Affiliations proposed from the institutions of the author's
    // publications, newest first.
    QStringList derivedAffiliations();
    // The proposal: the stored one, else the first derived one, which is then
    // stored and the author saved; none once the user rejected it.
    QString derivedAffiliation();
    // ZRDisapprovedAffiliation records a rejection; any other value approves
    // it as the author's affiliation.
    void setDerivedAffiliation(const QString& affiliation);
    // Drops the proposal (and the location) of an author without affiliation,
    // when the author's links changed, and saves; the first leaves the save to
    // its caller and answers whether the author had no affiliation.
    bool dropDerivedAffiliation();
    void clearDerivedAffiliation();

    // The author's web page (the user's, else the home page found) and feed.
    QString url() const;
    void setUrl(const QString& url);
    QString rss() const;
    void setRss(const QString& rss);

    // Extensible properties of online profiles.
    QString research_field() const;
    void setResearch_field(const QString& value);
    QString research_area() const;
    void setResearch_area(const QString& value);
    QString institution() const;
    void setInstitution(const QString& value);
    QString profile_description() const;
    void setProfile_description(const QString& value);
    bool is_verified() const;
    void setIs_verified(bool verified);
    QString client_verification_token() const;
    void setClient_verification_token(const QString& token);
    qint64 notify_accepted_invitations() const;
    void setNotify_accepted_invitations(qint64 value);
    qint64 notify_comments() const;
    void setNotify_comments(qint64 value);

    // --- Full-text index and order

    // nickname, titles, standard name, affiliation, e-mail and web page, as
    // one canonical text.
    QString metadataRepresentation() const override;
    // By surname, then prename, both ignoring case.
    std::weak_ordering compare(ZRAuthor& other);

    // The base's clearing, then the publications controller resets the author
    // strings of the author's publications; nothing for a temporary author.
    void clearCaches() override;

    // The save reads the name code through its getter, so a code cleared by a
    // part's setter is rebuilt before it is written.
    QVariant columnValueForKey(const QString& key) const override;

protected:
    // A new author: numbers and flags 0, all six name parts empty.
    void awakeFromInsert() override;
    // Drops the cached publications.
    void _clearCaches() override;
    // The parts go with the loaded name code, so that a row changed elsewhere
    // is read with its new name.
    void didDehydrate() override;
    // The six name parts, by their name component keys.
    std::optional<QVariant> fieldValueForKey(const QString& key) const override;
    bool isFieldColumn(const QString& key) const override;
    // The name code and the name columns it derives (see columnValueForKey).
    bool savesColumnThroughHook(const QString& key) const override;
    bool setFieldValueForKey(const QVariant& value, const QString& key) override;

private:
    enum NamePart { LastName, NonDroppingParticle, DroppingParticle, FirstName, MiddleNames, Suffix, NamePartCount };

    QString namePart(NamePart part);
    bool setNamePart(NamePart part, const QString& value, const QStringList& clearedColumns);
    bool anyNamePartSet() const;
    // The name parts as they are now, read at once (each form is made of
    // several look-ups).
    zr::NameValueLookup nameLookup();
    QString cachedColumn(const QString& key);
    QString editableLastNameIfNeeded(const QString& displayed, bool skipInstitutions);

    mutable std::mutex m_nameLock;
    std::optional<QString> m_nameParts[NamePartCount];

    std::mutex m_cacheLock;
    std::optional<QList<std::shared_ptr<ZRPublicationProtocol>>> m_cachedPublications;
};
