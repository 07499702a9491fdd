// SPDX-License-Identifier: MIT
// The type check of values from D-Bus answers.
#include "dbusanswer.h"

QString portal::signatureOf(const QVariant &value)
{
    if (!value.isValid())
        return QString();
    // Structures, dictionaries and most arrays stay unread until asked for.
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        return value.value<QDBusArgument>().currentSignature();
    return QString::fromLatin1(QDBusMetaType::typeToSignature(
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        value.metaType()
#else
        value.userType()
#endif
            ));
}
