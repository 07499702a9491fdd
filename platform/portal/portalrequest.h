// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// The conversation with xdg-desktop-portal, in one place for every user of it
// (the screen cast, the pick, the global shortcuts).

// One request: a method call whose answer comes later as the Response signal
// of a request object. The object's path follows from our unique bus name and
// the handle token, so the signal is subscribed to before the call is sent
// and a quick answer is not missed.
class PortalRequest : public QObject
{
    Q_OBJECT

public:
    // The portal's own response codes.
    enum Response : uint { Success = 0, Cancelled = 1, Failed = 2 };

    PortalRequest(const QDBusConnection &bus, QObject *parent);
    // A request still open is closed: its dialog, if any, goes away.
    ~PortalRequest() override;

    // Calls method of the portal's interface with the arguments, then the
    // options with this request's handle_token added. answered() follows
    // once, also when the call fails or the portal does not take it within
    // portal::kCallTimeoutMs. An answer that may wait on the user has no time
    // limit (answerTimeoutMs 0); any other one counts as failed when it has
    // not come within answerTimeoutMs.
    void send(const QString &interface, const QString &method, const QVariantList &arguments,
              QVariantMap options, int answerTimeoutMs = 0);

    // Asks the portal to drop the request; answered() does not follow.
    void cancel();

    // Why a Failed answer came from here rather than from the portal: the
    // call's error, or the time-out; empty when the portal answered.
    QString failure() const { return failureText; }
    // The portal took the call, or the request, and gave no answer in time.
    bool timedOut() const { return gaveNoAnswer; }

signals:
    void answered(uint response, const QVariantMap &results);

private slots:
    void onResponse(uint response, const QVariantMap &results);

private:
    void failLocally(const QString &why, bool noAnswer);
    void finish();

    QDBusConnection bus;
    QString token;
    QString path;
    QString failureText;
    bool gaveNoAnswer = false;
    bool done = false;
};

// One portal session: its handle, its Closed signal and its Close method.
class PortalSession : public QObject
{
    Q_OBJECT

public:
    explicit PortalSession(const QDBusConnection &bus, QObject *parent = nullptr);
    // Closes a session still open.
    ~PortalSession() override;

    // Takes the handle from a CreateSession answer and listens for the
    // session's end; false, and nothing kept, when the answer names none.
    bool adopt(const QVariantMap &createSessionResults);
    QString handle() const { return sessionHandle; }
    bool isOpen() const { return !sessionHandle.isEmpty(); }
    // Ends the session from this side; closed() does not follow.
    void close();

signals:
    // The portal closed the session: the desktop ended it.
    void closed();

private slots:
    void onClosed(const QVariantMap &details);

private:
    void forget();

    QDBusConnection bus;
    QString sessionHandle;
};

namespace portal {
inline const QString service() { return QStringLiteral("org.freedesktop.portal.Desktop"); }
inline const QString objectPath() { return QStringLiteral("/org/freedesktop/portal/desktop"); }
// A token for a request or session object that no other one of this process
// has used: a closed session's name may still be taken for a moment. Not
// guessable either, as the portal's interface asks of its callers.
QString newToken();
// How long a portal may take to take a call (not to answer a request: that
// may wait on the user).
constexpr int kCallTimeoutMs = 5000;
// How long a request that asks the user nothing may take to be answered.
constexpr int kAnswerTimeoutMs = 10000;
// Reads a property of a portal interface without waiting, and hands it to
// done later (an invalid QVariant when the portal does not answer within
// kCallTimeoutMs); never after context is gone.
void readProperty(const QDBusConnection &bus, const QString &interface, const QString &name, QObject *context,
                  std::function<void(const QVariant &)> done);
} // namespace portal
