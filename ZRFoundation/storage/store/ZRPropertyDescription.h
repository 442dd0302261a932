#pragma once

#include <QString>

// Kinds of entity attributes, by the numeric codes the model resources use.
enum ZRAttributeType : quint64 {
    ZRUndefinedAttributeType = 0,
    ZRInteger16AttributeType = 100,
    ZRInteger32AttributeType = 200,
    ZRInteger64AttributeType = 300,
    ZRDecimalAttributeType = 400,
    ZRDoubleAttributeType = 500,
    ZRFloatAttributeType = 600,
    ZRStringAttributeType = 700,
    ZRBooleanAttributeType = 800,
    ZRDateAttributeType = 900,
    ZRBinaryDataAttributeType = 1000,
};

// One property of an entity: a column of the entity's table. An attribute has
// a kind; a relationship holds the uuid of a row of its destination entity.
class ZRPropertyDescription {
public:
    enum class Kind { Attribute, Relationship };
    // What becomes of a row whose relationship names a row that is deleted:
    // it goes too (a row that only links, or one owned by the row it names),
    // or the relationship is cleared (records that live on their own).
    enum class DeleteRule { Cascade, Nullify };

    static ZRPropertyDescription attribute(QString name, quint64 attributeType, bool indexed)
    {
        return ZRPropertyDescription(std::move(name), Kind::Attribute, attributeType, indexed, QString());
    }
    static ZRPropertyDescription relationship(QString name, QString destinationEntityName, bool indexed = false,
        DeleteRule deleteRule = DeleteRule::Cascade)
    {
        ZRPropertyDescription property(
            std::move(name), Kind::Relationship, ZRUndefinedAttributeType, indexed, std::move(destinationEntityName));
        property.m_deleteRule = deleteRule;
        return property;
    }

    const QString& name() const { return m_name; }
    Kind kind() const { return m_kind; }
    bool isAttribute() const { return m_kind == Kind::Attribute; }
    bool isRelationship() const { return m_kind == Kind::Relationship; }
    // The attribute's kind code (ZRAttributeType); 0 for a relationship.
    quint64 attributeType() const { return m_attributeType; }
    bool isIndexed() const { return m_indexed; }
    // The entity a relationship points at; empty for an attribute.
    const QString& destinationEntityName() const { return m_destinationEntityName; }
    // A relationship's rule ("onDelete" in the model: "cascade", the default,
    // or "nullify"); Cascade for an attribute.
    DeleteRule deleteRule() const { return m_deleteRule; }

private:
    ZRPropertyDescription(QString name, Kind kind, quint64 attributeType, bool indexed, QString destination)
        : m_name(std::move(name))
        , m_kind(kind)
        , m_attributeType(attributeType)
        , m_indexed(indexed)
        , m_destinationEntityName(std::move(destination))
    { }

    QString m_name;
    Kind m_kind;
    quint64 m_attributeType;
    bool m_indexed;
    QString m_destinationEntityName;
    DeleteRule m_deleteRule = DeleteRule::Cascade;
};
