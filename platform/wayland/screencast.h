// SPDX-License-Identifier: MIT
// The screen cast's state machine: opening, live, opened again after PipeWire
// or the portal went away, ended by the desktop, off.
#pragma once

#include "desktopservices.h"
#include "pipewireframes.h"

#include <QDBusConnection>
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDBusUnixFileDescriptor;
class ScreenCastPortal;

namespace desktop {

// The live screen of a Wayland desktop: a ScreenCast portal session with the
// pointer as metadata, whose frames PipeWire carries. A cast that PipeWire
// dropped opens again by itself; one that the desktop ended waits for
// resume(); an opening that failed for a cause that may pass is tried again a
// few times, never showing the share dialog twice. Lives on the thread of
// Qt's event loop, which delivers the portal's answers.
class ScreenCast
{
public:
    explicit ScreenCast(const QDBusConnection &bus);
    ~ScreenCast();
    ScreenCast(const ScreenCast &) = delete;
    ScreenCast &operator=(const ScreenCast &) = delete;

    // Whether a ScreenCast portal with these AvailableCursorModes (of any
    // type) offers a cast that follows the pointer.
    static bool isOfferedBy(const QVariant &cursorModes);

    // Asks the portal for the cast; until it answers, the cast is on its way.
    void open();
    // This desktop offers no cast: it stays off.
    void turnOff();
    // Opens a cast that the desktop ended again; nothing otherwise.
    void resume();

    // Neither live nor on its way: the user refused, the desktop cannot
    // cast, or the opening kept failing.
    bool isOff() const;
    // Live, with frames that PipeWire still serves.
    bool isOpen() const;
    // Why the cast is not live, while it is opened again or waits for resume().
    Interruption interruption() const;

    // The live cast's frames: std::nullopt while it is not open.
    std::optional<Point> pointerPosition() const;
    std::optional<Rgb> pixelAt(int x, int y) const;
    // Frames received so far; for measurements.
    std::uint64_t frameCount() const;

private:
    // How far the cast has come. Only Live serves reads; every other state
    // answers them with std::nullopt.
    enum class State {
        // The portal's properties or its dialog are still awaited.
        Opening,
        // The opening failed for a cause that may pass (the portal's back end
        // restarting, say): tried again a few times after a back-off.
        Retrying,
        Live,
        // PipeWire or the portal went away: opened again after a back-off.
        Recovering,
        // The desktop ended it, at the user's request: opened on resume().
        EndedByDesktop,
        // The user refused, the desktop cannot cast with the pointer, or the
        // opening kept failing.
        Off,
    };

    void onStarted(const QDBusUnixFileDescriptor &pipeWire, const std::vector<PipeWireFrames::Stream> &streams);
    void onFailed(const QString &why, bool final);
    // An opening failed: tried again where that may work and asks the user
    // nothing twice, else (and when final) the cast stays off.
    void openingFailed(const std::string &why, bool final);
    void retryOpening(const std::string &reason);
    // The next try after the back-off, which doubles.
    void scheduleRetry();
    // The frames stopped serving (lost says PipeWire went away), or the
    // portal closed the session (sessionClosed).
    void onEnded(bool sessionClosed);
    // Opens the cast again after a wait; announce says why at once, else
    // when the wait is over.
    void recover(const std::string &reason, bool announce = true);
    void announceRecovery();
    void dropCast();

    QDBusConnection bus;
    // Context of the answers awaited, which end with the cast.
    QObject requests;
    std::unique_ptr<ScreenCastPortal> portal;
    std::unique_ptr<PipeWireFrames> frames;
    QTimer retry;
    int retryMs;
    int openingRetriesLeft = 0;
    // The runtime folder, where PipeWire's socket comes back after a restart:
    // then the next try comes soon, whatever the back-off had grown to.
    QFileSystemWatcher pipeWireReturn;
    State state = State::Opening;
    Interruption interrupted;
    // The cast being recovered ended because PipeWire went away.
    bool lostPipeWire = false;
    // Why the cast being recovered stopped.
    std::string stopReason;
};

} // namespace desktop
