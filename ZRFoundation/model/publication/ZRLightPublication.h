#pragma once

#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// A plain publication record that no table stores: no coordinator,
// controller, uuid, change tracking or queues. A web-page parser fills one in
// place of a temporary publication when only a page's metadata is wanted; it
// answers the setters the parser calls, does nothing for the outside
// identifiers, and gives a dictionary representation of a fixed key list.
//
// Texts are null while unset. The temporary containers are the import forms
// of the Inkwright reader: author and keyword dictionaries, the container's
// dictionary and source -> identifier dictionaries.
class ZRLightPublication {
public:
    ZRLightPublication() = default;

    bool representsWebContent() const { return m_representsWebContent; }
    void setRepresentsWebContent(bool value) { m_representsWebContent = value; }

    const std::optional<ZRMutableStyledString>& attributedTitle() const { return m_attributedTitle; }
    void setAttributedTitle(const std::optional<ZRMutableStyledString>& title) { m_attributedTitle = title; }
    const std::optional<ZRMutableStyledString>& attributedSubtitle() const { return m_attributedSubtitle; }
    void setAttributedSubtitle(const std::optional<ZRMutableStyledString>& subtitle)
    {
        m_attributedSubtitle = subtitle;
    }

    const std::optional<ZRComposedDate>& composedAcceptedDate() const { return m_composedAcceptedDate; }
    void setComposedAcceptedDate(const std::optional<ZRComposedDate>& date) { m_composedAcceptedDate = date; }
    const std::optional<ZRComposedDate>& composedPublicationDate() const { return m_composedPublicationDate; }
    void setComposedPublicationDate(const std::optional<ZRComposedDate>& date) { m_composedPublicationDate = date; }
    const std::optional<ZRComposedDate>& composedRevisionDate() const { return m_composedRevisionDate; }
    void setComposedRevisionDate(const std::optional<ZRComposedDate>& date) { m_composedRevisionDate = date; }
    const std::optional<ZRComposedDate>& composedSubmissionDate() const { return m_composedSubmissionDate; }
    void setComposedSubmissionDate(const std::optional<ZRComposedDate>& date) { m_composedSubmissionDate = date; }

    QString copyright() const { return text(Copyright); }
    void setCopyright(const QString& value) { setText(Copyright, value); }
    QString doi() const { return text(Doi); }
    void setDoi(const QString& value) { setText(Doi, value); }
    QString endpage() const { return text(Endpage); }
    void setEndpage(const QString& value) { setText(Endpage, value); }
    QString isbn() const { return text(Isbn); }
    void setIsbn(const QString& value) { setText(Isbn, value); }
    QString kind() const { return text(Kind); }
    void setKind(const QString& value) { setText(Kind, value); }
    QString month() const { return text(Month); }
    void setMonth(const QString& value) { setText(Month, value); }
    QString number() const { return text(Number); }
    void setNumber(const QString& value) { setText(Number, value); }
    quint64 open_access() const { return m_openAccess; }
    void setOpen_access(quint64 value) { m_openAccess = value; }
    QString pages() const { return text(Pages); }
    void setPages(const QString& value) { setText(Pages, value); }
    QString place() const { return text(Place); }
    void setPlace(const QString& value) { setText(Place, value); }
    QString pmcid() const { return text(Pmcid); }
    void setPmcid(const QString& value) { setText(Pmcid, value); }
    // A composed-date string code.
    QString publication_date() const { return text(PublicationDate); }
    void setPublication_date(const QString& value) { setText(PublicationDate, value); }
    QString publisher() const { return text(Publisher); }
    void setPublisher(const QString& value) { setText(Publisher, value); }
    const QVariantList& repositoryKeywords() const { return m_repositoryKeywords; }
    QString standardizedLanguage() const { return text(StandardizedLanguage); }
    void setStandardizedLanguage(const QString& value) { setText(StandardizedLanguage, value); }
    QString startpage() const { return text(Startpage); }
    void setStartpage(const QString& value) { setText(Startpage, value); }
    qint64 subtype() const { return m_subtype; }
    void setSubtype(qint64 value) { m_subtype = value; }
    QString summary() const { return text(Summary); }
    void setSummary(const QString& value) { setText(Summary, value); }
    qint64 type() const { return m_type; }
    void setType(qint64 value) { m_type = value; }
    QString url() const { return text(Url); }
    void setUrl(const QString& value) { setText(Url, value); }
    QString version() const { return text(Version); }
    void setVersion(const QString& value) { setText(Version, value); }
    QString volume() const { return text(Volume); }
    void setVolume(const QString& value) { setText(Volume, value); }
    QString year() const { return text(Year); }
    void setYear(const QString& value) { setText(Year, value); }

    // The temporary containers, changed in place by the parser.
    QVariantList& tempAuthorArray() { return m_tempAuthorArray; }
    const QVariantList& tempAuthorArray() const { return m_tempAuthorArray; }
    void setTempAuthorArray(const QVariantList& value) { m_tempAuthorArray = value; }
    QVariantMap& tempBundleDict() { return m_tempBundleDict; }
    const QVariantMap& tempBundleDict() const { return m_tempBundleDict; }
    void setTempBundleDict(const QVariantMap& value) { m_tempBundleDict = value; }
    QVariantList& tempKeywordArray() { return m_tempKeywordArray; }
    const QVariantList& tempKeywordArray() const { return m_tempKeywordArray; }
    void setTempKeywordArray(const QVariantList& value) { m_tempKeywordArray = value; }
    QVariantMap& tempPropertyDict() { return m_tempPropertyDict; }
    const QVariantMap& tempPropertyDict() const { return m_tempPropertyDict; }
    void setTempPropertyDict(const QVariantMap& value) { m_tempPropertyDict = value; }
    QVariantMap& tempRepositoryDict() { return m_tempRepositoryDict; }
    const QVariantMap& tempRepositoryDict() const { return m_tempRepositoryDict; }
    void setTempRepositoryDict(const QVariantMap& value) { m_tempRepositoryDict = value; }
    QVariantMap& tempURLDict() { return m_tempURLDict; }
    const QVariantMap& tempURLDict() const { return m_tempURLDict; }
    void setTempURLDict(const QVariantMap& value) { m_tempURLDict = value; }

    // The plain text of the styled title and subtitle; null without one.
    QString title() const;
    QString attributed_title() const { return title(); }
    QString attributed_subtitle() const;

    // The outside identifiers of a stored publication are kept by the sync
    // controller, which a light record has none of: nothing is answered, and
    // nothing kept.
    QString externalURLForSource(const QString&) const { return {}; }
    QString repositoryIDForSource(const QString&) const { return {}; }
    void setRepositoryID(const QString&, const QString&) { }

    // "attributed_title", "attributed_subtitle", "copyright", "doi",
    // "endpage", "isbn", "kind", "month", "number", "open_access", "pages",
    // "pmcid", "publication_date", "publisher", "standardizedLanguage",
    // "startpage", "subtype", "summary", "title", "type", "url", "version",
    // "volume", "year".
    static const QStringList& acceptableDictionaryKeys();

    // A field by its key (the acceptable keys and "place"): texts, numbers for
    // the integer fields; invalid for no value or another key.
    QVariant value(const QString& key) const;
    // Every acceptable key that has a value; the integer fields are always
    // present.
    QVariantMap dictionaryRepresentation() const;

private:
    enum TextField {
        Copyright,
        Doi,
        Endpage,
        Isbn,
        Kind,
        Month,
        Number,
        Pages,
        Place,
        Pmcid,
        PublicationDate,
        Publisher,
        StandardizedLanguage,
        Startpage,
        Summary,
        Url,
        Version,
        Volume,
        Year,
    };

    QString text(TextField field) const { return m_texts.value(field); }
    void setText(TextField field, const QString& value) { m_texts.insert(field, value); }

    bool m_representsWebContent = false;
    std::optional<ZRMutableStyledString> m_attributedTitle;
    std::optional<ZRMutableStyledString> m_attributedSubtitle;
    std::optional<ZRComposedDate> m_composedAcceptedDate;
    std::optional<ZRComposedDate> m_composedPublicationDate;
    std::optional<ZRComposedDate> m_composedRevisionDate;
    std::optional<ZRComposedDate> m_composedSubmissionDate;
    QHash<int, QString> m_texts;
    quint64 m_openAccess = 0;
    qint64 m_subtype = 0;
    qint64 m_type = 0;
    QVariantList m_repositoryKeywords;
    QVariantList m_tempAuthorArray;
    QVariantMap m_tempBundleDict;
    QVariantList m_tempKeywordArray;
    QVariantMap m_tempPropertyDict;
    QVariantMap m_tempRepositoryDict;
    QVariantMap m_tempURLDict;
};
