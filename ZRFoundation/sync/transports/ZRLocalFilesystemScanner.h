#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class ZRLocalFilesystemItem;
class ZRLocalFilesystemItemComparisonResult;
struct ZRLocalFilesystemScanContext;
using ZRLocalFilesystemItemPtr = std::shared_ptr<ZRLocalFilesystemItem>;
using ZRLocalFilesystemItems = QList<ZRLocalFilesystemItemPtr>;

// One file or folder of a tree read from the disk or from a transport's
// metadata. A folder carries its whole subtree, read when the item is made;
// trees are plain values, not kept up to date.
class ZRLocalFilesystemItem {
public:
    // Trees deeper than this are cut off there (a folder at that depth is
    // listed without children), and one tree read from the disk holds at most
    // maximumItems items: a hostile listing must not recurse without end. A
    // link back to a folder the walk is already inside is listed without
    // children.
    static constexpr int maximumDepth = 64;
    static constexpr qint64 maximumItems = 1000000;

    ZRLocalFilesystemItem() = default;
    virtual ~ZRLocalFilesystemItem() = default;

    // From the disk: a folder (a link to one counts) with its subtree, a file
    // with its size and modification date; a missing path is a file without
    // either.
    static ZRLocalFilesystemItemPtr itemWithAbsolutePath(const QString& path);
    // From a metadata dictionary of a transport; no date is taken.
    static ZRLocalFilesystemItemPtr itemWithFileAccessControllerMetadata(const QVariantMap& metadata);

    const QString& filename() const { return m_filename; }
    const QString& absolutePath() const { return m_absolutePath; }
    bool isDirectory() const { return m_isDirectory; }
    const ZRLocalFilesystemItems& contents() const { return m_contents; }
    std::optional<qint64> size() const { return m_size; }
    const QDateTime& lastModifiedDate() const { return m_lastModifiedDate; }

    // Same path (exactly) and equal sizes; an item without a size (a folder, a
    // missing file) equals no other item.
    bool isEqual(const ZRLocalFilesystemItem& other) const;
    bool isEqualToPath(const QString& path) const { return m_absolutePath == path; }
    virtual QString description() const;

    // The child at the relative path (names compared exactly), or none.
    ZRLocalFilesystemItemPtr itemAtRelativePath(const QString& relativePath) const;
    // The absolute path with every occurrence of `path` removed (plain text).
    QString pathRelativeToPath(const QString& path) const;

    // The comparison by name of this folder's children with another's: this
    // one's children first (0 on both sides, -1 here only), then the other's
    // children this one lacks (1). With `includeDirectories`, folders on both
    // sides carry the comparison of their children.
    QList<std::shared_ptr<ZRLocalFilesystemItemComparisonResult>> compareContents(
        const ZRLocalFilesystemItem& other, bool includeDirectories = false) const;

protected:
    friend class ZRLocalFilesystemScanner;
    friend class ZRLocalFilesystemItemComparisonResult;
    void readFromDisk(const QString& path, ZRLocalFilesystemScanContext& context);
    void readFromMetadata(const QVariantMap& metadata, int depth);

    QString m_filename;
    QString m_absolutePath;
    bool m_isDirectory = false;
    ZRLocalFilesystemItems m_contents;
    std::optional<qint64> m_size;
    QDateTime m_lastModifiedDate;
};

// An item as a comparison sees it: 0 on both sides, -1 only in the first
// tree, 1 only in the second.
class ZRLocalFilesystemItemComparisonResult final : public ZRLocalFilesystemItem {
public:
    // Copies the item's fields; the children are shared.
    explicit ZRLocalFilesystemItemComparisonResult(const ZRLocalFilesystemItem& item);

    qint64 comparisonResult() const { return m_comparisonResult; }
    // A value other than 0 is handed down the whole subtree, each child
    // becoming a comparison result of the same value.
    void setComparisonResult(qint64 result);
    // Contents set by a comparison of folders on both sides.
    void setContents(ZRLocalFilesystemItems contents) { m_contents = std::move(contents); }
    QString description() const override;

private:
    qint64 m_comparisonResult = 0;
};
using ZRComparisonResultPtr = std::shared_ptr<ZRLocalFilesystemItemComparisonResult>;
using ZRComparisonResults = QList<ZRComparisonResultPtr>;

// Trees of files and folders for the sync code, and their comparisons.
class ZRLocalFilesystemScanner {
public:
    // ".DS_Store" and ".Tomely3.syncsettings": left out of every folder read
    // from the disk.
    static QStringList ignoredFilenames();
    // The items directly inside a folder, each with its subtree; empty for a
    // missing or unreadable folder.
    static ZRLocalFilesystemItems mapForPath(const QString& path);
    // Every item below the folder at any depth, flat, in no particular order.
    static ZRLocalFilesystemItems recursiveMapForPath(const QString& path);
    // mapForPath on a background queue; the completion runs on the main queue.
    static void mapForPath(const QString& path, std::function<void(const ZRLocalFilesystemItems&)> completion);
    static ZRLocalFilesystemItems mapForFileAccessControllerMetadata(const QVariantMap& metadata);

    // The deepest item matched along the path below the base folder: the item
    // itself when every component matched, else one met on the way, or none.
    static ZRLocalFilesystemItemPtr itemAtPath(const QString& path, const QString& basePath, bool ignoreCase);

    static ZRComparisonResults itemsInPathMissingFromPath(
        const QString& path, const QString& otherPath, bool includeDirectories);
    static ZRComparisonResults itemsInPathMissingFromMetadataDictionary(
        const QString& path, const QVariantMap& metadata);
    // Every comparison result of that value at any depth (children before
    // their folder).
    static ZRComparisonResults itemsInArrayMatchingComparisonResult(const ZRComparisonResults& items, qint64 result);
    // Every file modified strictly after the date, at any depth.
    static ZRLocalFilesystemItems itemsInArrayChangedAfterDate(
        const ZRLocalFilesystemItems& items, const QDateTime& date);

private:
    friend class ZRLocalFilesystemItem;
    static ZRLocalFilesystemItems mapForPath(const QString& path, ZRLocalFilesystemScanContext& context);
    static ZRLocalFilesystemItems mapForMetadata(const QVariantMap& metadata, int depth);
};
