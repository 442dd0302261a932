/*
 * Lets export tests run real controller code with an exporter, an observer and file services that
 * the test steers. The fixture creates the controller, which registers the text exporter; each
 * operation that exporter makes takes a copy of its hook, runs it and then writes its result. The
 * controller counts final operations and the observer records its calls, both under a mutex, so a
 * test can wait for them from another thread.
 */
#pragma once

#include "ZRFoundation/export/ZRExportController.h"
#include "ZRFoundation/export/ZRExportFileServices.h"
#include "ZRFoundation/export/ZRExporter.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "tests/model/EntityTestSupport.h"
#include "tests/plugins/PluginTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zr::test::exporting {

using zr::test::model::FakePublication;
using zr::test::plugins::Gate;

// A null publication keeps its place in the list as "<null>", so counts and order can still be
// compared.
inline QStringList uuidsOf(const ZRExportPublicationList& publications)
{
    QStringList uuids;
    for (const auto& publication : publications)
        uuids.append(publication ? publication->uuid() : QStringLiteral("<null>"));
    return uuids;
}

// An export operation that writes the uuids of its publications as its text,
// after the exporter's hook has run.
class TextExportOperation : public ZRExportOperation {
public:
    using Hook = std::function<void(TextExportOperation& operation)>;
    TextExportOperation(const ZRExportPublicationList& publications, const ZRExportCollectionList& collections,
        const QUrl& destinationURL, const std::weak_ptr<ZROperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer, Hook hook)
        : ZRExportOperation(publications, collections, destinationURL, delegate, observer)
        , m_hook(std::move(hook))
    { }
    QString className() const override { return QStringLiteral("TextExportOperation"); }
    void performOperation() override
    {
        // The hook runs first so that it can block the operation or make it fail. Calling an empty
        // std::function would throw, hence the check.
        if (m_hook)
            m_hook(*this);
        // With an error present the result is left alone. Otherwise publications A and B give
        // "A,B", and an empty list gives an empty string.
        if (!error())
            setResult(uuidsOf(publications()).join(QLatin1Char(',')));
    }

private:
    Hook m_hook;
};

// A text exporter of the test's naming.
class TextExporter : public ZRExporter {
public:
    explicit TextExporter(QString name = QStringLiteral("Text Export"),
        QString identifier = QStringLiteral("com.test.exporter.text"))
        : m_name(std::move(name))
        , m_fixedIdentifier(std::move(identifier))
    { }
    QString className() const override { return QStringLiteral("TextExporter"); }
    QString name() const override { return m_name; }
    // The identifier is handed to the base here and not in the constructor, so it is in place only
    // once setupPlugin has run.
    void setupPlugin() override { setIdentifier(m_fixedIdentifier); }
    qint32 scope() const override { return scopeValue; }
    PublicationFilter filterPredicate() const override { return filter; }
    std::shared_ptr<ZRExportOperation> newExportOperation(const ZRExportPublicationList& publications,
        const ZRExportCollectionList& collections, const QUrl& destinationURL,
        const std::shared_ptr<ZRExportOperationObserver>& observer) override
    {
        // The hook is copied now, so changing it later does not affect operations already made.
        // weak_from_this needs the exporter to be owned by a shared_ptr; otherwise the delegate
        // would be empty.
        return std::make_shared<TextExportOperation>(
            publications, collections, destinationURL, weak_from_this(), observer, hook);
    }

    TextExportOperation::Hook hook;
    PublicationFilter filter;
    qint32 scopeValue = ZRExportScopeSelectedPublications;

private:
    const QString m_name;
    const QString m_fixedIdentifier;
};

// The export controller with the test's exporters registered before the
// built-in ones.
class TestExportController : public ZRExportController {
public:
    void loadPlugins() override
    {
        // The member text stays null until this has run.
        text = addPlugin<TextExporter>();
        ZRExportController::loadPlugins();
    }
    void pluginDidFinishFinalOperation(const std::shared_ptr<ZROperation>& operation) override
    {
        // The base does its work before the count goes up, so a woken waiter finds that work done,
        // and it runs without the mutex held.
        ZRExportController::pluginDidFinishFinalOperation(operation);
        const std::lock_guard lock(mutex);
        ++finals;
        changed.notify_all();
    }
    // The count is a running total that is never reset: after one awaited export, wait for 2 to
    // see the next. Finals that came before the call count too, and a timeout returns false.
    bool waitForFinals(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return finals >= count; });
    }

    std::shared_ptr<TextExporter> text;
    std::mutex mutex;
    std::condition_variable changed;
    int finals = 0;
};

// The default library open and a test export controller with its text
// exporter.
class ExportFixture : public zr::test::plugins::LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // create must have called loadPlugins by the time it returns, because the next line copies
        // the exporter stored there.
        controller = ZRPluginController::create<TestExportController>();
        exporter = controller->text;
    }

    std::shared_ptr<TestExportController> controller;
    std::shared_ptr<TextExporter> exporter;
};

// Records what an export tells its observer.
class RecordingObserver : public ZRExportOperationObserver {
public:
    // Holds the operation alive as long as the record, and notes the calling thread so that a test
    // can check where the call was made.
    struct Report {
        std::shared_ptr<ZRExportOperation> operation;
        QStringList publications;
        std::thread::id thread;
    };
    void exportOperation(const std::shared_ptr<ZRExportOperation>& operation,
        const ZRExportPublicationList& publications) override
    {
        const std::lock_guard lock(mutex);
        reports.append({operation, uuidsOf(publications), std::this_thread::get_id()});
        changed.notify_all();
    }
    // Updates and finishes are recorded without waking a waiter, as waitForReports looks at
    // reports alone.
    void didUpdateExport(const std::shared_ptr<ZROperation>& operation) override
    {
        const std::lock_guard lock(mutex);
        updates.append(operation);
    }
    void didFinishExport(const std::shared_ptr<ZROperation>& operation) override
    {
        const std::lock_guard lock(mutex);
        finishes.append(operation);
    }
    // Counts calls, not publications: one call with three publications adds one report.
    bool waitForReports(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return reports.size() >= count; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    QList<Report> reports;
    QList<std::shared_ptr<ZROperation>> updates;
    QList<std::shared_ptr<ZROperation>> finishes;
};

// The files of publications, the library's names and the annotated writing,
// as the services above will answer them.
class FakeFileServices : public ZRExportFileServices {
public:
    // A publication with no entry gets an empty list.
    QList<std::shared_ptr<ZRPDF>> pdfAndSupplementalFiles(const ZRPublicationProtocol& publication) const override
    {
        return files.value(publication.uuid());
    }
    QString virtualFilename(const ZRPDF& file, const QString& folder) const override
    {
        static_cast<void>(folder);
        return names.value(file.uuid());
    }
    bool writePDFWithAnnotations(const ZRPDF& file, const QString& path) const override
    {
        // With no writer set, the answer is the same as for a failed write.
        if (!annotatedWriter)
            return false;
        return annotatedWriter(file, path);
    }

    // Keyed by publication uuid, while names is keyed by the uuid of the file.
    QHash<QString, QList<std::shared_ptr<ZRPDF>>> files;
    QHash<QString, QString> names;
    std::function<bool(const ZRPDF& file, const QString& path)> annotatedWriter;
};

// Installs fake file services for the life of the object.
class InstalledServices {
public:
    InstalledServices()
        : services(std::make_shared<FakeFileServices>())
    {
        ZRExportFileServices::setShared(services);
    }
    // Leaves no shared services rather than the ones set before, so two of these objects must not
    // overlap.
    ~InstalledServices() { ZRExportFileServices::setShared(nullptr); }
    // A copy's destructor would remove the services while the first object still relied on them.
    InstalledServices(const InstalledServices&) = delete;
    InstalledServices& operator=(const InstalledServices&) = delete;

    std::shared_ptr<FakeFileServices> services;
};

// Creates missing parent folders and replaces an existing file. A folder that cannot be made shows
// up as a failed open, and empty bytes succeed with an empty file.
inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QString homeFile(const QString& relative)
{
    // filePath returns an absolute path unchanged, so only a relative one lands under the test's
    // home.
    return QDir(zr::test::testHomePath()).filePath(relative);
}

} // namespace zr::test::exporting
