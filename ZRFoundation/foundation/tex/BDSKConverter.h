#pragma once

#include <QHash>
#include <QString>

#include <bitset>

// Converts between Unicode text and the TeX markup BibTeX files use for
// characters outside ASCII. All character knowledge comes from the conversion
// table "BibTeXCharacterConversion.json": the one in the "Data" folder of the
// resources when there is one there, otherwise the table built into the
// framework. The tables are fixed once loaded, so any thread may convert at
// any time.
class BDSKConverter {
public:
    // A set of UTF-16 code units, tested in constant time.
    using UnitSet = std::bitset<0x10000>;

    // The one converter, made (and its table read) on first use.
    static const BDSKConverter& sharedConverter();

    // A converter over the JSON text of a table; `location` names it in the log
    // line when the text is no JSON object (the converter then has empty tables).
    BDSKConverter(const QByteArray& tableJSON, const QString& location);

    // Unicode to TeX: precomposed letters with an accent become accent groups
    // ({\'e}), other characters take their table form; a math form loses its
    // dollars where the text before it is already inside math.
    QString copyStringByTeXifyingString(const QString& text) const;
    // TeX groups and math spans that the table knows, and accent groups, back
    // to the characters they stand for.
    QString copyStringByDeTeXifyingString(const QString& text) const;

    const QHash<QString, QString>& texifyConversions() const { return m_texifyConversions; }
    const QHash<QString, QString>& detexifyConversions() const { return m_detexifyConversions; }
    const QHash<QString, QString>& texifyAccents() const { return m_texifyAccents; }
    const QHash<QChar, QChar>& detexifyAccents() const { return m_detexifyAccents; }
    const UnitSet& finalCharSet() const { return m_finalCharSet; }
    const UnitSet& accentCharSet() const { return m_accentCharSet; }
    // The length of the longest "TeX to Roman" key: no longer group can be one.
    qsizetype longestDetexifyKey() const { return m_longestDetexifyKey; }

private:
    // The accented character an accent command makes of a letter ("\i" and "\j"
    // standing for i and j), or a null character when the command is no accent
    // or the pair has no precomposed form.
    QChar accentedCharacter(QChar command, QStringView letter) const;
    void loadDict(const QByteArray& tableJSON, const QString& location);

    QHash<QString, QString> m_texifyConversions;
    QHash<QString, QString> m_detexifyConversions;
    QHash<QString, QString> m_texifyAccents;
    QHash<QChar, QChar> m_detexifyAccents;
    UnitSet m_finalCharSet;
    UnitSet m_baseCharacterSetForTeX;
    UnitSet m_accentCharSet;
    qsizetype m_longestDetexifyKey = 0;
};

namespace zr {

// The text in TeX form, through the shared converter.
QString stringByTeXifyingString(const QString& text);
// The text with its TeX groups and math spans converted, through the shared
// converter.
QString copyDeTeXifiedString(const QString& text);

} // namespace zr
