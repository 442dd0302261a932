#include "ZRFoundation/export/bibtex/ZRBibTeXPreamble.h"

#include "ZRFoundation/storage/library/ZRLibraryMetadataStore.h"
#include "platform/core/ZRLog.h"

namespace ZRBibTeXPreamble {

QString keptPreamble(ZRLibraryMetadataStore& store)
{
    return store.metadataValueForKey(metadataKey);
}

bool keepPreambles(ZRLibraryMetadataStore& store, const QStringList& preambles)
{
    QString kept = keptPreamble(store);
    bool changed = false;
    bool complete = true;
    for (const QString& given : preambles) {
        // BibTeX readers collapse white space, so a preamble read back from
        // one of our exports is the kept text on one line: it is kept already.
        const QString preamble = given.trimmed();
        if (preamble.isEmpty() || kept.simplified().contains(preamble.simplified()))
            continue;
        if (kept.size() + 1 + preamble.size() > maximumLength) {
            ZRLogError(QStringLiteral("A BibTeX preamble of %1 characters is not kept: the library's preambles would pass %2")
                           .arg(preamble.size())
                           .arg(maximumLength));
            complete = false;
            continue;
        }
        kept = kept.isEmpty() ? preamble : kept + u'\n' + preamble;
        changed = true;
    }
    if (changed && !store.setMetadataValue(kept, metadataKey))
        return false;
    return complete;
}

QString preambleEntry(const QString& preamble)
{
    if (preamble.trimmed().isEmpty())
        return {};
    // The braces delimit the text as one value: the preamble was read as
    // balanced TeX, and its quotes stay literal inside braces.
    return QStringLiteral("@preamble{{%1}}\n\n").arg(preamble.trimmed());
}

} // namespace ZRBibTeXPreamble
