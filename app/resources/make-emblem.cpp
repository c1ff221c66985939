// Draws the program's pictures from one drawing, a framed landscape photo on a stack of two
// more: the about box's emblem (emblem.jpg) and the application icon at each size of the icon
// theme (hicolor/NxN/apps/pictavo.png). Each size is drawn for itself, not scaled from
// another: the frame of the front photo lies on whole pixels, and small sizes drop the detail
// that would only blur (the photos behind, the gradient, the far hill), while large ones gain
// some (a shadow, a cloud, rounded corners).
//
//   make-emblem OUTPUT_FOLDER

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int iconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// What a drawing of a given size shows, and its strokes in whole pixels.
struct Detail {
    int behind;          // photos fanned out behind the front one: 0, 1 or 2
    bool gradientSky;
    bool farHill;
    bool shadow;
    bool cloud;
    qreal cornerRadius;
    qreal outline;       // the dark edge of each photo
    qreal mat;           // the white border at the top and the sides
    qreal bottomMat;     // the wider white border below the picture
};

Detail detailFor(int size)
{
    Detail d{};
    d.behind = size < 24 ? 0 : size < 32 ? 1 : 2;
    d.gradientSky = size >= 32;
    d.farHill = size >= 24;
    d.shadow = size >= 64;
    d.cloud = size >= 128;
    d.cornerRadius = size >= 64 ? std::round(size / 64.0) : 0;
    d.outline = std::max(1.0, std::round(size / 40.0));
    d.mat = std::max(1.0, std::round(size * 0.05));
    d.bottomMat = size >= 32 ? std::round(d.mat * 2.0) : d.mat;
    return d;
}

// The front photo's frame within a square of size pixels, on whole pixels.
QRectF frameFor(int size, const Detail &d)
{
    if (d.behind == 0)
        return QRectF(1, 2, size - 2, size - 4);
    const qreal w = std::round(size * 0.72);
    const qreal h = std::round(size * 0.58);
    return QRectF(std::round((size - w) / 2), std::round(size * 0.2), w, h);
}

void fillRounded(QPainter &p, const QRectF &r, qreal radius, const QColor &colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    if (radius > 0)
        p.drawRoundedRect(r, radius, radius);
    else
        p.drawRect(r);
}

// One photo: dark edge, white border, sky, sun, hills.
void drawPhoto(QPainter &p, const QRectF &frame, const Detail &d)
{
    fillRounded(p, frame, d.cornerRadius, QColor(90, 90, 90));
    fillRounded(p, frame.adjusted(d.outline, d.outline, -d.outline, -d.outline),
                std::max<qreal>(0, d.cornerRadius - d.outline), QColor(252, 252, 248));

    const qreal in = d.outline + d.mat;
    const QRectF view = frame.adjusted(in, in, -in, -(d.outline + d.bottomMat));
    p.save();
    p.setClipRect(view);
    p.setPen(Qt::NoPen);
    if (d.gradientSky) {
        QLinearGradient sky(view.topLeft(), view.bottomLeft());
        sky.setColorAt(0, QColor(40, 110, 220));
        sky.setColorAt(1, QColor(170, 215, 255));
        p.fillRect(view, sky);
    } else {
        p.fillRect(view, QColor(80, 150, 235));
    }

    const qreal sun = std::max(3.0, std::round(view.width() * 0.22));
    p.setBrush(QColor(255, 205, 40));
    p.drawEllipse(QRectF(std::round(view.right() - sun * 1.5), std::round(view.top() + sun * 0.4), sun, sun));

    if (d.cloud) {
        const qreal c = view.width() * 0.08;
        const QPointF at(view.left() + view.width() * 0.22, view.top() + view.height() * 0.22);
        p.setBrush(QColor(255, 255, 255, 230));
        p.drawEllipse(at, c * 1.6, c);
        p.drawEllipse(at + QPointF(c * 1.3, c * 0.25), c * 1.3, c * 0.8);
        p.drawEllipse(at + QPointF(-c * 1.2, c * 0.3), c * 1.1, c * 0.7);
    }

    const auto x = [&](qreal f) { return view.left() + view.width() * f; };
    const auto y = [&](qreal f) { return view.top() + view.height() * f; };
    if (d.farHill) {
        QPainterPath far;
        far.moveTo(view.left(), view.bottom());
        far.cubicTo(x(0.25), y(0.35), x(0.55), y(0.45), view.right(), y(0.7));
        far.lineTo(view.bottomRight());
        far.closeSubpath();
        p.setBrush(QColor(60, 150, 70));
        p.drawPath(far);
    }
    QPainterPath near;
    near.moveTo(view.left(), y(d.farHill ? 0.8 : 0.7));
    near.cubicTo(x(0.4), y(0.5), x(0.7), y(0.75), view.right(), y(0.6));
    near.lineTo(view.right(), view.bottom() + 1);
    near.lineTo(view.left(), view.bottom() + 1);
    near.closeSubpath();
    p.setBrush(QColor(30, 110, 45));
    p.drawPath(near);
    p.restore();
}

// The front photo on frame, with the ones behind it turned about its centre.
void drawStack(QPainter &p, const QRectF &frame, const Detail &d)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = frame.center();
    const qreal angles[] = {-14.0, 8.0};
    for (int i = 0; i < d.behind; ++i) {
        p.save();
        p.translate(centre);
        p.rotate(d.behind == 1 ? -12.0 : angles[i]);
        p.translate(-centre);
        drawPhoto(p, frame, d);
        p.restore();
    }
    if (d.shadow) {
        const qreal off = std::round(frame.width() / 40);
        fillRounded(p, frame.translated(off, off), d.cornerRadius, QColor(0, 0, 0, 60));
    }
    drawPhoto(p, frame, d);
}

QImage icon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const Detail d = detailFor(size);
    drawStack(p, frameFor(size, d), d);
    p.end();
    return image;
}

QImage emblem()
{
    QImage image(146, 178, QImage::Format_RGB32);
    QLinearGradient back(0, 0, 0, image.height());
    back.setColorAt(0, QColor(255, 250, 230));
    back.setColorAt(1, QColor(240, 215, 160));
    QPainter p(&image);
    p.fillRect(image.rect(), back);
    const Detail d = detailFor(128);
    drawStack(p, QRectF(20, 28, 105, 110), d);
    p.end();
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-emblem OUTPUT_FOLDER\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    bool written = emblem().save(folder.filePath(QStringLiteral("emblem.jpg")), "JPEG", 90);
    for (const int size : iconSizes) {
        const QString apps = QStringLiteral("hicolor/%1x%1/apps").arg(size);
        written = written && folder.mkpath(apps) &&
                  icon(size).save(folder.filePath(apps + QStringLiteral("/pictavo.png")), "PNG");
    }
    if (!written) {
        std::fprintf(stderr, "make-emblem: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
