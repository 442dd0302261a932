#pragma once

#include "ZRFoundation/export/ZRExportOperation.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"
#include "ZRFoundation/storage/operations/ZROperationDelegate.h"
#include "platform/xml/ZRXMLDocument.h"
#include "tests/model/EntityTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include <gtest/gtest.h>

namespace zr::test::exporting {

// A stored library of publications with their people, containers, tags and
// primary files, for the record exporters.
class StoredRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = zr::test::model::TestCoordinator::library();
    }

    std::shared_ptr<ZRPublication> stored(const QVariantMap& columns)
    {
        auto publication = ZRManagedObject::newObject<ZRPublication>(store);
        for (auto it = columns.constBegin(); it != columns.constEnd(); ++it)
            publication->setValue(it.value(), it.key());
        EXPECT_TRUE(publication->save());
        return publication;
    }

    // A journal (or other container) and the publication's link to it.
    std::shared_ptr<ZRPublication> inContainer(const std::shared_ptr<ZRPublication>& publication, const QVariantMap& container)
    {
        QVariantMap columns = container;
        if (!columns.contains(QStringLiteral("type")))
            columns.insert({{QStringLiteral("type"), -100}, {QStringLiteral("subtype"), -100}});
        auto bundle = stored(columns);
        publication->setValue(bundle->uuid(), QStringLiteral("bundle"));
        EXPECT_TRUE(publication->save());
        publication->clearCaches();
        return bundle;
    }

    // Role 0 authors, 1 editors, 2 photographers, 3 translators.
    void addPerson(const std::shared_ptr<ZRPublication>& publication, const QString& first, const QString& last, qint64 role = 0)
    {
        const auto author = zr::test::model::savedAuthor(
            store, {{QStringLiteral("firstName"), first}, {QStringLiteral("lastName"), last}});
        auto link = zr::test::model::link(store, author, publication->uuid(), role, m_priority++);
        EXPECT_TRUE(link->save());
        publication->clearCaches();
    }

    void addTag(const std::shared_ptr<ZRPublication>& publication, const QString& name)
    {
        const QString keyword = QUuid::createUuid().toString(QUuid::WithoutBraces);
        EXPECT_TRUE(store->executeSQL(QStringLiteral("INSERT INTO Keyword (uuid, name) VALUES (?, ?)"), {keyword, name}));
        EXPECT_TRUE(store->executeSQL(
            QStringLiteral("INSERT INTO KeywordItem (uuid, type, priority, keyword_id, object_id) VALUES (?, 99, ?, ?, ?)"),
            {keyword + QStringLiteral("-item"), m_priority++, keyword, publication->uuid()}));
        publication->clearCaches();
    }

    // A primary file record of a file written at the path under the test's
    // home (attached files count only when they exist); answers its path.
    QString addPrimaryFile(const std::shared_ptr<ZRPublication>& publication, const QString& relativePath)
    {
        const QString path = QDir(zr::test::testHomePath()).filePath(relativePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("%PDF-1.4") == 8);
        EXPECT_TRUE(store->executeSQL(
            QStringLiteral("INSERT INTO PDF (uuid, object_id, is_primary, path) VALUES (?, ?, 1, ?)"),
            {QUuid::createUuid().toString(QUuid::WithoutBraces), publication->uuid(), path}));
        publication->clearCaches();
        return path;
    }

    // The test's home as it stands, percent-escaped, in file addresses.
    static QString escapedHome()
    {
        return QString::fromLatin1(QUrl::toPercentEncoding(zr::test::testHomePath(), "/"));
    }

    // Two journal articles for the checks with bibutils: the first (in a
    // journal, two authors, pages, a DOI, the notes given) from 2010, the
    // second (one author, a DOI) of 2 April 2011.
    ZRExportPublicationList peerPublications(const QString& notes)
    {
        const auto u = [](const char* text) { return QString::fromUtf8(text); };
        auto first = stored({{u("type"), 400}, {u("subtype"), 400}, {u("title"), u("Salt & Pepper in Caf\u00e9s")},
            {u("publication_date"), dateCode(u("2010"))}, {u("startpage"), u("5")}, {u("endpage"), u("9")},
            {u("doi"), u("10.1000/salt")}, {u("notes"), notes}});
        inContainer(first, {{u("title"), u("Journal of Condiments")}});
        addPerson(first, u("Anne"), u("Smith"));
        addPerson(first, u("Bo"), u("Jones"));
        auto second = stored({{u("type"), 400}, {u("subtype"), 400}, {u("title"), u("Second Paper")},
            {u("publication_date"), dateCode(u("2011"), u("4"), u("2"))}, {u("doi"), u("10.1000/two")}});
        addPerson(second, u("Cy"), u("Young"));
        return {first, second};
    }

    static QString dateCode(const QString& year, const QString& month = {}, const QString& day = {})
    {
        return ZRComposedDate::composedDateWithYear(year, month, day).stringCode();
    }

    std::shared_ptr<zr::test::model::TestCoordinator> store;

private:
    qint64 m_priority = 0;
};

// The delegate an export operation holds weakly: keep it alive while it runs.
class NoDelegate : public ZROperationDelegate {
public:
    std::shared_ptr<ZRLibraryStoreCoordinator> persistentLibraryStoreCoordinator() const override { return nullptr; }
    void didBeginOperation(const std::shared_ptr<ZROperation>&) override { }
    void didFinishOperation(const std::shared_ptr<ZROperation>&) override { }
};

// A program of the system; empty when it is not installed.
inline QString toolPath(const QString& name)
{
    return QStandardPaths::findExecutable(name);
}

// Runs the program with the file on its standard input (or as its argument when
// `input` is empty) and answers its standard output; `exitCode` gets its status.
inline QByteArray runTool(const QString& program, const QStringList& arguments, const QString& input = {},
    int* exitCode = nullptr)
{
    QProcess process;
    if (!input.isEmpty())
        process.setStandardInputFile(input);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

// The non-empty texts of the elements the XPath matches (in a MODS document
// of bibutils, for example).
inline QStringList nonEmptyTexts(const ZRXMLDocument& document, const QString& path)
{
    QStringList out;
    for (const ZRXMLNode& node : document.nodesForXPath(path)) {
        if (!node.stringValue().trimmed().isEmpty())
            out.append(node.stringValue().trimmed());
    }
    return out;
}

// The MODS record elements of a bibutils document, for XPaths under them.
inline const QString modsRecordPath = QStringLiteral("/*[local-name()='modsCollection']/*[local-name()='mods']");

} // namespace zr::test::exporting
