// SPDX-License-Identifier: MIT
#include "mutterinput.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QVariantMap>

namespace {

// Drives a GNOME session over D-Bus by pairing a RemoteDesktop session, which takes the input,
// with a ScreenCast session, whose streams give absolute pointer moves their coordinates. The
// constructor makes both, records the monitors and starts the session last, so an early return
// leaves the object not open. Key, pointer and button methods then go through one helper that
// sends to the session path and keeps the error text of a failed call.
const QString kService = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString kSessionInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");
const QString kScreenCastService = QStringLiteral("org.gnome.Mutter.ScreenCast");
// linux/input-event-codes.h
constexpr int kButtonLeft = 0x110;

// Blocks until the reply comes. A failure is returned as a message too, so callers compare its
// type with ReplyMessage.
QDBusMessage callOn(const QDBusConnection &bus, const QString &service, const QString &path,
                    const QString &interface, const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return bus.call(message);
}

} // namespace

MutterInput::MutterInput(const QStringList &monitors)
    : bus(QDBusConnection::sessionBus())
{
    const QDBusMessage created = callOn(bus, kService, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), kService,
                                        QStringLiteral("CreateSession"), {});
    if (created.type() != QDBusMessage::ReplyMessage) {
        lastError = created.errorMessage();
        return;
    }
    sessionPath = qvariant_cast<QDBusObjectPath>(created.arguments().value(0)).path();
    const QDBusMessage id = callOn(bus, kService, sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("Get"), {kSessionInterface, QStringLiteral("SessionId")});
    // Properties.Get wraps its result in a D-Bus variant, hence the second unwrapping before the
    // string.
    const QString sessionId = qvariant_cast<QDBusVariant>(id.arguments().value(0)).variant().toString();

    // Absolute pointer moves name a stream of a screen cast tied to the session.
    const QVariantMap castOptions{{QStringLiteral("remote-desktop-session-id"), sessionId}};
    const QDBusMessage cast = callOn(bus, kScreenCastService, QStringLiteral("/org/gnome/Mutter/ScreenCast"),
                                     kScreenCastService, QStringLiteral("CreateSession"), {castOptions});
    if (cast.type() != QDBusMessage::ReplyMessage) {
        lastError = cast.errorMessage();
        return;
    }
    const QString castPath = qvariant_cast<QDBusObjectPath>(cast.arguments().value(0)).path();
    // An empty list becomes one empty connector name, so the loop still records one stream.
    for (const QString &monitor : monitors.isEmpty() ? QStringList{QString()} : monitors) {
        const QDBusMessage stream =
            callOn(bus, kScreenCastService, castPath, QStringLiteral("org.gnome.Mutter.ScreenCast.Session"),
                   QStringLiteral("RecordMonitor"), {monitor, QVariantMap()});
        if (stream.type() != QDBusMessage::ReplyMessage) {
            lastError = stream.errorMessage();
            return;
        }
        // Appended in the order of monitors, since movePointer looks a stream up by that index.
        streamPaths.append(qvariant_cast<QDBusObjectPath>(stream.arguments().value(0)).path());
    }
    open = call(QStringLiteral("Start"), {});
}

MutterInput::~MutterInput()
{
    if (open)
        call(QStringLiteral("Stop"), {});
}

// A success leaves lastError as it was, so the text is only meaningful after a false result.
bool MutterInput::call(const QString &method, const QVariantList &arguments)
{
    const QDBusMessage reply = callOn(bus, kService, sessionPath, kSessionInterface, method, arguments);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    lastError = reply.errorMessage();
    return false;
}

bool MutterInput::pressKey(quint32 keysym, bool down)
{
    // The C++ types set the D-Bus signature: quint32 goes out as u, bool as b.
    return call(QStringLiteral("NotifyKeyboardKeysym"), {keysym, down});
}

bool MutterInput::tapKey(quint32 keysym)
{
    return pressKey(keysym, true) && pressKey(keysym, false);
}

bool MutterInput::tapKeys(const QList<quint32> &keysyms)
{
    bool sent = true;
    // pressKey stands left of && so that it runs even after a failure. If the second of three
    // presses fails, the third is still sent and all three are released, leaving no modifier held.
    for (const quint32 keysym : keysyms)
        sent = pressKey(keysym, true) && sent;
    for (auto keysym = keysyms.crbegin(); keysym != keysyms.crend(); ++keysym)
        sent = pressKey(*keysym, false) && sent;
    return sent;
}

bool MutterInput::movePointer(double x, double y, int monitor)
{
    // The stream path travels as a plain string, not as an object path. An index outside the list
    // yields an empty one.
    return call(QStringLiteral("NotifyPointerMotionAbsolute"), {streamPaths.value(monitor), x, y});
}

bool MutterInput::click()
{
    return call(QStringLiteral("NotifyPointerButton"), {kButtonLeft, true})
        && call(QStringLiteral("NotifyPointerButton"), {kButtonLeft, false});
}
