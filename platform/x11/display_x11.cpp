// SPDX-License-Identifier: MIT
#include "desktopservices.h"
#include "xcbpointer.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace desktop {

namespace {

// The resource database that xrdb keeps on the first screen's root window
// is a few kilobytes; more than this is not read.
constexpr std::uint32_t kMaxResourceWords = 64 * 1024 / 4;
constexpr char kDpiResource[] = "Xft.dpi:";

// The value of Xft.dpi in the resource database text, as Xlib's programs
// read it: a line "Xft.dpi:", blanks, a number.
std::optional<double> fontDpiIn(const std::string &resources)
{
    std::optional<double> dpi;
    std::size_t lineStart = 0;
    while (lineStart < resources.size()) {
        std::size_t lineEnd = resources.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = resources.size();
        const std::string line = resources.substr(lineStart, lineEnd - lineStart);
        if (line.compare(0, sizeof(kDpiResource) - 1, kDpiResource) == 0) {
            const char *value = line.c_str() + sizeof(kDpiResource) - 1;
            char *end = nullptr;
            errno = 0;
            const double parsed = std::strtod(value, &end);
            if (end != value && errno == 0)
                dpi = parsed; // a later line wins, as in the database
        }
        lineStart = lineEnd + 1;
    }
    return dpi;
}

std::optional<double> readFontDpi(xcb_connection_t *connection, xcb_window_t root)
{
    const XcbPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, false, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, kMaxResourceWords),
        nullptr));
    if (!reply || reply->format != 8 || reply->type != XCB_ATOM_STRING)
        return std::nullopt;
    const auto *text = static_cast<const char *>(xcb_get_property_value(reply.get()));
    return fontDpiIn(std::string(text, std::size_t(xcb_get_property_value_length(reply.get()))));
}

} // namespace

DisplayProbe probeDisplay()
{
    DisplayProbe probe;
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    probe.opens = !xcb_connection_has_error(connection);
    if (probe.opens) {
        // The screen that DISPLAY names, whose root holds the resources Qt reads.
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (screens.rem)
            probe.fontDpi = readFontDpi(connection, screens.data->root);
    }
    xcb_disconnect(connection);
    return probe;
}

} // namespace desktop
