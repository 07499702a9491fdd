// SPDX-License-Identifier: MIT
#pragma once
// The structures of the ScreenCast portal's Start answer as they travel over
// D-Bus, for the reader of the answer and for a desktop of the tests' own that
// sends one. Register each with qDBusRegisterMetaType before use.

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QVariantMap>

// A stream's position or size, (ii).
struct PortalPair {
    int first = 0;
    int second = 0;
};
Q_DECLARE_METATYPE(PortalPair)

// One stream of a started cast, (ua{sv}): its PipeWire node and properties.
struct PortalStream {
    uint node = 0;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(PortalStream)

// The answer's a(ua{sv}).
using PortalStreams = QList<PortalStream>;

inline QDBusArgument &operator<<(QDBusArgument &argument, const PortalPair &pair)
{
    argument.beginStructure();
    argument << pair.first << pair.second;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument &operator>>(const QDBusArgument &argument, PortalPair &pair)
{
    argument.beginStructure();
    argument >> pair.first >> pair.second;
    argument.endStructure();
    return argument;
}

inline QDBusArgument &operator<<(QDBusArgument &argument, const PortalStream &stream)
{
    argument.beginStructure();
    argument << stream.node << stream.properties;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument &operator>>(const QDBusArgument &argument, PortalStream &stream)
{
    argument.beginStructure();
    argument >> stream.node >> stream.properties;
    argument.endStructure();
    return argument;
}
