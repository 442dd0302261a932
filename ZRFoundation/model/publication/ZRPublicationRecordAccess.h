#pragma once

#include <QList>
#include <QString>

#include <memory>

class ZRKeyword;
class ZRManagedObject;
class ZRPublicationProtocol;

// What the record forms (Inkwright JSON, online-service XML) read of a
// publication beyond ZRPublicationProtocol and its columns. The stored
// publication answers both interfaces; the record forms treat a stored object
// as a publication when it does.
//
// The temporary import dictionaries of an unsaved publication ("tempBundleDict",
// "tempAuthorArray", ...) are read from its extensible properties.
class ZRPublicationRecordAccess {
public:
    virtual ~ZRPublicationRecordAccess() = default;

    // The publications that belong to this one as their container (the
    // publications controller's answer); empty for any other publication.
    virtual QList<std::shared_ptr<ZRPublicationProtocol>> publicationsForBundle() const = 0;

    // Sort keys of exports: the publication string and the full author string.
    virtual QString full_publication_string() const = 0;
    virtual QString full_author_string() const = 0;
    // The canonical form of the abbreviation; null without one.
    virtual QString canonical_abbreviation() const = 0;
    // The origin of the record (an importer or search engine); null when unset.
    virtual QString source() const = 0;

    // Keywords of the publication: those of a repository (item type 0) and the
    // user's tags (99).
    virtual QList<std::shared_ptr<ZRKeyword>> repositoryKeywords() const = 0;
    virtual QList<std::shared_ptr<ZRKeyword>> tags() const = 0;

    // The primary attached file; null without one.
    virtual std::shared_ptr<ZRManagedObject> pdf() const = 0;

    // A new temporary publication (type and subtype 999) from the publications
    // controller, for writing a container that exists only as a dictionary.
    virtual std::shared_ptr<ZRManagedObject> newTemporaryPublication() const = 0;
};
