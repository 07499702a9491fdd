// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

// What the routes through a desktop's shortcut service have in common: they
// settle once, in success or failed(), and turn the service's shortcut ids
// into the six requests.
class ShortcutService : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    // timedOut: the service took a call, or a request, and gave no answer in time.
    void failed(const QString &reason, bool timedOut);
    void sampleRequested(uint row);
    void copyRequested(uint row);

protected:
    // Emits the request of the shortcut id as the service named it, with one
    // line for the log naming the service; false for an id that is none of
    // the six.
    bool dispatch(const QString &id, const char *service);
    // The first of fail() and settle() counts; the other is ignored.
    void fail(const QString &reason, bool timedOut = false);
    bool settle();
    bool isSettled() const { return settled; }

private:
    bool settled = false;
};
