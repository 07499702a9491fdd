// SPDX-License-Identifier: MIT
#include "kglobalaccelhotkeys.h"

#include "hotkeylog.h"
#include "shortcutactions.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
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

constexpr int kCallTimeoutMs = 3000;

QStringList actionId(const ShortcutAction &action)
{
    return {kComponent, QString::fromLatin1(action.id), kComponentName,
            QCoreApplication::translate("Shortcuts", action.description)};
}

QDBusMessage call(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setArguments(arguments);
    return message;
}

} // namespace

KGlobalAccelHotKeys::KGlobalAccelHotKeys(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , bus(bus)
{
    qDBusRegisterMetaType<QList<int>>();
}

KGlobalAccelHotKeys::~KGlobalAccelHotKeys()
{
    for (const ShortcutAction &action : shortcutActions()) {
        if (registeredIds.contains(QString::fromLatin1(action.id)))
            bus.call(call(QStringLiteral("setInactive"), {actionId(action)}), QDBus::Block, kCallTimeoutMs);
    }
}

bool KGlobalAccelHotKeys::registerAll()
{
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService))
        return false;

    for (const ShortcutAction &action : shortcutActions()) {
        const QStringList id = actionId(action);
        const QDBusMessage registered = bus.call(call(QStringLiteral("doRegister"), {id}), QDBus::Block, kCallTimeoutMs);
        if (registered.type() == QDBusMessage::ErrorMessage) {
            qCWarning(logHotKeys, "KDE's global shortcut service refused to register %s: %s", action.id,
                      qPrintable(registered.errorMessage()));
            return false;
        }
        registeredIds.append(QString::fromLatin1(action.id));
        QList<int> keys{action.keys};
        if (action.alternateKeys)
            keys.append(action.alternateKeys);
        bus.call(call(QStringLiteral("setShortcut"), {id, QVariant::fromValue(keys), kIsDefault}), QDBus::Block,
                 kCallTimeoutMs);
        const QDBusReply<QList<int>> granted =
            bus.call(call(QStringLiteral("setShortcut"), {id, QVariant::fromValue(keys), kSetPresent}), QDBus::Block,
                     kCallTimeoutMs);
        if (!granted.isValid()) {
            qCWarning(logHotKeys, "KDE's global shortcut service did not set %s: %s", action.id,
                      qPrintable(granted.error().message()));
            return false;
        }
        // Keys that another program holds come back as 0.
        const QList<int> active = granted.value();
        if (std::all_of(active.cbegin(), active.cend(), [](int key) { return key == 0; })) {
            refusedKeys.append(shortcutKeysText(action));
            qCWarning(logHotKeys,
                      "Hotkey %s could not be registered (most likely another program holds it); it will do "
                      "nothing in this session",
                      qPrintable(shortcutKeysText(action)));
        } else {
            qCDebug(logHotKeys, "Hotkey %s registered with KDE's global shortcut service",
                    qPrintable(shortcutKeysText(action)));
        }
    }

    const QDBusReply<QDBusObjectPath> component =
        bus.call(call(QStringLiteral("getComponent"), {kComponent}), QDBus::Block, kCallTimeoutMs);
    if (!component.isValid()
        || !bus.connect(kService, component.value().path(), kComponentInterface,
                        QStringLiteral("globalShortcutPressed"), this,
                        SLOT(onShortcutPressed(QString, QString, qlonglong)))) {
        qCWarning(logHotKeys, "Cannot hear KDE's global shortcut service: %s", qPrintable(component.error().message()));
        return false;
    }
    return true;
}

void KGlobalAccelHotKeys::onShortcutPressed(const QString &component, const QString &action, qlonglong)
{
    if (component != kComponent)
        return;
    for (const ShortcutAction &known : shortcutActions()) {
        if (action != QLatin1String(known.id))
            continue;
        qCDebug(logHotKeys, "Hotkey %s pressed (KDE's global shortcut service)", qPrintable(shortcutKeysText(known)));
        if (known.kind == ShortcutAction::Kind::Sample)
            emit sampleRequested(known.row);
        else
            emit copyRequested(known.row);
        return;
    }
    qCWarning(logHotKeys, "Ignored an unknown shortcut \"%s\" from KDE's global shortcut service", qPrintable(action));
}
