/*
 * Answers the fields of a light publication by key and collects them into a dictionary.
 * dictionaryRepresentation walks the fixed key list and asks value for each key, which looks first
 * among the text fields and then at the styled titles and the integers. A field is left out when
 * value answers an invalid variant, so that function decides what counts as unset.
 */
#include "ZRFoundation/model/publication/ZRLightPublication.h"

QString ZRLightPublication::title() const
{
    return m_attributedTitle ? m_attributedTitle->string() : QString();
}

QString ZRLightPublication::attributed_subtitle() const
{
    return m_attributedSubtitle ? m_attributedSubtitle->string() : QString();
}

const QStringList& ZRLightPublication::acceptableDictionaryKeys()
{
    static const QStringList keys{QStringLiteral("attributed_title"), QStringLiteral("attributed_subtitle"),
        QStringLiteral("copyright"), QStringLiteral("doi"), QStringLiteral("endpage"), QStringLiteral("isbn"),
        QStringLiteral("kind"), QStringLiteral("month"), QStringLiteral("number"), QStringLiteral("open_access"),
        QStringLiteral("pages"), QStringLiteral("pmcid"), QStringLiteral("publication_date"),
        QStringLiteral("publisher"), QStringLiteral("standardizedLanguage"), QStringLiteral("startpage"),
        QStringLiteral("subtype"), QStringLiteral("summary"), QStringLiteral("title"), QStringLiteral("type"),
        QStringLiteral("url"), QStringLiteral("version"), QStringLiteral("volume"), QStringLiteral("year")};
    return keys;
}

QVariant ZRLightPublication::value(const QString& key) const
{
    // Maps a key to its slot in m_texts. A new text field needs an entry here to be readable by
    // key, and one in acceptableDictionaryKeys to reach the dictionary; "place" has only the
    // first.
    static const QHash<QString, int> textFields{{QStringLiteral("copyright"), Copyright}, {QStringLiteral("doi"), Doi},
        {QStringLiteral("endpage"), Endpage}, {QStringLiteral("isbn"), Isbn}, {QStringLiteral("kind"), Kind},
        {QStringLiteral("month"), Month}, {QStringLiteral("number"), Number}, {QStringLiteral("pages"), Pages},
        {QStringLiteral("place"), Place}, {QStringLiteral("pmcid"), Pmcid},
        {QStringLiteral("publication_date"), PublicationDate}, {QStringLiteral("publisher"), Publisher},
        {QStringLiteral("standardizedLanguage"), StandardizedLanguage}, {QStringLiteral("startpage"), Startpage},
        {QStringLiteral("summary"), Summary}, {QStringLiteral("url"), Url}, {QStringLiteral("version"), Version},
        {QStringLiteral("volume"), Volume}, {QStringLiteral("year"), Year}};

    // A null text must become an invalid variant, since a variant wrapped around a null QString is
    // still valid. An empty text that is not null counts as a value and is kept.
    const auto textVariant = [](const QString& text) { return text.isNull() ? QVariant() : QVariant(text); };
    if (const auto field = textFields.constFind(key); field != textFields.cend())
        return textVariant(m_texts.value(*field));
    // Both keys give the same plain text, so a record with a title carries it twice in the
    // dictionary.
    if (key == QLatin1String("title") || key == QLatin1String("attributed_title"))
        return textVariant(title());
    if (key == QLatin1String("attributed_subtitle"))
        return textVariant(attributed_subtitle());
    if (key == QLatin1String("open_access"))
        return QVariant(m_openAccess);
    if (key == QLatin1String("subtype"))
        return QVariant(m_subtype);
    if (key == QLatin1String("type"))
        return QVariant(m_type);
    return {};
}

QVariantMap ZRLightPublication::dictionaryRepresentation() const
{
    QVariantMap representation;
    for (const QString& key : acceptableDictionaryKeys()) {
        const QVariant field = value(key);
        if (field.isValid() && !field.isNull())
            representation.insert(key, field);
    }
    return representation;
}
