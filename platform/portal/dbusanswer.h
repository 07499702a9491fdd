// SPDX-License-Identifier: MIT
#pragma once
// Values taken from a D-Bus answer only once their type is the one asked for.
// QtDBus reads a structure or an array of another type without complaint
// (zeros, or an abort inside libdbus when it runs past the end), so every
// answer from another process is read through here.

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QString>
#include <QVariant>

#include <optional>

namespace portal {

// The D-Bus signature of a value as QtDBus hands it over from an answer ("d",
// "(ddd)", "a(ua{sv})"); empty for a missing value.
QString signatureOf(const QVariant &value);

// The D-Bus signature of T: a basic type, or one registered with
// qDBusRegisterMetaType (before the first call).
template<typename T>
QString signatureOfType()
{
    return QString::fromLatin1(QDBusMetaType::typeToSignature(
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        QMetaType::fromType<T>()
#else
        qMetaTypeId<T>()
#endif
            ));
}

// value read as T when its signature is exactly T's; std::nullopt for any
// other type, of which nothing is read. got, when given, receives the
// signature the value had ("" for none), for the caller's one warning.
template<typename T>
std::optional<T> checked(const QVariant &value, QString *got = nullptr)
{
    const QString signature = signatureOf(value);
    if (got)
        *got = signature;
    const QString expected = signatureOfType<T>();
    if (expected.isEmpty() || signature != expected)
        return std::nullopt;
    return qdbus_cast<T>(value);
}

} // namespace portal
