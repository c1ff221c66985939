#include "app/fonts.h"

#include <QFontDatabase>
#include <QStringList>

#include <algorithm>

namespace pictavo {

namespace {

// The first of candidates that the font database holds, else the system's general face.
QFont firstInstalled(const QStringList &candidates, int pixelSize)
{
    const QStringList installed = QFontDatabase::families();
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    // A family held by several foundries is listed once for each, as "Family [foundry]".
    for (const QString &family : candidates) {
        const auto found = std::find_if(installed.begin(), installed.end(), [&](const QString &name) {
            return name.compare(family, Qt::CaseInsensitive) == 0 ||
                   name.startsWith(family + QStringLiteral(" ["), Qt::CaseInsensitive);
        });
        if (found != installed.end()) {
            font.setFamily(*found);
            break;
        }
    }
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

QFont formFont(int pixelSize)
{
    // After the named face, faces of about its width.
    return firstInstalled({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                           QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans")},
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
