#pragma once

#include <QRect>
#include <QString>

#include <functional>

class QWidget;

// The page that edits the search token field's tokens. The field drives it
// with a few scripts, each answered at once, and the page reports what the
// user does by navigating to "tokenfieldaction://<event>" addresses:
//
//   replaceFieldWithArray(<JSON array of [type, content] pairs>)
//   queryJSON();                         → JSON array of the current pairs
//   addTokenAtCursor(<JSON [type, content]>);      → any text
//   changeCurrentTokenToType(<JSON string>);        → any text
//   stopEditing()
//   document.getElementById('query').focus()
//   document.body.style.overflow='hidden';
//
// Events: "didLoad", "didBeginEditing", "didEndEditing", "didChangeQuery",
// "shouldReturn" and "tokenAtCursor/<event>/<type>/<content>/<cursor
// offset>/<token offset>" (offsets in page pixels, the content
// percent-encoded).
class TokenPage {
public:
    virtual ~TokenPage() = default;

    virtual QWidget* view() = 0;
    // Starts loading; the page reports "didLoad" when it is ready.
    virtual void load() = 0;
    // Runs a script; the answer, or a null string when it answers nothing.
    virtual QString evaluateScript(const QString& script) = 0;
    // Asked about every navigation the page starts, with its whole address;
    // the answer says whether the page follows it.
    using NavigationPolicy = std::function<bool(const QString& address)>;
    virtual void setNavigationPolicy(NavigationPolicy policy) = 0;
    // Scrolls the rectangle (page pixels) into view and answers the visible
    // rectangle of the page.
    virtual QRect scrollRectToVisible(const QRect& rect) = 0;
};
