#pragma once

#include "ZRFoundation/storage/operations/ZROperation.h"

#include <QString>

#include <memory>
#include <mutex>

class ZRFileController;
class ZRFileOperationObserver;
class ZRPDF;

// One file operation of the file controller: copy a record's file into the
// library, put an alias to it there, move it to the place the naming rules
// give it, or remove it (ZRFileController::OperationType). It runs on the
// controller's queue, one at a time.
//
// Files are only ever removed inside the record's library folder: a removal
// or a clean-up of a path outside it is refused and logged, so that a record
// (perhaps one that came from elsewhere) never takes a user's file with it.
// Nor is a file ever placed while its library's folder is not recorded: it
// stays where it is, and the operation fails so that it is tried again later.
class ZRFileOperation : public ZROperation {
public:
    ZRFileOperation(const QString& queueEventID, const std::weak_ptr<ZRFileController>& controller,
        const std::weak_ptr<ZRFileOperationObserver>& observer, const QString& objectUUID, qint32 type);

    QString className() const override { return QStringLiteral("ZRFileOperation"); }

    qint32 type() const;
    QString objectUUID() const;
    std::shared_ptr<ZRPDF> pdf() const;
    QString sourcePath() const;
    void setSourcePath(const QString& path);
    QString destinationPath() const;
    void setDestinationPath(const QString& path);
    std::shared_ptr<ZRFileOperationObserver> fileOperationObserver() const;

    // Finds the record and the source path (an alias's target; for an
    // organise of an alias, the alias file itself).
    void loadPDF();
    void performOperation() override;

    // The file actions; each clears the operation's error first, and a
    // failure of copy, alias or move becomes the operation's error.
    bool copyItemAtPath(const QString& from, const QString& to);
    bool aliasItemAtPath(const QString& from, const QString& to);
    bool moveItemAtPath(const QString& from, const QString& to);
    void removeItemAtPath(const QString& path);

private:
    std::shared_ptr<ZRFileController> controller() const;
    void copyIntoLibrary(const QString& library, const QString& relative, const QString& absolute);
    void organize(const QString& library, const QString& relative, const QString& absolute);
    // In one transaction of the record's store: the record saved with its
    // operated-on mark cleared and the publication's path string rebuilt.
    void saveRecord(const std::function<void(ZRPDF& file)>& change);
    void moveSourceToTrash(const QString& library);
    bool fail(const QString& description);

    const std::weak_ptr<ZRFileController> m_controller;
    const std::weak_ptr<ZRFileOperationObserver> m_fileObserver;
    const QString m_objectUUID;
    mutable std::mutex m_lock;
    qint32 m_type;
    std::shared_ptr<ZRPDF> m_pdf;
    QString m_sourcePath;
    QString m_destinationPath;
};
