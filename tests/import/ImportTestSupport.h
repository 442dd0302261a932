#pragma once

#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/import/core/ZRImportOperation.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "tests/model/EntityTestSupport.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace zr::test::importing {

inline QString writeHomeFile(const QString& name, const QByteArray& content)
{
    const QString path = QDir(testHomePath()).filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
    return path;
}

inline QString importFixture(const QString& name)
{
    return QDir(fixturesPath()).filePath(QStringLiteral("import/") + name);
}

inline QString lastFirstText(const QVariantMap& name)
{
    return name.value(QStringLiteral("lastName")).toString() + QStringLiteral(", ")
        + name.value(QStringLiteral("firstName")).toString();
}

// The raw contributor entries a record mapping leaves in a temporary
// publication (one source key each) as "last, first[, role][ [source]]" texts,
// in order.
inline QStringList contributorTexts(const ZRPublication& publication)
{
    QStringList texts;
    for (const QVariant& entry : publication.tempAuthorArray()) {
        const QVariantMap map = entry.toMap();
        const QString key = map.firstKey();
        const QVariantMap name = map.value(key).toMap();
        QString text = lastFirstText(name);
        if (name.contains(QStringLiteral("role")))
            text += QStringLiteral(", ") + name.value(QStringLiteral("role")).toString();
        if (key != QStringLiteral("contributors/node"))
            text += QStringLiteral(" [") + key + u']';
        texts.append(text);
    }
    return texts;
}

// The people of a consolidated temporary publication, role list by role
// list (authors, editors, photographers, translators), as "last, first" texts
// with ", editor", ", photographer" or ", translator" after the other roles.
inline QStringList peopleTexts(const ZRPublication& publication)
{
    static const char* const roleWords[] = {nullptr, "editor", "photographer", "translator"};
    QStringList texts;
    for (qint64 role = 0; role < 4; ++role) {
        for (const QVariant& entry : publication.temporaryAuthorArrayForType(role)) {
            QString text = lastFirstText(entry.toMap());
            if (roleWords[role])
                text += QStringLiteral(", ") + QLatin1String(roleWords[role]);
            texts.append(text);
        }
    }
    return texts;
}

inline QStringList keywordNames(const ZRPublication& publication)
{
    QStringList names;
    for (const QVariant& entry : publication.tempKeywordArray())
        names.append(entry.toMap().value(QStringLiteral("name")).toString());
    return names;
}

// The default library open and an import controller of the registered
// importers storing into it.
class ImportFixture : public zr::test::plugins::LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        controller = ZRPluginController::create<ZRImportController>();
        controller->setPersistentLibraryStoreCoordinator(library());
    }
    void TearDown() override
    {
        // The keyword question is asked through one hook for the process.
        ZRImporter::setKeywordAlertPresenter({});
        controller.reset();
        LibraryFixture::TearDown();
    }

    template <class T = ZRImporter> std::shared_ptr<T> importer(const QString& identifier) const
    {
        return std::dynamic_pointer_cast<T>(controller->pluginWithIdentifier(identifier));
    }
    // The temporaries a synchronous import of the file makes.
    QList<std::shared_ptr<ZRPublication>> importFile(const std::shared_ptr<ZRImporter>& with, const QString& path)
    {
        return controller->importedPublicationsFromFileURLs({QUrl::fromLocalFile(path)}, with, nullptr);
    }

    // The first column of the query's first row in the library; -1 when it
    // answers nothing.
    qint64 countOf(const QString& sql) const
    {
        const auto rows = library()->executeQuery(sql);
        return rows && !rows->isEmpty() ? rows->first().first().toLongLong() : -1;
    }

    std::shared_ptr<ZRImportController> controller;
};

// The publication a reader makes of one record on its own.
template <class Reader> std::shared_ptr<ZRPublication> parsedRecord(const QString& record)
{
    Reader reader;
    return reader.parseRecord(record, nullptr);
}

// What an import observer heard, in order, with the thread of each call.
class RecordingObserver : public ZRImportObserver {
public:
    void didProgressImport(const std::shared_ptr<ZROperation>&) override { note(QStringLiteral("progress")); }
    void didUpdateImport(const std::shared_ptr<ZROperation>&) override { note(QStringLiteral("update")); }
    void didFinishImport(const std::shared_ptr<ZRPlugin>& importer) override
    {
        note(importer ? QStringLiteral("finish:") + importer->identifier() : QStringLiteral("finish:none"));
    }

    void didStoreImport(qsizetype storedCount, const ZRError& error) override
    {
        const std::lock_guard lock(m_mutex);
        ++m_storeReports;
        m_storedCount = storedCount;
        m_storeError = error;
    }

    QStringList events() const
    {
        const std::lock_guard lock(m_mutex);
        return m_events;
    }
    bool finished() const { return events().filter(QStringLiteral("finish")).size() > 0; }
    bool allOnMainThread() const { return !m_offMain.load(); }
    // What the last didStoreImport said, and how often it was called.
    qsizetype storedCount() const
    {
        const std::lock_guard lock(m_mutex);
        return m_storedCount;
    }
    ZRError storeError() const
    {
        const std::lock_guard lock(m_mutex);
        return m_storeError;
    }
    int storeReports() const
    {
        const std::lock_guard lock(m_mutex);
        return m_storeReports;
    }

private:
    void note(const QString& event)
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            m_offMain = true;
        const std::lock_guard lock(m_mutex);
        m_events.append(event);
    }

    mutable std::mutex m_mutex;
    QStringList m_events;
    qsizetype m_storedCount = -1;
    ZRError m_storeError;
    int m_storeReports = 0;
    std::atomic<bool> m_offMain = false;
};

} // namespace zr::test::importing
