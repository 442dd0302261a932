#pragma once

#include "platform/core/ZRError.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>

// The read-only view of one publication's attention metrics as a metrics web
// service answered them. The decoded JSON object is kept as it came (a JSON
// null stays a null and counts as present) and read by key path; nothing is
// copied into the library. An accessor answers nothing (an undefined value or
// a null pointer) when a step of its path is missing, and also when a step
// holds a value of another type than the services document (a "citation" that
// is not an object, "links" that is not an array): the services' layout is
// assumed, never trusted.
class ZRBibliometricRecord {
public:
    virtual ~ZRBibliometricRecord() = default;

    // A record over a copy of the object.
    explicit ZRBibliometricRecord(QJsonObject dictionary);

    virtual QString className() const;

    // The object the record reads, as it is now.
    QJsonObject backingDictionary() const;
    void setBackingDictionary(const QJsonObject& dictionary);
    // A copy of the backing object.
    QJsonObject dictionaryRepresentation() const { return backingDictionary(); }

    // The value at the key path; undefined when a step is missing or is not
    // an object.
    QJsonValue valueForKeyPath(const QStringList& path) const;

private:
    mutable std::mutex m_mutex;
    QJsonObject m_backingDictionary;
};

// The Altmetric API's record: score, counts, the citation block with the
// publication's identifiers and links, images and the posts mentioning it.
class ZRBibliometricRecordAltMetrics : public ZRBibliometricRecord {
public:
    static constexpr qint64 errorLacksScore = 1001;

    // The record of the dictionary, or none with `error` set (1001 "Record %@
    // lacks key 'score'") when a score is required and missing. A "score" of
    // JSON null is present.
    static std::shared_ptr<ZRBibliometricRecordAltMetrics> recordWithDictionary(const QJsonObject& dictionary,
                                                                               ZRError* error = nullptr);
    // Decodes the data first; undecodable data gives none with the reader's
    // error.
    static std::shared_ptr<ZRBibliometricRecordAltMetrics> recordWithJSONData(const QByteArray& data,
                                                                              ZRError* error = nullptr);

    explicit ZRBibliometricRecordAltMetrics(QJsonObject dictionary);
    QString className() const override;
    virtual bool requiresScore() const { return true; }

    // "altmetric_id" (a Bookmetrix record: "id").
    virtual QJsonValue identifier() const;
    // The details page on the Altmetric web host: "/details.php?citation_id="
    // and the identifier's text; empty without an identifier.
    QUrl detailsURL() const;
    QJsonValue score() const;
    QJsonValue doi() const;
    QJsonValue pmid() const;
    QJsonValue arxivID() const;
    QJsonValue adsID() const;
    QJsonValue pdfURLString() const;
    // The address of pdfURLString; empty when there is no such text.
    QUrl pdfURL() const;
    // The shortest entry of "citation" → "links"; empty unless that is an
    // array of texts.
    QString publicationURL() const;
    QJsonValue scores() const;
    // "posts"; an empty object when the service answered an array there.
    QJsonValue allPosts() const;
    QJsonValue blogPosts() const;
    QJsonValue tweets() const;
    // The quotes of "selected_quotes": a text s as {"is_quote": true,
    // "description": s}, an object with a "description" d as {"is_quote":
    // true, "description": d}; other elements skipped.
    QJsonArray quotes() const;
    QJsonValue reviews() const;
    QJsonValue demographics() const;
    // The address of "images" → "medium"; empty without one.
    QUrl donutURL() const;
    QJsonValue readers() const;
    // "counts" without "readers" and "unique_users"; empty without counts.
    QJsonObject mentions() const;

protected:
    template <class Record>
    static std::shared_ptr<Record> makeRecord(const QJsonObject& dictionary, ZRError* error)
    {
        auto record = std::make_shared<Record>(dictionary);
        if (record->requiresScore() && record->score().isUndefined()) {
            if (error)
                *error = lacksScoreError(record->className(), dictionary);
            return nullptr;
        }
        return record;
    }
    static ZRError lacksScoreError(const QString& className, const QJsonObject& dictionary);
};

// The book-metrics service's record: no score needed, identified by "id";
// every other accessor is the Altmetric record's.
class ZRBibliometricRecordBookmetrix : public ZRBibliometricRecordAltMetrics {
public:
    static std::shared_ptr<ZRBibliometricRecordBookmetrix> recordWithDictionary(const QJsonObject& dictionary,
                                                                               ZRError* error = nullptr);

    explicit ZRBibliometricRecordBookmetrix(QJsonObject dictionary);
    QString className() const override;
    bool requiresScore() const override { return false; }
    QJsonValue identifier() const override;
};

Q_DECLARE_METATYPE(std::shared_ptr<ZRBibliometricRecord>)

// How the host application reads one post of tweets, blogPosts, quotes or
// reviews.
namespace zr::bibliometric {

// A value for "tweet_id".
bool isTweet(const QJsonObject& post);
QJsonValue tweetAuthorName(const QJsonObject& post);
QJsonValue tweetSummary(const QJsonObject& post);
QJsonValue tweetURLString(const QJsonObject& post);
// Values for "author", "title" and "url".
bool isBlogPost(const QJsonObject& post);
QJsonValue blogPostAuthorName(const QJsonObject& post);
QJsonValue blogPostTitle(const QJsonObject& post);
QJsonValue blogPostURLString(const QJsonObject& post);
// The truth of "is_quote"; false without one.
bool isQuote(const QJsonObject& post);
QJsonValue quoteDescription(const QJsonObject& post);
// Both a body and a source.
bool isReview(const QJsonObject& post);
QJsonValue reviewBody(const QJsonObject& post);
QJsonValue reviewSource(const QJsonObject& post);

} // namespace zr::bibliometric
