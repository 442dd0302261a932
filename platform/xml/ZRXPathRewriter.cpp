/*
 * Rewrites an expression in one pass from left to right, copying tokens as they stand except for
 * unprefixed element name tests. Two pieces of state carry over from token to token: what the
 * previous token was, and whether the next name belongs to the attribute or namespace axis. A
 * branch that consumes a token must leave both right for the next one, or a later name is misread.
 * Both public functions share this pass, and an empty prefix selects the name() form.
 */
#include "platform/xml/ZRXPathRewriter.h"

namespace {

// Looks at one UTF-16 unit at a time. Surrogates lie above 0x80, so a character stored as two
// units stays within its name.
bool isNameStart(QChar c)
{
    return c.isLetter() || c == u'_' || c.unicode() >= 0x80;
}

// The hyphen belongs to names, as in XPath: "a-b" is a single name, while "a - b" is a
// subtraction.
bool isNameChar(QChar c)
{
    return isNameStart(c) || c.isDigit() || c == u'.' || c == u'-';
}

// What came before the current token decides how a name or "*" reads (XPath
// 1.0, section 3.7): after nothing, "@", "::", "(", "[", "," or an operator it
// is a name test; otherwise "*" multiplies and a name is an operator name.
enum class Previous { NameTestExpected, Operand };

} // namespace

QString ZRXPathRewriter::matchingNamesAsWritten(const QString& expression)
{
    return rewritten(expression, QString());
}

QString ZRXPathRewriter::matchingNamesInNamespace(const QString& expression, const QString& prefix)
{
    return rewritten(expression, prefix);
}

QString ZRXPathRewriter::rewritten(const QString& expression, const QString& prefix)
{
    QString out;
    out.reserve(expression.size() * 2);
    const qsizetype length = expression.size();
    // The start of the expression counts like the place after an operator, so a leading name is a
    // name test.
    Previous previous = Previous::NameTestExpected;
    bool attributeAxis = false; // the next name test is on the attribute or namespace axis
    qsizetype i = 0;

    // Looks ahead without moving i, so the spaces passed over are still copied by the main loop.
    auto peekNonSpace = [&](qsizetype from) -> qsizetype {
        while (from < length && expression.at(from).isSpace())
            ++from;
        return from;
    };

    while (i < length) {
        const QChar c = expression.at(i);
        // White space leaves the state alone: in "a div b" the "div" must still see that an
        // operand came before it.
        if (c.isSpace()) {
            out += c;
            ++i;
            continue;
        }
        // XPath 1.0 has no escapes in literals, so the next quote of the same kind ends it, and
        // the other kind may stand inside. Names within the quotes are never looked at.
        if (c == u'\'' || c == u'"') {
            const qsizetype end = expression.indexOf(c, i + 1);
            if (end < 0) {
                out += expression.mid(i);
                break;
            }
            out += expression.mid(i, end - i + 1);
            i = end + 1;
            previous = Previous::Operand;
            attributeAxis = false;
            continue;
        }
        // Must come before the test for "." as a step, or ".5" would be split. Digits inside a
        // name such as "h1" do not get here, because the name branch takes them.
        if (c.isDigit() || (c == u'.' && i + 1 < length && expression.at(i + 1).isDigit())) {
            const qsizetype start = i;
            while (i < length && (expression.at(i).isDigit() || expression.at(i) == u'.'))
                ++i;
            out += expression.mid(start, i - start);
            previous = Previous::Operand;
            continue;
        }
        // "." and ".." are complete steps, hence operands. In "../title" it is the slash after
        // them that makes "title" a name test again.
        if (c == u'.') {
            const bool parent = i + 1 < length && expression.at(i + 1) == u'.';
            out += parent ? QStringLiteral("..") : QStringLiteral(".");
            i += parent ? 2 : 1;
            previous = Previous::Operand;
            attributeAxis = false;
            continue;
        }
        if (c == u'@') {
            out += c;
            ++i;
            previous = Previous::NameTestExpected;
            attributeAxis = true;
            continue;
        }
        if (c == u'(' || c == u'[' || c == u',') {
            out += c;
            ++i;
            previous = Previous::NameTestExpected;
            attributeAxis = false;
            continue;
        }
        // A closed group or predicate is an operand, so the "div" in "count(a) div 2" is read as
        // an operator.
        if (c == u')' || c == u']') {
            out += c;
            ++i;
            previous = Previous::Operand;
            continue;
        }
        if (c == u'$') {
            // A variable reference: "$" and a (possibly prefixed) name.
            out += c;
            ++i;
            // Consumed here so that the name in "$title" does not reach the name branch and get
            // rewritten.
            while (i < length && (isNameChar(expression.at(i)) || expression.at(i) == u':'))
                out += expression.at(i++);
            previous = Previous::Operand;
            continue;
        }
        // In "2 * *" the first star follows an operand and multiplies, which makes the second one
        // a wildcard.
        if (c == u'*') {
            out += c;
            ++i;
            if (previous == Previous::NameTestExpected) {
                previous = Previous::Operand; // the wildcard name test
                attributeAxis = false;
            } else {
                previous = Previous::NameTestExpected; // multiplication
            }
            continue;
        }
        // Leaves attributeAxis as it is: the axis name just before has set it for the name that
        // follows.
        if (c == u':' && i + 1 < length && expression.at(i + 1) == u':') {
            out += QStringLiteral("::");
            i += 2;
            previous = Previous::NameTestExpected;
            continue;
        }
        if (isNameStart(c)) {
            const qsizetype start = i;
            while (i < length && isNameChar(expression.at(i)))
                ++i;
            const QString name = expression.mid(start, i - start);
            // The position decides, not the word: "div div div" becomes "*[name()='div'] div
            // *[name()='div']", with only the middle one copied as the operator.
            if (previous == Previous::Operand) {
                // and, or, div, mod
                out += name;
                previous = Previous::NameTestExpected;
                continue;
            }
            // Has to precede the test for a prefix, since both look for a colon. The previous
            // state stays at NameTestExpected, and any axis other than the two named clears the
            // flag, so the name in "child::title" is rewritten.
            if (i + 1 < length && expression.at(i) == u':' && expression.at(i + 1) == u':') {
                out += name;
                attributeAxis = name == QLatin1String("attribute") || name == QLatin1String("namespace");
                // "::" itself is copied on the next round.
                continue;
            }
            if (i + 1 < length && expression.at(i) == u':'
                && (isNameStart(expression.at(i + 1)) || expression.at(i + 1) == u'*')) {
                // A prefixed name: already bound to a namespace, kept as written.
                const qsizetype localStart = ++i;
                if (expression.at(i) == u'*') {
                    ++i;
                } else {
                    while (i < length && isNameChar(expression.at(i)))
                        ++i;
                }
                out += name + u':' + expression.mid(localStart, i - localStart);
                previous = Previous::Operand;
                attributeAxis = false;
                continue;
            }
            // XPath allows space before the parenthesis, so "text ()" must be recognised too;
            // rewritten, a function or node-type test would no longer parse.
            const qsizetype next = peekNonSpace(i);
            if (next < length && expression.at(next) == u'(') {
                out += name; // a function or a node-type test
                previous = Previous::Operand;
                continue;
            }
            if (attributeAxis)
                out += name;
            else if (!prefix.isEmpty())
                out += prefix + u':' + name;
            else
                out += QStringLiteral("*[name()='%1']").arg(name);
            previous = Previous::Operand;
            attributeAxis = false;
            continue;
        }
        // Operators: / // | + - = != < <= > >=
        out += c;
        ++i;
        // Takes the second character of "//", "!=", "<=" and ">=" along, so the pair counts as one
        // token.
        if (i < length
            && ((c == u'/' && expression.at(i) == u'/')
                || ((c == u'!' || c == u'<' || c == u'>') && expression.at(i) == u'='))) {
            out += expression.at(i);
            ++i;
        }
        // An operand must follow an operator, so a name or star after it is a name test, and a new
        // step starts on the element axis unless it says otherwise.
        previous = Previous::NameTestExpected;
        attributeAxis = false;
    }
    return out;
}
