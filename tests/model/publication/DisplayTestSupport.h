#pragma once

#include "tests/model/publication/PublicationTestSupport.h"
#include "tests/storage/LibraryStoreTestSupport.h"

#include <QLocale>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace zr::test::publication {

// An author-name dictionary: first name (with middle names), particles,
// last name, suffix.
inline QVariantMap personName(const QString& first, const QString& last, const QString& middle = {},
    const QString& particle = {}, const QString& suffix = {})
{
    QVariantMap name{{ZRLastNameKey, last}};
    if (!first.isEmpty())
        name.insert(ZRFirstNameKey, first);
    if (!middle.isEmpty())
        name.insert(ZRMiddleNamesKey, middle);
    if (!particle.isEmpty())
        name.insert(ZRNonDroppingParticleKey, particle);
    if (!suffix.isEmpty())
        name.insert(ZRSuffixKey, suffix);
    return name;
}

// The library whose metadata the display strings follow, installed as the
// default store while it lives; the metadata starts with a new library's
// defaults (author_number 0, first_author_number 3, source_format 0).
class DisplayLibrary {
public:
    DisplayLibrary()
        : m_store(zr::test::storage::openedLibrary())
    {
        ZRManagedObject::setDefaultStoreCoordinatorProvider([store = m_store] { return store; });
    }
    ~DisplayLibrary() { ZRManagedObject::setDefaultStoreCoordinatorProvider({}); }
    DisplayLibrary(const DisplayLibrary&) = delete;
    DisplayLibrary& operator=(const DisplayLibrary&) = delete;

    void set(const QString& key, qint64 value)
    {
        EXPECT_TRUE(m_store->setMetadata(QString::number(value), key, QByteArray()));
    }
    const std::shared_ptr<zr::test::storage::TestLibraryStore>& store() const { return m_store; }

private:
    std::shared_ptr<zr::test::storage::TestLibraryStore> m_store;
};

// Month names and date formats in US English while it lives.
class EnglishLocale {
public:
    EnglishLocale()
        : m_previous(QLocale())
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    ~EnglishLocale() { QLocale::setDefault(m_previous); }
    EnglishLocale(const EnglishLocale&) = delete;
    EnglishLocale& operator=(const EnglishLocale&) = delete;

private:
    QLocale m_previous;
};

// An unsaved publication with the people of one role as name dictionaries.
inline std::shared_ptr<ZRPublication> publicationWithPeople(const QVariantList& people, qint64 role = 0)
{
    auto publication = ZRPublication::temporaryPublication();
    publication->setType(ZRPublicationTypeArticle);
    publication->setSubtype(ZRPublicationSubtypeJournalArticle);
    switch (role) {
    case 1:
        publication->setTempEditorArray(people);
        break;
    case 2:
        publication->setTempPhotographerArray(people);
        break;
    case 3:
        publication->setTempTranslatorArray(people);
        break;
    default:
        publication->setTempAuthorArray(people);
    }
    return publication;
}

} // namespace zr::test::publication
