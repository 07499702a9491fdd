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
#include <QRegularExpression>
#include <QSaveFile>

#include <fcntl.h>

namespace {

const QString kScreenCastInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");
constexpr uint kSourceMonitor = 1;
constexpr uint kCursorMetadata = 4;
// Until the user revokes the permission, not only for this run.
constexpr uint kPersistUntilRevoked = 2;
// A restore token is a UUID; a file much longer than one holds something else.
constexpr qint64 kMaxTokenBytes = 256;
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");

bool isWellFormedToken(const QString &token)
{
    static const QRegularExpression uuid(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return uuid.match(token).hasMatch();
}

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
    closeSession();
}

void ScreenCastPortal::closeSession()
{
    if (sessionHandle.isEmpty())
        return;
    bus.disconnect(portal::service(), sessionHandle, kSessionInterface, QStringLiteral("Closed"), this,
                   SLOT(onSessionClosed(QVariantMap)));
    bus.call(QDBusMessage::createMethodCall(portal::service(), sessionHandle, kSessionInterface,
                                            QStringLiteral("Close")),
             QDBus::NoBlock);
    sessionHandle.clear();
}

void ScreenCastPortal::onSessionClosed(const QVariantMap &)
{
    // Closed by the portal: there is nothing left to close.
    bus.disconnect(portal::service(), sessionHandle, kSessionInterface, QStringLiteral("Closed"), this,
                   SLOT(onSessionClosed(QVariantMap)));
    sessionHandle.clear();
    emit closed();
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
void ScreenCastPortal::request(QDBusMessage call, QVariantMap options, const char *step, int answerTimeoutMs,
                               Next next)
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
                    emit failed(QStringLiteral("the user did not share the screen"), true);
                else if (!sentToken.isEmpty() && !tokenRefused) {
                    // A portal may refuse a token that it gave out itself
                    // (from another version, say): the dialog is better than
                    // no cast at every start.
                    qWarning("The desktop portal's %s refused the kept screen cast permission: asking again",
                             step);
                    askWithoutToken();
                } else
                    emit failed(QStringLiteral("the portal's %1 failed").arg(QLatin1String(step)), false);
            });
    request->send(call, answerTimeoutMs);
}

void ScreenCastPortal::createSession()
{
    const QVariantMap options{{QStringLiteral("session_handle_token"), portal::newToken()}};
    request(call(QStringLiteral("CreateSession")), options, "CreateSession", portal::kAnswerTimeoutMs, [this](const QVariantMap &results) {
        sessionHandle = results.value(QStringLiteral("session_handle")).toString();
        if (sessionHandle.isEmpty()) {
            emit failed(QStringLiteral("the portal made no session"), false);
            return;
        }
        // Subscribed before the cast starts, so that no end goes unheard.
        bus.connect(portal::service(), sessionHandle, kSessionInterface, QStringLiteral("Closed"), this,
                    SLOT(onSessionClosed(QVariantMap)));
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
    sentToken = tokenRefused ? QString() : restoreToken();
    if (!sentToken.isEmpty())
        options.insert(QStringLiteral("restore_token"), sentToken);
    QDBusMessage select = call(QStringLiteral("SelectSources"));
    select << QVariant::fromValue(QDBusObjectPath(sessionHandle));
    request(select, options, "SelectSources", portal::kAnswerTimeoutMs, [this](const QVariantMap &) { startCast(); });
}

void ScreenCastPortal::startCast()
{
    QDBusMessage start = call(QStringLiteral("Start"));
    start << QVariant::fromValue(QDBusObjectPath(sessionHandle)) << QString();
    // The share dialog waits for the user as long as it takes.
    request(start, {}, "Start", 0, [this](const QVariantMap &results) { openRemote(results); });
}

void ScreenCastPortal::openRemote(const QVariantMap &results)
{
    // Each start hands out a new token and spends the old one.
    keepRestoreToken(results.value(QStringLiteral("restore_token")).toString());
    const std::vector<desktop::PipeWireFrames::Stream> streams = streamsOf(results.value(QStringLiteral("streams")));
    if (streams.empty()) {
        emit failed(QStringLiteral("the portal shared no monitor"), false);
        return;
    }
    QDBusMessage open = call(QStringLiteral("OpenPipeWireRemote"));
    open << QVariant::fromValue(QDBusObjectPath(sessionHandle)) << QVariantMap();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(open, portal::kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, streams](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
        const int fd = reply.isValid() ? fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
        if (fd < 0) {
            emit failed(QStringLiteral("the portal gave no PipeWire remote"), false);
            return;
        }
        emit started(fd, streams);
    });
}

void ScreenCastPortal::askWithoutToken()
{
    tokenRefused = true;
    closeSession();
    createSession();
}

QString ScreenCastPortal::restoreToken() const
{
    QFile file(tokenFile);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Cannot read the screen cast permission in %s (%s): the desktop asks again",
                 qPrintable(tokenFile), qPrintable(file.errorString()));
        return {};
    }
    const QByteArray content = file.read(kMaxTokenBytes + 1);
    const QString token = QString::fromUtf8(content).trimmed();
    if (content.size() > kMaxTokenBytes || !isWellFormedToken(token)) {
        qWarning("The screen cast permission in %s is not one the desktop gave: ignored, the desktop asks again",
                 qPrintable(tokenFile));
        return {};
    }
    return token;
}

void ScreenCastPortal::keepRestoreToken(const QString &token) const
{
    if (token.isEmpty()) {
        QFile::remove(tokenFile);
        return;
    }
    if (!isWellFormedToken(token)) {
        qWarning("The desktop portal gave a screen cast permission that is not a UUID: not kept");
        return;
    }
    QDir().mkpath(QFileInfo(tokenFile).absolutePath());
    // QSaveFile does not replace a file it may not write (one left without
    // any permission, say): that one goes first.
    const QFileInfo existing(tokenFile);
    if (existing.exists() && !existing.isWritable())
        QFile::remove(tokenFile);
    // The token lets whoever holds it cast the screen without a dialog: only
    // its owner may read it.
    QSaveFile file(tokenFile);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(token.toUtf8() + '\n') < 0 || !file.commit())
        qWarning("Cannot keep the screen cast permission in %s: the next start asks again",
                 qPrintable(tokenFile));
}
