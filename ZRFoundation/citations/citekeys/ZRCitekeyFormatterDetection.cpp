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

    std::array<QList<ZRCiteGroup>, 5> read;
    qsizetype total = 0;
    for (std::size_t i = 0; i < readers.size(); ++i) {
        read[i] = readers[i]->citeGroupsForString(text, containerRange);
        total += read[i].size();
    }
    // The groups are ordered through pointers: a sort that moved the groups
    // themselves would cost more than the reading on a manuscript with
    // thousands of tags.
    std::vector<const ZRCiteGroup*> found;
    found.reserve(std::size_t(total));
    for (const QList<ZRCiteGroup>& groups : read) {
        for (const ZRCiteGroup& group : groups)
            found.push_back(&group);
    }
    std::stable_sort(found.begin(), found.end(), [](const ZRCiteGroup* group, const ZRCiteGroup* other) {
        return group->tagRange().location < other->tagRange().location;
    });

    // Of overlapping tags the first stays: a \cite[p. 5]{a} is a BibTeX tag and
    // not also a ConTeXt one.
    std::vector<const ZRCiteGroup*> kept;
    kept.reserve(found.size());
    std::vector<const ZRCiteGroup*> bibliographies; // every one met, kept or not
    for (const ZRCiteGroup* group : found) {
        if (kept.empty() || !kept.back()->tagRange().intersects(group->tagRange()))
            kept.push_back(group);
        if (group->isBibliography())
            bibliographies.push_back(group);
    }

    std::array<qint64, 5> counts{};
    for (const ZRCiteGroup* group : kept) {
        if (group->isBibliography())
            continue;
        for (std::size_t i = 0; i < readers.size(); ++i) {
            if (group->citekeyFormat() == readers[i]->citekeyFormat())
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
    const ZRCiteGroup* bibliography = bibliographies.empty() ? nullptr : bibliographies.back();
    for (const ZRCiteGroup* group : bibliographies) {
        if (group->citekeyFormat() == decision) {
            bibliography = group;
            break;
        }
    }
    QList<ZRCiteGroup> result;
    result.reserve(qsizetype(kept.size()));
    for (const ZRCiteGroup* group : kept) {
        if (!group->isBibliography() || group == bibliography)
            result.append(*group);
    }
    return result;
}
