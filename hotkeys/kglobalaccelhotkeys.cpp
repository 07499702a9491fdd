// SPDX-License-Identifier: MIT
#include "kglobalaccelhotkeys.h"

#include "hotkeylog.h"
#include "shortcutactions.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QList>

#include <algorithm>

namespace {

const QString kService = QStringLiteral("org.kde.kglobalaccel");
const QString kPath = QStringLiteral("/kglobalaccel");
const QString kInterface = QStringLiteral("org.kde.KGlobalAccel");
const QString kComponentInterface = QStringLiteral("org.kde.kglobalaccel.Component");

// The component's id: the desktop entry's name, as KDE's own programs use theirs.
const QString kComponent = QStringLiteral("org.example.Huesnap");
const QString kComponentName = QStringLiteral("Huesnap");

// Flags of setShortcut: the defaults, then the keys in use, which the service
// takes from the user's settings where they were changed there.
constexpr uint kIsDefault = 1;
constexpr uint kSetPresent = 2;

// Given back on the way out: short, so that closing never waits long.
constexpr int kInactiveTimeoutMs = 1000;

// The service's way to name an action, in fixed order: component id, action id, then the readable
// names of both. Only the readable description is translated; the ids must stay the same in every
// language, as presses are matched by them.
QStringList actionId(const ShortcutAction &action)
{
    return {kComponent, QString::fromLatin1(action.id), kComponentName,
            QCoreApplication::translate("Shortcuts", action.description)};
}

// Only builds the message; the callers send it, each with its own timeout.
QDBusMessage methodCall(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setArguments(arguments);
    return message;
}

// Tells a service that was too slow from one that refused or is absent. The answer goes to fail(),
// and DesktopHotKeys warns about the first case but logs the others only as debug lines.
bool isTimeOut(const QDBusError &error)
{
    return error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout
        || error.type() == QDBusError::TimedOut;
}

} // namespace

KGlobalAccelHotKeys::KGlobalAccelHotKeys(const QDBusConnection &bus, QObject *parent)
    : ShortcutService(parent)
    , bus(bus)
{
    // Done before any call, since setShortcut sends the keys, and returns the granted ones, as a
    // list of int.
    qDBusRegisterMetaType<QList<int>>();
}

KGlobalAccelHotKeys::~KGlobalAccelHotKeys()
{
    // All at once, then their answers: one short wait in all.
    QList<QDBusPendingCall> pending;
    for (const ShortcutAction &action : shortcutActions()) {
        // Just the actions whose doRegister was answered: when registering broke off half-way, the
        // rest were never announced. Actions whose keys were refused are in the list as well.
        if (registeredIds.contains(QString::fromLatin1(action.id)))
            pending.append(bus.asyncCall(methodCall(QStringLiteral("setInactive"), {actionId(action)}),
                                         kInactiveTimeoutMs));
    }
    // Each timeout runs from the moment of sending, so the waits overlap instead of adding up.
    for (QDBusPendingCall &call : pending)
        call.waitForFinished();
}

// Begins the chain of calls: is the service there, register each action in turn, then listen for
// presses. Connect to the signals first, because without a session bus fail() is called before
// this returns.
void KGlobalAccelHotKeys::start()
{
    if (!bus.isConnected()) {
        fail(QStringLiteral("no session bus"), false);
        return;
    }
    // This asks the bus itself, which does not start the service; a call to the service's own name
    // could.
    QDBusMessage hasOwner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    hasOwner << kService;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(hasOwner, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *answer) {
        // Deleted later because the watcher is still emitting its signal.
        answer->deleteLater();
        const QDBusPendingReply<bool> reply = *answer;
        // An error or a timeout of this question counts as an absent service too.
        if (!reply.isValid() || !reply.value()) {
            fail(QStringLiteral("the service is not there"), false);
            return;
        }
        registerAction(0);
    });
}

// Sends one call and runs then with the answer, but only if it is no error; an error fails the
// whole route. The pointer what is kept until the answer comes, so the text must live that long,
// as literals do.
void KGlobalAccelHotKeys::call(const QString &method, const QVariantList &arguments, const char *what,
                               std::function<void(const QDBusMessage &)> then)
{
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(methodCall(method, arguments), kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, what, then = std::move(then)](QDBusPendingCallWatcher *answer) {
                answer->deleteLater();
                // Once the outcome is settled, a late answer must not set off another step.
                if (isSettled())
                    return;
                if (answer->isError()) {
                    fail(QStringLiteral("%1: %2").arg(QLatin1String(what), answer->error().message()),
                         isTimeOut(answer->error()));
                    return;
                }
                then(answer->reply());
            });
}

// Handles one action and calls itself for the next when the last answer is in, so the calls never
// overlap. With two actions it runs for 0 and 1, and index 2 goes on to listen().
void KGlobalAccelHotKeys::registerAction(std::size_t index)
{
    if (index >= shortcutActions().size()) {
        listen();
        return;
    }
    // The callbacks below hold a reference to this element after the function has returned, so the
    // list from shortcutActions() must outlive them.
    const ShortcutAction &action = shortcutActions()[index];
    const QStringList id = actionId(action);
    call(QStringLiteral("doRegister"), {id}, action.id, [this, index, &action, id](const QDBusMessage &) {
        // Noted before the keys are set, so that the destructor gives the action back even if a
        // later call fails.
        registeredIds.append(QString::fromLatin1(action.id));
        QList<int> keys{action.keys};
        // 0 stands for no second combination; the list then has one entry.
        if (action.alternateKeys)
            keys.append(action.alternateKeys);
        // First the defaults, whose answer is not looked at; the second setShortcut, with
        // kSetPresent, brings back the keys in force.
        call(QStringLiteral("setShortcut"), {id, QVariant::fromValue(keys), kIsDefault}, action.id,
             [this, index, &action, id, keys](const QDBusMessage &) {
                 call(QStringLiteral("setShortcut"), {id, QVariant::fromValue(keys), kSetPresent}, action.id,
                      [this, index, &action](const QDBusMessage &answer) {
                          // Keys that another program holds come back as 0.
                          const QDBusReply<QList<int>> granted(answer);
                          const QList<int> active = granted.value();
                          // Refused when the answer is no list of keys or none in it is usable:
                          // all_of is true for an empty list as well as for 0, 0. One granted key
                          // next to a 0 is enough to count as registered.
                          if (!granted.isValid()
                              || std::all_of(active.cbegin(), active.cend(), [](int key) { return key == 0; })) {
                              refusedKeys.append(shortcutKeysText(action));
                              qCWarning(logHotKeys,
                                        "Hotkey %s could not be registered (most likely another program holds "
                                        "it); it will do nothing in this session",
                                        qPrintable(shortcutKeysText(action)));
                          } else {
                              qCDebug(logHotKeys, "Hotkey %s registered with KDE's global shortcut service",
                                      qPrintable(shortcutKeysText(action)));
                          }
                          // Refused keys do not stop the chain: the other actions still get their
                          // turn.
                          registerAction(index + 1);
                      });
             });
    });
}

// The last step: asks for the object path of the component and subscribes to its presses there.
void KGlobalAccelHotKeys::listen()
{
    call(QStringLiteral("getComponent"), {kComponent}, "getComponent", [this](const QDBusMessage &answer) {
        const QDBusReply<QDBusObjectPath> component(answer);
        // The slot is given as text, so its parameter types must match onShortcutPressed(); a
        // mismatch is not seen by the compiler and only makes connect() return false.
        if (!component.isValid()
            || !bus.connect(kService, component.value().path(), kComponentInterface,
                            QStringLiteral("globalShortcutPressed"), this,
                            SLOT(onShortcutPressed(QString, QString, qlonglong)))) {
            fail(QStringLiteral("cannot hear it: %1").arg(component.error().message()), false);
            return;
        }
        // registered() goes out only if settle() accepts the outcome.
        if (settle())
            emit registered();
    });
}

// Presses of another component are dropped silently; the warning is for an action id under the
// program's own component that dispatch() does not accept.
void KGlobalAccelHotKeys::onShortcutPressed(const QString &component, const QString &action, qlonglong)
{
    if (component == kComponent && !dispatch(action, "KDE's global shortcut service"))
        qCWarning(logHotKeys, "Ignored an unknown shortcut \"%s\" from KDE's global shortcut service",
                  qPrintable(action));
}
