#pragma once

#include "ZRFoundation/citations/ZRCSLFormatter.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

class ZRCitation;
class ZRCitationsController;
class ZRManagedObject;
class ZRPublicationProtocol;
class ZRPublicationStyle;

// The one entry to citation formatting: formats with one style either the
// stored citations of a manuscript (one CSL run per manuscript, so positions,
// numbers, disambiguation and collapsing see all of its citations) or an
// ad-hoc list of publications as one citation or one bibliography.
//
// Used by one thread at a time; callers make a new one for each operation.
class ZRCitationFormatter {
public:
    using PublicationList = QList<std::shared_ptr<ZRPublicationProtocol>>;

    // The citations controller defaults to the shared one of the library.
    static std::shared_ptr<ZRCitationFormatter> formatterWithPublicationStyle(
        const std::shared_ptr<ZRPublicationStyle>& style,
        std::shared_ptr<ZRCitationsController> citationsController = nullptr);
    ZRCitationFormatter(
        std::shared_ptr<ZRPublicationStyle> style, std::shared_ptr<ZRCitationsController> citationsController);

    const std::shared_ptr<ZRPublicationStyle>& style() const { return m_style; }
    bool shouldIncludeParagraphStyle() const { return m_shouldIncludeParagraphStyle; }
    void setShouldIncludeParagraphStyle(bool include) { m_shouldIncludeParagraphStyle = include; }

    // Whether the style's effective document has a bibliography.
    bool supportsBibliography() const;

    // The text of a stored citation among all citations of its manuscript (a
    // one-off run over its own items when it has no manuscript). Null when
    // the citation is not among its manuscript's citations.
    std::optional<ZRMutableStyledString> styledCitationForCitation(const std::shared_ptr<ZRCitation>& citation);
    // Empty when the style has no bibliography.
    ZRMutableStyledString styledBibliographyForManuscript(const std::shared_ptr<ZRManagedObject>& manuscript);
    ZRMutableStyledString styledCitationForPublications(const PublicationList& publications);
    ZRMutableStyledString styledBibliographyForPublications(const PublicationList& publications);
    // The paragraph settings of the last bibliography made (the default
    // paragraph without paragraph styles).
    const ZRCSLParagraphStyle& bibliographyParagraphStyle() const { return m_paragraphStyle; }

    // The manuscript's CSL run: its citations de-duplicated, read and handed
    // to a new CSL formatter on first request, kept under its uuid.
    std::shared_ptr<ZRCSLFormatter> cachedFormatterForManuscript(const std::shared_ptr<ZRManagedObject>& manuscript);
    void resetCachedFormatters()
    {
        m_cachedFormatters.clear();
        m_cachedCitationIndexes.clear();
    }

private:
    // `indexes`, when given, gets each citation's place in the run, by uuid.
    std::shared_ptr<ZRCSLFormatter> newFormatterForManuscript(
        const std::shared_ptr<ZRManagedObject>& manuscript, QHash<QString, qsizetype>* indexes = nullptr);
    std::shared_ptr<ZRCSLFormatter> oneOffFormatter(const ZRCSLFormatter::SourceList& items);
    ZRCSLFormatter::SourceList temporaryItemsForPublications(const PublicationList& publications) const;
    std::shared_ptr<ZRCitationsController> citationsController() const;
    // The style's two documents in the processor's form, read once.
    void loadDocuments();

    std::shared_ptr<ZRPublicationStyle> m_style;
    std::shared_ptr<ZRCitationsController> m_citationsController;
    QHash<QString, std::shared_ptr<ZRCSLFormatter>> m_cachedFormatters;
    // Each cached run's citations, their uuids to their places in the run, so
    // that formatting one citation needs no read of them all.
    QHash<QString, QHash<QString, qsizetype>> m_cachedCitationIndexes;
    bool m_shouldIncludeParagraphStyle = true;
    bool m_documentsLoaded = false;
    std::shared_ptr<const ZRCSLDocument> m_ownDocument;
    std::shared_ptr<const ZRCSLDocument> m_effectiveDocument;
    ZRCSLParagraphStyle m_paragraphStyle;
};
