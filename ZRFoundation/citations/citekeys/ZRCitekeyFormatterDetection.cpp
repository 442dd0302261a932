#include "ZRFoundation/citations/citekeys/CitekeyScanning.h"
#include "ZRFoundation/citations/citekeys/ZRCitekeyFormatter.h"
#include "platform/core/ZRLog.h"

#include <algorithm>
#include <array>

using namespace zr::citekeys;

QList<ZRCiteGroup> ZRCitekeyFormatter::citeGroupsForString(const QString& text, qint32* citekeyFormat)
{
    return citeGroupsForString(text, ZRCiteRange(), citekeyFormat);
}

QList<ZRCiteGroup> ZRCitekeyFormatter::citeGroupsForString(
    const QString& text, ZRCiteRange containerRange, qint32* citekeyFormat)
{
    // The order decides ties, both between tags at one place and between
    // formats with as many tags.
    const std::array<const ZRCitekeyFormatter*, 5> readers = {&tomelyCitekeyFormatter(), &bibtexCitekeyFormatter(),
        &contextCitekeyFormatter(), &pandocCitekeyFormatter(), &mmd1CitekeyFormatter()};

    QList<ZRCiteGroup> found;
    for (const ZRCitekeyFormatter* reader : readers)
        found.append(reader->citeGroupsForString(text, containerRange));
    std::stable_sort(found.begin(), found.end(), [](const ZRCiteGroup& group, const ZRCiteGroup& other) {
        return group.tagRange().location < other.tagRange().location;
    });

    // Of overlapping tags the first stays: a \cite[p. 5]{a} is a BibTeX tag and
    // not also a ConTeXt one.
    QList<ZRCiteGroup> kept;
    QList<qsizetype> bibliographies; // indexes into `kept`, -1 for a dropped one
    QList<ZRCiteGroup> bibliographyGroups;
    for (const ZRCiteGroup& group : std::as_const(found)) {
        const bool keep = kept.isEmpty() || !kept.last().tagRange().intersects(group.tagRange());
        if (keep)
            kept.append(group);
        if (group.isBibliography()) {
            bibliographies.append(keep ? kept.size() - 1 : -1);
            bibliographyGroups.append(group);
        }
    }

    std::array<qint64, 5> counts{};
    for (const ZRCiteGroup& group : std::as_const(kept)) {
        if (group.isBibliography())
            continue;
        for (std::size_t i = 0; i < readers.size(); ++i) {
            if (group.citekeyFormat() == readers[i]->citekeyFormat())
                ++counts[i];
        }
    }
    qint32 decision = counts[0] > 0 ? TomelyCitekeyFormat : NoCitekeyFormat;
    qint64 best = counts[0];
    for (std::size_t i = 1; i < readers.size(); ++i) {
        if (counts[i] > best) {
            decision = readers[i]->citekeyFormat();
            best = counts[i];
        }
    }
    if (best == 0 && latexMarkersInText(text).document)
        decision = BibTeXCitekeyFormat;
    if (citekeyFormat)
        *citekeyFormat = decision;
    ZRLogInfo(QStringLiteral("Format counts:\n   tomely  = %1\n   bibtex  = %2\n   context = %3\n   pandoc  = %4\n"
                             "   mmd     = %5")
                  .arg(counts[0])
                  .arg(counts[1])
                  .arg(counts[2])
                  .arg(counts[3])
                  .arg(counts[4]));

    // One bibliography placeholder: the decided format's, else the last one met.
    if (!bibliographyGroups.isEmpty()) {
        qsizetype chosen = bibliographyGroups.size() - 1;
        for (qsizetype i = 0; i < bibliographyGroups.size(); ++i) {
            if (bibliographyGroups[i].citekeyFormat() == decision) {
                chosen = i;
                break;
            }
        }
        QList<bool> removed(kept.size(), false);
        for (qsizetype i = 0; i < bibliographies.size(); ++i) {
            if (i != chosen && bibliographies[i] >= 0)
                removed[bibliographies[i]] = true;
        }
        QList<ZRCiteGroup> remaining;
        for (qsizetype i = 0; i < kept.size(); ++i) {
            if (!removed[i])
                remaining.append(kept[i]);
        }
        kept = remaining;
    }
    return kept;
}
