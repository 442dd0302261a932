#pragma once

#include "ZRFoundation/controls/rules/ZRPredicateEditorRule.h"
#include "ZRFoundation/controls/rules/ZRPredicateEditorView.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QtMessageHandler>

#include <memory>

namespace zr::test::rules {

// A small template file of every shape the catalogue reads: separators
// among entities, attributes and pop-up items, an attribute without a name,
// a first attribute that is not "type", pop-up items on a non-pop-up.
inline const char* const smallTemplates = R"({"templates": [
  {"name": "Articles", "entity": "Publication", "entity_type": "400", "attributes": [
    {"name": "type", "attribute_property": "subtype", "attribute_type": "TYPE_POPUP",
     "popup_items": ["400", "SPACER", "401"]},
    {"name": "SPACER"},
    {"name": "Title", "attribute_property": "title", "attribute_type": "TEXT"},
    {"attribute_property": "notes", "attribute_type": "TEXT", "popup_items": ["x"]},
    {"name": "Imported", "attribute_property": "imported_date", "attribute_type": "DATE"},
    {"name": "Published", "attribute_property": "publication_date", "attribute_type": "COMPOSED_DATE"},
    {"name": "Times Cited", "attribute_property": "times_cited", "attribute_type": "NUMBER"},
    {"name": "Open Access", "attribute_property": "open_access", "attribute_type": "POPUP",
     "popup_items": ["is open", "SPACER", "is closed"]},
    {"name": "Pages", "attribute_property": "startpage", "attribute_type": "PAGES"},
    {"name": "Rating", "attribute_property": "rating", "attribute_type": "RATING"},
    {"name": "Color Label", "attribute_property": "label", "attribute_type": "LABEL"},
    {"name": "Odd", "attribute_property": "version", "attribute_type": "SOMETHING"}
  ]},
  {"name": "SPACER"},
  {"name": "Authors", "entity": "Author", "entity_type": "0", "attributes": [
    {"name": "Name", "attribute_property": "name_string", "attribute_type": "TEXT"}
  ]},
  {"name": "Keywords", "entity": "Keyword", "entity_type": "99", "attributes": [
    {"name": "Keyword", "attribute_property": "name", "attribute_type": "KEYWORD"}
  ]},
  {"name": "Found In", "entity": "SyncEvent", "entity_type": "0", "attributes": [
    {"name": "Search Engine", "attribute_property": "source_id", "attribute_type": "REPOSITORY"}
  ]}
]})";

// Attribute positions in the small template's first entity.
enum SmallAttribute {
    TypeAttribute = 0,
    TitleAttribute = 2,
    NotesAttribute = 3,
    ImportedAttribute = 4,
    PublishedAttribute = 5,
    CitedAttribute = 6,
    OpenAccessAttribute = 7,
    PagesAttribute = 8,
    RatingAttribute = 9,
    LabelAttribute = 10,
    OddAttribute = 11,
};
enum SmallEntity { ArticlesEntity = 0, AuthorsEntity = 2, KeywordsEntity = 3, FoundInEntity = 4 };

inline QString writeTemplateFile(const char* text, const char* name = "PredicateEditor.json")
{
    const QString path = homePath(QString::fromLatin1(name));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
    return path;
}

// A view over the small templates whose engines are given (the library's
// own one second, so that dropping by position would drop the wrong one)
// and whose tags are "biology" and "cells".
inline std::unique_ptr<ZRPredicateEditorView> smallView()
{
    auto view = std::make_unique<ZRPredicateEditorView>(writeTemplateFile(smallTemplates), nullptr);
    view->resize(700, 100);
    view->setAnimationDuration(0);
    view->setSearchEngines(
        [] {
            return QList<ZRRuleSearchEngine>{{QStringLiteral("PubMed"), QStringLiteral("gov.nih.nlm.ncbi.pubmed")},
                {QStringLiteral("Library"), QStringLiteral("local.library")},
                {QStringLiteral("arXiv"), QStringLiteral("org.arxiv")},
                {QStringLiteral("CrossRef"), QStringLiteral("org.crossref")}};
        },
        QStringLiteral("local.library"));
    view->setTagExists([](const QString& name) { return name == u"biology" || name == u"cells"; });
    return view;
}

// Selects an entity and attribute as the user does.
inline void chooseAttribute(ZRPredicateEditorRule& rule, int entity, int attribute)
{
    rule.entityPopup()->setCurrentIndex(entity);
    rule.changeEntity();
    rule.attributePopup()->setCurrentIndex(attribute);
    rule.changeAttribute();
}

inline void chooseOperator(ZRPredicateEditorRule& rule, int index)
{
    rule.operatorPopup()->setCurrentIndex(index);
    rule.changeOperator();
}

// The warnings logged while it lives.
class LogCapture {
public:
    LogCapture() { s_messages().clear(), m_previous = qInstallMessageHandler(&LogCapture::handle); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QStringList messages() const { return s_messages(); }

private:
    static QStringList& s_messages()
    {
        static QStringList messages;
        return messages;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) { s_messages().append(message); }
    QtMessageHandler m_previous = nullptr;
};

} // namespace zr::test::rules
