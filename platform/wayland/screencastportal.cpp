// SPDX-License-Identifier: MIT
#include "screencastportal.h"

#include "portalrequest.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QSaveFile>

#include <fcntl.h>

namespace {

const QString kScreenCastInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");
constexpr uint kSourceMonitor = 1;
constexpr uint kCursorMetadata = 4;
// Until the user revokes the permission, not only for this run.
constexpr uint kPersistUntilRevoked = 2;
// A restore token is a UUID; anything much longer is not one.
constexpr qint64 kMaxTokenBytes = 256;

// The (ii) pair of a stream's position or size; 0, 0 where the portal
// gave none.
QPoint pairOf(const QVariant &value)
{
    int first = 0;
    int second = 0;
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
        argument.beginStructure();
        argument >> first >> second;
        argument.endStructure();
    }
    return {first, second};
}

// The a(ua{sv}) list of streams of a started cast.
std::vector<desktop::PipeWireFrames::Stream> streamsOf(const QVariant &value)
{
    std::vector<desktop::PipeWireFrames::Stream> streams;
    if (!value.canConvert<QDBusArgument>())
        return streams;
    const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
    argument.beginArray();
    while (!argument.atEnd()) {
        uint node = 0;
        QVariantMap properties;
        argument.beginStructure();
        argument >> node >> properties;
        argument.endStructure();
        const QPoint position = pairOf(properties.value(QStringLiteral("position")));
        const QPoint size = pairOf(properties.value(QStringLiteral("size")));
        streams.push_back({node, position.x(), position.y(), size.x(), size.y()});
    }
    argument.endArray();
    return streams;
}

} // namespace

ScreenCastPortal::ScreenCastPortal(const QDBusConnection &bus, const QString &tokenFile, QObject *parent)
    : QObject(parent)
    , bus(bus)
    , tokenFile(tokenFile)
{
}

ScreenCastPortal::~ScreenCastPortal()
{
    if (sessionHandle.isEmpty())
        return;
    bus.call(QDBusMessage::createMethodCall(portal::service(), sessionHandle,
                                            QStringLiteral("org.freedesktop.portal.Session"),
                                            QStringLiteral("Close")),
             QDBus::NoBlock);
}

void ScreenCastPortal::start()
{
    createSession();
}

QDBusMessage ScreenCastPortal::call(const QString &method) const
{
    return QDBusMessage::createMethodCall(portal::service(), portal::objectPath(), kScreenCastInterface, method);
}

template<typename Next>
void ScreenCastPortal::request(QDBusMessage call, QVariantMap options, const char *step, Next next)
{
    auto *request = new PortalRequest(bus, this);
    options.insert(QStringLiteral("handle_token"), request->handleToken());
    QList<QVariant> arguments = call.arguments();
    arguments.append(options);
    call.setArguments(arguments);
    connect(request, &PortalRequest::answered, this,
            [this, request, step, next](uint response, const QVariantMap &results) {
                request->deleteLater();
                if (response == PortalRequest::Success)
                    next(results);
                else if (response == PortalRequest::Cancelled)
                    emit failed(QStringLiteral("the user did not share the screen"));
                else
                    emit failed(QStringLiteral("the portal's %1 failed").arg(QLatin1String(step)));
            });
    request->send(call);
}

void ScreenCastPortal::createSession()
{
    const QVariantMap options{{QStringLiteral("session_handle_token"), portal::newToken()}};
    request(call(QStringLiteral("CreateSession")), options, "CreateSession", [this](const QVariantMap &results) {
        sessionHandle = results.value(QStringLiteral("session_handle")).toString();
        if (sessionHandle.isEmpty()) {
            emit failed(QStringLiteral("the portal made no session"));
            return;
        }
        selectSources();
    });
}

void ScreenCastPortal::selectSources()
{
    QVariantMap options{
        {QStringLiteral("types"), kSourceMonitor},
        {QStringLiteral("multiple"), true},
        {QStringLiteral("cursor_mode"), kCursorMetadata},
        {QStringLiteral("persist_mode"), kPersistUntilRevoked},
    };
    const QString token = restoreToken();
    if (!token.isEmpty())
        options.insert(QStringLiteral("restore_token"), token);
    QDBusMessage select = call(QStringLiteral("SelectSources"));
    select << QVariant::fromValue(QDBusObjectPath(sessionHandle));
    request(select, options, "SelectSources", [this](const QVariantMap &) { startCast(); });
}

void ScreenCastPortal::startCast()
{
    QDBusMessage start = call(QStringLiteral("Start"));
    start << QVariant::fromValue(QDBusObjectPath(sessionHandle)) << QString();
    request(start, {}, "Start", [this](const QVariantMap &results) { openRemote(results); });
}

void ScreenCastPortal::openRemote(const QVariantMap &results)
{
    // Each start hands out a new token and spends the old one.
    keepRestoreToken(results.value(QStringLiteral("restore_token")).toString());
    const std::vector<desktop::PipeWireFrames::Stream> streams = streamsOf(results.value(QStringLiteral("streams")));
    if (streams.empty()) {
        emit failed(QStringLiteral("the portal shared no monitor"));
        return;
    }
    QDBusMessage open = call(QStringLiteral("OpenPipeWireRemote"));
    open << QVariant::fromValue(QDBusObjectPath(sessionHandle)) << QVariantMap();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(open), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, streams](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
        const int fd = reply.isValid() ? fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
        if (fd < 0) {
            emit failed(QStringLiteral("the portal gave no PipeWire remote"));
            return;
        }
        emit started(fd, streams);
    });
}

QString ScreenCastPortal::restoreToken() const
{
    QFile file(tokenFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(kMaxTokenBytes)).trimmed();
}

void ScreenCastPortal::keepRestoreToken(const QString &token) const
{
    if (token.isEmpty()) {
        QFile::remove(tokenFile);
        return;
    }
    QDir().mkpath(QFileInfo(tokenFile).absolutePath());
    QSaveFile file(tokenFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(token.toUtf8() + '\n') < 0 || !file.commit())
        qWarning("Cannot keep the screen cast permission in %s: the next start asks again",
                 qPrintable(tokenFile));
}
