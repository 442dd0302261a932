/*
 * Turns BibTeX text from a file or a string into import operations, one for each publication
 * entry. Both ways in parse the text, collect the parser's problems and meet in
 * importParsedEntries, which records a parse error yet still passes on the entries that were read.
 * importEntries then hands over the preambles, resolves cross-references, drops entries that
 * describe no publication and schedules the rest. Each operation maps its entry to a temporary
 * publication, looks for a linked file and consolidates both, asking the importer for the keyword
 * setting as it runs.
 */
#include "ZRFoundation/import/bibtexentries/ZRImporterBibTeX.h"

#include "ZRFoundation/export/bibtex/ZRBibTeXPreamble.h"
#include "ZRFoundation/import/bibtex/BDSKBibTeXParser.h"
#include "ZRFoundation/import/bibtexentries/ZRBibTeXFileLinks.h"
#include "ZRFoundation/import/bibtexentries/ZRBibTeXRecordParsing.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/import/core/ZRImportPublicationStore.h"
#include "ZRFoundation/import/core/ZRImportText.h"
#include "ZRFoundation/import/tagged/ZRTaggedImporter.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/plugins/ZRPluginController.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>

namespace {

// The call is made for its effect during static initialisation; the constant only gives it a place
// to run. The lambda creates the importer later, for whichever delegate it is handed.
const bool registered = ZRImportController::registerImporter(ZRImportController::ImporterSlot::BibTeX,
    [](const std::weak_ptr<ZRPluginDelegate>& delegate) { return ZRPlugin::create<ZRImporterBibTeX>(delegate); });

// The context string must match the one in the translation files, or the source text is shown. An
// n of -1 means no plural form; a count of 0 or more fills %n in the text.
QString importerBibTeXLocalized(const char* text, const char* disambiguation = nullptr, int n = -1)
{
    return QCoreApplication::translate("ZRImporterBibTeX", text, disambiguation, n);
}

constexpr qint64 parseErrorCode = -500;
// The problems named in the error the user is shown; the rest are counted.
constexpr qsizetype shownProblems = 20;

// The parser's error with its problems, one a line, as the failure reason.
ZRError withProblems(ZRError error, const ZRBibTeXProblemCollector& problems)
{
    // Problems are attached only to an existing error: with a null error they are dropped here,
    // and with no problems the parser's own failure reason stays.
    const QList<ZRBibTeXProblem> found = problems.problems();
    if (error.isNull() || found.isEmpty())
        return error;
    QStringList lines;
    // The line number is filled in before the message, so a "%1" inside a message is not taken for
    // a placeholder.
    for (qsizetype i = 0; i < std::min(found.size(), shownProblems); ++i)
        lines.append(importerBibTeXLocalized("Line %1: %2").arg(found[i].line).arg(found[i].message));
    // With 23 problems the reason has 20 lines and then one that counts the remaining 3; with
    // exactly 20 no such line is added.
    if (found.size() > shownProblems)
        lines.append(importerBibTeXLocalized("%n more problems", nullptr, int(found.size() - shownProblems)));
    return error.setFailureReason(lines.join(u'\n'));
}

// The parser's dictionaries of a "pdfDirectory:" comment and of a preamble
// describe the file, not a publication.
bool isPublicationEntry(const QVariantMap& entry)
{
    // The size test matters: an entry that has a "preamble" or "pdfdir" field beside others still
    // counts as a publication.
    return !(entry.size() == 1 && (entry.contains(QStringLiteral("pdfdir")) || entry.contains(QStringLiteral("preamble"))));
}

} // namespace

// --- Importer

QString ZRImporterBibTeX::className() const
{
    return QStringLiteral("ZRImporterBibTeX");
}

QString ZRImporterBibTeX::pluginOperationClass() const
{
    return QStringLiteral("ZRImportOperationBibTeX");
}

QString ZRImporterBibTeX::name() const
{
    return QStringLiteral("BibTeX Library");
}

QStringList ZRImporterBibTeX::supportedFileExtensions() const
{
    return {QStringLiteral("bib"), QStringLiteral("bibtex")};
}

QStringList ZRImporterBibTeX::supportedMimeTypes() const
{
    // The second, misspelt type is what some programs send.
    return {QStringLiteral("application/x-bibtex"), QStringLiteral("applicaton/x-bibtex")};
}

void ZRImporterBibTeX::setupPlugin()
{
    ZRImporter::setupPlugin();
    setIdentifier(importerIdentifier);
}

void ZRImporterBibTeX::init()
{
    ZRImporter::init();
    // At most two operations of this queue run at the same time, so whatever they share must bear
    // two of them side by side.
    operationQueue()->setMaxConcurrentOperationCount(2);
}

void ZRImporterBibTeX::awakeFromNib()
{
    ZRImporter::awakeFromNib();
    setImportKeywordsCheckBoxState(settingsBool(importKeywordsKey));
}

bool ZRImporterBibTeX::canHandleString(const QString& text) const
{
    const QString trimmed = text.trimmed();
    // Only the first characters after leading white space are tested, so a match does not promise
    // that the text parses. A single "%" is not enough.
    return trimmed.startsWith(u'@') || trimmed.startsWith(QStringLiteral("%%"));
}

QString ZRImporterBibTeX::keywordAlertMessage()
{
    return importerBibTeXLocalized("Are you sure you wish to import BibTeX keywords?");
}

QString ZRImporterBibTeX::keywordAlertInformativeText()
{
    return importerBibTeXLocalized("Limiting the number of distinct keywords is essential for a well-functioning keyword system. We "
                     "strongly suggest to only import BibTeX keywords if they were manually added (as opposed to "
                     "generated automatically or derived from repositories).");
}

void ZRImporterBibTeX::toggleImportKeywords()
{
    storeImportKeywordsSetting(importKeywordsKey, keywordAlertMessage(), keywordAlertInformativeText());
}

bool ZRImporterBibTeX::importFileAtURL(const QUrl& url, const std::shared_ptr<ZRCollectionProxy>& collectionNode,
    const std::shared_ptr<ZRImportObserver>& observer)
{
    static_cast<void>(collectionNode);
    resetPlugin();
    tellDelegateOfPreparation();
    const QString path = url.toLocalFile();
    ZRError readError;
    const std::optional<QString> text = zr::import::readTextFile(path, &readError);
    if (!text) {
        ZRLogError(QStringLiteral("Error while reading BibTeX file:%1").arg(readError.debugDescription()));
        // The reading error says why: missing, unreadable, too large.
        addLastError(ZRError::errorWithSender(className(), 1001,
            importerBibTeXLocalized("Tomely could not parse the selected BibTeX file."), readError.localizedDescription(), QString()));
        return false;
    }
    if (text->isEmpty())
        return false;
    // The text is already decoded; the parser reads it back as UTF-8 under the
    // file's path, which its problem reports name.
    ZRError parseError;
    ZRBibTeXProblemCollector problems;
    const QList<QVariantMap> entries
        = BDSKBibTeXParser::itemsFromData(text->toUtf8(), path, QStringLiteral("UTF-8"), &parseError, &problems);
    return importParsedEntries(entries, withProblems(parseError, problems),
        QStringLiteral("Error parsing BibTeX record:\n%1"), observer);
}

bool ZRImporterBibTeX::importString(const QString& text, const std::shared_ptr<ZRImportObserver>& observer)
{
    resetPlugin();
    showPreparationProgress();
    ZRError parseError;
    ZRBibTeXProblemCollector problems;
    const QList<QVariantMap> entries = BDSKBibTeXParser::itemsFromString(text, &parseError, &problems);
    return importParsedEntries(entries, withProblems(parseError, problems),
        QStringLiteral("Error parsing BibTeX records:\n%1"), observer);
}

bool ZRImporterBibTeX::importParsedEntries(const QList<QVariantMap>& entries, const ZRError& parseError,
    const QString& failureLog, const std::shared_ptr<ZRImportObserver>& observer)
{
    // A true result means operations were scheduled, not that parsing went without error: a file
    // with one broken and nine readable entries records the error and still returns true.
    // failureLog needs a "%1" for the error's description.
    ZRLogInfo(QStringLiteral("Entries (%1)").arg(entries.size()));
    if (parseError.isNull())
        return importEntries(entries, observer);
    // The entries that were read are imported all the same; the user is told
    // what could not be read.
    ZRLogError(failureLog.arg(parseError.debugDescription()));
    // The failure reason carries the problem lines that withProblems put together, which is how
    // they reach the user.
    addLastError(ZRError::errorWithSender(className(), parseErrorCode, importerBibTeXLocalized("Error parsing BibTeX records."),
        parseError.localizedFailureReason(), QString()));
    if (!entries.isEmpty())
        return importEntries(entries, observer);
    // No operation will run to report an end, so the delegate is told here that the import is over
    // for this observer.
    if (const std::shared_ptr<ZRPluginDelegate> owner = delegate())
        owner->pluginDidFinishWithoutScheduledOperationsForObserver(observer);
    return false;
}

bool ZRImporterBibTeX::importEntries(const QList<QVariantMap>& entries, const std::shared_ptr<ZRImportObserver>& observer)
{
    // Preambles are gathered from the raw list because the filter below removes their entries.
    QStringList preambles;
    for (const QVariantMap& entry : entries) {
        if (entry.size() == 1 && entry.contains(QStringLiteral("preamble")))
            preambles.append(entry.value(QStringLiteral("preamble")).toString());
    }
    if (!preambles.isEmpty()) {
        // Without a settings store the preambles are not kept, and the import goes on.
        if (const std::shared_ptr<ZRLibraryMetadataStore> store = settingsStore())
            ZRBibTeXPreamble::keepPreambles(*store, preambles);
    }
    // Cross-references are resolved over the whole list before anything is scheduled, since each
    // operation sees only its own entry and a parent may stand after its child.
    QList<QVariantMap> publications = zr::import::bibTeXEntriesWithCrossReferences(entries);
    publications.removeIf([](const QVariantMap& entry) { return !isPublicationEntry(entry); });
    // Also reached by input that holds only a preamble: that preamble has been handed over by now,
    // yet the result is false.
    if (publications.isEmpty()) {
        ZRLogError(QStringLiteral("No records in BibTeX file"));
        if (const std::shared_ptr<ZRPluginDelegate> owner = delegate())
            owner->pluginDidFinishWithoutScheduledOperationsForObserver(observer);
        return false;
    }
    // The batch needs its name: an unnamed temporary would be destroyed at the end of this
    // statement instead of spanning the loop.
    const SchedulingBatch batch(*this);
    for (const QVariantMap& entry : publications)
        runOperation(newEntryOperation(entry, observer));
    return true;
}

std::shared_ptr<ZRImportOperation> ZRImporterBibTeX::newEntryOperation(
    const QVariantMap& entry, const std::shared_ptr<ZRImportObserver>& observer)
{
    // weak_from_this gives an empty pointer unless a shared_ptr owns the importer, so create it
    // that way; the operation reads its keyword setting through this link.
    return std::make_shared<ZRImportOperationBibTeX>(entry, weak_from_this(), observer);
}

// --- Operation

QString ZRImportOperationBibTeX::className() const
{
    return QStringLiteral("ZRImportOperationBibTeX");
}

QString ZRImportOperationBibTeX::linkedFilePath(const QVariantMap& entry, const ZRPublication& publication)
{
    // The first source that yields a path wins: the parsed publication, then the BibDesk, Mendeley
    // and Sente fields. An entry with both "bdsk-file-1" and "file" uses the second only when the
    // first decodes to an empty path. The publication must already be parsed, and an empty result
    // means no linked file.
    if (const QString path = publication.tempPropertyDict().value(QStringLiteral("path")).toString(); !path.isEmpty())
        return path;
    if (const QString path = zr::import::pathForEncodedBibDeskFile(entry.value(QStringLiteral("bdsk-file-1")).toString());
        !path.isEmpty())
        return path;
    if (const QString path = zr::import::pathForEncodedMendeleyFile(entry.value(QStringLiteral("file")).toString());
        !path.isEmpty())
        return path;
    return zr::import::pathForEncodedSenteFile(entry.value(QStringLiteral("sentelink")).toString());
}

std::shared_ptr<ZRPublication> ZRImportOperationBibTeX::importBibTeXKeyedDictionary(
    const QVariantMap& entry, std::shared_ptr<ZRPDF>* importedPDF, bool importKeywords)
{
    const std::shared_ptr<ZRPublication> publication
        = ZRBibTeXRecordParsing::parseBibTeXRecord(entry, ZRPublication::temporaryPublication());
    std::shared_ptr<ZRPDF> file;
    if (const QString path = linkedFilePath(entry, *publication); !path.isEmpty())
        file = ZRTaggedImportOperation::temporaryPDFForPath(path);
    // Set before consolidate, so the flag is already on the publication when it is handed over.
    // Without importKeywords just the flag is left out; the parsed keywords are not touched here.
    if (importKeywords)
        zr::import::setTemporaryValue(*publication, ZRTempPropertyDictKey, ZRTreatKeywordsAsTagsKey, true);
    publication->setQuality(75);
    ZRImportPublicationStore::consolidate(publication);
    if (file)
        ZRImportController::sharedImportController()->consolidatePDF(file);
    // Written even when no file was found, so a caller's old pointer is replaced by null. Callers
    // that don't want the file may pass null.
    if (importedPDF)
        *importedPDF = file;
    return publication;
}

void ZRImportOperationBibTeX::processSourceDictionary()
{
    // Cancelling is checked only here; once mapping has begun, the entry is carried through to the
    // end.
    if (isCancelled())
        return;
    const std::shared_ptr<ZRImporterOperationDelegate> importer = importOperationDelegate();
    std::shared_ptr<ZRPDF> file;
    // If the importer is already gone, the keyword setting counts as off and the entry is still
    // imported.
    const std::shared_ptr<ZRPublication> publication
        = importBibTeXKeyedDictionary(sourceDictionary(), &file, importer && importer->importKeywords());
    setPublication(publication);
    setResult(publicationResult(publication));
    setPdf(file);
}
