#pragma once

#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemNode.h"

class ZRAuthor;
class ZRKeyword;
class ZRPDF;

// The export folder's name: U+03A9 GREEK CAPITAL LETTER OMEGA, a blank,
// "Export".
inline const QString ZRLibraryFileSystemDirectoryNameExport = QString::fromUtf8("\u03A9 Export");

// --- Files and fixed folders

// One attached file record; its identifier is the record's uuid.
class ZRLibraryFileSystemNodePDF : public ZRLibraryFileSystemNodeDynamic {
public:
    using ZRLibraryFileSystemNodeDynamic::ZRLibraryFileSystemNodeDynamic;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodePDF"); }
    bool isDirectory() const override { return false; }
    bool isToMany() const override { return false; }
    ZRLibraryFileSystemItemList representedObjects() override;

    // Named by the file controller's name of the file under the library's
    // naming syntax, written in ASCII without prohibited characters; none for
    // no record.
    static NodePointer fileNodeWithPDF(const std::shared_ptr<ZRPDF>& pdf, const NodePointer& parent);
    // The name fileNodeWithPDF gives the record.
    static QString fileNameForPDF(const ZRPDF& pdf);
    // The same for a record whose publication the caller holds already (it
    // is not looked up again).
    static QString fileNameForPDF(const ZRPDF& pdf, const ZRPublication* publication);

    std::shared_ptr<ZRPDF> pdf() const;
    // The record's absolute path; empty when the record is gone. Found once:
    // like the node's name, it stands until the folder above is rebuilt
    // after the library changed.
    QString pdfPath() const;
    // The size of the file at pdfPath; 0 without a file.
    qint64 pdfFileSize() const;

protected:
    PublicationList makePublications() override;

private:
    mutable std::mutex m_pathLock;
    mutable std::optional<QString> m_path;
};

// One publication shown as a single entry, without content.
class ZRLibraryFileSystemNodePublication : public ZRLibraryFileSystemNodeDynamic {
public:
    using ZRLibraryFileSystemNodeDynamic::ZRLibraryFileSystemNodeDynamic;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodePublication"); }
    bool isDirectory() const override { return false; }
    bool isToMany() const override { return false; }
    ZRLibraryFileSystemItemList representedObjects() override;
    static NodePointer fileNodeWithPublication(const std::shared_ptr<ZRPublication>& publication, const NodePointer& parent);

protected:
    PublicationList makePublications() override;
};

// The export folder of a dynamic folder: one BibTeX file of that folder's
// publications.
class ZRLibraryFileSystemNodeExport : public ZRLibraryFileSystemNodeDynamic {
public:
    using ZRLibraryFileSystemNodeDynamic::ZRLibraryFileSystemNodeDynamic;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeExport"); }
    QString defaultIconName() const override { return QStringLiteral("S-Source-File-N@2x"); }
    ZRLibraryFileSystemItemList representedObjects() override;
    static NodePointer directoryNodeWithParent(const NodePointer& parent);

protected:
    PublicationList makePublications() override;
    ChildMap makeSubdirectoryNodes() override { return {}; }
    ChildMap makeFileNodes() override;
};

// The BibTeX file of an export folder, "<folder>.bib"; filePath is set once
// the tree's exports have written it.
class ZRLibraryFileSystemNodeBibTeX : public ZRLibraryFileSystemNodeDynamic {
public:
    using ZRLibraryFileSystemNodeDynamic::ZRLibraryFileSystemNodeDynamic;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeBibTeX"); }
    QString defaultIconName() const override { return QStringLiteral("S-Source-File-N@2x"); }
    bool isDirectory() const override { return false; }
    ZRLibraryFileSystemItemList representedObjects() override;
    static NodePointer fileNodeWithParent(const NodePointer& parent);

    QString filePath() const;
    void setFilePath(const QString& path);

protected:
    PublicationList makePublications() override;

private:
    mutable std::mutex m_pathLock;
    QString m_filePath;
};

// The fixed root folder of the library.
class ZRLibraryFileSystemNodeLibrary : public ZRLibraryFileSystemNodeStatic {
public:
    using ZRLibraryFileSystemNodeStatic::ZRLibraryFileSystemNodeStatic;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeLibrary"); }
    QString defaultIconName() const override { return QStringLiteral("TBar-AllPublications-Template@2x"); }
};

// --- The library by its own attributes

// The file organisation's folder levels over the visible publications.
class ZRLibraryFileSystemNodeAllPublications : public ZRLibraryFileSystemNodeDynamic {
public:
    ZRLibraryFileSystemNodeAllPublications(
        const QVariantMap& dictionary, const NodePointer& parent, std::shared_ptr<ZRLibraryFileSystemTree> tree);
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeAllPublications"); }
    QString defaultIconName() const override { return QStringLiteral("L-Source-AllPublications-N@2x"); }
    QString subdirectoryKey() const override;
    ZRLibraryFileSystemItemList representedObjects() override;
    ZRLibraryFileSystemItemList representedChildObjects() override;

protected:
    PublicationList makePublications() override { return visiblePublications(); }
    ChildMap makeSubdirectoryNodes() override;
    ChildMap makeFileNodes() override;
};

// One folder per surname of the visible publications' people.
class ZRLibraryFileSystemNodeAllAuthors : public ZRLibraryFileSystemNodeDynamic {
public:
    using ZRLibraryFileSystemNodeDynamic::ZRLibraryFileSystemNodeDynamic;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeAllAuthors"); }
    QString defaultIconName() const override { return QStringLiteral("L-Source-AllAuthors-N@2x"); }
    bool displaysMetadataFiles() const override { return false; }
    ZRLibraryFileSystemItemList representedObjects() override { return representedChildObjects(); }
    ZRLibraryFileSystemItemList representedChildObjects() override;

protected:
    PublicationList makePublications() override { return visiblePublications(); }
    ChildMap makeSubdirectoryNodes() override;
    ChildMap makeFileNodes() override { return {}; }
};

// One folder per tag of the visible publications.
class ZRLibraryFileSystemNodeAllKeywords : public ZRLibraryFileSystemNodeDynamic {
public:
    using ZRLibraryFileSystemNodeDynamic::ZRLibraryFileSystemNodeDynamic;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeAllKeywords"); }
    QString defaultIconName() const override { return QStringLiteral("L-Inspector-Organise-Tag-N@2x"); }
    bool displaysMetadataFiles() const override { return false; }
    ZRLibraryFileSystemItemList representedObjects() override { return representedChildObjects(); }
    ZRLibraryFileSystemItemList representedChildObjects() override;

protected:
    PublicationList makePublications() override { return visiblePublications(); }
    // Tags whose folder names are equal ignoring case get "-1", "-2"... in
    // the order of their uuids.
    ChildMap makeSubdirectoryNodes() override;
    ChildMap makeFileNodes() override { return {}; }
};

// The files of one tag's publications; its identifier is the tag's uuid.
class ZRLibraryFileSystemNodeKeyword : public ZRLibraryFileSystemNodeDynamic {
public:
    using ZRLibraryFileSystemNodeDynamic::ZRLibraryFileSystemNodeDynamic;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeKeyword"); }
    QString defaultIconName() const override { return QStringLiteral("L-Inspector-Organise-Tag-N@2x"); }
    bool isToMany() const override { return false; }
    ZRLibraryFileSystemItemList representedObjects() override;
    std::shared_ptr<ZRKeyword> keyword() const;
    static NodePointer directoryNodeWithKeyword(const std::shared_ptr<ZRKeyword>& keyword, const NodePointer& parent);

protected:
    PublicationList makePublications() override;
    ChildMap makeSubdirectoryNodes() override { return {}; }
    ChildMap makeFileNodes() override { return fileNodesForPublications(publications()); }
};

// People groups: the parent folder's publications that have one of the
// group's people in the role and whose own value of the group's level names
// this folder (ignoring case), with those of the group's placeholders.
class ZRLibraryFileSystemNodeAnyAuthorGroup : public ZRLibraryFileSystemNodeDynamicGroup {
public:
    using ZRLibraryFileSystemNodeDynamicGroup::ZRLibraryFileSystemNodeDynamicGroup;
    QString defaultIconName() const override { return QStringLiteral("L-Source-Me-N@2x"); }
    // 0 authors, 1 editors.
    virtual qint32 type() const = 0;

protected:
    PublicationList makePublications() override;
};

class ZRLibraryFileSystemNodeAuthorGroup : public ZRLibraryFileSystemNodeAnyAuthorGroup {
public:
    using ZRLibraryFileSystemNodeAnyAuthorGroup::ZRLibraryFileSystemNodeAnyAuthorGroup;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeAuthorGroup"); }
    qint32 type() const override { return 0; }
};

class ZRLibraryFileSystemNodeEditorGroup : public ZRLibraryFileSystemNodeAnyAuthorGroup {
public:
    using ZRLibraryFileSystemNodeAnyAuthorGroup::ZRLibraryFileSystemNodeAnyAuthorGroup;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeEditorGroup"); }
    qint32 type() const override { return 1; }
};

// Container groups: the parent folder's publications in one of the group's
// containers, filtered as the people groups are.
class ZRLibraryFileSystemNodeBundleGroup : public ZRLibraryFileSystemNodeDynamicGroup {
public:
    using ZRLibraryFileSystemNodeDynamicGroup::ZRLibraryFileSystemNodeDynamicGroup;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeBundleGroup"); }
    QString defaultIconName() const override { return QStringLiteral("L-SourcesSelector-Periodicals-Template@2x"); }

protected:
    PublicationList makePublications() override;
};

// Groups whose items are publications, answered as they are.
class ZRLibraryFileSystemNodePublicationsGroup : public ZRLibraryFileSystemNodeDynamicGroup {
public:
    using ZRLibraryFileSystemNodeDynamicGroup::ZRLibraryFileSystemNodeDynamicGroup;

protected:
    PublicationList makePublications() override;
};

class ZRLibraryFileSystemNodeYearGroup : public ZRLibraryFileSystemNodePublicationsGroup {
public:
    using ZRLibraryFileSystemNodePublicationsGroup::ZRLibraryFileSystemNodePublicationsGroup;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeYearGroup"); }
    QString defaultIconName() const override { return QStringLiteral("L-Source-Recent-N@2x"); }
};

class ZRLibraryFileSystemNodePublisherGroup : public ZRLibraryFileSystemNodePublicationsGroup {
public:
    using ZRLibraryFileSystemNodePublicationsGroup::ZRLibraryFileSystemNodePublicationsGroup;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodePublisherGroup"); }
    QString defaultIconName() const override { return QStringLiteral("TBar-Sources-Template@2x"); }
};

class ZRLibraryFileSystemNodeAnyClassificationGroup : public ZRLibraryFileSystemNodePublicationsGroup {
public:
    using ZRLibraryFileSystemNodePublicationsGroup::ZRLibraryFileSystemNodePublicationsGroup;
};

class ZRLibraryFileSystemNodeArticlesGroup : public ZRLibraryFileSystemNodeAnyClassificationGroup {
public:
    using ZRLibraryFileSystemNodeAnyClassificationGroup::ZRLibraryFileSystemNodeAnyClassificationGroup;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeArticlesGroup"); }
    QString defaultIconName() const override { return QStringLiteral("L-Source-AllPublications-N@2x"); }
};

class ZRLibraryFileSystemNodeFilesGroup : public ZRLibraryFileSystemNodeAnyClassificationGroup {
public:
    using ZRLibraryFileSystemNodeAnyClassificationGroup::ZRLibraryFileSystemNodeAnyClassificationGroup;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeFilesGroup"); }
    QString defaultIconName() const override { return QStringLiteral("S-Source-File-N@2x"); }
};

class ZRLibraryFileSystemNodeManuscriptsGroup : public ZRLibraryFileSystemNodeAnyClassificationGroup {
public:
    using ZRLibraryFileSystemNodeAnyClassificationGroup::ZRLibraryFileSystemNodeAnyClassificationGroup;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeManuscriptsGroup"); }
    QString defaultIconName() const override { return QStringLiteral("L-FBar-Sources-PeriodicalsIcon@2x"); }
};

class ZRLibraryFileSystemNodeBooksGroup : public ZRLibraryFileSystemNodeAnyClassificationGroup {
public:
    using ZRLibraryFileSystemNodeAnyClassificationGroup::ZRLibraryFileSystemNodeAnyClassificationGroup;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeBooksGroup"); }
    QString defaultIconName() const override { return QStringLiteral("L-SourcesSelector-EditedBooks-N@2x"); }
};

// The folder of the objects that lack the grouped value: placeholders of
// publications without the wanted person or container. It shows the icon of
// the group class it stands in for.
class ZRLibraryFileSystemNodeUnknownGroup : public ZRLibraryFileSystemNodeDynamicGroup {
public:
    using ZRLibraryFileSystemNodeDynamicGroup::ZRLibraryFileSystemNodeDynamicGroup;
    QString className() const override { return QStringLiteral("ZRLibraryFileSystemNodeUnknownGroup"); }
    // The group class whose folders it stands beside.
    QString standsInFor() const;
    void setStandsInFor(const QString& groupClass);

protected:
    PublicationList makePublications() override;

private:
    mutable std::mutex m_classLock;
    QString m_standsInFor;
};
