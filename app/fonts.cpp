#include "fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace pictavo {

namespace {

// The first of candidates that the font database holds, else the system's general face.
QFont firstInstalled(const QStringList &candidates, int pixelSize)
{
    const QStringList installed = QFontDatabase::families();
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    for (const QString &family : candidates) {
        if (installed.contains(family, Qt::CaseInsensitive)) {
            font.setFamily(family);
            break;
        }
    }
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

QFont formFont(int pixelSize)
{
    return firstInstalled({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif")},
                          pixelSize);
}

QFont titleFont(int pixelSize)
{
    return firstInstalled({QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue"),
                           QStringLiteral("Comic Relief"), QStringLiteral("URW Gothic"),
                           QStringLiteral("URW Gothic L")},
                          pixelSize);
}

} // namespace pictavo
