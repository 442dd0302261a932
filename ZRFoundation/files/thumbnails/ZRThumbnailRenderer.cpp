/*
 * Makes the picture for one thumbnail operation from a file, a PDF page, a web address or drawn
 * placeholder art. An address is sorted by its text into a cover-service query, a plain image or a
 * web page for the external tool. Each of these ways leaves its result in the member `thumbnail`,
 * from which a trimmed and framed copy is returned, while the file and PDF ways only return their
 * image. The label and flag marks are painted onto `thumbnail` itself, so it must be set before
 * they are added. The state is shared without a lock, which is why one renderer stays on one
 * thread.
 */
#include "ZRFoundation/files/thumbnails/ZRThumbnailRenderer.h"

#include "ZRFoundation/files/thumbnails/ZRThumbnailImages.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/HelperPrograms.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/core/ZRLog.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/pdf/ZRPDFPageImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>

#include <cmath>
#include <thread>

using namespace zr::thumbnails;

const QString ZRThumbnailRenderer::renderingToolName = QStringLiteral("tomely_thumbnail_url");

namespace {

const QString thumbnailRendererCoverServiceHostKey = QStringLiteral("cover_service_host");
// The account is looked up anew for each cover request, whereas the host, publisher domain and
// time limit are read once, when a renderer is constructed.
const QString coverServiceUserKey = QStringLiteral("cover_service_user");
const QString coverServicePasswordKey = QStringLiteral("cover_service_password");
const QString unrenderedPublisherDomainKey = QStringLiteral("unrendered_publisher_domain");
const QString toolTimeLimitKey = QStringLiteral("thumbnail_tool_time_limit");

// Rounds each side to the nearest pixel, so 449.5 x 600.2 becomes 450 x 600.
QSize wholeSize(const QSizeF& size)
{
    return QSize(qRound(size.width()), qRound(size.height()));
}

// The pen is two pixels wide and centred on the image's edge, so about half of the line falls
// outside and is clipped. Without antialiasing the visible part stays a solid grey.
void strokeFrame(QImage& image)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor(85, 85, 85), 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(0, 0, image.width(), image.height()));
}

// QPainter cannot paint on every image format, indexed ones for instance, so a decoded picture is
// converted before anything is drawn on it. A null image stays null.
QImage paintable(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The comparison is case-sensitive, so the caller passes text that is already in lower case.
bool containsAny(const QString& text, std::initializer_list<const char*> parts)
{
    for (const char* part : parts)
        if (text.contains(QLatin1String(part)))
            return true;
    return false;
}

// The folder of the framework's helper programs when the tool is among them,
// else the running program's own folder.
QString defaultResourcesFolder()
{
    const QString installed = zr::installedHelperProgramPath(ZRThumbnailRenderer::renderingToolName);
    if (!installed.isEmpty())
        return QFileInfo(installed).absolutePath();
    // applicationDirPath() needs an application object. Without one the folder stays empty, and
    // runRenderingTool() then gives no data.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

// Accepts a number of seconds above zero and below one day: "2.5" gives 2500 ms, while "0",
// "86400" or text that is no number gives the default of 60000 ms.
std::chrono::milliseconds configuredToolTimeLimit()
{
    bool ok = false;
    const double seconds = zr::web::configuredValue(toolTimeLimitKey).toDouble(&ok);
    if (ok && seconds > 0 && seconds < 24 * 3600)
        return std::chrono::milliseconds(qint64(seconds * 1000));
    return ZRThumbnailRenderer::defaultToolTimeLimit;
}

} // namespace

// These are only starting values. The members are public, so the owner may replace them before the
// first picture is made.
ZRThumbnailRenderer::ZRThumbnailRenderer()
    : resourcesFolder(defaultResourcesFolder())
    , coverServiceHost(zr::web::configuredValue(thumbnailRendererCoverServiceHostKey))
    , unrenderedPublisherDomain(zr::web::configuredValue(unrenderedPublisherDomainKey))
    , toolTimeLimit(configuredToolTimeLimit())
{
}

ZRThumbnailRenderer::~ZRThumbnailRenderer() = default;

void ZRThumbnailRenderer::drawFrameAndGlow(QImage& image) const
{
    // `bordered` governs both decorations: when it is off, `glow` has no effect either.
    if (!bordered || image.isNull())
        return;
    if (!glow) {
        strokeFrame(image);
        return;
    }
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The glow art is stretched over the whole image whatever its proportions, and replaces the
    // grey frame instead of adding to it.
    painter.drawImage(QRectF(image.rect()), namedImage(QStringLiteral("glow_journalcover")));
}

QImage ZRThumbnailRenderer::thumbnailFromPath(const QString& path, const QSizeF& wanted) const
{
    QImage preview = imageWithPreviewOfFileAtPath(path, wholeSize(wanted), type == 1);
    if (preview.isNull())
        return {};
    preview = paintable(preview);
    drawFrameAndGlow(preview);
    return preview;
}

// Being static, it cannot consult `bordered` or `glow`, so it strokes the plain frame itself
// instead of going through drawFrameAndGlow().
QImage ZRThumbnailRenderer::thumbnailFromPDFAtPath(const QString& path, int page, const QSizeF& wanted)
{
    if (path.isEmpty())
        return {};
    QImage image = zr::pdf::renderPageToFit(path, page, wanted);
    if (image.isNull())
        return {};
    image = paintable(image);
    strokeFrame(image);
    return image;
}

QImage ZRThumbnailRenderer::thumbnailFromURL(const QUrl& url, const QSizeF& wanted)
{
    // Lower case makes the tests below independent of the address's spelling. The endings are
    // tested on the whole address, query included: "/a.PDF" is turned away here, but "/a.pdf?x=1"
    // goes on.
    const QString s = url.toString(QUrl::FullyEncoded).toLower();
    if (s.endsWith(QLatin1String(".pdf")) || s.endsWith(QLatin1String(".mov")) || s.endsWith(QLatin1String(".m4v"))
        || s.endsWith(QLatin1String(".mp4")) || s.endsWith(QLatin1String(".pdf.gz")))
        return {};
    if (!s.startsWith(QLatin1String("http://")) && !s.startsWith(QLatin1String("https://"))
        && !s.startsWith(QLatin1String("ftp://")))
        return {};
    // The order of the branches decides. An address that contains the cover host is sent to the
    // service even if it also contains the publisher's domain or ".jpg". The emptiness tests are
    // needed because contains() is true for an empty string.
    if (!coverServiceHost.isEmpty() && s.contains(coverServiceHost.toLower())) {
        fetchCoverImage(url);
    } else if (!unrenderedPublisherDomain.isEmpty() && s.contains(unrenderedPublisherDomain.toLower())) {
        return {};
    } else if (containsAny(s, {".jpg", ".png", ".gif"})) {
        // The extension may stand anywhere in the address, so "/a.jpg?w=200" is read directly as
        // an image and needs neither the host throttle nor the tool.
        thumbnail = readBoundedImageData(dataAtURL(url));
    } else {
        waitForHost(url);
        // The page is laid out 1024 wide in the proportions of the wanted size: for 450 x 600 the
        // height is 1024 * 600 / 450 = 1365.3, rounded up to 1366. The lower bound of 1 on the
        // width avoids a division by zero. runRenderingTool() reads this frame, so it must be set
        // first.
        renderingFrame = QRect(0, 0, renderingWidth,
            int(std::ceil(renderingWidth * wanted.height() / std::max(wanted.width(), 1.0))));
        renderingDone = false;
        renderingCancelled = false;
        const QByteArray data = runRenderingTool(url);
        if (!data.isEmpty())
            thumbnail = readBoundedImageData(data);
        else
            ZRLogInfo(QStringLiteral("no image data in stdout of tomely_thumbnail_url process for url: %1")
                          .arg(url.toString()));
    }
    renderingDone = true;
    // A cancellation found once the fetch has ended discards the picture, so the caller gets a
    // null image just as for a failed fetch.
    if (renderingCancelled)
        thumbnail = QImage();
    if (thumbnail.isNull())
        return {};
    // Trimming and framing work on a copy; `thumbnail` keeps the picture as it was fetched.
    QImage picture = paintable(imageByTrimmingProportionallyToSize(thumbnail, wholeSize(wanted)));
    drawFrameAndGlow(picture);
    return picture;
}

// Blocks the calling thread until the host is allowed. With the controller's throttle each YES
// also notes the time, so asking once more after a YES would use up the next turn.
void ZRThumbnailRenderer::waitForHost(const QUrl& url)
{
    if (!allowThumbnailForDomain || allowThumbnailForDomain(url.host()))
        return;
    ZRLogSystem(QStringLiteral("Throttling access to %1").arg(url.toString()));
    do {
        // The default wait of 5.5 s is a little longer than the controller's interval of 5 s, so
        // the next question normally succeeds unless another operation took the host in between.
        std::this_thread::sleep_for(throttleWait);
    } while (!allowThumbnailForDomain(url.host()));
    ZRLogSystem(QStringLiteral("Regaining access to %1").arg(url.toString()));
}

QByteArray ZRThumbnailRenderer::runRenderingTool(const QUrl& url) const
{
    if (resourcesFolder.isEmpty())
        return {};
    const QString tool = QDir(resourcesFolder).filePath(renderingToolName);
    QProcess process;
    process.setProgram(tool);
    // The tool gets the address, the output name "stdout.jpg" and the frame's width and height,
    // for example 1024 and 1366. The arguments go as a list without a shell, so characters such as
    // "&" in the address need no quoting.
    process.setArguments({url.toString(QUrl::FullyEncoded), QStringLiteral("stdout.%1").arg(QStringLiteral("jpg")),
        QString::number(float(renderingFrame.width())), QString::number(float(renderingFrame.height()))});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted()) {
        ZRLogSystem(QStringLiteral("Exception launching the thumbnail generation process at path %1. Most likely the "
                                   "Tomely bundle has been modified and needs to be redownload from the Halvorsek "
                                   "website (Error: %2)")
                        .arg(tool, process.errorString()));
        return {};
    }
    // Read until the tool ends, but never longer than the time limit and never
    // more than an image may hold: a hung page must not stall every later one.
    QByteArray data;
    QElapsedTimer clock;
    clock.start();
    bool overrun = false;
    while (process.state() != QProcess::NotRunning) {
        const qint64 left = toolTimeLimit.count() - clock.elapsed();
        if (left <= 0) {
            overrun = true;
            break;
        }
        // Waits at most one second at a time, so the process state and the time left are checked
        // again even while the tool is silent. Emptying the pipe in each round also keeps the tool
        // from blocking on a full one.
        process.waitForReadyRead(int(std::min<qint64>(left, 1000)));
        data += process.readAllStandardOutput();
        if (data.size() > maximumImageDataSize) {
            overrun = true;
            break;
        }
    }
    if (overrun) {
        ZRLogSystem(QStringLiteral("Stopped %1 for %2: no picture within its limits").arg(renderingToolName, url.toString()));
        // Asked to stop first, so the tool can end the browser it started
        // and remove its files; killed when it does not.
        process.terminate();
        if (!process.waitForFinished(2000)) {
            process.kill();
            process.waitForFinished(5000);
        }
        return {};
    }
    // Output that arrived between the last read in the loop and the end of the process is still in
    // the buffer.
    data += process.readAllStandardOutput();
    // Partial output of a tool that crashed or reported an error is dropped, not decoded as a
    // picture.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return data;
}

QByteArray ZRThumbnailRenderer::dataAtURL(const QUrl& url) const
{
    ZRHTTPRequest request(url);
    request.maximumBodySize = maximumImageDataSize;
    request.maximumDuration = std::chrono::minutes(2);
    const ZRHTTPResult result = zr::http::send(request);
    // A status of 400 or above counts as a failure, so the body of an error page never reaches the
    // image decoder.
    if (result.error || !result.hasResponse || result.response.statusCode() >= 400)
        return {};
    return result.data;
}

// Works in two requests: the first gets a small JSON answer with the account attached, the second
// gets the image named in it through dataAtURL(), which sends no account. Whenever either step
// yields nothing, no picture comes from the service.
void ZRThumbnailRenderer::fetchCoverImage(const QUrl& url)
{
    // The service's account comes from configuration and travels as
    // credentials, never in the address, so the logged query holds no secret.
    ZRHTTPRequest request(url);
    request.maximumBodySize = 1024 * 1024;
    request.maximumDuration = std::chrono::minutes(1);
    const QString user = zr::web::configuredValue(coverServiceUserKey);
    if (!user.isEmpty())
        request.setHeader("Authorization",
            zr::http::basicAuthorization(user, zr::web::configuredValue(coverServicePasswordKey)));
    const ZRHTTPResult result = zr::http::send(request);
    const bool answered = !result.error && result.hasResponse && result.response.statusCode() < 400;
    const QString text = answered ? QString::fromUtf8(result.data) : QString();
    QUrl shown = url;
    // A user name or password written into the address itself is taken out of the copy that is
    // logged; the request keeps the full address.
    shown.setUserInfo({});
    ZRLogInfo(QStringLiteral("Query:%1 Result:%2").arg(shown.toString(), text));
    if (text.isEmpty())
        return;
    // Text that is not a JSON object parses to an empty one. The hook is then still called, and
    // the missing "image_url" ends the method.
    const QJsonObject answer = QJsonDocument::fromJson(text.toUtf8()).object();
    coverServiceAnswered(answer);
    const QString imageAddress = answer.value(QStringLiteral("image_url")).toString();
    if (imageAddress.isEmpty())
        return;
    thumbnail = readBoundedImageData(dataAtURL(QUrl(imageAddress)));
}

void ZRThumbnailRenderer::addOverlays()
{
    if (thumbnail.isNull() || subject.objectType != 0)
        return;
    // An object with neither mark returns here, leaving `thumbnail` unconverted and
    // `addedOverlays` as it was.
    if (subject.label <= 0 && !subject.flagged)
        return;
    thumbnail = paintable(thumbnail);
    QPainter painter(&thumbnail);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (subject.label > 0) {
        addedOverlays = true;
        // The strip covers the leftmost 8 pixel columns over the full height, and the flag corner
        // sits at the top right, so both fit on one picture.
        painter.fillRect(QRect(0, 0, 8, thumbnail.height()), colorForLabel(subject.label));
    }
    if (subject.flagged) {
        addedOverlays = true;
        const QImage corner
            = namedImage(subject.label > 0 ? QStringLiteral("corner_flagged") : QStringLiteral("corner_flagged_gray"));
        painter.drawImage(thumbnail.width() - corner.width(), 0, corner);
    }
}

QImage ZRThumbnailRenderer::placeholderThumbnail(const ZRThumbnailSubject& object, const QSizeF& wanted)
{
    if (cachedPlaceholder) {
        // A reused placeholder returns before `createdPlaceholder` is set, which is how the caller
        // can tell that there is nothing new to store.
        const QImage reused = cachedPlaceholder(object);
        if (!reused.isNull())
            return reused;
    }
    createdPlaceholder = true;
    const QSize pixels = wholeSize(wanted);
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const auto fillVertically = [&painter](const QRect& rect, const QColor& top, const QColor& bottom) {
        QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, bottom);
        painter.fillRect(rect, gradient);
    };
    fillVertically(image.rect(), imageBorderGradientTop(), imageBorderGradientBottom());
    // The inner gradient leaves a border of 10 pixels on each side: at 450 x 600 it fills 430 x
    // 580.
    fillVertically(image.rect().adjusted(10, 10, -10, -10), imageFillGradientTop(), imageFillGradientBottom());
    QString iconName = QStringLiteral("icon_general");
    if (object.objectType == 0)
        iconName = ZRPublication::iconNameForPublicationSubtype(object.subtype);
    else if (object.objectType == 1)
        iconName = QStringLiteral("icon_author");
    // Any extension is cut off before the suffix is added: "icon_x.png" becomes "icon_x" and then
    // "icon_x_large".
    const QString baseName = iconName.section(QLatin1Char('.'), 0, 0);
    const QImage icon = namedImage(QStringLiteral("%1_large").arg(baseName));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(0.8);
    // Half the leftover space goes on each side, so a 128 pixel wide icon on 450 pixels starts at
    // x = 161.
    painter.drawImage(QPointF((pixels.width() - icon.width()) / 2.0, (pixels.height() - icon.height()) / 2.0), icon);
    return image;
}
