/* SPDX-License-Identifier: MIT */
/* sway-pointer <width> <height>: a virtual pointer on a wlroots compositor,
 * driven from scripts and tests one step per line on standard input
 * ("move X Y", "click left", "click right"); prints "ok" per step. While it
 * runs, the seat has a pointer, which a headless compositor lacks. */
#include "virtual-pointer-client.h"

#include <wayland-client.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* linux/input-event-codes.h */
#define BUTTON_LEFT 0x110
#define BUTTON_RIGHT 0x111
#define BUTTON_RELEASED 0
#define BUTTON_PRESSED 1

static struct zwlr_virtual_pointer_manager_v1 *manager;
static struct wl_seat *seat;

/* Called for each global while main() waits in a roundtrip. The first seat announced is kept; both
   interfaces are bound at version 1. */
static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                   uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    else if (strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
}

/* Does nothing, but libwayland aborts on an event whose listener entry is null. */
static void global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

int main(int argc, char *argv[])
{
    if (argc != 3) {
        fprintf(stderr, "usage: sway-pointer <width> <height>\n");
        return 2;
    }
    const uint32_t width = (uint32_t)atoi(argv[1]);
    const uint32_t height = (uint32_t)atoi(argv[2]);
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "sway-pointer: no Wayland display\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    /* The globals arrive during this roundtrip; before it, manager and seat are still null. */
    wl_display_roundtrip(display);
    if (!manager) {
        fprintf(stderr, "sway-pointer: the compositor has no virtual pointers\n");
        return 1;
    }
    /* The seat may be null here: the protocol makes it optional. */
    struct zwlr_virtual_pointer_v1 *pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    /* The compositor has handled the request by the time "ready" is printed. */
    wl_display_roundtrip(display);
    printf("ready\n");
    /* Standard output is fully buffered on a pipe, so without the flush the reader would wait for
       its answer. */
    fflush(stdout);

    char line[128];
    /* A made-up clock in milliseconds that grows with each step: a click as the first step is
       pressed at 10 and released at 11, and the next step is at 20. */
    uint32_t time = 0;
    while (fgets(line, sizeof(line), stdin)) {
        unsigned x = 0;
        unsigned y = 0;
        char button[16] = "";
        time += 10;
        if (sscanf(line, "move %u %u", &x, &y) == 2) {
            /* The position is a share of the extent: with 1920 by 1080, "move 960 540" goes to the
               middle. */
            zwlr_virtual_pointer_v1_motion_absolute(pointer, time, x, y, width, height);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (sscanf(line, "click %15s", button) == 1) {
            const uint32_t code = strcmp(button, "right") == 0 ? BUTTON_RIGHT : BUTTON_LEFT;
            zwlr_virtual_pointer_v1_button(pointer, time, code, BUTTON_PRESSED);
            zwlr_virtual_pointer_v1_frame(pointer);
            /* The release has a later time and a frame of its own, so press and release stay two
               separate events. */
            zwlr_virtual_pointer_v1_button(pointer, time + 1, code, BUTTON_RELEASED);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else {
            printf("error\n");
            fflush(stdout);
            continue;
        }
        /* "ok" means that the compositor has processed the step, not merely that it was sent; a
           negative result is a broken connection. */
        const int result = wl_display_roundtrip(display);
        printf(result < 0 ? "error\n" : "ok\n");
        fflush(stdout);
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    /* Sends the destroy request and waits for it, since disconnecting does not flush what is still
       queued. */
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
