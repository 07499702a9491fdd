// SPDX-License-Identifier: MIT
#include "desktopservices.h"

#include "xcbpointer.h"

#include <xcb/xcb.h>

#include <cstring>

namespace desktop {

namespace {

// Appended to with no data: the property does not change, the event comes all
// the same (the way the ICCCM gets a timestamp).
constexpr char kStampProperty[] = "_HUESNAP_TIMESTAMP";
constexpr char kClipboardSelection[] = "CLIPBOARD";
constexpr std::uint8_t kEventTypeMask = 0x7f; // the top bit marks a sent event

xcb_atom_t atomNamed(xcb_connection_t *connection, const char *name)
{
    const XcbPointer<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, false, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The bits of a resource id that the server lets a client choose; 0 for a
// connection that failed, which has no setup to read.
std::uint32_t clientIdMaskOf(xcb_connection_t *connection)
{
    const xcb_setup_t *setup = xcb_connection_has_error(connection) ? nullptr : xcb_get_setup(connection);
    return setup ? setup->resource_id_mask : 0;
}

class Check : public X11ClipboardCheck
{
public:
    // Takes a connection that may have failed; usable() says.
    explicit Check(xcb_connection_t *connection)
        : connection(connection)
        , stampAtom(atomNamed(connection, kStampProperty))
        , clipboardAtom(atomNamed(connection, kClipboardSelection))
        , clientIdMask(clientIdMaskOf(connection))
    {
    }
    ~Check() override { xcb_disconnect(connection); }

    bool usable() const
    {
        return !xcb_connection_has_error(connection) && clientIdMask != 0 && stampAtom != XCB_ATOM_NONE
            && clipboardAtom != XCB_ATOM_NONE;
    }

    bool stampWindow(std::uint32_t window) override
    {
        // Not waited for: the caller waits for the event, with a deadline.
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, stampAtom, XCB_ATOM_INTEGER, 32, 0, nullptr);
        return xcb_flush(connection) > 0 && !xcb_connection_has_error(connection);
    }

    bool isStamp(const void *xcbEvent, std::uint32_t window) const override
    {
        const auto *event = static_cast<const xcb_generic_event_t *>(xcbEvent);
        if ((event->response_type & kEventTypeMask) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *change = static_cast<const xcb_property_notify_event_t *>(xcbEvent);
        return change->window == window && change->atom == stampAtom;
    }

    bool clipboardOwnedByClientOf(std::uint32_t window) override
    {
        const XcbPointer<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, clipboardAtom), nullptr));
        if (!reply || reply->owner == XCB_WINDOW_NONE)
            return false;
        // The server hands each client its ids from a range of its own: the
        // bits outside the mask name the client.
        return (reply->owner & ~clientIdMask) == (window & ~clientIdMask);
    }

private:
    xcb_connection_t *connection;
    xcb_atom_t stampAtom;
    xcb_atom_t clipboardAtom;
    std::uint32_t clientIdMask;
};

} // namespace

std::unique_ptr<X11ClipboardCheck> openX11ClipboardCheck()
{
    auto check = std::make_unique<Check>(xcb_connect(nullptr, nullptr));
    if (!check->usable())
        return nullptr;
    return check;
}

} // namespace desktop
