#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Hosts, addresses and accounts of the web services the system talks to come
// from configuration, never from the code alone: the environment variable
// "TOMELY_" + the key in upper case wins, then the user default "zr_" + key,
// then the built-in value (public services only; accounts and the maker's
// configuration host have none).
namespace zr::web {

// Keys of the public services' hosts.
inline const QString doiResolverHostKey = QStringLiteral("doi_resolver_host");
inline const QString pubmedHostKey = QStringLiteral("pubmed_host");
inline const QString pubmedCentralHostKey = QStringLiteral("pubmed_central_host");
inline const QString ncbiHostKey = QStringLiteral("ncbi_host");
// The NCBI E-utilities (esearch, efetch, elink).
inline const QString eutilsHostKey = QStringLiteral("eutils_host");
inline const QString worldcatHostKey = QStringLiteral("worldcat_host");
inline const QString webSearchHostKey = QStringLiteral("web_search_host");
inline const QString scholarSearchHostKey = QStringLiteral("scholar_search_host");
inline const QString arxivHostKey = QStringLiteral("arxiv_host");
inline const QString mediaStoreHostKey = QStringLiteral("media_store_host");
inline const QString wileyDownloadHostKey = QStringLiteral("wiley_download_host");
inline const QString wileyOnlineHostKey = QStringLiteral("wiley_online_host");
inline const QString acmDeliveryHostKey = QStringLiteral("acm_delivery_host");
inline const QString acsHostKey = QStringLiteral("acs_host");
inline const QString ieeeHostKey = QStringLiteral("ieee_host");
inline const QString rscHostKey = QStringLiteral("rsc_host");
inline const QString springerHostKey = QStringLiteral("springer_host");
inline const QString crossrefDomainKey = QStringLiteral("crossref_domain");
inline const QString scholarSearchUKHostKey = QStringLiteral("scholar_search_uk_host");
inline const QString apsDomainKey = QStringLiteral("aps_domain");
inline const QString acmLibraryHostKey = QStringLiteral("acm_library_host");
// The maker's web host (forum, known-proxy list) and configuration host (reports).
inline const QString makerWebHostKey = QStringLiteral("maker_web_host");
inline const QString configurationHostKey = QStringLiteral("configuration_host");
// The account the proxy reports are sent with; its password is in the secret
// store (service ezproxyReportSecretService, account the user name) or in the
// environment variable TOMELY_EZPROXY_REPORT_PASSWORD.
inline const QString ezproxyReportUserKey = QStringLiteral("ezproxy_report_user");
inline const QString ezproxyReportSecretService = QStringLiteral("com.halvorsek.tomely.ezproxy-report");

// The configured value of the key; a null text when nothing is configured.
QString configuredValue(const QString& key);

// The configured value of the key, or the fallback when nothing is configured.
QString configuredValueOr(const QString& key, const QString& fallback);

// The service root of the host as an address ending in "/", so relative
// paths resolve below it.
QUrl serviceRootURL(const QString& host);

// "https://" + host + path; a configured value that names its own scheme
// ("http://127.0.0.1:8080", a local test server) keeps it.
QString serviceAddress(const QString& host, const QString& path);

// The password of the proxy-report account; a null text when there is none.
QString ezproxyReportPassword(const QString& user);

// A web service's key or token: the environment variable "TOMELY_" + key in
// upper case, then the secret store (service "com.halvorsek.tomely." + key,
// account the key). Never user defaults: a secret is kept out of files a
// user or a repository shares. A null text when there is none.
QString configuredSecret(const QString& key);

// The address as it may be logged: the value of every query parameter named
// in `names` (a key, a token, an account) replaced by "***".
QString maskedAddress(const QUrl& address, const QStringList& names);

} // namespace zr::web
