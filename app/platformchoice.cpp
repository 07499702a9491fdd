// SPDX-License-Identifier: MIT
#include "platformchoice.h"

#include "desktopservices.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

void preferNativeWayland(const desktop::Session &session)
{
    if (session.qtPlatformsChosen || session.qtPlatforms.empty())
        return;
    // Qt tries the plugins of the list in order.
    qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(session.qtPlatforms));
}

namespace {

#ifdef HUESNAP_SHM_INTEGRATION_KEY
// The folder to add to Qt's library paths for the shm-only buffer
// integration: the program's own in the build tree, Huesnap's library
// folder once installed. Empty where the integration's file is not there.
QString shmIntegrationLibraryPath()
{
    // Before the application object exists, Qt knows no program folder yet.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (program.isEmpty())
        return {};
    const QString programFolder = QFileInfo(program).absolutePath();
    const QString candidates[] = {programFolder,
                                  QDir::cleanPath(programFolder + QStringLiteral("/" HUESNAP_QT_PLUGINS_FROM_BINDIR))};
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate + QStringLiteral("/" HUESNAP_SHM_INTEGRATION_FILE)))
            return candidate;
    }
    return {};
}
#endif

// Qt's Wayland plugin (5.15 and 6.4) starts its EGL integration, and with it
// the GL driver, only to ask whether it may draw window frames, which it then
// paints in software. Where our shm-only integration was built, Qt asks that
// one instead. Where the compositor draws the frames, Qt draws none and never
// asks: the only way where the integration is not built (Qt 6 on Debian 12).
void avoidOpenGlOnWayland()
{
#ifdef HUESNAP_SHM_INTEGRATION_KEY
    if (!qEnvironmentVariableIsSet("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION")) {
        const QString libraryPath = shmIntegrationLibraryPath();
        if (!libraryPath.isEmpty()) {
            QCoreApplication::addLibraryPath(libraryPath);
            qputenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", HUESNAP_SHM_INTEGRATION_KEY);
        }
    }
#endif
    if (!qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION") && desktop::compositorDrawsWindowFrames())
        qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
}

} // namespace

void avoidOpenGl(const desktop::Session &session)
{
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    if (QByteArray::fromStdString(session.qtPlatforms).startsWith("wayland"))
        avoidOpenGlOnWayland();
}
