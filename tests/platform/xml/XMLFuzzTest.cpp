/*
 * Feeds mutated XML and HTML to the document parser and checks that an input gives either a
 * document that can be serialised and queried, or a null one with an error of the parser's own
 * domain. The seeds are the fixture files and one literal document. The fuzz loop hands the lambda
 * a mutated input and its number, and the number selects the parse options.
 */
#include "platform/xml/ZRXMLDocument.h"
#include "platform/xml/ZRXPathResult.h"
#include "tests/support/Mutator.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QList<QByteArray> seeds()
{
    QList<QByteArray> seeds;
    const QDir folder(zr::test::fixturesPath() + QStringLiteral("/xml"));
    // Sorting by name keeps the order of the seeds the same between runs and file systems.
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            seeds.append(file.readAll());
    }
    // What the fixtures lack: a DTD with entities and attribute defaults.
    seeds.append("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"<i a='1'>x</i>\"><!ATTLIST r d CDATA 'v'>]>"
                 "<r xmlns:p=\"urn:p\"><p:t>&e; &amp; <![CDATA[<raw>]]></p:t><?pi data?><!-- c --></r>");
    return seeds;
}

const QList<zr::test::Mutator::Nesting> xmlNesting{
    {"<a>", "</a>"},
    {"<div class=\"x\">", "</div>"},
    {"<b><![CDATA[", "]]></b>"},
};

TEST(XMLFuzz, MutatedDocumentsReadOrFailCleanly)
{
    const ZRXMLDocument::ParseOptions roads[]
        = {ZRXMLDocument::NoParseOptions, ZRXMLDocument::Tidy, ZRXMLDocument::HTML, ZRXMLDocument::PreserveCDATA};
    zr::test::fuzzFor("XML and HTML", seeds(), xmlNesting, 600, [&](const QByteArray& input, qint64 number) {
        // Consecutive numbers cycle through the four option sets: number 6 is read with HTML, as 6
        // % 4 is 2.
        const ZRXMLDocument::ParseOptions options = roads[number % 4];
        ZRError error;
        const ZRXMLDocument document = ZRXMLDocument::fromData(input, options, &error);
        if (document.isNull()) {
            EXPECT_EQ(error.domain(), QStringLiteral("ZRXMLDocument")) << "options " << int(options);
            return;
        }
        EXPECT_TRUE(error.isNull()) << error.debugDescription().toStdString();
        ASSERT_FALSE(document.rootElement().isNull()) << "options " << int(options);
        // What readers of the tree do next: serialise it and walk it by XPath.
        EXPECT_FALSE(document.xmlString().isEmpty());
        document.evaluateXPath(QStringLiteral("count(//*[@*])"));
    });
}

} // namespace
