// SPDX-License-Identifier: MIT
#include "mutterscreen.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

// Records a monitor over D-Bus and hands out its pixels. The constructor creates a session, asks
// it for a stream, starts it and turns the event loop until the stream's PipeWire node id arrives;
// that id and a fresh socket then go to a PipeWireFrames. pixel() reads from it, and picture() is
// built from pixel(). A failure on the way leaves frames null, which isOpen() reports.
const QString kService = QStringLiteral("org.gnome.Mutter.ScreenCast");
constexpr uint kCursorEmbedded = 1;
constexpr int kStartTimeoutMs = 10000;

// The caller owns the descriptor; -1 means no socket or no connection.
int pipeWireSocket()
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = qgetenv("XDG_RUNTIME_DIR") + "/pipewire-0";
    // One byte short of the zeroed array, so the path keeps its closing NUL.
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

MutterScreen::MutterScreen()
    : bus(QDBusConnection::sessionBus())
{
    QDBusMessage create = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/gnome/Mutter/ScreenCast"),
                                                         kService, QStringLiteral("CreateSession"));
    create << QVariantMap();
    const QDBusMessage session = bus.call(create);
    if (session.type() != QDBusMessage::ReplyMessage)
        return;
    // Kept from here on, so the destructor sends Stop even when a later step fails.
    sessionPath = qvariant_cast<QDBusObjectPath>(session.arguments().value(0)).path();
    QDBusMessage record = QDBusMessage::createMethodCall(kService, sessionPath, kService + QStringLiteral(".Session"),
                                                         QStringLiteral("RecordMonitor"));
    record << QString() << QVariantMap{{QStringLiteral("cursor-mode"), kCursorEmbedded}};
    const QDBusMessage stream = bus.call(record);
    if (stream.type() != QDBusMessage::ReplyMessage)
        return;
    const QString streamPath = qvariant_cast<QDBusObjectPath>(stream.arguments().value(0)).path();
    // Connected before Start, so that a signal sent right after it is not missed.
    bus.connect(kService, streamPath, kService + QStringLiteral(".Stream"), QStringLiteral("PipeWireStreamAdded"),
                this, SLOT(streamAdded(uint)));
    bus.call(QDBusMessage::createMethodCall(kService, sessionPath, kService + QStringLiteral(".Session"),
                                            QStringLiteral("Start")));
    QDeadlineTimer deadline(kStartTimeoutMs);
    // The slot runs only while events are processed, and node 0 stands for none yet.
    while (!node && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const int fd = node ? pipeWireSocket() : -1;
    if (fd >= 0)
        frames = std::make_unique<desktop::PipeWireFrames>(fd, std::vector<desktop::PipeWireFrames::Stream>{{node, 0, 0}});
}

MutterScreen::~MutterScreen()
{
    // Reset by hand: members are otherwise destroyed after this body, so the frames would outlive
    // the Stop call.
    frames.reset();
    if (!sessionPath.isEmpty())
        bus.call(QDBusMessage::createMethodCall(kService, sessionPath, kService + QStringLiteral(".Session"),
                                                QStringLiteral("Stop")));
}

void MutterScreen::streamAdded(uint id)
{
    node = id;
}

std::optional<QColor> MutterScreen::pixel(int x, int y) const
{
    const auto rgb = frames ? frames->pixelAt(x, y) : std::nullopt;
    if (!rgb)
        return std::nullopt;
    return QColor(rgb->red, rgb->green, rgb->blue);
}

QImage MutterScreen::picture(int width, int height) const
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto colour = pixel(x, y);
            // Magenta marks a pixel that has no colour, so before the first frame the whole
            // picture is magenta.
            image.setPixel(x, y, colour ? colour->rgb() : qRgb(255, 0, 255));
        }
    }
    return image;
}
