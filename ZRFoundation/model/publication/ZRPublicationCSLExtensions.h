#pragma once

#include <QString>

class ZRPublicationProtocol;

// The publication values behind the system's own CSL variables (those whose
// names begin "tomely2_" and "tomely3_"), which styles print like any
// standard variable. Each answers a null text when the publication has no
// value.
namespace zr {

// The PubMed and PubMed Central identifiers among the repository identifiers.
QString csl_tomely2_pmid(const ZRPublicationProtocol& publication);
void setCsl_tomely2_pmid(ZRPublicationProtocol& publication, const QString& identifier);
QString csl_tomely2_pmcid(const ZRPublicationProtocol& publication);
void setCsl_tomely2_pmcid(ZRPublicationProtocol& publication, const QString& identifier);
QString csl_tomely2_notes(const ZRPublicationProtocol& publication);
void setCsl_tomely2_notes(ZRPublicationProtocol& publication, const QString& notes);
QString csl_tomely2_universal_citekey(const ZRPublicationProtocol& publication);
QString csl_tomely2_universal_citekey_from_doi(const ZRPublicationProtocol& publication);
QString csl_tomely2_universal_citekey_from_title(const ZRPublicationProtocol& publication);
// The publication's "tomely3://" address.
QString csl_tomely2_link(const ZRPublicationProtocol& publication);
QString csl_tomely2_forced_URL(const ZRPublicationProtocol& publication);
QString csl_tomely2_type(const ZRPublicationProtocol& publication);
QString csl_tomely2_subtype(const ZRPublicationProtocol& publication);
// The author-and-year key: up to four characters of the first author's last
// name with its particles, then the year's last two digits ("Smit07").
QString csl_tomely3_cite_auth00(const ZRPublicationProtocol& publication);
// A file URL of the primary attached file; null when it has no path.
QString csl_tomely3_primary_file_local_URL(const ZRPublicationProtocol& publication);
QString csl_tomely3_primary_file_remote_URL(const ZRPublicationProtocol& publication);

} // namespace zr
