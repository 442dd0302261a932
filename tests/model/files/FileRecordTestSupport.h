#pragma once

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/files/ZRPDFAnnotationAccess.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "tests/model/EntityTestSupport.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>

namespace zr::test::files {

// An annotation with plain fields.
class TestAnnotation : public ZRPDFAnnotation {
public:
    TestAnnotation(qint64 type, qint64 page)
        : m_type(type)
        , m_page(page)
    { }

    qint64 m_type;
    qint64 m_page;
    QString m_contents;
    QString m_text;
    QPointF m_anchor;
    QRectF m_bounds;
    qint64 m_textOrderIndex = 0;
    QDateTime m_created;
    // The own order: by this number.
    int m_rank = 0;

    qint64 type() const override { return m_type; }
    qint64 page_nr() const override { return m_page; }
    QString contents() const override { return m_contents; }
    QString text() const override { return m_text; }
    QPointF anchorPoint() const override { return m_anchor; }
    QRectF boundingRect() const override { return m_bounds; }
    qint64 textOrderIndex() const override { return m_textOrderIndex; }
    QDateTime created_at() const override { return m_created; }
    int compare(const ZRPDFAnnotation& other) const override
    {
        return m_rank - static_cast<const TestAnnotation&>(other).m_rank;
    }
};

// The annotations controller of a test coordinator: the annotations of each
// file uuid, handed to the files' caches as the real controller does.
class FakeAnnotationsController : public ZRManagedObjectsController, public ZRPDFAnnotationsControllerInterface {
public:
    explicit FakeAnnotationsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
        : ZRManagedObjectsController(coordinator, nullptr, false)
    { }

    QString className() const override { return QStringLiteral("ZRAnnotationsController"); }

    ZRDispatchQueue annotationMutationQueue() const override { return m_queue; }
    QList<std::shared_ptr<ZRPDFAnnotation>> _annotationsForPDF(ZRPDF& file) override
    {
        ++fills;
        onQueue = ZRDispatchQueue::current() == m_queue;
        if (!file.rowUID())
            return {};
        const ZRPDF::AnnotationList all = stored.value(file.uuid());
        ZRPDF::AnnotationsByPage byPage;
        for (const auto& annotation : all)
            byPage[annotation->page_nr()].append(annotation);
        file.setCachedAnnotations(all);
        file.setCachedAnnotationsByPage(byPage);
        return all;
    }
    void addAnnotationToPDF(const std::shared_ptr<ZRPDFAnnotation>& annotation, ZRPDF& file) override
    {
        added.append({annotation, file.uuid()});
    }
    bool removeAnnotationFromPDF(const std::shared_ptr<ZRPDFAnnotation>& annotation, ZRPDF& file) override
    {
        removed.append({annotation, file.uuid()});
        return removeAnswer;
    }

    QHash<QString, ZRPDF::AnnotationList> stored;
    int fills = 0;
    bool onQueue = false;
    bool removeAnswer = true;
    QList<std::pair<std::shared_ptr<ZRPDFAnnotation>, QString>> added;
    QList<std::pair<std::shared_ptr<ZRPDFAnnotation>, QString>> removed;

private:
    ZRDispatchQueue m_queue = ZRDispatchQueue::create(QStringLiteral("com.halvorsek.annotation.mutation"));
};

// Registers the fake annotations controller (and the fake publications,
// authors and keywords controllers) for the life of the object.
class FakeFileControllers : public zr::test::model::FakeControllers {
public:
    FakeFileControllers()
    {
        ZRManagedObjectsController::registerControllerClass(QStringLiteral("ZRAnnotationsController"),
            [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool) {
                return std::make_shared<FakeAnnotationsController>(coordinator);
            });
    }
    ~FakeFileControllers() { ZRManagedObjectsController::unregisterControllerClass(QStringLiteral("ZRAnnotationsController")); }

    static std::shared_ptr<FakeAnnotationsController> annotations(
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
    {
        return std::dynamic_pointer_cast<FakeAnnotationsController>(
            coordinator->controllerOfClass(QStringLiteral("ZRAnnotationsController")));
    }
};

// A PDF of `pages` empty US-letter pages, written with qpdf; YES when written.
bool writePDF(const QString& path, int pages);
// Sets /Rotate of the file's pages from a rotations dictionary whose keys are
// page indexes of the file ("0" the first page); YES when written.
bool applyPageRotations(const QString& path, const QVariantMap& rotations);
// The rotation of each page as poppler's pdfinfo reports it; empty when the
// tool is missing or fails.
QList<int> pdfinfoPageRotations(const QString& path, int pages);
// Runs a program and answers its standard output; null when it cannot run or
// fails.
QString runTool(const QString& program, const QStringList& arguments);

} // namespace zr::test::files
