// Draws the companion's pictures that are made of shapes rather than taken
// from elsewhere: the gear of "Copy to Clipboard", the eye of "QuickLook", the
// magnifying glass, the manuscripts, the signs of problem rows and the badges
// that action rows lay over the top-right corner of their image.
// It writes them as PNG files into the folder given (Quotiva/Resources/images
// keeps the results); run it again after changing a drawing.
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <cstdio>
#include <functional>

namespace {

constexpr int iconSide = 100;
constexpr int badgeSide = 128;

QImage canvas(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void prepare(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
}

// A gear of twelve teeth with a hole, in brushed grey.
QImage drawGear()
{
    QImage image = canvas(iconSide);
    QPainter painter(&image);
    prepare(painter);
    const QPointF centre(50, 50);
    constexpr int teeth = 12;
    constexpr double outer = 44;
    constexpr double inner = 35;
    QPainterPath gear;
    for (int i = 0; i < teeth; ++i) {
        const double step = 2 * M_PI / teeth;
        const double start = i * step;
        const auto at = [&](double angle, double radius) {
            return centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
        };
        if (i == 0)
            gear.moveTo(at(start, inner));
        gear.lineTo(at(start + step * 0.12, outer));
        gear.lineTo(at(start + step * 0.45, outer));
        gear.lineTo(at(start + step * 0.57, inner));
        gear.lineTo(at(start + step, inner));
    }
    gear.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(centre, 13, 13);
    gear = gear.subtracted(hole);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 50));
    painter.drawPath(gear.translated(0, 2));
    QLinearGradient metal(0, 6, 0, 94);
    metal.setColorAt(0, QColor(0xb8, 0xbe, 0xc6));
    metal.setColorAt(1, QColor(0x5d, 0x65, 0x70));
    painter.setBrush(metal);
    painter.setPen(QPen(QColor(0x3e, 0x44, 0x4c), 2));
    painter.drawPath(gear);
    // The hub ring.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 110), 3));
    painter.drawEllipse(centre, 21, 21);
    return image;
}

// An eye looking out: the almond of the lids, the iris and its highlight.
QImage drawQuicklook()
{
    QImage image = canvas(iconSide);
    QPainter painter(&image);
    prepare(painter);
    QPainterPath almond;
    almond.moveTo(6, 50);
    almond.cubicTo(26, 18, 74, 18, 94, 50);
    almond.cubicTo(74, 82, 26, 82, 6, 50);
    almond.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 45));
    painter.drawPath(almond.translated(0, 2));
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(0x37, 0x3f, 0x4a), 4));
    painter.drawPath(almond);
    painter.setClipPath(almond);
    QRadialGradient iris(QPointF(50, 50), 20, QPointF(45, 44));
    iris.setColorAt(0, QColor(0x6c, 0xb4, 0xff));
    iris.setColorAt(1, QColor(0x1d, 0x5f, 0xbf));
    painter.setPen(QPen(QColor(0x18, 0x3c, 0x78), 2));
    painter.setBrush(iris);
    painter.drawEllipse(QPointF(50, 50), 20, 20);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x10, 0x18, 0x24));
    painter.drawEllipse(QPointF(50, 50), 8.5, 8.5);
    painter.setBrush(QColor(255, 255, 255, 230));
    painter.drawEllipse(QPointF(43, 43), 4.5, 4.5);
    return image;
}

// A badge: a coloured disc with a white rim and a soft shadow, and its sign
// drawn by `sign` in white on a 128-point square.
QImage drawBadge(const QColor& colour, const std::function<void(QPainter&)>& sign)
{
    QImage image = canvas(badgeSide);
    QPainter painter(&image);
    prepare(painter);
    const QPointF centre(64, 62);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 70));
    painter.drawEllipse(centre + QPointF(0, 3), 58, 58);
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, 58, 58);
    QLinearGradient fill(0, 10, 0, 118);
    fill.setColorAt(0, colour.lighter(135));
    fill.setColorAt(1, colour.darker(115));
    painter.setBrush(fill);
    painter.drawEllipse(centre, 50, 50);
    painter.setPen(QPen(Qt::white, 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::white);
    sign(painter);
    return image;
}

// A sign made of text, centred on the disc.
void drawSignText(QPainter& painter, const QString& text, int pixelSize, const QPointF& offset = {})
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(pixelSize);
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF bounds = path.boundingRect();
    path.translate(QPointF(64, 62) - bounds.center() + offset);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.drawPath(path);
    painter.restore();
}

// Text lines of a page, `count` of them from `top`, the last one shorter.
void drawLines(QPainter& painter, double left, double right, double top, int count, double gap)
{
    painter.save();
    painter.setPen(QPen(Qt::white, 8, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < count; ++i) {
        const double y = top + i * gap;
        painter.drawLine(QPointF(left, y), QPointF(i == count - 1 ? (left + right) / 2 : right, y));
    }
    painter.restore();
}

QImage drawWarningBadge()
{
    QImage image = canvas(badgeSide);
    QPainter painter(&image);
    prepare(painter);
    QPainterPath triangle;
    triangle.moveTo(64, 10);
    triangle.lineTo(120, 112);
    triangle.lineTo(8, 112);
    triangle.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 70));
    painter.drawPath(triangle.translated(0, 3));
    painter.setPen(QPen(Qt::white, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QLinearGradient fill(0, 10, 0, 112);
    fill.setColorAt(0, QColor(0xff, 0xd2, 0x4a));
    fill.setColorAt(1, QColor(0xf0, 0x9a, 0x12));
    painter.setBrush(fill);
    painter.drawPath(triangle);
    painter.setPen(QPen(QColor(0x3a, 0x2a, 0x05), 11, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(64, 46), QPointF(64, 78));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x3a, 0x2a, 0x05));
    painter.drawEllipse(QPointF(64, 96), 6.5, 6.5);
    return image;
}

// A manuscript: a white page with a folded corner and lines of text, with a
// sign over its lower right (the warning triangle, or a green check when its
// problems are resolved).
QImage drawManuscript(bool resolved)
{
    QImage image = canvas(iconSide);
    QPainter painter(&image);
    prepare(painter);
    QPainterPath page;
    page.moveTo(18, 6);
    page.lineTo(62, 6);
    page.lineTo(80, 24);
    page.lineTo(80, 92);
    page.lineTo(18, 92);
    page.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 60));
    painter.drawPath(page.translated(0, 2));
    painter.setPen(QPen(QColor(0x8a, 0x93, 0x9c), 2));
    painter.setBrush(Qt::white);
    painter.drawPath(page);
    painter.setBrush(QColor(0xdd, 0xe2, 0xe7));
    painter.drawPolygon(QPolygonF({QPointF(62, 6), QPointF(62, 24), QPointF(80, 24)}));
    painter.setPen(QPen(QColor(0xa9, 0xb1, 0xb9), 4, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 6; ++i)
        painter.drawLine(QPointF(28, 34 + i * 9), QPointF(i % 3 == 2 ? 52 : 70, 34 + i * 9));
    if (!resolved) {
        painter.drawImage(QRectF(46, 50, 50, 50), drawWarningBadge());
        return image;
    }
    painter.setPen(QPen(Qt::white, 3));
    painter.setBrush(QColor(0x2e, 0xa0, 0x4a));
    painter.drawEllipse(QPointF(72, 74), 22, 22);
    painter.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(QPolygonF({QPointF(61, 75), QPointF(69, 83), QPointF(84, 65)}));
    return image;
}

// A magnifying glass: a ring with a glassy lens on a dark handle.
QImage drawMagnifyingGlass()
{
    QImage image = canvas(iconSide);
    QPainter painter(&image);
    prepare(painter);
    const QPointF lens(42, 42);
    painter.setPen(QPen(QColor(0, 0, 0, 55), 14, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(66, 68), QPointF(88, 90));
    painter.setPen(QPen(QColor(0x3b, 0x33, 0x2c), 13, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(64, 64), QPointF(86, 86));
    QRadialGradient glass(lens, 30, QPointF(34, 32));
    glass.setColorAt(0, QColor(0xf4, 0xfa, 0xff, 235));
    glass.setColorAt(1, QColor(0xa8, 0xcc, 0xee, 200));
    painter.setBrush(glass);
    QLinearGradient rim(0, 10, 0, 74);
    rim.setColorAt(0, QColor(0xc9, 0xce, 0xd4));
    rim.setColorAt(1, QColor(0x5c, 0x64, 0x6e));
    painter.setPen(QPen(QBrush(rim), 8));
    painter.drawEllipse(lens, 28, 28);
    painter.setPen(QPen(QColor(255, 255, 255, 200), 4, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(24, 24, 36, 36), 100 * 16, 70 * 16);
    return image;
}

// Manuscripts: two pages of text, one laid over the other.
QImage drawManuscripts()
{
    QImage image = canvas(iconSide);
    QPainter painter(&image);
    prepare(painter);
    const auto page = [&](const QPointF& origin, double angle) {
        painter.save();
        painter.translate(origin);
        painter.rotate(angle);
        const QRectF sheet(-26, -36, 52, 72);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 55));
        painter.drawRect(sheet.translated(0, 2));
        painter.setPen(QPen(QColor(0x8a, 0x93, 0x9c), 2));
        painter.setBrush(Qt::white);
        painter.drawRect(sheet);
        painter.setPen(QPen(QColor(0xa9, 0xb1, 0xb9), 4, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 6; ++i)
            painter.drawLine(QPointF(-17, -24 + i * 9), QPointF(i % 3 == 2 ? 2 : 17, -24 + i * 9));
        painter.restore();
    };
    page(QPointF(40, 46), -9);
    page(QPointF(60, 54), 6);
    return image;
}

// The small signs of a problem row: the warning triangle, or a green check
// once the problem is resolved.
QImage drawSmallSign(bool resolved)
{
    constexpr int side = 64;
    QImage image = canvas(side);
    QPainter painter(&image);
    prepare(painter);
    if (!resolved) {
        painter.drawImage(QRectF(0, 0, side, side), drawWarningBadge());
        return image;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 60));
    painter.drawEllipse(QPointF(32, 33.5), 28, 28);
    painter.setPen(QPen(Qt::white, 3));
    painter.setBrush(QColor(0x2e, 0xa0, 0x4a));
    painter.drawEllipse(QPointF(32, 32), 28, 28);
    painter.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(QPolygonF({QPointF(18, 33), QPointF(28, 43), QPointF(46, 22)}));
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.exists()) {
        std::fprintf(stderr, "%s is no folder\n", argv[1]);
        return 2;
    }
    const QColor blue(0x2a, 0x7b, 0xe4);
    const QColor green(0x2f, 0xa8, 0x4f);
    const QColor purple(0x8a, 0x4b, 0xc9);
    const QColor orange(0xee, 0x7b, 0x1e);
    const QColor slate(0x5f, 0x6b, 0x7a);
    const QColor teal(0x13, 0x9a, 0x9b);

    const QList<std::pair<QString, QImage>> pictures{
        {QStringLiteral("gear_icon_100"), drawGear()},
        {QStringLiteral("quicklook_icon_100"), drawQuicklook()},
        // A citation: an opening quotation mark.
        {QStringLiteral("badge_citation"), drawBadge(blue, [](QPainter& p) { drawSignText(p, QStringLiteral("\u201C"), 110); })},
        // A reference: a short paragraph.
        {QStringLiteral("badge_reference"), drawBadge(green, [](QPainter& p) { drawLines(p, 38, 90, 42, 4, 14); })},
        // A bibliography: numbered entries.
        {QStringLiteral("badge_biblio"), drawBadge(purple, [](QPainter& p) {
             p.save();
             p.setPen(Qt::NoPen);
             for (int i = 0; i < 3; ++i)
                 p.drawEllipse(QPointF(40, 40 + i * 22), 6, 6);
             p.restore();
             p.save();
             p.setPen(QPen(Qt::white, 8, Qt::SolidLine, Qt::RoundCap));
             for (int i = 0; i < 3; ++i)
                 p.drawLine(QPointF(56, 40 + i * 22), QPointF(i == 2 ? 76 : 92, 40 + i * 22));
             p.restore();
         })},
        // Formatting: the letters of a typeface.
        {QStringLiteral("badge_format"), drawBadge(orange, [](QPainter& p) { drawSignText(p, QStringLiteral("Aa"), 54); })},
        // Unformatting: back to the braces of a temporary citation.
        {QStringLiteral("badge_unformat"), drawBadge(slate, [](QPainter& p) { drawSignText(p, QStringLiteral("{ }"), 54); })},
        // A footnote: text with the note's number at the foot.
        {QStringLiteral("badge_footnote"), drawBadge(teal, [](QPainter& p) {
             drawLines(p, 36, 92, 34, 2, 14);
             p.save();
             p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(36, 68), QPointF(66, 68));
             p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(58, 90), QPointF(90, 90));
             p.restore();
             drawSignText(p, QStringLiteral("1"), 30, {-22, 26});
         })},
        // An endnote: a page of text and the note's number after it.
        {QStringLiteral("badge_endnote"), drawBadge(teal, [](QPainter& p) {
             drawLines(p, 36, 92, 36, 3, 14);
             drawSignText(p, QStringLiteral("1"), 34, {18, 28});
             p.save();
             p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(36, 92), QPointF(62, 92));
             p.restore();
         })},
        {QStringLiteral("badge_warning"), drawWarningBadge()},
        // The rows of a manuscript's problems and of their resolution.
        {QStringLiteral("manuscript_warning"), drawManuscript(false)},
        {QStringLiteral("manuscript_resolved"), drawManuscript(true)},
        {QStringLiteral("warning_small"), drawSmallSign(false)},
        {QStringLiteral("warning_resolved"), drawSmallSign(true)},
        // Searching again, and the rows that lead to styles or manuscripts.
        {QStringLiteral("magnifying_glass_100"), drawMagnifyingGlass()},
        {QStringLiteral("manuscripts_icon_100"), drawManuscripts()},
        // Showing a place in the document: an arrow that points into it.
        {QStringLiteral("badge_show"), drawBadge(blue, [](QPainter& p) {
             p.drawLine(QPointF(36, 62), QPointF(86, 62));
             QPainterPath head;
             head.moveTo(96, 62);
             head.lineTo(70, 38);
             head.lineTo(70, 86);
             head.closeSubpath();
             p.save();
             p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             p.drawPath(head);
             p.restore();
         })},
    };
    for (const auto& [name, image] : pictures) {
        const QString path = folder.filePath(name + QStringLiteral(".png"));
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "%s was not written\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
