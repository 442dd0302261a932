#pragma once

#include "ZRFoundation/storage/store/ZREntityDescription.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class ZRError;

// The description of a database's tables, read from a model resource: the
// entities in model order, each with its abstract flag, parent and properties.
//
// A model resource is a JSON object:
//     {"entities": [
//         {"name": "StoredObject", "abstract": true,
//          "attributes": [{"name": "uuid", "type": 700, "indexed": true}, ...]},
//         {"name": "Publication", "parent": "StoredObject",
//          "attributes": [...],
//          "relationships": [{"name": "bundle", "destination": "Publication"}]}]}
// "type" is a ZRAttributeType code; "abstract" and "indexed" default to false.
// A relationship's "onDelete" ("cascade", the default, or "nullify") says what
// a merge does with a row whose relationship names a deleted row, since the
// library's tables link by uuid columns without REFERENCES. The library model
// cascades the rows that only link two records or are owned by the one they
// name (ordered authors, keyword, collection and citation items, citations,
// attached files, their annotations and bookmarks, a review of a publication)
// and clears the links between records that live on their own (a
// publication's container, a collection's, keyword's or review's parent):
// deleting a container must not take its articles, nor a parent its children.
// Entity and property names become SQL identifiers unquoted, so only letters,
// digits and underscores (not leading digits) are accepted.
class ZREntityModel {
public:
    // Error codes of the domain "ZREntityModel".
    enum ErrorCode : qint64 { FileUnreadable = 1, MalformedJSON = 2, InvalidContent = 3 };

    explicit ZREntityModel(QList<ZREntityDescription> entities);

    // Null, with `error`, when the file cannot be read or does not describe a
    // valid model; `error` names the file and what is wrong.
    static std::shared_ptr<const ZREntityModel> modelWithContentsOfFile(const QString& path, ZRError* error = nullptr);
    // The same for JSON text; `sourceName` names it in errors.
    static std::shared_ptr<const ZREntityModel> modelWithJSON(
        const QByteArray& json, const QString& sourceName, ZRError* error = nullptr);

    // The resource "<name>.json" in the folder "model" of the application's
    // resources ("Tomely", "Tomely-QueueEvent", "Tomely-PublicationStyle"); a
    // null string when there is none.
    static QString pathForModelNamed(const QString& name);
    // That resource, read; null when it is missing or invalid.
    static std::shared_ptr<const ZREntityModel> modelNamed(const QString& name, ZRError* error = nullptr);

    const QList<ZREntityDescription>& entities() const { return m_entities; }
    // The entity of that name, or null.
    const ZREntityDescription* entityNamed(const QString& name) const;

private:
    QList<ZREntityDescription> m_entities;
};
