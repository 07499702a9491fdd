// SPDX-License-Identifier: MIT
#pragma once

// What Huesnap needs from the desktop: the colour of a screen pixel under the
// pointer, and global key combinations owned by one thread. One backend per
// system implements it (win32, x11, and wayland beside x11, chosen at run
// time); nothing here depends on Qt.

#include "desktopprofile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace desktop {

// Modifier bits and the hotkey message, with their Win32 values on every system.
constexpr std::uint32_t kModControl = 0x0002;
constexpr std::uint32_t kModShift = 0x0004;
constexpr std::uint32_t kModNoRepeat = 0x4000;
constexpr std::uint32_t kMessageHotKey = 0x0312;
// The Win32 virtual-key codes of the digit and the letter keys, the keys that
// every system's hotkeys take.
constexpr std::uint32_t kVirtualKey0 = 0x30;
constexpr std::uint32_t kVirtualKey9 = 0x39;
constexpr std::uint32_t kVirtualKeyA = 0x41;
constexpr std::uint32_t kVirtualKeyZ = 0x5A;

// The Qt platform plugin that runs on the desktop this backend serves ("xcb",
// "windows"): under any other, the screen this backend reads is not the one
// the user sees.
extern const char *const kQtPlatformName;

// The live preview reads the pixel under the pointer this often; a screen
// that is recorded for it needs no more frames a second than that.
constexpr int kPreviewIntervalMs = 100;
constexpr int kPreviewFramesPerSecond = 1000 / kPreviewIntervalMs;

struct Rgb {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

struct Point {
    int x;
    int y;
};

// How much of the screen a desktop lets the program read.
enum class ScreenRoute {
    // The pointer and the pixel under it, at any time: live preview and samples.
    Live,
    // No pointer position: no live preview; a sample asks the user to click
    // the pixel (pickColor) on a frozen capture of the screen, read exactly,
    // and the pointer and pixel reads follow the pointer while it is shown.
    PickOnly,
    // As PickOnly, but the click goes to the desktop's own colour pick,
    // whose colour Huesnap cannot vouch for and which shows no preview.
    DesktopPick,
    // Nothing can be read.
    None,
};

// Why the live route has no colour just now although it had one; the
// program words it for the user.
struct Interruption {
    enum class Kind {
        // It serves, or route() says all there is.
        None,
        // The screen cast stopped; it is opened again by itself.
        CastStopped,
        // The screen cast did not open; it is tried again by itself.
        CastNotOpened,
        // The desktop stopped sharing the screen (the user asked it to); the
        // next sample asks to share it again.
        SharingStopped,
    };
    Kind kind = Kind::None;
    // What went wrong, in the words of the service behind the cast
    // (PipeWire, the portal); for CastStopped and CastNotOpened.
    std::string reason;
};

// What the display server of kQtPlatformName says before Qt connects to it.
struct DisplayProbe {
    // A connection could be opened; always true on a system whose programs
    // need no connection of their own (Win32).
    bool opens = true;
    // The resolution the desktop asks its programs to draw text at, in dots
    // per inch (X11: the Xft.dpi resource); std::nullopt when the desktop sets
    // none or no connection opened. Not checked for sense: the caller decides.
    std::optional<double> fontDpi;
};

// Connects once to the display server of kQtPlatformName (X11: the server
// that DISPLAY names) and disconnects again.
DisplayProbe probeDisplay();

// A screen the program reads pixels from, opened once.
class ScreenReader
{
public:
    virtual ~ScreenReader() = default;

    virtual bool isOpen() const = 0;

    // The pointer's position in the screen's own (physical) pixels, the same
    // coordinates that pixelAt takes; std::nullopt when it cannot be read.
    virtual std::optional<Point> pointerPosition() const = 0;

    // The colour of one pixel; std::nullopt for a point off every screen or a
    // failed read, never a made-up colour.
    virtual std::optional<Rgb> pixelAt(int x, int y) const = 0;

    // How long from now until pointerPosition() has taken in every move the
    // pointer made up to now, in milliseconds; 0 where it answers with where
    // the pointer is at once. A sample waits that long before it reads.
    virtual int pointerLagMs() const { return 0; }

    // May change while the program runs, for instance when the user refuses
    // to share the screen.
    virtual ScreenRoute route() const { return isOpen() ? ScreenRoute::Live : ScreenRoute::None; }

    // Why the live route has no colour just now although it had one (the
    // desktop ended the screen cast, the service behind it went away), and
    // so what happens next; Kind::None while it serves, and where route()
    // says all there is.
    virtual Interruption interruption() const { return {}; }

    // Whether the desktop records the whole screen for this reader just now
    // (a live screen cast): every change drawn anywhere on it, a blinking
    // text cursor too, then costs the compositor a recording of the screen.
    virtual bool recordsScreen() const { return false; }

    // A sample was asked for: a screen that the desktop stopped sharing at
    // the user's request asks to share it again (which may show the
    // desktop's dialog). Reads come back later, if the user agrees.
    virtual void resume() {}

    // How a pick ended: the colour the user picked, or none. Without one,
    // cancelled tells the user's cancel (or the desktop's pick ending without
    // an answer) from a failure: an answer that is no colour, a capture that
    // could not be read; the log says which.
    struct PickResult {
        std::optional<Rgb> colour;
        bool cancelled = false;
    };
    // Called with how the pick ended; always later, on the calling thread.
    using PickDone = std::function<void(PickResult)>;
    // The colour text that the program would write for a colour (one line of
    // ASCII), for a pick that shows it beside the pointer; may be empty.
    using ColourText = std::function<std::string(Rgb)>;
    // Asks the user to click one pixel. False when this screen cannot ask;
    // done is then never called.
    virtual bool pickColor(PickDone done, ColourText text)
    {
        static_cast<void>(done);
        static_cast<void>(text);
        return false;
    }
};

// True when the X server of the display is XWayland, a guest in a Wayland
// session: its screen holds only X programs' windows and its key grabs see
// only keys typed into X programs. False elsewhere, and on systems without X.
// Asked once; later calls give the first answer.
bool displayIsXWayland();
// Whether the Wayland compositor of this session draws the frames (title
// bar, borders) of client windows when asked to (xdg-decoration: KDE Plasma,
// sway); false without a Wayland session and where clients draw their own
// (GNOME). Connects to the compositor for one round trip.
bool compositorDrawsWindowFrames();

// Opens the screen that source names (DesktopProfile::screen); nullptr for
// ScreenSource::None and where this build has no backend for source.
std::unique_ptr<ScreenReader> openScreen(ScreenSource source);

// The whole screen of the desktop that kQtPlatformName serves.
class Screen : public ScreenReader
{
public:
    // Opens the screen; a screen that could not be opened answers every read
    // with std::nullopt.
    Screen();
    ~Screen() override;
    Screen(const Screen &) = delete;
    Screen &operator=(const Screen &) = delete;

    bool isOpen() const override;
    std::optional<Point> pointerPosition() const override;
    std::optional<Rgb> pixelAt(int x, int y) const override;
    int pointerLagMs() const override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The X11 clipboard as the server sees it, from a connection of its own, for
// a toolkit that claims the clipboard on another connection (Qt's). Qt stamps
// a claim with the time of the last event it saw, so a claim that another
// program made a moment before voids it: a fresh server time, and a look at
// the owner afterwards, make a claim sure.
class X11ClipboardCheck
{
public:
    virtual ~X11ClipboardCheck() = default;

    // Asks the server to send the client that made window (one that asks for
    // property changes, as every Qt window does) a property-change event, which
    // carries the server's time then; returns without waiting for it. False
    // when the request could not be sent.
    virtual bool stampWindow(std::uint32_t window) = 0;

    // Whether xcbEvent (an xcb_generic_event_t) is the event stampWindow
    // caused for window.
    virtual bool isStamp(const void *xcbEvent, std::uint32_t window) const = 0;

    // Whether a window of the client that made window owns the CLIPBOARD
    // selection now; false for another owner, none, or no answer.
    virtual bool clipboardOwnedByClientOf(std::uint32_t window) = 0;
};

// The check on the X display that Qt runs on (DisplayServer X11 or
// XWayland); nullptr on systems without X, or when the display cannot be
// opened.
std::unique_ptr<X11ClipboardCheck> openX11ClipboardCheck();

// One message taken from a thread's queue.
struct ThreadMessage {
    std::uint32_t message;
    std::uintptr_t wParam;
};

// Lets another thread end a ThreadHotKeys wait at once, so that a waiting
// thread can be stopped without waking up again and again to look.
class Waker
{
public:
    Waker();
    ~Waker();
    Waker(const Waker &) = delete;
    Waker &operator=(const Waker &) = delete;

    // Ends the current wait and every later one; safe from any thread.
    void wake();

private:
    friend class ThreadHotKeys;
    struct Private;
    std::unique_ptr<Private> d;
};

// A wait on a thread's queue with no time limit.
constexpr int kWaitForever = -1;

// The calling thread's global hotkeys and message queue. Create, use and
// destroy it on one thread: hotkeys registered through it belong to that thread.
class ThreadHotKeys
{
public:
    // waker, which must outlive this object, can end its waits early.
    explicit ThreadHotKeys(const Waker *waker = nullptr);
    ~ThreadHotKeys();
    ThreadHotKeys(const ThreadHotKeys &) = delete;
    ThreadHotKeys &operator=(const ThreadHotKeys &) = delete;

    // Registers modifiers (kModControl, kModShift, kModNoRepeat) with a Win32
    // virtual-key code (every system takes the digits and the letters) under
    // id. False when the system refuses, for instance because another program
    // or thread holds the combination, or this thread already uses the id;
    // nothing is left behind. With kModNoRepeat a held combination reports
    // one press.
    bool registerHotKey(std::uint32_t id, std::uint32_t modifiers, std::uint32_t virtualKey);

    enum class Peek { Empty, Message, Closed };
    // Removes the next message of this thread into *message without blocking.
    // Besides hotkey messages (kMessageHotKey, wParam = id) a system may report
    // other messages of the thread, which the caller drops.
    // Closed: the desktop connection is gone and no message will ever come.
    Peek peekMessage(ThreadMessage *message);

    // Blocks until a message may be pending, the waker was woken, or timeoutMs
    // (or kWaitForever) has passed; without a waker a short poll stands in for
    // a wait forever. False when this system cannot wait on its queue; the
    // caller then sleeps itself.
    bool waitForMessage(int timeoutMs);

    // Gives the combination back: once this returns, others can register it.
    void unregisterHotKey(std::uint32_t id);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// A program that asked for the clipboard's text and takes none of it for this
// long is given up: it holds no more than its own request.
constexpr int kClipboardReaderStallMs = 5000;

// The clipboard of a desktop that gives it only to the program with the
// keyboard focus (Wayland), set from the background: through the compositor's
// data-control protocol where it offers one (wlroots compositors such as sway,
// KWin), elsewhere (GNOME's mutter) by a tiny window of its own that takes the
// focus for a moment, sets the clipboard and goes again. Serve it from one
// thread: connect readable() of eventFd() to dispatch().
class BackgroundClipboard
{
public:
    // Connects to the compositor of WAYLAND_DISPLAY; where neither way
    // serves, isAvailable() is false and nothing else does anything.
    BackgroundClipboard();
    ~BackgroundClipboard();
    BackgroundClipboard(const BackgroundClipboard &) = delete;
    BackgroundClipboard &operator=(const BackgroundClipboard &) = delete;

    bool isAvailable() const;

    // Called once a copy is settled: true when the compositor has taken the
    // text as the clipboard's, false when it could not be set after all (the
    // compositor gave no focus within a second). Always later, from
    // dispatch(); never for a copy that a later one replaced before then.
    using Done = std::function<void(bool set)>;
    // Offers utf8Text as the clipboard's text until another program takes the
    // clipboard. True when it is on its way (done tells how it went); false
    // when unavailable, the connection broke, or the seat has no keyboard to
    // take the focus with.
    bool setText(const std::string &utf8Text, Done done = {});

    // Why a program that asked for the text did not get all of it.
    enum class Dropped {
        // It took nothing for kClipboardReaderStallMs.
        Stalled,
        // It closed its end first.
        ReaderGone,
        // Too many requests were waiting at once: the oldest gave way.
        Crowded,
    };
    // Told, from dispatch(), of each such request with how many of the
    // text's bytes it had; for the log.
    using TransferDropped = std::function<void(Dropped why, std::size_t sent, std::size_t size)>;
    void setTransferDropped(TransferDropped dropped);

    // The descriptor to watch, readable when the compositor has sent
    // something, a program that asked for the text can take more of it, or
    // a wait (for the focus, for a reader) has run out; -1 when unavailable.
    int eventFd() const;

    // Handles what the compositor sent (requests for the text among it),
    // writes the text on to the programs that asked for it as far as they
    // take it, and handles the end of a wait. Never blocks. False once the
    // connection is gone; isAvailable() is then false.
    bool dispatch();

    // Whether a program that asked for the text still waits for the rest of
    // it. Their pipes need no connection: after it is gone, dispatch() still
    // writes to them until each has its text (or stalls, or goes away), so
    // that a paste under way is not cut short.
    bool hasTransfers() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace desktop
