#pragma once

#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class ZRAuthor;
class ZROrderedAuthor;

// What authors, keyword and citation items and the CSL item mapping read of a
// publication (or of a container: journal, book, proceedings, web site). The
// stored publication answers it; so can any other record that stands for one.
//
// Texts answer a null QString when the publication has no value.
class ZRPublicationProtocol {
public:
    virtual ~ZRPublicationProtocol() = default;

    virtual QString uuid() const = 0;
    // Usage analytics leave the publication out.
    virtual bool ignoredForAnalytics() const = 0;
    // The publication type system: the type (a container between -999 and -1,
    // 0 a book, 10, 300 media, 700 report...) and the finer subtype.
    virtual qint64 type() const = 0;
    virtual qint64 subtype() const = 0;

    // Dates as composed-date string codes.
    virtual QString publication_date() const = 0;
    virtual QString accepted_date() const = 0;
    virtual QString imported_date_string_code() const = 0;
    // The publication date as a composed date; none without a date.
    virtual std::optional<ZRComposedDate> composedPublicationDate() const = 0;
    // Dated, in GMT, less than two years (63,072,000 seconds) ago.
    virtual bool isRecent() const;

    virtual ZRMutableStyledString attributedTitle() const = 0;
    virtual ZRMutableStyledString attributedSubtitle() const = 0;
    virtual ZRMutableStyledString attributedBooktitle() const = 0;
    virtual QString abbreviation() const = 0;
    virtual QString summary() const = 0;
    virtual QString version() const = 0;
    virtual QString volume() const = 0;
    virtual QString number() const = 0;
    virtual QString pages() const = 0;
    virtual QString publisher() const = 0;
    virtual QString place() const = 0;
    virtual QString institution() const = 0;
    virtual QString doi() const = 0;
    virtual QString isbn() const = 0;
    virtual QString document_number() const = 0;
    virtual QString kind() const = 0;
    virtual QString url() const = 0;
    // The address a citation shows: the DOI's resolver address, else the URL.
    virtual QString citableURLString() const = 0;
    virtual QString PDFURL() const = 0;
    virtual QString notes() const = 0;
    virtual void setNotes(const QString& notes) = 0;

    // A container (journal, book, proceedings, web site): a type from -999 to -1.
    virtual bool isBundle() const;
    // The container the publication belongs to; null without one.
    virtual std::shared_ptr<ZRPublicationProtocol> bundlePublication() const = 0;

    // The stored links of one role (0 authors, 1 editors, 2 photographers,
    // 3 translators), ordered by priority.
    virtual QList<std::shared_ptr<ZROrderedAuthor>> orderedAuthorArrayForType(qint64 type) const = 0;
    QList<std::shared_ptr<ZROrderedAuthor>> orderedAuthors() const { return orderedAuthorArrayForType(0); }
    QList<std::shared_ptr<ZROrderedAuthor>> orderedEditors() const { return orderedAuthorArrayForType(1); }
    QList<std::shared_ptr<ZROrderedAuthor>> orderedTranslators() const { return orderedAuthorArrayForType(3); }
    // The authors of the author role, in list order.
    virtual QList<std::shared_ptr<ZRAuthor>> authors() const = 0;

    // Identifiers recorded per source (gov.nih.nlm.ncbi.pubmed...).
    virtual QString repositoryIDForSource(const QString& source) const = 0;
    virtual void setRepositoryIDForSource(const QString& identifier, const QString& source) = 0;

    virtual QString universalCitekey() const = 0;
    virtual QString universalCitekeyFromDOI() const = 0;
    virtual QString universalCitekeyFromTitle() const = 0;
    // The "tomely3://" address of the publication.
    virtual QString managedObjectURLString() const = 0;
    virtual QString categoryDisplayName() const = 0;
    virtual QString entityDisplayName() const = 0;
    // The absolute path of the primary attached file; null without one.
    virtual QString primaryFileFullPath() const = 0;
};
