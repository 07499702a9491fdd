// SPDX-License-Identifier: MIT
// mutter-grab <file.png> <width> <height>: the primary monitor of a headless
// GNOME session as a picture, through mutter's own ScreenCast interface
// (no portal, no dialog); for looking at what a failing test saw.
#include "wayland/pipewireframes.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QImage>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

const QString kService = QStringLiteral("org.gnome.Mutter.ScreenCast");

class NodeCatcher : public QObject
{
    Q_OBJECT
public:
    uint node = 0;
public slots:
    void streamAdded(uint id) { node = id; }
};

int pipeWireSocket()
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = qgetenv("XDG_RUNTIME_DIR") + "/pipewire-0";
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) < 0)
        return -1;
    return fd;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: mutter-grab <file.png> <width> <height>\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage create = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/gnome/Mutter/ScreenCast"),
                                                         kService, QStringLiteral("CreateSession"));
    create << QVariantMap();
    const QDBusMessage session = bus.call(create);
    const QString sessionPath = qvariant_cast<QDBusObjectPath>(session.arguments().value(0)).path();
    QDBusMessage record = QDBusMessage::createMethodCall(kService, sessionPath, kService + QStringLiteral(".Session"),
                                                         QStringLiteral("RecordMonitor"));
    record << QString() << QVariantMap{{QStringLiteral("cursor-mode"), 1u}};
    const QDBusMessage stream = bus.call(record);
    const QString streamPath = qvariant_cast<QDBusObjectPath>(stream.arguments().value(0)).path();
    NodeCatcher catcher;
    bus.connect(kService, streamPath, kService + QStringLiteral(".Stream"), QStringLiteral("PipeWireStreamAdded"),
                &catcher, SLOT(streamAdded(uint)));
    bus.call(QDBusMessage::createMethodCall(kService, sessionPath, kService + QStringLiteral(".Session"),
                                            QStringLiteral("Start")));
    QDeadlineTimer deadline(10000);
    while (!catcher.node && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (!catcher.node) {
        std::fprintf(stderr, "mutter-grab: no stream: %s\n", qPrintable(session.errorMessage() + stream.errorMessage()));
        return 1;
    }
    desktop::PipeWireFrames frames(pipeWireSocket(), {{catcher.node, 0, 0}});
    while (frames.frameCount() == 0 && !deadline.hasExpired())
        QThread::msleep(20);
    const int width = QString::fromLatin1(argv[2]).toInt();
    const int height = QString::fromLatin1(argv[3]).toInt();
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto pixel = frames.pixelAt(x, y);
            image.setPixel(x, y, pixel ? qRgb(pixel->red, pixel->green, pixel->blue) : qRgb(255, 0, 255));
        }
    }
    return image.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}

#include "mutter-grab.moc"
