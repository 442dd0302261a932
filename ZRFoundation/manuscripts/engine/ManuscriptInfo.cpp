// The manuscript-info record a document carries: its citation style, whether
// it holds a bibliography, its citekey format and its counts, as one line of
// XML the handler keeps in the document.
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"

#include "ZRFoundation/citations/styles/ZRPublicationStyle.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRCitation.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLDocument.h"

#include <QSet>

namespace {

// "&", "<", ">" and the double quote as entities.
QString escapedAttribute(const QString& value)
{
    return value.toHtmlEscaped();
}

} // namespace

// Builds the text from the handler's present state, so that state has to be current first;
// updateEmbeddedManuscriptInfo sees to this for the counts. Style, bibliography and counts are
// left out when there is nothing to say, while the format is always written.
QString ZRAppHandler::manuscriptInfoText()
{
    QString text = QStringLiteral("<info>");
    const auto style = manuscriptStyle();
    if (style && !style->stylesheet_id().isEmpty())
        text += QStringLiteral("<style id=\"%1\"/>").arg(escapedAttribute(style->stylesheet_id()));
    if (hasBibliography())
        text += QStringLiteral("<hasBiblio/>");
    text += QStringLiteral("<format class=\"%1\"/>").arg(manuscriptCitekeyFormat());
    // A count of zero is left out altogether, and readEmbeddedManuscriptInfo then leaves the
    // handler's counts untouched.
    if (citationCount() != 0)
        text += QStringLiteral("<count citations=\"%1\" publications=\"%2\"/>")
                    .arg(citationCount())
                    .arg(citedPublicationCount());
    return text + QStringLiteral("</info>");
}

// The order matters: both counts are set before the text is built, because manuscriptInfoText
// reads them back from the handler. Otherwise the record would carry the counts of the previous
// refresh.
void ZRAppHandler::updateEmbeddedManuscriptInfo()
{
    const QList<std::shared_ptr<ZRCitation>> records = citations();
    setCitationCount(quint64(records.size()));
    setCitedPublicationCount(citedPublicationCountOf(records));
    setManuscriptInfo(manuscriptInfoText());
}

// Returns false if the text is not a usable info record, and true once its root is accepted, even
// if single parts are absent or unknown. Every rejection comes before the first setter, so a
// refused text changes nothing in the handler.
bool ZRAppHandler::readEmbeddedManuscriptInfo(const QString& text)
{
    if (text.isEmpty())
        return false;
    // Checked before parsing, so an oversized text never reaches the XML parser.
    if (text.size() > maximumInfoTextSize) {
        ZRLogError(QStringLiteral("The manuscript-info record of %1 characters is larger than %2 and is ignored")
                       .arg(text.size())
                       .arg(maximumInfoTextSize));
        return false;
    }
    // The record is one plain element: a document type declaration (and
    // with it any entity) has no place in it.
    if (text.contains(QStringLiteral("<!DOCTYPE"), Qt::CaseInsensitive)
        || text.contains(QStringLiteral("<!ENTITY"), Qt::CaseInsensitive)) {
        ZRLogError(QStringLiteral("The manuscript-info record declares a document type and is ignored"));
        return false;
    }
    ZRError error;
    const ZRXMLDocument document = ZRXMLDocument::fromString(text, ZRXMLDocument::NoParseOptions, &error);
    // A failed parse gives an empty root and ends in the same quiet refusal as a root with another
    // name.
    const ZRXMLElement root = document ? document.rootElement() : ZRXMLElement();
    if (!root || root.name() != QStringLiteral("info"))
        return false;

    setPermanentManuscriptFromURL();

    const QList<ZRXMLElement> styles = root.elementsForName(QStringLiteral("style"));
    // If an element is repeated, the last one counts; the same goes for the format and the counts
    // below.
    if (!styles.isEmpty()) {
        const std::optional<QString> identifier = styles.last().stringValueForAttributeName(QStringLiteral("id"));
        if (identifier && !identifier->isEmpty()) {
            // An identifier the style source does not know leaves the present style in place.
            if (const auto style = styleSource()->publicationStyleForIdentifier(*identifier))
                setManuscriptStyle(style);
        }
    }
    const QList<ZRXMLElement> formats = root.elementsForName(QStringLiteral("format"));
    // A missing format is read as 0, and a negative one is raised to 0 before the conversion to
    // unsigned, where -1 would otherwise become 4294967295.
    const qint64 format = formats.isEmpty() ? 0 : formats.last().integerValueForAttributeName(QStringLiteral("class"));
    setManuscriptCitekeyFormat(quint32(std::max<qint64>(format, 0)));

    const QList<ZRXMLElement> counts = root.elementsForName(QStringLiteral("count"));
    if (!counts.isEmpty()) {
        const ZRXMLElement& count = counts.last();
        const std::optional<QString> citationsValue = count.stringValueForAttributeName(QStringLiteral("citations"));
        const qint64 citationNumber = count.integerValueForAttributeName(QStringLiteral("citations"));
        // Both counts depend on the citations attribute: if it is absent or 0, the publications
        // attribute is not read either.
        if (citationsValue && citationNumber != 0) {
            setCitationCount(quint64(citationNumber));
            const std::optional<QString> publicationsValue
                = count.stringValueForAttributeName(QStringLiteral("publications"));
            // A record with a citation count but no publication count gets pendingCount, which
            // keeps "not known" apart from a real number.
            setCitedPublicationCount(publicationsValue
                    ? quint64(count.integerValueForAttributeName(QStringLiteral("publications")))
                    : pendingCount);
        }
    }
    // The element can only switch the flag on. Its absence does not clear a flag the manuscript
    // already has.
    if (!root.elementsForName(QStringLiteral("hasBiblio")).isEmpty()) {
        if (const auto record = manuscript()) {
            record->setHasBibliography(true);
            if (!record->temporary())
                record->save();
        }
    }
    return true;
}
