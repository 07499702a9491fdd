// SPDX-License-Identifier: MIT
#include "displaysetup.h"

#include "desktopservices.h"
#include "screendpi.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QString>

#include <cstdio>

namespace {

void followDesktopScale()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
#endif
    // 125 % stays 1.25, not rounded to 1: every label keeps its room.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

// Qt's xcb plugin draws at the desktop's Xft.dpi or, Qt 5 without one, at the
// resolution the screen's size in millimetres gives, which is infinite on a
// screen of 0 x 0 mm. Qt 6 takes 96 dpi there; so does Qt 5 here, and both
// do where the desktop (or the user, in QT_FONT_DPI) asks for an absurd one.
void keepResolutionSane(std::optional<double> desktopDpi)
{
    const QByteArray userDpi = qgetenv("QT_FONT_DPI");
    if (!userDpi.isEmpty()) {
        bool number = false;
        const int dpi = userDpi.toInt(&number);
        if (number && isSaneDpi(dpi))
            return;
        qWarning("QT_FONT_DPI=%s is outside %g to %g dpi: drawing at %g dpi", userDpi.constData(), kLowestSaneDpi,
                 kHighestSaneDpi, kStandardDpi);
    } else if (desktopDpi) {
        if (isSaneDpi(*desktopDpi))
            return;
        qWarning("The desktop's Xft.dpi %g is outside %g to %g dpi: drawing at %g dpi", *desktopDpi, kLowestSaneDpi,
                 kHighestSaneDpi, kStandardDpi);
    }
    qputenv("QT_FONT_DPI", QByteArray::number(int(kStandardDpi)));
}

} // namespace

bool prepareDisplay(const desktop::Session &session, const char *programName)
{
    followDesktopScale();
    if (desktop::firstQtPlatform(session) != desktop::kQtX11Platform)
        return true;
    const desktop::DisplayProbe probe = desktop::probeDisplay();
    if (!probe.opens) {
        const QString program = programName ? QFileInfo(QString::fromLocal8Bit(programName)).fileName()
                                             : QStringLiteral("huesnap");
        const QString display = QString::fromStdString(session.x11Display);
        const QString line = display.isEmpty()
            ? QCoreApplication::translate("Display", "%1: cannot open the X display: DISPLAY is not set").arg(program)
            : QCoreApplication::translate("Display", "%1: cannot open the X display \"%2\": no X server answers there")
                  .arg(program, display);
        std::fprintf(stderr, "%s\n", qPrintable(line));
        return false;
    }
    keepResolutionSane(probe.fontDpi);
    return true;
}
