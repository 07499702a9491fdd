// SPDX-License-Identifier: MIT
#include "screencastportal.h"

#include "dbusanswer.h"
#include "portalrequest.h"
#include "screencasttypes.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <optional>

namespace {

const QString kScreenCastInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");
constexpr uint kSourceMonitor = 1;
// Until the user revokes the permission, not only for this run.
constexpr uint kPersistUntilRevoked = 2;
// More monitors than any desktop has: a longer list is no answer to trust.
constexpr int kMaxStreams = 64;
// Layout coordinates and sizes, in logical pixels, are kept within this.
constexpr int kMaxLayoutCoordinate = desktop::PipeWireFrames::kMaxLayoutCoordinate;

QString typeNamed(const QString &signature)
{
    return signature.isEmpty() ? QStringLiteral("nothing") : QStringLiteral("type ") + signature;
}

// A stream's (ii) position or size: 0, 0 where the portal gave none; nothing,
// and why in *wrong, for another type or values out of bounds.
std::optional<PortalPair> pairOf(const QVariantMap &properties, const QString &key, int least, QString *wrong)
{
    const QVariant value = properties.value(key);
    if (!value.isValid())
        return PortalPair{};
    QString got;
    const std::optional<PortalPair> pair = portal::checked<PortalPair>(value, &got);
    if (!pair) {
        *wrong = QStringLiteral("a stream's %1 of %2, not (ii)").arg(key, typeNamed(got));
        return std::nullopt;
    }
    for (const int part : {pair->first, pair->second}) {
        if (part < least || part > kMaxLayoutCoordinate) {
            *wrong = QStringLiteral("a stream's %1 of (%2, %3)").arg(key).arg(pair->first).arg(pair->second);
            return std::nullopt;
        }
    }
    return pair;
}

// The a(ua{sv}) list of streams of a started cast; nothing, and why in *wrong,
// for a list of another type, of too many streams, or with a position or size
// that is not (ii) within bounds.
std::optional<std::vector<desktop::PipeWireFrames::Stream>> streamsOf(const QVariant &value, QString *wrong)
{
    QString got;
    const std::optional<PortalStreams> list = portal::checked<PortalStreams>(value, &got);
    if (!list) {
        *wrong = QStringLiteral("streams of %1, not a(ua{sv})").arg(typeNamed(got));
        return std::nullopt;
    }
    if (list->size() > kMaxStreams) {
        *wrong = QStringLiteral("%1 streams").arg(list->size());
        return std::nullopt;
    }
    std::vector<desktop::PipeWireFrames::Stream> streams;
    for (const PortalStream &stream : *list) {
        const std::optional<PortalPair> position =
            pairOf(stream.properties, QStringLiteral("position"), -kMaxLayoutCoordinate, wrong);
        const std::optional<PortalPair> size =
            position ? pairOf(stream.properties, QStringLiteral("size"), 0, wrong) : std::nullopt;
        if (!size)
            return std::nullopt;
        streams.push_back({stream.node, position->first, position->second, size->first, size->second});
    }
    return streams;
}

} // namespace

ScreenCastPortal::ScreenCastPortal(const QDBusConnection &bus, const QString &tokenFile, QObject *parent)
    : QObject(parent)
    , bus(bus)
    , tokenFile(tokenFile)
    , session(bus)
{
    qDBusRegisterMetaType<PortalPair>();
    qDBusRegisterMetaType<PortalStream>();
    qDBusRegisterMetaType<PortalStreams>();
    // The desktop ended the cast, most often because the user stopped sharing.
    connect(&session, &PortalSession::closed, this, &ScreenCastPortal::closed);
}

// The session closes with its member: that stops the cast.
ScreenCastPortal::~ScreenCastPortal() = default;

void ScreenCastPortal::start()
{
    createSession();
}

template<typename Next>
void ScreenCastPortal::request(const char *step, const QVariantList &arguments, const QVariantMap &options,
                               int answerTimeoutMs, Next next)
{
    auto *request = new PortalRequest(bus, this);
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
    request->send(kScreenCastInterface, QLatin1String(step), arguments, options, answerTimeoutMs);
}

void ScreenCastPortal::createSession()
{
    const QVariantMap options{{QStringLiteral("session_handle_token"), portal::newToken()}};
    request("CreateSession", {}, options, portal::kAnswerTimeoutMs, [this](const QVariantMap &results) {
        // Listened to before the cast starts, so that no end goes unheard.
        if (!session.adopt(results)) {
            emit failed(QStringLiteral("the portal made no session"), false);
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
    sentToken = tokenRefused ? QString() : tokenFile.read();
    if (!sentToken.isEmpty())
        options.insert(QStringLiteral("restore_token"), sentToken);
    request("SelectSources", {QVariant::fromValue(QDBusObjectPath(session.handle()))}, options,
            portal::kAnswerTimeoutMs, [this](const QVariantMap &) { startCast(); });
}

void ScreenCastPortal::startCast()
{
    // The share dialog waits for the user as long as it takes.
    askedWithoutPermission = sentToken.isEmpty();
    request("Start", {QVariant::fromValue(QDBusObjectPath(session.handle())), QString()}, {}, 0,
            [this](const QVariantMap &results) { openRemote(results); });
}

void ScreenCastPortal::openRemote(const QVariantMap &results)
{
    // Each start hands out a new token and spends the old one.
    if (tokenFile.keep(results.value(QStringLiteral("restore_token")).toString()))
        askedWithoutPermission = false;
    QString wrong;
    const std::optional<std::vector<desktop::PipeWireFrames::Stream>> answered =
        streamsOf(results.value(QStringLiteral("streams")), &wrong);
    if (!answered) {
        qWarning("The desktop portal's screen cast Start answered %s: no screen cast", qPrintable(wrong));
        // The same desktop would answer the same again.
        emit failed(QStringLiteral("the portal's answer was malformed (%1)").arg(wrong), true);
        return;
    }
    const std::vector<desktop::PipeWireFrames::Stream> streams = *answered;
    if (streams.empty()) {
        emit failed(QStringLiteral("the portal shared no monitor"), false);
        return;
    }
    QDBusMessage open = QDBusMessage::createMethodCall(portal::service(), portal::objectPath(), kScreenCastInterface,
                                                       QStringLiteral("OpenPipeWireRemote"));
    open << QVariant::fromValue(QDBusObjectPath(session.handle())) << QVariantMap();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(open, portal::kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, streams](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
        if (!reply.isValid() || !reply.value().isValid()) {
            emit failed(QStringLiteral("the portal gave no PipeWire remote"), false);
            return;
        }
        emit started(reply.value(), streams);
    });
}

void ScreenCastPortal::askWithoutToken()
{
    tokenRefused = true;
    session.close();
    createSession();
}
