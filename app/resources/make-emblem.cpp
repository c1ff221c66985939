// Draws the program's pictures: the about box's emblem (emblem.jpg) and the application
// icon (pictavo.png), a small framed landscape photo on a stack of two more.
//
//   make-emblem OUTPUT_FOLDER

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <cstdio>

namespace {

// One photo: white border, sky, sun, two hills.
void drawPhoto(QPainter &p, const QRectF &frame)
{
    const qreal border = frame.width() * 0.07;
    p.setPen(QPen(QColor(90, 90, 90), frame.width() * 0.012));
    p.setBrush(QColor(252, 252, 248));
    p.drawRoundedRect(frame, border * 0.4, border * 0.4);

    const QRectF view = frame.adjusted(border, border, -border, -border * 2.2);
    p.save();
    p.setClipRect(view);
    QLinearGradient sky(view.topLeft(), view.bottomLeft());
    sky.setColorAt(0, QColor(40, 110, 220));
    sky.setColorAt(1, QColor(170, 215, 255));
    p.setPen(Qt::NoPen);
    p.fillRect(view, sky);

    p.setBrush(QColor(255, 205, 40));
    const qreal sun = view.width() * 0.22;
    p.drawEllipse(QRectF(view.right() - sun * 1.6, view.top() + sun * 0.5, sun, sun));

    QPainterPath far;
    far.moveTo(view.left(), view.bottom());
    far.cubicTo(view.left() + view.width() * 0.25, view.top() + view.height() * 0.35,
                view.left() + view.width() * 0.55, view.top() + view.height() * 0.45, view.right(),
                view.top() + view.height() * 0.7);
    far.lineTo(view.bottomRight());
    far.closeSubpath();
    p.setBrush(QColor(60, 150, 70));
    p.drawPath(far);

    QPainterPath near;
    near.moveTo(view.left(), view.top() + view.height() * 0.8);
    near.cubicTo(view.left() + view.width() * 0.4, view.top() + view.height() * 0.55,
                 view.left() + view.width() * 0.7, view.top() + view.height() * 0.75, view.right(),
                 view.top() + view.height() * 0.65);
    near.lineTo(view.bottomRight());
    near.lineTo(view.bottomLeft());
    near.closeSubpath();
    p.setBrush(QColor(30, 110, 45));
    p.drawPath(near);
    p.restore();
}

// Two photos fanned out behind a third, filling size.
void drawStack(QPainter &p, const QSizeF &size)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(size.width() * 0.14, size.height() * 0.16, size.width() * 0.72, size.height() * 0.62);
    const QPointF centre = frame.center();
    for (const qreal angle : {-14.0, 8.0, 0.0}) {
        p.save();
        p.translate(centre);
        p.rotate(angle);
        p.translate(-centre);
        drawPhoto(p, frame);
        p.restore();
    }
}

bool writeEmblem(const QString &path)
{
    QImage image(146, 178, QImage::Format_RGB32);
    QLinearGradient back(0, 0, 0, image.height());
    back.setColorAt(0, QColor(255, 250, 230));
    back.setColorAt(1, QColor(240, 215, 160));
    QPainter p(&image);
    p.fillRect(image.rect(), back);
    drawStack(p, QSizeF(146, 178));
    p.end();
    return image.save(path, "JPEG", 90);
}

bool writeIcon(const QString &path)
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    drawStack(p, QSizeF(64, 72));
    p.end();
    return image.save(path, "PNG");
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
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!writeEmblem(folder + QStringLiteral("/emblem.jpg")) || !writeIcon(folder + QStringLiteral("/pictavo.png"))) {
        std::fprintf(stderr, "make-emblem: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
