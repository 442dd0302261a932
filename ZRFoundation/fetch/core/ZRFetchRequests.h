#pragma once

#include "platform/core/ZRError.h"
#include "platform/http/ZRHTTPRequest.h"

#include <QList>
#include <QUrl>

#include <optional>

// Requests of fetchers and parsers to addresses that a page or an answer
// named. Such an address is hostile input: it must not lead a request to this
// machine or the local link. The configured service hosts are trusted, so a
// configured local server (a test's publisher) may name its own pages.
namespace zr::fetch {

// The origins (scheme, host and port) of every configured service host: the
// values of the known configuration keys and of every TOMELY_*_HOST and
// TOMELY_*_DOMAIN variable of the environment.
QList<QUrl> trustedServiceOrigins();

// A GET of the named address that refuses loopback and link-local peers on
// every hop (a trusted origin exempt). None, with `refusal` set to
// ZRHTTPErrorLocalAddressRefused, for an address that is not http or https or
// names such a peer itself and is not of a trusted origin.
std::optional<ZRHTTPRequest> outsideAddressRequest(const QUrl& url, ZRError* refusal = nullptr);

} // namespace zr::fetch
