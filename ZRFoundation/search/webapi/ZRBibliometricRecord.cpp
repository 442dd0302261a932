/*
 * Reads publication metrics out of a JSON object by key path and classifies the posts that come
 * with them. The base class keeps the object behind a mutex; an accessor takes a copy and walks
 * that, so a replaced object shows from the next call on. The static factories share one template,
 * which builds the record first and then asks it whether a score is required. The Bookmetrix class
 * overrides that answer, the class name and the identifier, and inherits the other lookups. The
 * free functions at the end take single post objects and hold no state.
 */
#include "ZRFoundation/search/webapi/ZRBibliometricRecord.h"

#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace {

const QString bibliometricWebHostKey = QStringLiteral("altmetric_web_host");
const QString bibliometricDefaultWebHost = QStringLiteral("www.altmetric.com");

// The value of a step that should be an object; undefined otherwise.
QJsonValue bibliometricMember(const QJsonValue& holder, const QString& key)
{
    return holder.isObject() ? holder.toObject().value(key) : QJsonValue(QJsonValue::Undefined);
}

// The value at the key path below the start; undefined when a step is
// missing or is not an object.
QJsonValue bibliometricValueAtPath(const QJsonValue& start, const QStringList& path)
{
    // An empty path gives the start itself. Once a step fails the value stays undefined for the
    // rest of the loop, so no early exit is needed: with {"citation": []} and the path citation,
    // doi, the first step gives the array and the second gives undefined.
    QJsonValue value = start;
    for (const QString& key : path)
        value = bibliometricMember(value, key);
    return value;
}

// The text of an identifier as the service wrote it (a number or a text).
QString bibliometricText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    // Seventeen significant digits keep an integer of up to 17 digits out of exponent form:
    // 1234567 becomes "1234567", where the default precision of 6 would give "1.23457e+06".
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    return {};
}

QUrl bibliometricURL(const QJsonValue& value)
{
    // A JSON null, a number and an empty text all end as an empty QUrl, so callers test one
    // condition, isEmpty().
    if (!value.isString() || value.toString().isEmpty())
        return {};
    return QUrl(value.toString());
}

} // namespace

// --- Base

ZRBibliometricRecord::ZRBibliometricRecord(QJsonObject dictionary)
    : m_backingDictionary(std::move(dictionary))
{
}

QString ZRBibliometricRecord::className() const
{
    return QStringLiteral("ZRBibliometricRecord");
}

QJsonObject ZRBibliometricRecord::backingDictionary() const
{
    // The mutex is not recursive: code that holds it must not call this method, nor an accessor,
    // since those reach the object through here. The copy is cheap because QJsonObject shares its
    // data until one side is changed.
    const std::lock_guard lock(m_mutex);
    return m_backingDictionary;
}

void ZRBibliometricRecord::setBackingDictionary(const QJsonObject& dictionary)
{
    const std::lock_guard lock(m_mutex);
    m_backingDictionary = dictionary;
}

QJsonValue ZRBibliometricRecord::valueForKeyPath(const QStringList& path) const
{
    // The lock is released once the copy is made, and the path is walked on that copy. One call
    // therefore sees one consistent object, while two calls in a row may see different ones if
    // setBackingDictionary runs between them.
    return bibliometricValueAtPath(QJsonValue(backingDictionary()), path);
}

// --- Altmetric

ZRBibliometricRecordAltMetrics::ZRBibliometricRecordAltMetrics(QJsonObject dictionary)
    : ZRBibliometricRecord(std::move(dictionary))
{
}

QString ZRBibliometricRecordAltMetrics::className() const
{
    return QStringLiteral("ZRBibliometricRecordAltMetrics");
}

ZRError ZRBibliometricRecordAltMetrics::lacksScoreError(const QString& className, const QJsonObject& dictionary)
{
    // The complete record goes into the message as compact JSON, so the text grows with the
    // record.
    const QString whole = QString::fromUtf8(QJsonDocument(dictionary).toJson(QJsonDocument::Compact));
    return ZRError::errorWithSender(
        className, errorLacksScore,
        QCoreApplication::translate("ZRBibliometricRecord", "Record %1 lacks key 'score'").arg(whole));
}

std::shared_ptr<ZRBibliometricRecordAltMetrics> ZRBibliometricRecordAltMetrics::recordWithDictionary(
    const QJsonObject& dictionary, ZRError* error)
{
    // The template tests the score for undefined, not for null: {"score": null} gives a record, {}
    // gives a null pointer and the error.
    return makeRecord<ZRBibliometricRecordAltMetrics>(dictionary, error);
}

std::shared_ptr<ZRBibliometricRecordAltMetrics> ZRBibliometricRecordAltMetrics::recordWithJSONData(
    const QByteArray& data, ZRError* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    // Text that parses but is not an object, such as [1], carries no parse error of its own; it is
    // reported as IllegalValue so that the code is never NoError.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (error)
            *error = ZRError(QStringLiteral("ZRJSONErrorDomain"), parseError.error == QJsonParseError::NoError
                                                                      ? QJsonParseError::IllegalValue
                                                                      : parseError.error,
                             parseError.errorString());
        return nullptr;
    }
    // This is the Altmetric factory, so the result is an Altmetric record and a missing score
    // fails here too, with the same error as for a dictionary.
    return recordWithDictionary(document.object(), error);
}

QJsonValue ZRBibliometricRecordAltMetrics::identifier() const
{
    return valueForKeyPath({QStringLiteral("altmetric_id")});
}

QUrl ZRBibliometricRecordAltMetrics::detailsURL() const
{
    // identifier() is virtual, so a Bookmetrix record puts its "id" into the address. An
    // identifier that is neither a text nor a number gives an empty text and with it an empty URL.
    const QString text = bibliometricText(identifier());
    if (text.isEmpty())
        return {};
    // Path and query are set separately, because the query is already percent-encoded and strict
    // mode takes it as it stands: an identifier "a&b" arrives as citation_id=a%26b.
    QUrl address(zr::web::serviceAddress(zr::web::configuredValueOr(bibliometricWebHostKey, bibliometricDefaultWebHost),
                                         QStringLiteral("/details.php")));
    // The identifier is one query value: nothing it holds adds a parameter.
    address.setQuery(QStringLiteral("citation_id=") + QString::fromLatin1(QUrl::toPercentEncoding(text)),
                     QUrl::StrictMode);
    return address;
}

QJsonValue ZRBibliometricRecordAltMetrics::score() const
{
    return valueForKeyPath({QStringLiteral("score")});
}

QJsonValue ZRBibliometricRecordAltMetrics::doi() const
{
    return valueForKeyPath({QStringLiteral("citation"), QStringLiteral("doi")});
}

QJsonValue ZRBibliometricRecordAltMetrics::pmid() const
{
    return valueForKeyPath({QStringLiteral("citation"), QStringLiteral("pmid")});
}

QJsonValue ZRBibliometricRecordAltMetrics::arxivID() const
{
    return valueForKeyPath({QStringLiteral("citation"), QStringLiteral("arxiv_id")});
}

QJsonValue ZRBibliometricRecordAltMetrics::adsID() const
{
    return valueForKeyPath({QStringLiteral("citation"), QStringLiteral("ads_id")});
}

QJsonValue ZRBibliometricRecordAltMetrics::pdfURLString() const
{
    return valueForKeyPath({QStringLiteral("citation"), QStringLiteral("pdf_url")});
}

QUrl ZRBibliometricRecordAltMetrics::pdfURL() const
{
    return bibliometricURL(pdfURLString());
}

QString ZRBibliometricRecordAltMetrics::publicationURL() const
{
    const QJsonValue links = valueForKeyPath({QStringLiteral("citation"), QStringLiteral("links")});
    if (!links.isArray())
        return {};
    QString shortest;
    // The flag is needed because the initial text has length 0, which no link could undercut. With
    // links of 30, 22 and 22 characters the second is returned; an empty link, once met, stays the
    // shortest.
    bool found = false;
    for (const QJsonValue& link : links.toArray()) {
        if (!link.isString())
            continue;
        const QString text = link.toString();
        // The first of equally short links wins.
        if (!found || text.size() < shortest.size()) {
            shortest = text;
            found = true;
        }
    }
    return shortest;
}

QJsonValue ZRBibliometricRecordAltMetrics::scores() const
{
    return valueForKeyPath({QStringLiteral("altmetric_score")});
}

QJsonValue ZRBibliometricRecordAltMetrics::allPosts() const
{
    const QJsonValue posts = valueForKeyPath({QStringLiteral("posts")});
    // Only an array is replaced. A missing "posts" stays undefined and a null stays null, so
    // callers can still tell these from an empty answer; blogPosts and tweets give undefined in
    // all three cases.
    return posts.isArray() ? QJsonValue(QJsonObject()) : posts;
}

QJsonValue ZRBibliometricRecordAltMetrics::blogPosts() const
{
    return bibliometricMember(allPosts(), QStringLiteral("blogs"));
}

QJsonValue ZRBibliometricRecordAltMetrics::tweets() const
{
    return bibliometricMember(allPosts(), QStringLiteral("twitter"));
}

QJsonArray ZRBibliometricRecordAltMetrics::quotes() const
{
    const QJsonValue selected = valueForKeyPath({QStringLiteral("selected_quotes")});
    QJsonArray quotes;
    if (!selected.isArray())
        return quotes;
    const QString descriptionKey = QStringLiteral("description");
    // The order of the service is kept. A "description" of JSON null is present and therefore
    // gives a quote, while an object without that key gives none. The "is_quote" flag set here is
    // what isQuote later looks for, so the two must agree on the key.
    for (const QJsonValue& element : selected.toArray()) {
        QJsonValue description;
        if (element.isString())
            description = element;
        else if (element.isObject() && element.toObject().contains(descriptionKey))
            description = element.toObject().value(descriptionKey);
        else
            continue;
        quotes.append(QJsonObject{{QStringLiteral("is_quote"), true}, {descriptionKey, description}});
    }
    return quotes;
}

QJsonValue ZRBibliometricRecordAltMetrics::reviews() const
{
    return valueForKeyPath({QStringLiteral("reviews")});
}

QJsonValue ZRBibliometricRecordAltMetrics::demographics() const
{
    return valueForKeyPath({QStringLiteral("demographics")});
}

QUrl ZRBibliometricRecordAltMetrics::donutURL() const
{
    return bibliometricURL(valueForKeyPath({QStringLiteral("images"), QStringLiteral("medium")}));
}

QJsonValue ZRBibliometricRecordAltMetrics::readers() const
{
    return valueForKeyPath({QStringLiteral("counts"), QStringLiteral("readers")});
}

QJsonObject ZRBibliometricRecordAltMetrics::mentions() const
{
    // toObject() gives an empty object when "counts" is missing or of another type, and removing
    // an absent key does nothing. The removals touch this local copy, so readers() still finds its
    // value in the record.
    QJsonObject counts = valueForKeyPath({QStringLiteral("counts")}).toObject();
    counts.remove(QStringLiteral("readers"));
    counts.remove(QStringLiteral("unique_users"));
    return counts;
}

// --- Bookmetrix

ZRBibliometricRecordBookmetrix::ZRBibliometricRecordBookmetrix(QJsonObject dictionary)
    : ZRBibliometricRecordAltMetrics(std::move(dictionary))
{
}

QString ZRBibliometricRecordBookmetrix::className() const
{
    return QStringLiteral("ZRBibliometricRecordBookmetrix");
}

std::shared_ptr<ZRBibliometricRecordBookmetrix> ZRBibliometricRecordBookmetrix::recordWithDictionary(
    const QJsonObject& dictionary, ZRError* error)
{
    // requiresScore() is false for this type, so the factory gives a record for any dictionary and
    // leaves the error untouched.
    return makeRecord<ZRBibliometricRecordBookmetrix>(dictionary, error);
}

QJsonValue ZRBibliometricRecordBookmetrix::identifier() const
{
    return valueForKeyPath({QStringLiteral("id")});
}

// --- Posts

namespace zr::bibliometric {

bool isTweet(const QJsonObject& post)
{
    // Presence of the key decides, whatever its value; a null "tweet_id" still counts.
    return post.contains(QStringLiteral("tweet_id"));
}

QJsonValue tweetAuthorName(const QJsonObject& post)
{
    return bibliometricValueAtPath(QJsonValue(post), {QStringLiteral("author"), QStringLiteral("name")});
}

QJsonValue tweetSummary(const QJsonObject& post)
{
    return post.value(QStringLiteral("summary"));
}

QJsonValue tweetURLString(const QJsonObject& post)
{
    return post.value(QStringLiteral("url"));
}

bool isBlogPost(const QJsonObject& post)
{
    // The kinds of post are tested independently, so an object may pass more than one test: a
    // tweet that also has an author, a title and a url is accepted here as well.
    return post.contains(QStringLiteral("author")) && post.contains(QStringLiteral("title"))
        && post.contains(QStringLiteral("url"));
}

QJsonValue blogPostAuthorName(const QJsonObject& post)
{
    return bibliometricValueAtPath(QJsonValue(post), {QStringLiteral("author"), QStringLiteral("name")});
}

QJsonValue blogPostTitle(const QJsonObject& post)
{
    return post.value(QStringLiteral("title"));
}

QJsonValue blogPostURLString(const QJsonObject& post)
{
    return post.value(QStringLiteral("url"));
}

bool isQuote(const QJsonObject& post)
{
    const QJsonValue flag = post.value(QStringLiteral("is_quote"));
    // Both a JSON boolean and a number are accepted: true and 1 mean a quote, false and 0 do not.
    // A text such as "true" is no quote.
    if (flag.isBool())
        return flag.toBool();
    if (flag.isDouble())
        return flag.toDouble() != 0;
    return false;
}

QJsonValue quoteDescription(const QJsonObject& post)
{
    return post.value(QStringLiteral("description"));
}

bool isReview(const QJsonObject& post)
{
    // The readers give undefined only for a missing key, so a null body or source still makes a
    // review.
    return !reviewBody(post).isUndefined() && !reviewSource(post).isUndefined();
}

QJsonValue reviewBody(const QJsonObject& post)
{
    return post.value(QStringLiteral("body"));
}

QJsonValue reviewSource(const QJsonObject& post)
{
    return post.value(QStringLiteral("source"));
}

} // namespace zr::bibliometric
