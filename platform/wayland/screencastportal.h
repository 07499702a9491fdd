// SPDX-License-Identifier: MIT
#pragma once

#include "pipewireframes.h"
#include "portalrequest.h"
#include "restoretokenfile.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <vector>

// The ScreenCast portal's conversation: a session with every monitor the
// user shares and the pointer as metadata, kept across runs through the
// portal's restore token, and the PipeWire remote that carries the frames.
class ScreenCastPortal : public QObject
{
    Q_OBJECT

public:
    // tokenFile keeps the restore token between runs; a missing, stale,
    // malformed or unreadable token makes the portal ask the user again.
    ScreenCastPortal(const QDBusConnection &bus, const QString &tokenFile, QObject *parent);
    // Ends the session, which stops the cast.
    ~ScreenCastPortal() override;

    void start();

    // The cursor mode that sends the pointer as metadata beside the frames,
    // one bit of the portal's AvailableCursorModes.
    static constexpr uint kCursorMetadata = 4;

    // Whether this opening may have shown the share dialog and kept no
    // permission from it, so that another opening could ask the user a second
    // time. False until the step that may show it, where the kept permission
    // was sent with that step, and once the new permission is kept.
    bool mayHaveAskedTheUser() const { return askedWithoutPermission; }

signals:
    // The PipeWire remote stays open while a copy of pipeWire lives: a
    // receiver that keeps it takes its own descriptor (a duplicate), and one
    // that is gone leaves nothing open.
    void started(const QDBusUnixFileDescriptor &pipeWire, const std::vector<desktop::PipeWireFrames::Stream> &streams);
    // The portal could not cast; why is for the log. final: the user refused,
    // or the portal's answer was malformed; asking again would ask the user
    // again or get the same answer.
    void failed(const QString &why, bool final);
    // The portal closed the session after it started: the desktop ended the
    // cast, most often because the user stopped sharing.
    void closed();

private:
    void createSession();
    void selectSources();
    void startCast();
    void openRemote(const QVariantMap &results);
    // Sends the request step (the method's name) and calls next with the
    // results once the portal answered with success. answerTimeoutMs: see
    // PortalRequest::send.
    template<typename Next>
    void request(const char *step, const QVariantList &arguments, const QVariantMap &options, int answerTimeoutMs,
                 Next next);

    // Closes the session, if any, and starts a new one that sends no token.
    void askWithoutToken();

    QDBusConnection bus;
    RestoreTokenFile tokenFile;
    PortalSession session;
    // The token this session's SelectSources sent; empty when none.
    QString sentToken;
    bool tokenRefused = false;
    bool askedWithoutPermission = false;
};
