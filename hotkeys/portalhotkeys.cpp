// SPDX-License-Identifier: MIT
#include "portalhotkeys.h"

#include "dbusanswer.h"
#include "hotkeylog.h"
#include "portalshortcut.h"
#include "shortcutactions.h"

#include <QCoreApplication>
#include <QDBusMetaType>
#include <QList>
#include <QSet>

namespace {

// Binds the hotkeys over D-Bus in a chain of asynchronous steps: start() asks for a session, its
// answer leads to bindShortcuts(), and the answer to that to takeBinding(), which settles the
// outcome and raises isBound. Both calls go through request(), where an unsuccessful answer ends
// in fail(). From then on onActivated() turns the portal's signals into sample and copy requests
// through dispatch(), as long as isBound holds and the signal names this session.
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// At most this many shortcuts are taken from an answer: ours are six.
constexpr int kMaxShortcutsRead = 64;

// The ids of an answer's a(sa{sv}) shortcuts; none when it holds another type.
QSet<QString> shortcutIds(const QVariant &value)
{
    QSet<QString> ids;
    const std::optional<PortalShortcuts> shortcuts = portal::checked<PortalShortcuts>(value);
    if (!shortcuts)
        return ids;
    // mid() clamps to the list's length: 200 entries are cut to the first 64, six stay six.
    for (const PortalShortcut &shortcut : shortcuts->mid(0, kMaxShortcutsRead))
        ids.insert(shortcut.id);
    return ids;
}

} // namespace

PortalHotKeys::PortalHotKeys(const QDBusConnection &bus, QObject *parent)
    : ShortcutService(parent)
    , bus(bus)
    , session(bus)
{
    // QtDBus can marshal these types only once they are registered, so this must come before the
    // BindShortcuts call that carries them.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
    connect(&session, &PortalSession::closed, this, [this] {
        // Before the binding, a closed session ends the attempt as a failure; if another failure
        // came first, fail() ignores this one.
        if (!isBound) {
            fail(QStringLiteral("the desktop closed the session"));
            return;
        }
        // Cleared before the signal, so that onActivated() already drops presses when the
        // listeners run.
        isBound = false;
        emit closed();
    });
}

void PortalHotKeys::start()
{
    // fail() emits within this call, so failed() must be connected before start() is called.
    if (!bus.isConnected()) {
        fail(QStringLiteral("no session bus"));
        return;
    }
    request(QStringLiteral("CreateSession"), {},
            {{QStringLiteral("session_handle_token"), portal::newToken()}}, [this](const QVariantMap &results) {
                if (!session.adopt(results)) {
                    fail(QStringLiteral("the portal gave no session"));
                    return;
                }
                bindShortcuts();
            });
}

void PortalHotKeys::request(const QString &method, const QVariantList &arguments, const QVariantMap &options,
                            std::function<void(const QVariantMap &)> then)
{
    auto *request = new PortalRequest(bus, this);
    connect(request, &PortalRequest::answered, this,
            [this, request, method, then = std::move(then)](uint response, const QVariantMap &results) {
                // Deleted later because this runs inside the request's own signal.
                request->deleteLater();
                // The request's own failure text goes first and carries timedOut; otherwise the
                // portal's code is reported, as in "the portal answered 1 to CreateSession".
                if (response == PortalRequest::Success)
                    then(results);
                else if (!request->failure().isEmpty())
                    fail(request->failure(), request->timedOut());
                else
                    fail(QStringLiteral("the portal answered %1 to %2").arg(response).arg(method));
            });
    request->send(kInterface, method, arguments, options, kAnswerTimeoutMs);
}

void PortalHotKeys::bindShortcuts()
{
    PortalShortcuts shortcuts;
    for (const ShortcutAction &action : shortcutActions()) {
        // The modifiers are sent in capitals, so "Ctrl+Shift+1" becomes "CTRL+SHIFT+1".
        shortcuts.append({QString::fromLatin1(action.id),
                          {{QStringLiteral("description"), QCoreApplication::translate("Shortcuts", action.description)},
                           {QStringLiteral("preferred_trigger"),
                            shortcutKeysText(action).replace(QLatin1String("Ctrl"), QLatin1String("CTRL"))
                                .replace(QLatin1String("Shift"), QLatin1String("SHIFT"))}}});
    }
    // Listened to before the binding, so that no press goes unheard.
    bus.connect(portal::service(), portal::objectPath(), kInterface, QStringLiteral("Activated"), this,
                SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session.handle())), QVariant::fromValue(shortcuts), QString()}, {},
            [this](const QVariantMap &results) { takeBinding(results); });
}

void PortalHotKeys::takeBinding(const QVariantMap &results)
{
    const QSet<QString> ids = shortcutIds(results.value(QStringLiteral("shortcuts")));
    QStringList granted;
    QStringList missing;
    // Goes by our own table, so foreign ids in the answer are ignored; four known ids leave 4
    // entries in granted and 2 in missing.
    for (const ShortcutAction &action : shortcutActions())
        (ids.contains(QString::fromLatin1(action.id)) ? granted : missing).append(shortcutKeysText(action));
    // A back end that answers success and binds nothing leaves the way to
    // another route open.
    if (granted.isEmpty()) {
        fail(QStringLiteral("the portal bound none of the 6 shortcuts"));
        return;
    }
    // False when the attempt has already failed, for instance by a session closed while the answer
    // was pending; isBound then stays false and no press is taken.
    if (!settle())
        return;
    isBound = true;
    for (const QString &keys : missing)
        qCWarning(logHotKeys,
                  "Hotkey %s was not bound by the desktop portal (the desktop or its user left it out); it will do "
                  "nothing in this session",
                  qPrintable(keys));
    qCDebug(logHotKeys, "The desktop portal bound %d of the six hotkeys: %s", int(granted.size()),
            qPrintable(granted.join(QLatin1String(", "))));
    emit bound();
}

void PortalHotKeys::onActivated(const QDBusObjectPath &sessionPath, const QString &shortcutId, qulonglong,
                                const QVariantMap &)
{
    // The subscription does not filter by session, so the path is compared here.
    if (!isBound || sessionPath.path() != session.handle())
        return;
    if (!dispatch(shortcutId, "desktop portal"))
        qCWarning(logHotKeys, "Ignored an unknown shortcut \"%s\" from the desktop portal",
                  qPrintable(shortcutId.left(64)));
}
