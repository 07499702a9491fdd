// SPDX-License-Identifier: MIT
// The one decision about the desktop: from the session's environment and
// the platform plugin that Qt started, which display server this is and
// which ways to the screen, the hotkeys and the clipboard it offers.
#include "desktopprofile.h"

#include "desktopservices.h"

#include <cstdlib>

namespace desktop {

namespace {

std::string variable(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool startsWith(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// XDG_CURRENT_DESKTOP is a list ("ubuntu:GNOME"); GNOME's name is looked for
// first, as it is the one the hints for the user depend on.
CompositorFamily familyOf(const std::string &desktops)
{
    bool kde = false;
    bool wlroots = false;
    std::string::size_type start = 0;
    while (start <= desktops.size()) {
        const std::string::size_type end = desktops.find(':', start);
        const std::string name = desktops.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (name == "GNOME")
            return CompositorFamily::Gnome;
        kde = kde || name == "KDE";
        wlroots = wlroots || name == "sway" || name == "wlroots";
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (kde)
        return CompositorFamily::Kde;
    return wlroots ? CompositorFamily::Wlroots : CompositorFamily::Other;
}

} // namespace

Session readSession()
{
    Session session;
    session.family = familyOf(variable("XDG_CURRENT_DESKTOP"));
    session.x11Display = variable("DISPLAY");
    session.waylandDisplay = variable("WAYLAND_DISPLAY");
    session.qtPlatformsChosen = std::getenv("QT_QPA_PLATFORM") != nullptr;
    if (session.qtPlatformsChosen)
        session.qtPlatforms = variable("QT_QPA_PLATFORM");
    else if (!session.waylandDisplay.empty())
        // Qt's Wayland plugin first; X11 (XWayland) behind it for when that
        // plugin is not installed or cannot connect.
        session.qtPlatforms = std::string(kQtWaylandPlatform) + ';' + kQtX11Platform;
    session.waylandSessionType = variable("XDG_SESSION_TYPE") == "wayland";
    return session;
}

std::string firstQtPlatform(const Session &session)
{
    if (session.qtPlatforms.empty())
        return session.waylandSessionType ? std::string() : std::string(kQtPlatformName);
    // "wayland;xcb", "xcb:option=value"
    std::string first = session.qtPlatforms.substr(0, session.qtPlatforms.find(';'));
    first = first.substr(0, first.find(':'));
    const char *const blanks = " \t\n\r\f\v";
    const std::string::size_type begin = first.find_first_not_of(blanks);
    if (begin == std::string::npos)
        return {};
    return first.substr(begin, first.find_last_not_of(blanks) - begin + 1);
}

DesktopProfile decideDesktop(const Session &session, const std::string &qtPlatform, bool onXWayland)
{
    DesktopProfile profile;
    profile.family = session.family;
    profile.qtPlatform = qtPlatform;
    // This system's backend serves only the desktop of its own Qt plugin;
    // under any other its screen is not the one the user sees.
    const bool ownPlatform = qtPlatform == kQtPlatformName;
    const bool guest = ownPlatform && onXWayland;

    if (qtPlatform.empty())
        profile.server = DisplayServer::None;
    else if (qtPlatform == kQtWindowsPlatform)
        profile.server = DisplayServer::Win32;
    else if (qtPlatform == kQtX11Platform)
        profile.server = guest ? DisplayServer::XWayland : DisplayServer::X11;
    else if (startsWith(qtPlatform, kQtWaylandPlatform))
        profile.server = DisplayServer::Wayland;
    else
        profile.server = DisplayServer::Other;

    // XWayland's screen holds only X programs' windows.
    if (ownPlatform && !guest)
        profile.screen = ScreenSource::System;
    else if (qtPlatform == kQtWaylandPlatform)
        profile.screen = ScreenSource::Wayland;
    else
        profile.screen = ScreenSource::None;

    // Without a graphical application the grabs are all there is; on
    // Wayland, and on XWayland, they see no other program's keys.
    if (qtPlatform.empty() || (ownPlatform && !guest))
        profile.hotKeys = HotKeyRoute::KeyGrabs;
    else if (profile.server == DisplayServer::Wayland || guest)
        profile.hotKeys = HotKeyRoute::DesktopService;
    else
        profile.hotKeys = HotKeyRoute::None;

    if (profile.server == DisplayServer::Wayland)
        profile.clipboard = ClipboardRoute::Background;
    else if (ownPlatform && qtPlatform == kQtX11Platform)
        profile.clipboard = ClipboardRoute::X11Claim;
    else
        profile.clipboard = ClipboardRoute::Toolkit;
    return profile;
}

} // namespace desktop
