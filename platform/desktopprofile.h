// SPDX-License-Identifier: MIT
#pragma once

// Which desktop Huesnap runs on and which way to its screen, its hotkeys and
// its clipboard that desktop offers: decided once, at start, here and
// nowhere else. The rest of the program asks the answer, never Qt's
// platform name or the session's environment. Nothing here depends on Qt.

#include <string>

namespace desktop {

// The session's desktop, by XDG_CURRENT_DESKTOP; the same under X11 and
// Wayland.
enum class CompositorFamily {
    Other,
    Gnome, // GNOME Shell (mutter)
    Kde, // Plasma (KWin)
    Wlroots, // sway and its kin
};

// What the environment says before Qt starts; read by readSession().
struct Session {
    // XDG_CURRENT_DESKTOP's family.
    CompositorFamily family = CompositorFamily::Other;
    // DISPLAY: the X display that Qt's xcb plugin would open.
    std::string x11Display;
    // WAYLAND_DISPLAY: the compositor's socket; empty outside Wayland.
    std::string waylandDisplay;
    // QT_QPA_PLATFORM is set, to anything: a choice of the user's.
    bool qtPlatformsChosen = false;
    // The platform plugins that Qt will be asked for, in order: the user's
    // QT_QPA_PLATFORM, else in a Wayland session (WAYLAND_DISPLAY) Qt's
    // native Wayland plugin with X11 (XWayland) behind it, else empty (Qt's
    // own default).
    std::string qtPlatforms;
    // XDG_SESSION_TYPE says "wayland".
    bool waylandSessionType = false;
};

// Reads the session's environment. Call it before the application object
// exists, where the choice of Qt's platform is still to be made.
Session readSession();

// The names of Qt's platform plugins for the desktops told apart here.
inline constexpr char kQtX11Platform[] = "xcb";
inline constexpr char kQtWaylandPlatform[] = "wayland";
inline constexpr char kQtWindowsPlatform[] = "windows";

// The platform plugin that Qt tries first ("xcb", "wayland", "windows"),
// without options; empty where Qt decides by itself (a Wayland session
// without a list), which this does not guess.
std::string firstQtPlatform(const Session &session);

// The display server that Qt's windows are on.
enum class DisplayServer {
    None, // no graphical application (a tool, a test without windows)
    Win32,
    X11,
    // X11 of a guest XWayland in a Wayland session: its screen holds only X
    // programs' windows, its key grabs see only keys typed into X programs.
    XWayland,
    Wayland,
    Other, // a Qt platform without a desktop (offscreen, minimal)
};

// Where the pixels and the pointer come from.
enum class ScreenSource {
    System, // this system's own backend (Win32, X11)
    Wayland, // the Wayland screen: screen cast, the compositor's capture, a pick
    None, // nothing that shows what the user sees
};

// Where global key combinations come from.
enum class HotKeyRoute {
    KeyGrabs, // each HotKeyDetector's own grab on its thread
    DesktopService, // the desktop's shortcut services (portal, KDE's)
    None,
};

// How text reaches the clipboard.
enum class ClipboardRoute {
    Toolkit, // Qt's clipboard
    X11Claim, // Qt's clipboard, checked against the X server and claimed again
    Background, // from the background through the compositor (Wayland)
};

// The desktop of this run and what it offers.
struct DesktopProfile {
    DisplayServer server = DisplayServer::None;
    CompositorFamily family = CompositorFamily::Other;
    // The platform plugin that Qt runs on, for log lines.
    std::string qtPlatform;
    ScreenSource screen = ScreenSource::None;
    HotKeyRoute hotKeys = HotKeyRoute::KeyGrabs;
    ClipboardRoute clipboard = ClipboardRoute::Toolkit;
};

// Decides from the session and the platform plugin that Qt started
// (empty without a graphical application); onXWayland tells whether that
// plugin's X server is XWayland.
DesktopProfile decideDesktop(const Session &session, const std::string &qtPlatform, bool onXWayland);

// This run's desktop: decided on the first call, which must come after the
// application object exists (it asks Qt which plugin it started); every
// later call gives the same answer.
const DesktopProfile &currentDesktop();

} // namespace desktop
