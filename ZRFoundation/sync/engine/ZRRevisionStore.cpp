/*
 * Keeps a set of texts in memory and mirrors it to one file. The first call that needs the set
 * loads it through readFile(), which picks the format by the path's ending; from then on the set
 * in memory is what counts, and an addition rewrites the file from it. The shared state is the
 * optional set, which is empty until loaded and is touched inside blocks on the store's queue. The
 * private methods rely on being called there, and writeFile() also on the set being loaded.
 */
#include "ZRFoundation/sync/engine/ZRRevisionStore.h"

#include "platform/core/ZRLog.h"
#include "platform/plist/ZRPropertyList.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>
#include <QVariantList>

#include <algorithm>

namespace {

const QString revisionsKey = QStringLiteral("revisions");

// The texts of an array; nulls and anything that is not a text are left out.
template <class Array> QSet<QString> textsOf(const Array& array)
{
    QSet<QString> texts;
    for (const auto& value : array) {
        // QJsonValue and QVariant are asked for their type in different ways, so the branch is
        // chosen at compile time. The list ["a", null, 3, "a"] gives the set {"a"} in either form.
        if constexpr (std::is_same_v<Array, QJsonArray>) {
            if (value.isString())
                texts.insert(value.toString());
        } else {
            if (value.typeId() == QMetaType::QString && !value.toString().isNull())
                texts.insert(value.toString());
        }
    }
    return texts;
}

// The file's bytes; none for a missing file, a file too large to be a store or
// one that cannot be read.
std::optional<QByteArray> readBounded(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (file.size() > ZRRevisionStore::maximumFileSize) {
        ZRLogError(QStringLiteral("Revision store file %1 is too large (%2 bytes); it is read as empty")
                       .arg(path)
                       .arg(file.size()));
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The file may have grown since its size was checked. Asking for one byte above the limit
    // shows this: 33554433 bytes read means too large, 33554432 is still accepted.
    QByteArray bytes = file.read(ZRRevisionStore::maximumFileSize + 1);
    if (bytes.size() > ZRRevisionStore::maximumFileSize)
        return std::nullopt;
    return bytes;
}

} // namespace

// Does not touch the file; a path that cannot be read shows up at the first use.
ZRRevisionStore::ZRRevisionStore(const QString& filePath)
    : m_filePath(filePath)
    , m_queue(ZRDispatchQueue::create(QStringLiteral("com.halvorsek.remotelibrary.revisionstore")))
{ }

bool ZRRevisionStore::usingPropertyList() const
{
    return m_filePath.endsWith(QStringLiteral(".plist"));
}

QSet<QString> ZRRevisionStore::storedRevisions()
{
    QSet<QString> answer;
    // sync() returns after the block has run, so capturing the locals by reference is sound here.
    // Calling a public method of the same store from inside such a block would deadlock the serial
    // queue.
    m_queue.sync([&] {
        loadIfNeeded();
        answer = *m_revisions;
    });
    return answer;
}

bool ZRRevisionStore::addStoredRevisions(const QSet<QString>& revisions)
{
    bool written = false;
    m_queue.sync([&] {
        loadIfNeeded();
        for (const QString& revision : revisions) {
            if (!revision.isNull())
                m_revisions->insert(revision);
        }
        written = writeFile();
    });
    return written;
}

// An empty set counts as loaded, so a missing or damaged file is tried once and not again at each
// call.
void ZRRevisionStore::loadIfNeeded()
{
    if (!m_revisions)
        m_revisions = readFile();
}

QSet<QString> ZRRevisionStore::readFile() const
{
    const std::optional<QByteArray> bytes = readBounded(m_filePath);
    if (usingPropertyList()) {
        if (!bytes)
            return {};
        const QVariant root = ZRPropertyList::read(*bytes);
        if (root.typeId() != QMetaType::QVariantList)
            return {};
        return textsOf(root.toList());
    }
    if (!bytes)
        return {};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parseError);
    // A parse error is logged but does not return: the document is then null, the test below fails
    // and the second message is logged with "(null)".
    if (parseError.error != QJsonParseError::NoError)
        ZRLogError(QStringLiteral("Error reading revisions store file data: %1").arg(parseError.errorString()));
    if (document.isObject() && document.object().value(revisionsKey).isArray())
        return textsOf(document.object().value(revisionsKey).toArray());
    // Cut to 200 characters, so that a large foreign file does not fill the log.
    const QString shown = document.isNull() ? QStringLiteral("(null)")
                                            : QString::fromUtf8(document.toJson(QJsonDocument::Compact)).left(200);
    ZRLogError(QStringLiteral("Error: revision store json file has unexpeted format: %1").arg(shown));
    return {};
}

bool ZRRevisionStore::writeFile() const
{
    // A QSet has no fixed order; sorting makes the same set give the same bytes.
    QStringList sorted(m_revisions->begin(), m_revisions->end());
    std::sort(sorted.begin(), sorted.end());
    QByteArray bytes;
    if (usingPropertyList()) {
        ZRError error;
        bytes = ZRPropertyList::write(QVariant(QVariantList(sorted.begin(), sorted.end())),
                                      ZRPropertyList::Format::XML, &error);
        if (error)
            return false;
    } else {
        QJsonObject object;
        object.insert(revisionsKey, QJsonArray::fromStringList(sorted));
        bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
        if (bytes.isEmpty()) {
            ZRLogError(QStringLiteral("Error creating applied patches file data: %1").arg(m_filePath));
            return false;
        }
    }
    // Written beside the file under another name and renamed over it, so a
    // reader never sees half a store.
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    // Until commit() the old file is untouched. On the earlier returns the QSaveFile is destroyed
    // uncommitted and its temporary file goes with it.
    return file.commit();
}
