#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

class ZRPublication;

// The online e-print repository an entry carrying "eprint" and an
// "archiveprefix" of arXiv is filed under: the web-site name that titles the
// container and the home page the abstract pages hang from.
struct ZRArXivRepository {
    QString siteName = QStringLiteral("arxiv.org");
    QString homePage = QStringLiteral("https://arxiv.org");
};

// One parsed BibTeX entry (the dictionary of BDSKBibTeXParser) mapped onto a
// temporary publication: its columns, type and subtype, and the temporary
// container, contributor, keyword, identifier, URL and repository data that
// become rows when the publication is stored. Importers and search engines
// that receive BibTeX call it; it keeps no state beyond the repository
// setting, so entries may be mapped on several threads at once.
class ZRBibTeXRecordParsing {
public:
    // The fields, then the entry type; a new temporary publication when none
    // is given.
    static std::shared_ptr<ZRPublication> parseBibTeXRecord(
        const QVariantMap& entry, const std::shared_ptr<ZRPublication>& publication);
    static std::shared_ptr<ZRPublication> parseBibTeXRecordFields(
        const QVariantMap& entry, const std::shared_ptr<ZRPublication>& publication);
    // The type step the "entrytype" selects; an unlisted type keeps the
    // publication's type and subtype.
    static std::shared_ptr<ZRPublication> parseBibTeXRecordEntryType(
        const QVariantMap& entry, const std::shared_ptr<ZRPublication>& publication);
    // Records of the BibTeXMP kind are not mapped: the publication as given.
    static std::shared_ptr<ZRPublication> parseBibTeXMPRecord(
        const QVariantMap& entry, const std::shared_ptr<ZRPublication>& publication);

    // The repository of the arXiv rule; changed for other mirrors.
    static ZRArXivRepository arXivRepository();
    static void setArXivRepository(const ZRArXivRepository& repository);
};

namespace zr::import {

// TeX text commands ("\textit{", "\emph{", "\url{"...) dropped, "\%" and
// "\$" unescaped, braces dropped, white space trimmed. Any other command
// keeps its braced argument whole ("\pkg{name}").
QString stringByRemovingCurlyBraces(const QString& text);

// The entries with what they take from others filled in, in input order: an
// entry's "crossref" and biblatex "xdata" entries (keys compared without
// case, chains followed to a bounded depth, cycles cut) give it every field
// it lacks. From a cross-referenced parent, a part of a whole (inbook,
// incollection, inproceedings, conference...) takes the parent's title as its
// "booktitle" instead of as its own title. The "xdata" entries themselves,
// which hold fields and describe no publication, are left out.
QList<QVariantMap> bibTeXEntriesWithCrossReferences(const QList<QVariantMap>& entries);

// The keyword names of a keywords field: split at ", ", or at ";" when that
// gives one piece, neither inside braces; pieces without their braces,
// trimmed, empty ones dropped.
QStringList bibTeXKeywordNames(const QString& text);

} // namespace zr::import
