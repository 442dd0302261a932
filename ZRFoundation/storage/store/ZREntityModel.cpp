/*
 * Loads an entity model from JSON, either from a file, from a named resource or from text, and the
 * three ways end in the same Reader. It works in two passes: the first reads each entity with the
 * properties it declares itself, the second adds the inherited ones and checks the names that
 * entities use for each other. An entity may therefore name a parent or destination that comes
 * later in the JSON. The first problem found ends the read with a null model and one error.
 */
#include "ZRFoundation/storage/store/ZREntityModel.h"

#include "ZRFoundation/foundation/ZRBundle.h"
#include "platform/core/ZRError.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace {

const QString errorDomain = QStringLiteral("ZREntityModel");

// An entity as the JSON states it, before inheritance is worked out. An empty parent means that it
// has none.
struct RawEntity {
    QString name;
    bool isAbstract = false;
    QString parent;
    QList<ZRPropertyDescription> ownProperties;
};

// Accepts "_id2" but not "2nd", "a-b" or an empty string, so a missing or non-string JSON name,
// which reads as empty, fails here too. The expression is built once and reused.
bool isIdentifier(const QString& name)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return identifier.match(name).hasMatch();
}

// Reads one model. The helpers report a problem through fail and hand false or null back up, and
// the callers return at once, so an error already set is not replaced by a later one.
class Reader {
public:
    Reader(QString sourceName, ZRError* error)
        : m_sourceName(std::move(sourceName))
        , m_error(error)
    { }

    std::shared_ptr<const ZREntityModel> read(const QByteArray& json)
    {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            return fail(ZREntityModel::MalformedJSON,
                QStringLiteral("%1 at offset %2").arg(parseError.errorString()).arg(parseError.offset));
        }
        // A missing "entities" key gives an undefined value, which is not an array, so it is
        // caught here as well.
        if (!document.isObject() || !document.object().value(QStringLiteral("entities")).isArray())
            return fail(ZREntityModel::MalformedJSON, QStringLiteral("no \"entities\" array"));

        QList<RawEntity> rawEntities;
        // Maps an entity's name to its index in rawEntities. Indexes stay right while the list
        // grows, where pointers to its elements could be left dangling.
        QHash<QString, qsizetype> positions;
        for (const QJsonValue& value : document.object().value(QStringLiteral("entities")).toArray()) {
            RawEntity entity;
            if (!readEntity(value, entity))
                return nullptr;
            if (positions.contains(entity.name))
                return fail(
                    ZREntityModel::InvalidContent, QStringLiteral("entity %1 is defined twice").arg(entity.name));
            // The size before the append is the index the entity is about to get. The insert has
            // to come first also because the append moves the name out of entity.
            positions.insert(entity.name, rawEntities.size());
            rawEntities.append(std::move(entity));
        }

        QList<ZREntityDescription> entities;
        entities.reserve(rawEntities.size());
        // From here on each name is in positions and rawEntities no longer changes, so
        // collectProperties can keep pointers into it.
        for (const RawEntity& entity : rawEntities) {
            QList<ZRPropertyDescription> properties;
            if (!collectProperties(entity, rawEntities, positions, properties))
                return nullptr;
            // Inherited relationships are checked too, and the message names the entity being
            // built, not the ancestor that declares the relationship. A destination may be
            // abstract, or the entity itself.
            for (const ZRPropertyDescription& property : properties) {
                if (property.isRelationship() && !positions.contains(property.destinationEntityName())) {
                    return fail(ZREntityModel::InvalidContent,
                        QStringLiteral("relationship %1.%2 points at the unknown entity %3")
                            .arg(entity.name, property.name(), property.destinationEntityName()));
                }
            }
            entities.append(ZREntityDescription(entity.name, entity.isAbstract, entity.parent, std::move(properties)));
        }
        return std::make_shared<const ZREntityModel>(std::move(entities));
    }

    // Returns a null pointer constant so that read can write "return fail(...)" and give back a
    // null model. The functions that return bool call it and then return false themselves.
    std::nullptr_t fail(qint64 code, const QString& reason)
    {
        zrSetError(m_error,
            ZRError::errorWithSender(
                errorDomain, code, QStringLiteral("Invalid entity model %1: %2").arg(m_sourceName, reason)));
        return nullptr;
    }

private:
    bool readEntity(const QJsonValue& value, RawEntity& entity)
    {
        // A value that is not an object turns into an empty one here, so the message below shows
        // an empty name for it.
        const QJsonObject object = value.toObject();
        entity.name = object.value(QStringLiteral("name")).toString();
        if (!value.isObject() || !isIdentifier(entity.name)) {
            fail(
                ZREntityModel::InvalidContent, QStringLiteral("an entity has no valid name (\"%1\")").arg(entity.name));
            return false;
        }
        entity.isAbstract = object.value(QStringLiteral("abstract")).toBool(false);
        entity.parent = object.value(QStringLiteral("parent")).toString();
        // The key's presence is tested, not just its text: leaving "parent" out means no parent,
        // while a "parent" that is null or "" is an error.
        if (object.contains(QStringLiteral("parent")) && !isIdentifier(entity.parent)) {
            fail(
                ZREntityModel::InvalidContent, QStringLiteral("entity %1 has an invalid parent name").arg(entity.name));
            return false;
        }
        // A missing "attributes" key reads as an empty array, so an entity may do without
        // attributes of its own. The same goes for "relationships" below.
        for (const QJsonValue& attribute : object.value(QStringLiteral("attributes")).toArray()) {
            const QJsonObject description = attribute.toObject();
            const QString name = description.value(QStringLiteral("name")).toString();
            const QJsonValue type = description.value(QStringLiteral("type"));
            if (!isIdentifier(name)) {
                fail(ZREntityModel::InvalidContent,
                    QStringLiteral("entity %1 has an attribute without a valid name (\"%2\")").arg(entity.name, name));
                return false;
            }
            // The code must be a whole number of zero or more, though JSON numbers arrive as
            // doubles: 700 passes, while 700.5 becomes 700 as an integer and no longer equals
            // itself. A missing or quoted code is not a double and fails first.
            if (!type.isDouble() || type.toDouble() < 0 || type.toDouble() != double(qint64(type.toDouble()))) {
                fail(ZREntityModel::InvalidContent,
                    QStringLiteral("attribute %1.%2 has no valid type code").arg(entity.name, name));
                return false;
            }
            entity.ownProperties.append(ZRPropertyDescription::attribute(
                name, quint64(type.toDouble()), description.value(QStringLiteral("indexed")).toBool(false)));
        }
        for (const QJsonValue& relationship : object.value(QStringLiteral("relationships")).toArray()) {
            const QJsonObject description = relationship.toObject();
            const QString name = description.value(QStringLiteral("name")).toString();
            const QString destination = description.value(QStringLiteral("destination")).toString();
            // This checks the form of the destination's name. Whether such an entity exists is
            // left to read, since it may not have been reached yet.
            if (!isIdentifier(name) || !isIdentifier(destination)) {
                fail(ZREntityModel::InvalidContent,
                    QStringLiteral("entity %1 has a relationship without a valid name or destination (\"%2\")")
                        .arg(entity.name, name));
                return false;
            }
            // The default also stands in for a value that is not a string; a string other than the
            // two rules is refused below.
            const QString onDelete = description.value(QStringLiteral("onDelete")).toString(QStringLiteral("cascade"));
            if (onDelete != QStringLiteral("cascade") && onDelete != QStringLiteral("nullify")) {
                fail(ZREntityModel::InvalidContent,
                    QStringLiteral("relationship %1.%2 has the unknown onDelete rule \"%3\"")
                        .arg(entity.name, name, onDelete));
                return false;
            }
            // Relationships are appended after the attributes, whichever key comes first in the
            // JSON, and this order carries over into the finished entity.
            entity.ownProperties.append(ZRPropertyDescription::relationship(name, destination,
                description.value(QStringLiteral("indexed")).toBool(false),
                onDelete == QStringLiteral("nullify") ? ZRPropertyDescription::DeleteRule::Nullify
                                                      : ZRPropertyDescription::DeleteRule::Cascade));
        }
        return true;
    }

    // The entity's properties, its ancestors' first.
    bool collectProperties(const RawEntity& entity, const QList<RawEntity>& entities,
        const QHash<QString, qsizetype>& positions, QList<ZRPropertyDescription>& properties)
    {
        // Walks from the entity up to its root and prepends each step, so the root ends up first:
        // for Publication with the parent StoredObject the chain is StoredObject, Publication.
        QList<const RawEntity*> chain;
        QSet<QString> seen;
        for (const RawEntity* current = &entity; current;) {
            // Without this test, two entities that name each other as parent, or one that names
            // itself, would keep the walk going forever.
            if (seen.contains(current->name)) {
                fail(ZREntityModel::InvalidContent,
                    QStringLiteral("the parents of entity %1 form a cycle").arg(entity.name));
                return false;
            }
            seen.insert(current->name);
            chain.prepend(current);
            if (current->parent.isEmpty())
                break;
            const auto it = positions.constFind(current->parent);
            if (it == positions.constEnd()) {
                fail(ZREntityModel::InvalidContent,
                    QStringLiteral("entity %1 names the unknown parent %2").arg(current->name, current->parent));
                return false;
            }
            current = &entities.at(it.value());
        }
        // One set covers the whole chain, so an entity can't redeclare an inherited property, nor
        // give an attribute and a relationship the same name.
        QSet<QString> names;
        for (const RawEntity* ancestor : chain) {
            for (const ZRPropertyDescription& property : ancestor->ownProperties) {
                if (names.contains(property.name())) {
                    fail(ZREntityModel::InvalidContent,
                        QStringLiteral("entity %1 has the property %2 twice").arg(entity.name, property.name()));
                    return false;
                }
                names.insert(property.name());
                properties.append(property);
            }
        }
        return true;
    }

    QString m_sourceName;
    // Belongs to the caller and must outlive the reader.
    ZRError* m_error;
};

} // namespace

// Takes the entities as they are. The checks on names, parents and destinations are made by
// Reader, so a list built by hand goes through none of them.
ZREntityModel::ZREntityModel(QList<ZREntityDescription> entities)
    : m_entities(std::move(entities))
{ }

std::shared_ptr<const ZREntityModel> ZREntityModel::modelWithContentsOfFile(const QString& path, ZRError* error)
{
    QFile file(path);
    // An empty path is ruled out before open is tried and gets its own wording, "no path", in the
    // error.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        zrSetError(error,
            ZRError::errorWithSender(errorDomain, FileUnreadable,
                QStringLiteral("Cannot read the entity model at %1: %2")
                    .arg(path, path.isEmpty() ? QStringLiteral("no path") : file.errorString())));
        return nullptr;
    }
    // The path doubles as the source name, so errors about the content also tell which file they
    // concern.
    return modelWithJSON(file.readAll(), path, error);
}

std::shared_ptr<const ZREntityModel> ZREntityModel::modelWithJSON(
    const QByteArray& json, const QString& sourceName, ZRError* error)
{
    return Reader(sourceName, error).read(json);
}

QString ZREntityModel::pathForModelNamed(const QString& name)
{
    const std::shared_ptr<const ZRBundle> bundle = ZRBundle::appBundle();
    // Without an application bundle the result is a null string, which modelNamed reports in the
    // same way as a missing resource.
    return bundle ? bundle->pathForResource(name, QStringLiteral("json"), QStringLiteral("model")) : QString();
}

std::shared_ptr<const ZREntityModel> ZREntityModel::modelNamed(const QString& name, ZRError* error)
{
    const QString path = pathForModelNamed(name);
    if (path.isEmpty()) {
        zrSetError(error,
            ZRError::errorWithSender(
                errorDomain, FileUnreadable, QStringLiteral("There is no entity model named %1").arg(name)));
        return nullptr;
    }
    return modelWithContentsOfFile(path, error);
}

// Compares names exactly, case included, one entity after another. The pointer leads into this
// model, so it is valid only as long as the model lives.
const ZREntityDescription* ZREntityModel::entityNamed(const QString& name) const
{
    for (const ZREntityDescription& entity : m_entities) {
        if (entity.name() == name)
            return &entity;
    }
    return nullptr;
}
