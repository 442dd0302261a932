/*
 * Maps CSL variables onto a publication, one stateless free function per variable, so calls may
 * come in any order. Most getters hand back what a single publication accessor returns, and the
 * setters write straight through to the publication passed in. Two values are built here instead:
 * the author-and-year key, and the file URL of the primary file.
 */
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/model/publication/ZRPublicationCSLExtensions.h"

#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"

#include <QUrl>

namespace {

// Getter and setter of a pair share one of these keys, so an identifier is looked up under the
// same source it was stored under.
const QString& pubMedSource = ZRRepositoryIDSourcePUBMED;
const QString& pubMedCentralSource = ZRRepositoryIDSourcePMC;

} // namespace

namespace zr {

QString csl_tomely2_pmid(const ZRPublicationProtocol& publication)
{
    return publication.repositoryIDForSource(pubMedSource);
}

void setCsl_tomely2_pmid(ZRPublicationProtocol& publication, const QString& identifier)
{
    publication.setRepositoryIDForSource(identifier, pubMedSource);
}

QString csl_tomely2_pmcid(const ZRPublicationProtocol& publication)
{
    return publication.repositoryIDForSource(pubMedCentralSource);
}

void setCsl_tomely2_pmcid(ZRPublicationProtocol& publication, const QString& identifier)
{
    publication.setRepositoryIDForSource(identifier, pubMedCentralSource);
}

QString csl_tomely2_notes(const ZRPublicationProtocol& publication)
{
    return publication.notes();
}

void setCsl_tomely2_notes(ZRPublicationProtocol& publication, const QString& notes)
{
    publication.setNotes(notes);
}

QString csl_tomely2_universal_citekey(const ZRPublicationProtocol& publication)
{
    return publication.universalCitekey();
}

QString csl_tomely2_universal_citekey_from_doi(const ZRPublicationProtocol& publication)
{
    return publication.universalCitekeyFromDOI();
}

QString csl_tomely2_universal_citekey_from_title(const ZRPublicationProtocol& publication)
{
    return publication.universalCitekeyFromTitle();
}

QString csl_tomely2_link(const ZRPublicationProtocol& publication)
{
    return publication.managedObjectURLString();
}

QString csl_tomely2_forced_URL(const ZRPublicationProtocol& publication)
{
    return publication.url();
}

QString csl_tomely2_type(const ZRPublicationProtocol& publication)
{
    return publication.categoryDisplayName();
}

QString csl_tomely2_subtype(const ZRPublicationProtocol& publication)
{
    return publication.entityDisplayName();
}

QString csl_tomely3_cite_auth00(const ZRPublicationProtocol& publication)
{
    QString name;
    // Only the first entry counts: if it is null or has no author, the name part stays empty and
    // later authors are not tried. A name under four characters is used whole, so "Li" with 2015
    // gives "Li15".
    const QList<std::shared_ptr<ZROrderedAuthor>> authors = publication.orderedAuthors();
    if (!authors.isEmpty() && authors.first()) {
        if (const std::shared_ptr<ZRAuthor> author = authors.first()->author())
            name = author->lastNameWithoutSuffix().left(4);
    }
    QString year;
    const std::optional<ZRComposedDate> date = publication.composedPublicationDate();
    // A date can be present with its year undefined; either gap leaves the year part empty, and
    // the key is then the name alone.
    if (date && date->year() != ZRComposedDate::undefinedComponent) {
        // The remainder keeps the year's sign, as C's does.
        year = QString::number(date->year() % 100);
        // Restores the zero lost in the remainder: 2007 gives 7, then "07"; 1900 gives 0, then
        // "00".
        if (year.size() == 1)
            year.prepend(QLatin1Char('0'));
    }
    return name + year;
}

QString csl_tomely3_primary_file_local_URL(const ZRPublicationProtocol& publication)
{
    const QString path = publication.primaryFileFullPath();
    if (!zr::hasContent(path))
        return {};
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

QString csl_tomely3_primary_file_remote_URL(const ZRPublicationProtocol& publication)
{
    // Passed on as the publication gives it, without the encoding applied to the local path.
    return publication.PDFURL();
}

} // namespace zr
