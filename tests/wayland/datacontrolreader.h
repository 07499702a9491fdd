// SPDX-License-Identifier: MIT
#pragma once

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QByteArray>

#include <wayland-client.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// A program that asks for the Wayland clipboard's text through the wlroots
// data-control protocol (sway, KWin), on a connection of its own, and gets
// the read end of the pipe that the clipboard's owner writes the text to:
// what it does with it (read it, never read it, close it) is the test's.
class DataControlReader
{
public:
    DataControlReader()
    {
        display = wl_display_connect(nullptr);
        if (!display)
            return;
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &registryListener, this);
        if (wl_display_roundtrip(display) < 0 || !seat || !manager)
            return;
        device = zwlr_data_control_manager_v1_get_data_device(manager, seat);
        zwlr_data_control_device_v1_add_listener(device, &deviceListener, this);
        wl_display_roundtrip(display);
    }
    ~DataControlReader()
    {
        if (offer)
            zwlr_data_control_offer_v1_destroy(offer);
        if (device)
            zwlr_data_control_device_v1_destroy(device);
        if (manager)
            zwlr_data_control_manager_v1_destroy(manager);
        if (seat)
            wl_seat_destroy(seat);
        if (registry)
            wl_registry_destroy(registry);
        if (display)
            wl_display_disconnect(display);
    }
    DataControlReader(const DataControlReader &) = delete;
    DataControlReader &operator=(const DataControlReader &) = delete;

    // False where the compositor offers no data-control (GNOME's mutter).
    bool isOpen() const { return device != nullptr; }

    // Asks for the clipboard's current text as UTF-8: the read end of its
    // pipe, without O_NONBLOCK, or -1 when the clipboard is empty.
    int request()
    {
        if (!device || wl_display_roundtrip(display) < 0 || !offer)
            return -1;
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return -1;
        zwlr_data_control_offer_v1_receive(offer, "text/plain;charset=utf-8", ends[1]);
        wl_display_flush(display);
        // The request carries a copy; the owner's is the only write end.
        close(ends[1]);
        return ends[0];
    }

private:
    static void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
    {
        auto *self = static_cast<DataControlReader *>(data);
        if (!self->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
            self->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        else if (!self->manager && std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
            self->manager = static_cast<zwlr_data_control_manager_v1 *>(
                wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    }
    static void globalRemove(void *, wl_registry *, uint32_t) {}
    static void dataOffer(void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *) {}
    static void selection(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *latest)
    {
        auto *self = static_cast<DataControlReader *>(data);
        if (self->offer)
            zwlr_data_control_offer_v1_destroy(self->offer);
        self->offer = latest;
    }
    static void finished(void *data, zwlr_data_control_device_v1 *)
    {
        auto *self = static_cast<DataControlReader *>(data);
        zwlr_data_control_device_v1_destroy(self->device);
        self->device = nullptr;
    }

    static constexpr wl_registry_listener registryListener = {&global, &globalRemove};
    // The primary selection's event comes from version 2 only.
    static constexpr zwlr_data_control_device_v1_listener deviceListener = {&dataOffer, &selection, &finished,
                                                                            nullptr};

    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    wl_seat *seat = nullptr;
    zwlr_data_control_manager_v1 *manager = nullptr;
    zwlr_data_control_device_v1 *device = nullptr;
    zwlr_data_control_offer_v1 *offer = nullptr;
};

// Reads what a non-blocking pipe holds now into received; true once it has
// come to the end (the writer closed its end).
inline bool readToNow(int fd, QByteArray &received)
{
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            received.append(chunk, int(n));
            continue;
        }
        return n == 0 || (errno != EAGAIN && errno != EINTR);
    }
}

// Whether something waits to be read in the pipe.
inline bool hasData(int fd)
{
    pollfd readable = {fd, POLLIN, 0};
    return ::poll(&readable, 1, 0) == 1;
}
