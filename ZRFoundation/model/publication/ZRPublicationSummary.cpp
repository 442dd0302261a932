// Composed texts of a publication that are never stored: the summary and
// notes a copy pastes, the volume-and-issue label, the text the full-text
// index keeps, and the description with the temporary values.

#include "ZRFoundation/foundation/CaseConversion.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/model/object/ModelSupport.h"
#include "ZRFoundation/model/publication/PublicationTextSupport.h"
#include "ZRFoundation/model/publication/ZRAttachedFileRecordAccess.h"
#include "ZRFoundation/model/publication/ZRPublication.h"

#include <QDebug>

#include <functional>

using zr::publication::appendPart;
using zr::publication::localized;

namespace {

// Renders a value the way QDebug prints it. The temporary QDebug is destroyed at the end of its
// statement, so the text is complete before it is returned.
QString debugText(const QVariant& value)
{
    QString text;
    QDebug(&text).noquote() << value;
    return text;
}

} // namespace

// Builds the text block by block and leaves out a block without content. With title "A", authors
// "B" and nothing else, the result is "A.", an empty line, "B." and another empty line. Unlike
// summaryString(), it ends authors and publication with a period and lists no editors.
QString ZRPublication::summary_string() const
{
    QString text;
    for (const QString& line : {title(), subtitle()}) {
        if (zr::hasContent(line))
            text += zr::stringByEndingWithPeriod(line) + QLatin1Char('\n');
    }
    if (const QString authors = full_author_string(); zr::hasContent(authors))
        text += QLatin1Char('\n') + zr::stringByEndingWithPeriod(authors) + QStringLiteral("\n\n");
    if (const QString abstract = summary(); zr::hasContent(abstract))
        text += abstract + QStringLiteral("\n\n");
    if (const QString publication = full_publication_string(); zr::hasContent(publication))
        text += zr::stringByEndingWithPeriod(publication) + QStringLiteral("\n\n");
    // The address comes from the installed provider when there is one, otherwise from the stored
    // URL.
    if (const QString address = defaultURL(); zr::hasContent(address))
        text += address + QLatin1Char('\n');
    return text;
}

// Joins the reference, the publication's own notes and the texts of the annotations in its primary
// file.
QString ZRPublication::notes_string() const
{
    const QString reference = referenceString();
    QStringList annotationTexts;
    const std::shared_ptr<ZRManagedObject> file = pdf();
    // The cast also gives null when there is no primary file, so that case needs no check of its
    // own.
    if (const auto annotations = std::dynamic_pointer_cast<ZRAttachedFileAnnotationAccess>(file)) {
        // Cleared before the list is asked for, so that the annotations are not answered from an
        // older cache.
        annotations->clearAnnotationsCache();
        for (const std::shared_ptr<ZRManagedObject>& annotation : annotations->sortedAnnotations())
            annotationTexts.append(annotations->stringRepresentationForAnnotation(annotation));
    }
    const QString ownNotes = notes();
    // The "no notes" text needs both sources to be empty. For annotations the count decides, not
    // their content: one annotation with a blank text already leads to the normal form.
    if (!zr::hasContent(ownNotes) && annotationTexts.isEmpty())
        return localized("%1\r\rNo notes available\r").arg(reference);
    QString body;
    if (zr::hasContent(ownNotes))
        body = ownNotes + QStringLiteral("\n\n");
    for (const QString& annotationText : annotationTexts)
        body += annotationText + QStringLiteral("\n\n");
    // Both values go into one arg() call, so a "%2" inside the reference is not replaced by the
    // notes.
    return localized("%1\n\nNotes: %2\n").arg(reference, body);
}

// Puts the year before the volume and issue label. Volume "12" with number "3" gives "Vol. 12,
// Issue 3" for the label; volume "Suppl" with number "3" gives "Suppl, Issue 3".
QString ZRPublication::volume_issue_string() const
{
    QString volumeText = volume();
    QString numberText = number();
    // A text of digits only gets its word; anything else ("Suppl") stands alone.
    if (zr::hasContent(volumeText) && zr::isNumber(volumeText))
        volumeText = localized("Vol. %1").arg(volumeText);
    if (zr::hasContent(numberText) && zr::isNumber(numberText))
        numberText = localized("Issue %1").arg(numberText);
    // A null year becomes an empty text, so the later steps work on a plain empty string.
    QString text = year();
    if (text.isNull())
        text = QStringLiteral("");
    QString volumeAndIssue;
    // The two-part pattern is used just when both parts have content. Otherwise the one present
    // stands alone, and with neither the label stays empty.
    if (zr::hasContent(volumeText) && zr::hasContent(numberText))
        volumeAndIssue = localized("%1, %2").arg(volumeText, numberText);
    else
        volumeAndIssue = localized("%1").arg(zr::hasContent(volumeText) ? volumeText : numberText);
    appendPart(text, QStringLiteral(" - "), volumeAndIssue);
    // "Unknown Volume" appears when neither the year nor the label contributed text.
    return text.isEmpty() ? localized("Unknown Volume") : text;
}

// Collects the searchable words of the publication into one string: columns, type names, review,
// identifiers and file annotations. The result is put into canonical form once, at the end, so the
// parts are added as they come.
QString ZRPublication::metadataRepresentation() const
{
    // The derived columns are read through their getters, which fill them
    // when they are missing; the others as stored.
    using Getter = QString (ZRPublication::*)() const;
    // The list is built once and shared by later calls. A null getter means the column is read
    // directly with textColumn(); a new derived column needs its getter here, or a value not yet
    // filled would be missing from the text.
    static const QList<std::pair<QString, Getter>> keys = {
        {QStringLiteral("abbreviation"), nullptr},
        {QStringLiteral("subtitle"), nullptr},
        {QStringLiteral("canonical_title"), &ZRPublication::canonical_title},
        {QStringLiteral("institution"), nullptr},
        {QStringLiteral("publisher"), nullptr},
        {QStringLiteral("number"), nullptr},
        {QStringLiteral("place"), nullptr},
        {QStringLiteral("version"), nullptr},
        {QStringLiteral("summary"), nullptr},
        {QStringLiteral("body"), nullptr},
        {QStringLiteral("citekey"), nullptr},
        {QStringLiteral("copyright"), nullptr},
        {QStringLiteral("document_number"), nullptr},
        {QStringLiteral("doi"), nullptr},
        {QStringLiteral("kind"), nullptr},
        {QStringLiteral("language"), nullptr},
        {QStringLiteral("status"), nullptr},
        {QStringLiteral("bundle_string"), &ZRPublication::bundle_string},
        {QStringLiteral("publication_string"), &ZRPublication::publication_string},
        {QStringLiteral("full_author_string"), &ZRPublication::full_author_string},
        {QStringLiteral("full_editor_string"), &ZRPublication::full_editor_string},
        {QStringLiteral("full_translator_string"), &ZRPublication::full_translator_string},
        {QStringLiteral("full_photographer_string"), &ZRPublication::full_photographer_string},
        {QStringLiteral("keyword_string"), &ZRPublication::keyword_string},
        {QStringLiteral("tag_string"), &ZRPublication::tag_string},
        {QStringLiteral("notes"), nullptr},
    };
    QString text;
    // The trailing space keeps a word from running into the one appended after it.
    const auto appendWord = [&text](const QString& word) { text += word + QLatin1Char(' '); };
    for (const auto& [key, getter] : keys) {
        const QString word = getter ? (this->*getter)() : textColumn(key);
        if (zr::hasContent(word))
            appendWord(word);
    }
    appendWord(entityDisplayNameForPublicationType(type()));
    appendWord(entityDisplayNameForPublicationSubtype(subtype()));
    // A publication without a review of the user adds nothing here.
    if (const std::shared_ptr<ZRManagedObject> review = myReview()) {
        text += zr::model::textValue(*review, QStringLiteral("content")) + QLatin1Char(' ')
            + zr::model::textValue(*review, QStringLiteral("comment"));
    }
    // The three identifier lists share the "remote_id" key, so one loop serves them. An entry
    // without that key yields an empty string and adds just a space.
    for (const QList<QVariantMap>& identifiers : {externalIDs(), repositoryIDs(), externalURLs()}) {
        for (const QVariantMap& identifier : identifiers)
            appendWord(identifier.value(QStringLiteral("remote_id")).toString());
    }
    if (const std::shared_ptr<ZRManagedObject> file = pdf()) {
        const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
        // The annotations are read by a direct query for their contents, without creating an
        // object for each row. They hang on the file, hence the file's uuid and not the
        // publication's, and just rows of type 0 count. Without a coordinator the result is empty,
        // as after a failed query, and the text is built without them.
        const std::optional<QList<QVariantMap>> notes = coordinator
            ? coordinator->executeQuery(
                  QStringLiteral("SELECT contents FROM Annotation WHERE object_id = ? AND type = 0 ORDER BY ROWID"),
                  {file->uuid()})
            : std::nullopt;
        for (const QVariantMap& note : notes.value_or(QList<QVariantMap>()))
            appendWord(note.value(QStringLiteral("contents")).toString());
    }
    return zr::canonicalStringValue(text);
}

// Extends the inherited description with the temporary import values held as extensible
// properties, which are not columns.
QString ZRPublication::description() const
{
    QString text = ZRManagedObject::description() + QStringLiteral("\nExtensible Properties:\n");
    const std::pair<const char*, QVariant> temporaryValues[] = {
        {"Temporary Bundle Dict:\n", extensiblePropertyForKey(ZRTempBundleDictKey)},
        {"Temporary Author Array Dict:\n", extensiblePropertyForKey(ZRTempAuthorArrayKey)},
        {"Temporary Keyword Array:\n", extensiblePropertyForKey(ZRTempKeywordArrayKey)},
        {"Temporary Property Dict:\n", extensiblePropertyForKey(ZRTempPropertyDictKey)},
        {"Temporary Repository Dict:\n", extensiblePropertyForKey(ZRTempRepositoryDictKey)},
        {"Temporary URL Dict:\n", extensiblePropertyForKey(ZRTempURLDictKey)},
        {"Temporary Annotation Array:\n", extensiblePropertyForKey(ZRTempAnnotationArrayKey)},
    };
    // A property that was not set gives an invalid or null value and is left out together with its
    // heading. The headings already end with a line break.
    for (const auto& [heading, value] : temporaryValues) {
        if (value.isValid() && !value.isNull())
            text += QLatin1String(heading) + debugText(value) + QLatin1Char('\n');
    }
    return text;
}
