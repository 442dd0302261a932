#pragma once

#include "ZRFoundation/search/query/ZRQueryTermFieldCodes.h"
#include "platform/core/ZRLightMutex.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QTypeInfo>

#include <memory>
#include <variant>

class ZRQueryTerm;
class ZRQueryTermToken;

// An operand of the query language, and an entry of a token list being
// reduced to a tree: a word or phrase (phrases keep their double quotes), or a
// term (a bracketed sub-query, or a group already reduced).
using ZRQueryExpression = std::variant<QString, std::shared_ptr<ZRQueryTerm>>;
// Both alternatives may be moved in memory as bytes, so lists of tokens grow
// and shift without running a move of each entry.
Q_DECLARE_TYPEINFO(ZRQueryExpression, Q_RELOCATABLE_TYPE);

// How a term joins its left operand to the rest of the query.
enum ZRQueryTermOperatorType : unsigned {
    ZRQueryTermOperatorTypeAND = 0,
    ZRQueryTermOperatorTypeOR = 1,
    // With a right expression "left and not right"; without one "not left".
    ZRQueryTermOperatorTypeNOT = 2,
};

// One node of a query tree. The tree is a right-leaning chain: each term's
// left expression is one operand and its right expression the term that
// carries the rest of the chain; a bracketed group is a term whose left
// expression is a term (the head of the group's own chain). A term made with
// a word detects its field code (a prefix "au:", a tag "[au]", or the
// identifier, year or address the word is) at once.
//
// Every property read or write is indivisible; a tree is otherwise not locked
// and is not changed after parsing but by setDefaultFieldCode on the thread
// that owns it. Renderings and the release of a tree walk it without
// recursion, so chains of any length and groups of any depth are safe.
class ZRQueryTerm : public std::enable_shared_from_this<ZRQueryTerm> {
    struct Private { };

public:
    // The only way to make a term: a word left expression is analysed for
    // its field code, and a term given as left or right expression gets the
    // new term as its parent.
    static std::shared_ptr<ZRQueryTerm> create(ZRQueryExpression left, std::shared_ptr<ZRQueryTerm> right = nullptr,
        unsigned operatorType = ZRQueryTermOperatorTypeAND);
    ZRQueryTerm(Private, ZRQueryExpression left, std::shared_ptr<ZRQueryTerm> right, unsigned operatorType);
    // Releases the terms it holds one after another, and clears their parent.
    ~ZRQueryTerm();
    ZRQueryTerm(const ZRQueryTerm&) = delete;
    ZRQueryTerm& operator=(const ZRQueryTerm&) = delete;

    // --- Properties (a term given as an expression gets this term as parent;
    // setting a word keeps it as it is, without field-code detection)

    ZRQueryExpression leftExpression() const;
    void setLeftExpression(ZRQueryExpression left);
    // The left expression when it is a term; null for a word.
    std::shared_ptr<ZRQueryTerm> leftTerm() const;
    // The left expression when it is a word; null for a term.
    QString leftString() const;
    std::shared_ptr<ZRQueryTerm> rightExpression() const;
    void setRightExpression(std::shared_ptr<ZRQueryTerm> right);
    unsigned operatorType() const;
    void setOperatorType(unsigned operatorType);
    // Null for all fields.
    QString fieldCode() const;
    void setFieldCode(const QString& fieldCode);
    std::shared_ptr<ZRQueryTerm> parent() const;
    void setParent(const std::shared_ptr<ZRQueryTerm>& parent);

    // --- The field-code dictionary ("TokenFieldWeb/QueryTermFieldCodes.json"
    // of the resources bundle: {"fields": {display name: code}}), read once.
    // Missing, empty, oversized or not JSON, it is empty: then no field-code
    // prefix or tag is recognised, and the other detections still work.

    static QVariantMap fieldCodeDictionary();
    // The codes of the dictionary in its order (by display name).
    static QStringList fieldCodes();
    // Reads the dictionary from this file instead, for the terms made from
    // now on; an empty path goes back to the bundled file. For tools and tests
    // that need another list of codes.
    static void useFieldCodeDictionaryAtPath(const QString& path);

    // The display name of this term's code; "All Fields" when it has none or
    // the dictionary does not name it.
    QString fieldCodeDescription() const;

    // --- Shape

    // No right expression and a word as left expression.
    bool isSimple() const;
    // The left expression is a term.
    bool isLeftComplex() const;
    // The right expression is itself a chain of two or more operands.
    bool isRightComplex() const;
    bool isComplex() const { return isLeftComplex() || isRightComplex(); }
    // The field code is "PD".
    bool predefined() const;
    // The topmost term above this one; null for a term without parent.
    std::shared_ptr<ZRQueryTerm> rootTerm() const;

    // --- Renderings

    // "AND", "OR", "NOT".
    QString operatorString() const;
    // "Include", "Optional", "Exclude", translated.
    QString operatorCode() const;
    // The textual form engines read: «(a OR b) AND c», «a NOT b», «NOT (a OR
    // b)»; field codes are not shown.
    QString description() const;
    // The operand as the user wrote it: a group's description; a word with
    // its code as «au:smith», or as «smith[AU]» while the library flag
    // "display_fieldcodes_in_pubmedformat" is on; the bare word otherwise.
    QString searchTerm() const;
    // searchTerm after "- " for a NOT operand or "? " for an OR operand, with
    // line feeds, carriage returns and tabs made spaces.
    QString displayString() const;
    // The display tokens of the tree from this term on: words, "+", "|" and
    // "-" for operators other than the implicit AND, and brackets around groups
    // and around a right side that is a chain.
    QList<ZRQueryTermToken> queryTokenRepresentation() const;
    // The same without bracket tokens when every join is the implicit AND.
    QList<ZRQueryTermToken> compactQueryTokenRepresentation() const;
    // A text that parses back to this tree with its field codes: description
    // with each coded word written with its code («smith[au]», «ti:"x y"»).
    // Phrases whose code is longer than four characters are written without
    // it, as the tokenizer joins only short prefixes to a phrase.
    QString queryText() const;

    // --- Engines

    // False for identifier codes, whose terms must reach a service as typed:
    // "DOI", "ID", "ISBN", "ISSN", "CODEN", "CAS", "BIB", "UT", "CAT", "PN", "RN",
    // "PAT", "OBJ", "LOC", "MR", "ACC", "IC", "CLASS", "INTL".
    bool shouldCanonicalizeSearchTerm() const;
    // Gives every operand of the tree from this term on that has no field code
    // the given one; nothing for no code or "all" in any case.
    void setDefaultFieldCode(const QString& fieldCode);

private:
    friend class ZRQueryParser;
    // A term whose word the parser has already run the detection on: the
    // operand and code are what that detection gave for it.
    static std::shared_ptr<ZRQueryTerm> createDetected(
        QString operand, QString fieldCode, std::shared_ptr<ZRQueryTerm> right, unsigned operatorType);

    void analyseLeftExpression();
    QString renderText(bool withFieldCodes) const;

    mutable zr::LightMutex m_lock;
    unsigned m_operatorType;
    ZRQueryExpression m_left;
    std::shared_ptr<ZRQueryTerm> m_right;
    QString m_fieldCode;
    std::weak_ptr<ZRQueryTerm> m_parent;
};
