#pragma once

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

// What the pictures read from the object they are for: its model type (0
// publication, 1 author, 4 file) and, for a publication, its subtype, label
// and flag; its UUID and entity name name the stored files.
struct ZRThumbnailSubject {
    qint64 objectType = -1;
    qint64 subtype = 0;
    qint64 label = 0;
    bool flagged = false;
    QString uuid;
    QString entityName;
};

// The drawing of thumbnail pictures: file previews, PDF pages, remote images,
// web pages rendered by the external tool "tomely_thumbnail_url", the frame or
// journal-cover glow, the label and flag marks, and placeholder art. One
// renderer belongs to one thumbnail operation and is used from its thread.
class ZRThumbnailRenderer {
public:
    // The name of the external rendering tool in the resources folder.
    static const QString renderingToolName;
    // The width of a web page's off-screen rendering.
    static constexpr int renderingWidth = 1024;
    // A rendering-tool run is stopped after this long unless configured
    // otherwise (key "thumbnail_tool_time_limit", seconds).
    static constexpr std::chrono::milliseconds defaultToolTimeLimit{60000};
    // The most picture data a tool run or an image address may deliver.
    static constexpr qint64 maximumImageDataSize = 64LL * 1024 * 1024;

    ZRThumbnailRenderer();
    virtual ~ZRThumbnailRenderer();
    ZRThumbnailRenderer(const ZRThumbnailRenderer&) = delete;
    ZRThumbnailRenderer& operator=(const ZRThumbnailRenderer&) = delete;

    // The operation's state the drawing reads and writes.
    int type = 0;
    QSizeF size{450, 600};
    bool bordered = true;
    bool glow = false;
    QImage thumbnail;
    QRect renderingFrame;
    bool renderingDone = false;
    bool renderingCancelled = false;
    bool createdPlaceholder = false;
    bool addedOverlays = false;
    ZRThumbnailSubject subject;

    // The folder holding the rendering tool; empty when there is none (then
    // web pages give no picture). Unless set, the folder of the framework's
    // helper programs when the tool is there, else the program's own folder.
    QString resourcesFolder;
    // The host of the cover-image service and the domain of the publisher
    // whose pages are never rendered; from configuration ("cover_service_host",
    // "unrendered_publisher_domain") unless set. Empty matches nothing.
    QString coverServiceHost;
    QString unrenderedPublisherDomain;
    std::chrono::milliseconds toolTimeLimit;
    // Asked for a web page's host before the tool runs (the controller's
    // host throttle); answers YES when unset. While it answers NO the
    // renderer waits `throttleWait` and asks again.
    std::function<bool(const QString& host)> allowThumbnailForDomain;
    std::chrono::milliseconds throttleWait{5500};
    // The reusable placeholder for a subject; none when unset.
    std::function<QImage(const ZRThumbnailSubject& subject)> cachedPlaceholder;

    // The preview of the file at the size, in icon mode exactly when `type`
    // is 1, with frame and glow. Null when there is no preview.
    QImage thumbnailFromPath(const QString& path, const QSizeF& wanted) const;
    // The page (zero-based) of the PDF fitting the size, always framed. Null
    // for a file that is not a PDF or has no such page.
    static QImage thumbnailFromPDFAtPath(const QString& path, int page, const QSizeF& wanted);
    // The picture of a remote image, a cover-service answer or a web page,
    // trimmed to the size, with frame and glow. Null when there is none.
    QImage thumbnailFromURL(const QUrl& url, const QSizeF& wanted);
    // The label strip and flag corner of a publication on `thumbnail`.
    void addOverlays();
    // The reusable placeholder, else a newly drawn one (`createdPlaceholder`).
    QImage placeholderThumbnail(const ZRThumbnailSubject& object, const QSizeF& wanted);

    // Draws the frame, or the journal-cover glow, as `bordered` and `glow` say.
    void drawFrameAndGlow(QImage& image) const;

protected:
    // Sets `thumbnail` from the cover-image service's answer at `url`.
    virtual void fetchCoverImage(const QUrl& url);
    // The cover service's parsed answer, before its image is read; nothing here.
    virtual void coverServiceAnswered(const QJsonObject& answer) { static_cast<void>(answer); }
    // The data of the address through the HTTP layer; empty on any failure.
    virtual QByteArray dataAtURL(const QUrl& url) const;
    // Runs the rendering tool for the URL; its standard output, or nothing
    // when it cannot start, fails, or passes the time limit.
    QByteArray runRenderingTool(const QUrl& url) const;

private:
    void waitForHost(const QUrl& url);
};
