// SPDX-License-Identifier: MIT
#pragma once

// X atoms by name, for the X clients of the tests and the benchmarks.

#include "x11/xcbpointer.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstring>

// The atom of that name, created if need be; XCB_ATOM_NONE when the server
// did not answer.
inline xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const desktop::XcbPointer<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, false, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}
