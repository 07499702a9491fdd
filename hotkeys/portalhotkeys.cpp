// SPDX-License-Identifier: MIT
#include "portalhotkeys.h"

#include "hotkeylog.h"
#include "shortcutactions.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QList>
#include <QRandomGenerator>
#include <QSet>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// A Request's response: 0 success, 1 cancelled by the user, 2 anything else.
constexpr uint kResponseSuccess = 0;

// How long the portal may take to take a call, and to answer a request
// (a desktop may ask the user to confirm the shortcuts).
constexpr int kCallTimeoutMs = 5000;
constexpr int kResponseTimeoutMs = 30000;

} // namespace

// One shortcut as the portal passes it: (sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(PortalShortcut)

QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

PortalHotKeys::PortalHotKeys(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , bus(bus)
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    responseTimer.setSingleShot(true);
    responseTimer.setInterval(kResponseTimeoutMs);
    connect(&responseTimer, &QTimer::timeout, this, [this] {
        this->bus.disconnect(kService, pendingRequestPath, kRequestInterface, QStringLiteral("Response"), this,
                       SLOT(onRequestResponse(uint, QVariantMap)));
        pendingThen = nullptr;
        fail(QStringLiteral("no answer to the request within %1 s").arg(kResponseTimeoutMs / 1000), true);
    });
}

PortalHotKeys::~PortalHotKeys()
{
    if (!sessionHandle.isEmpty())
        bus.call(QDBusMessage::createMethodCall(kService, sessionHandle, kSessionInterface, QStringLiteral("Close")),
                 QDBus::NoBlock);
}

void PortalHotKeys::start()
{
    if (!bus.isConnected()) {
        fail(QStringLiteral("no session bus"));
        return;
    }
    const QString sessionToken = QStringLiteral("huesnap%1").arg(QRandomGenerator::global()->generate());
    request(QStringLiteral("CreateSession"),
            {QVariantMap{{QStringLiteral("session_handle_token"), sessionToken}}},
            [this](const QVariantMap &results) {
                sessionHandle = results.value(QStringLiteral("session_handle")).toString();
                if (sessionHandle.isEmpty()) {
                    fail(QStringLiteral("the portal gave no session"));
                    return;
                }
                bindShortcuts();
            });
}

void PortalHotKeys::bindShortcuts()
{
    QList<PortalShortcut> shortcuts;
    for (const ShortcutAction &action : shortcutActions()) {
        shortcuts.append({QString::fromLatin1(action.id),
                          {{QStringLiteral("description"), QCoreApplication::translate("Shortcuts", action.description)},
                           {QStringLiteral("preferred_trigger"),
                            shortcutKeysText(action).replace(QLatin1String("Ctrl"), QLatin1String("CTRL"))
                                .replace(QLatin1String("Shift"), QLatin1String("SHIFT"))}}});
    }
    bus.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
                SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(sessionHandle)), QVariant::fromValue(shortcuts), QString(),
             QVariantMap()},
            [this](const QVariantMap &results) {
                QList<PortalShortcut> boundShortcuts;
                const QVariant value = results.value(QStringLiteral("shortcuts"));
                if (value.canConvert<QDBusArgument>())
                    value.value<QDBusArgument>() >> boundShortcuts;
                QSet<QString> ids;
                for (const PortalShortcut &shortcut : boundShortcuts)
                    ids.insert(shortcut.id);
                for (const ShortcutAction &action : shortcutActions()) {
                    if (!ids.contains(QString::fromLatin1(action.id))) {
                        fail(QStringLiteral("the portal bound %1 of the 6 shortcuts").arg(ids.size()));
                        return;
                    }
                }
                finished = true;
                isBound = true;
                qCDebug(logHotKeys, "The desktop portal bound the six hotkeys");
                emit bound();
            });
}

void PortalHotKeys::request(const QString &method, const QVariantList &arguments,
                            std::function<void(const QVariantMap &)> then)
{
    // The Request object's path is known before the call, so that its answer
    // cannot come before we listen for it.
    const QString token = QStringLiteral("huesnap%1").arg(QRandomGenerator::global()->generate());
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    pendingRequestPath = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    pendingThen = std::move(then);
    bus.connect(kService, pendingRequestPath, kRequestInterface, QStringLiteral("Response"), this,
                SLOT(onRequestResponse(uint, QVariantMap)));

    QVariantList withToken = arguments;
    QVariantMap options = withToken.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    withToken.append(options);
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setArguments(withToken);
    responseTimer.start();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, method] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            responseTimer.stop();
            const QDBusError::ErrorType type = reply.error().type();
            fail(QStringLiteral("%1: %2").arg(method, reply.error().message()),
                 type == QDBusError::NoReply || type == QDBusError::Timeout || type == QDBusError::TimedOut);
        }
    });
}

void PortalHotKeys::onRequestResponse(uint response, const QVariantMap &results)
{
    responseTimer.stop();
    bus.disconnect(kService, pendingRequestPath, kRequestInterface, QStringLiteral("Response"), this,
                   SLOT(onRequestResponse(uint, QVariantMap)));
    const auto then = std::move(pendingThen);
    pendingThen = nullptr;
    if (response != kResponseSuccess) {
        fail(QStringLiteral("the portal answered %1").arg(response));
        return;
    }
    if (then)
        then(results);
}

void PortalHotKeys::onActivated(const QDBusObjectPath &session, const QString &shortcutId, qulonglong,
                                const QVariantMap &)
{
    if (!isBound || session.path() != sessionHandle)
        return;
    for (const ShortcutAction &action : shortcutActions()) {
        if (shortcutId != QLatin1String(action.id))
            continue;
        qCDebug(logHotKeys, "Hotkey %s pressed (desktop portal)", qPrintable(shortcutKeysText(action)));
        if (action.kind == ShortcutAction::Kind::Sample)
            emit sampleRequested(action.row);
        else
            emit copyRequested(action.row);
        return;
    }
}

void PortalHotKeys::fail(const QString &reason, bool timedOut)
{
    if (finished)
        return;
    finished = true;
    emit failed(reason, timedOut);
}
