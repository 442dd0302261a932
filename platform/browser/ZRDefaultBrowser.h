#pragma once

#include <QUrl>

#include <functional>

// Opens addresses in the user's default web browser.
namespace zr::browser {

// Hands an http or https address to the desktop's opener (xdg-open) as one
// argument, never through a shell; answers whether the opener started. Any
// other scheme is refused.
bool openInDefaultBrowser(const QUrl& url);

// Tests and programs without a desktop put another opener in place; an empty
// one puts the desktop's back.
using Opener = std::function<bool(const QUrl& url)>;
void setOpener(Opener opener);

} // namespace zr::browser
