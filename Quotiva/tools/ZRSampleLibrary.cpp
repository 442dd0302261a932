// Makes the sample library `make run` starts the companion on: a new library
// made by the library manager as the host makes one, the publications of
// Debian's xampl.bib imported by the BibTeX importer, PDFs of a few licence
// texts attached, and the host's defaults (the library's location) written as
// the host writes them. Run it with HOME and the XDG folders pointing at a
// folder of its own: it writes only there.
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/citations/styles/ZRPublicationStylesController.h"
#include "ZRFoundation/fulltext/ZRSpotlightController.h"
#include "ZRFoundation/import/bibtexentries/ZRImporterBibTeX.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/import/core/ZRImportPublicationStore.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/plugins/ZRPluginController.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>
#include <QUrl>

#include <cstdio>

namespace {

const QString xamplPath = QStringLiteral("/usr/share/texlive/texmf-dist/bibtex/bib/base/xampl.bib");
const QString licencesFolder = QStringLiteral("/usr/share/common-licenses");
const QStringList licences = {QStringLiteral("Apache-2.0"), QStringLiteral("GPL-3"), QStringLiteral("BSD"),
    QStringLiteral("MPL-2.0"), QStringLiteral("LGPL-2.1")};

void say(const QString& line)
{
    QTextStream(stdout) << "sample library: " << line << Qt::endl;
}

// The full-text indexes of the sample library, filled by the index
// controller until its queue is empty (at most ten minutes); the companion's
// search reads them. Answers whether the queue emptied.
bool indexSampleLibrary(const std::shared_ptr<ZRLibraryStoreCoordinator>& library)
{
    constexpr std::chrono::minutes limit(10);
    // Nothing else runs in this program: no reason for the pause a starting
    // application leaves its other work.
    ZRSpotlightSetUpPauseInterval = 0;
    const auto indexer = ZRSpotlightController::make(ZRSpotlightLocations::forCurrentLibrary());
    indexer->setLibraryStore(library);
    indexer->start();
    if (!indexer->waitUntilStarted(limit)) {
        say(QStringLiteral("the full-text indexes did not open"));
        return false;
    }
    indexer->reindexAllManagedObjects();
    const bool indexed = indexer->waitUntilIndexed(limit);
    say(indexed ? QStringLiteral("full-text indexes written in %1").arg(indexer->locations().spotlightDirectory)
                : QStringLiteral("the full-text indexing did not finish"));
    indexer->closeIndexesAndWaitUntilDone();
    return indexed;
}

// A PDF of a licence text made by LibreOffice, at most two minutes each; a
// null path when it could not be made.
QString licencePDF(const QString& licence, const QString& workFolder)
{
    const QString text = QDir(workFolder).filePath(licence + QStringLiteral(".txt"));
    QFile::remove(text);
    if (!QFile::copy(QDir(licencesFolder).filePath(licence), text))
        return {};
    QProcess soffice;
    soffice.setProcessChannelMode(QProcess::MergedChannels);
    soffice.start(QStringLiteral("soffice"),
        {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(workFolder + QStringLiteral("/profile")).toString(),
            QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
            QStringLiteral("--outdir"), workFolder, text});
    if (!soffice.waitForFinished(120000)) {
        soffice.kill();
        soffice.waitForFinished(5000);
        return {};
    }
    const QString pdf = QDir(workFolder).filePath(licence + QStringLiteral(".pdf"));
    return QFileInfo::exists(pdf) ? pdf : QString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QString home = QDir::homePath();
    if (qEnvironmentVariable("TOMELY_SAMPLE_LIBRARY_HOME") != home) {
        std::fprintf(stderr, "quotiva_sample_library: HOME must be the sample home given in TOMELY_SAMPLE_LIBRARY_HOME\n");
        return 2;
    }
    if (!QFileInfo::exists(xamplPath)) {
        std::fprintf(stderr, "quotiva_sample_library: %s is missing (Debian texlive-base)\n", qPrintable(xamplPath));
        return 1;
    }

    // The library folder the user would have chosen.
    const QString shared = QDir(home).filePath(QStringLiteral("Documents/Library.tomely3"));
    QDir().mkpath(shared);
    const auto manager = ZRLibraryManager::create();
    manager->makeDefault();
    manager->setPersistentLibraryStoreCoordinator(ZRLibraryStoreCoordinator::defaultCoordinator());
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(shared);
    // A brand-new library: its manifest and global identifier in the folder,
    // this machine's local root beside it, as the host makes one.
    ZRError created;
    if (manager->globalIDForNewLocalLibraryWithSharedLibraryDirectory(shared, &created).isEmpty()) {
        std::fprintf(stderr, "quotiva_sample_library: the library was not made: %s\n",
            qPrintable(created.debugDescription()));
        return 1;
    }
    if (!manager->openLibrary()) {
        std::fprintf(stderr, "quotiva_sample_library: the new library does not open\n");
        return 1;
    }
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();

    const auto importer = ZRPluginController::create<ZRImportController>();
    importer->setPersistentLibraryStoreCoordinator(library);
    const auto bibtex = std::dynamic_pointer_cast<ZRImporterBibTeX>(
        importer->pluginWithIdentifier(ZRImporterBibTeX::importerIdentifier));
    if (!bibtex) {
        std::fprintf(stderr, "quotiva_sample_library: no BibTeX importer\n");
        return 1;
    }
    const auto records = importer->importedPublicationsFromFileURLs({QUrl::fromLocalFile(xamplPath)}, bibtex, nullptr);
    const auto store = ZRImportPublicationStore::storeForCoordinator(library);
    QList<std::shared_ptr<ZRPublication>> stored;
    library->transaction([&] {
        for (const auto& record : records) {
            if (auto publication = store->addPublicationToLibrary(record))
                stored.append(publication);
        }
        return true;
    });
    say(QStringLiteral("%1 publications imported from %2").arg(stored.size()).arg(xamplPath));

    // Licence texts as PDFs, one on each of the first publications.
    const QString work = QDir(home).filePath(QStringLiteral("licence-pdfs"));
    QDir().mkpath(work);
    const auto publications = ZRPublicationsController::sharedPublicationsController();
    int attached = 0;
    for (int i = 0; i < licences.size() && i < stored.size(); ++i) {
        const QString pdf = licencePDF(licences[i], work);
        if (pdf.isEmpty()) {
            say(QStringLiteral("LibreOffice made no PDF of %1").arg(licences[i]));
            continue;
        }
        const QString name = licences[i] + QStringLiteral(".pdf");
        const QString inLibrary = QDir(shared).filePath(name);
        QFile::remove(inLibrary);
        QFile::copy(pdf, inLibrary);
        const auto file = ZRPDFsController::sharedPDFsController()->newPDFWithOriginalPath(inLibrary, true);
        file->setPath(name);
        file->setMime_type(QStringLiteral("application/pdf"));
        if (publications->addPDF(file, stored[i]))
            ++attached;
    }
    say(QStringLiteral("%1 licence PDFs attached").arg(attached));

    // A few collections for the source list: a tree with a subcollection,
    // one with updates waiting and a private one.
    const auto collections = ZRCollectionsController::sharedCollectionsController();
    if (collections && collections->collectionsDivider()) {
        const auto thesis = collections->newCollectionWithName(QStringLiteral("Thesis"), ZRCollectionTypeManual, nullptr);
        const auto methods = collections->newCollectionWithName(QStringLiteral("Methods"), ZRCollectionTypeManual, thesis);
        const auto reading = collections->newCollectionWithName(QStringLiteral("Reading"), ZRCollectionTypeManual, nullptr);
        const auto notes = collections->newCollectionWithName(QStringLiteral("Private Notes"), ZRCollectionTypeManual, nullptr);
        if (reading) {
            reading->setUpdate_count(3);
            reading->save();
        }
        if (notes) {
            notes->setPrivacy_level(99);
            notes->save();
        }
        for (int i = 0; i < stored.size(); ++i) {
            const auto into = i % 3 == 0 ? methods : i % 3 == 1 ? reading : thesis;
            if (into && i < 12)
                publications->addPublication(stored[i], into);
        }
        say(QStringLiteral("sample collections made"));
    }

    // The companion's settings as the host's preferences leave them.
    library->setMetadataBoolValue(true, ZRQuotivaAppEnabledKey);
    library->setMetadataBoolValue(true, ZRQuotivaAppShowStatusItemKey);
    library->setMetadataBoolValue(true, ZRQuotivaAppControlActivatesKey);
    library->setMetadataBoolValue(true, ZRQuotivaAppHotkeyActivatesKey);
    library->setMetadataValue(QStringLiteral("262144-46"), ZRQuotivaAppHotkeyKey);

    const bool indexed = indexSampleLibrary(library);
    // The citation styles the companion's style list offers: the system's,
    // stored as a first start of the host stores them.
    if (const auto styles = ZRPublicationStylesController::sharedPublicationStylesController()) {
        styles->performRefresh();
        say(QStringLiteral("%1 citation styles stored").arg(styles->allStyles().size()));
    }

    manager->closeLibrary();
    // The library manager wrote the location keys into the standard
    // defaults, which are the host's file.
    ZRUserDefaults::standardUserDefaults()->synchronize();
    say(QStringLiteral("the host's defaults are in %1").arg(ZRUserDefaults::standardUserDefaultsPath()));
    zr::log::flush();
    return stored.isEmpty() || !indexed ? 1 : 0;
}
