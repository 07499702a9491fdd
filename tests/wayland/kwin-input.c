/* SPDX-License-Identifier: MIT */
/* Input into KWin through its fake-input protocol, as xdotool gives it on X:
 *   kwin-input key <keys>...   "ctrl+shift+2" holds Ctrl and Shift, taps 2
 *                              and lets go again. Names: ctrl, shift, alt,
 *                              super, escape, return and the digits.
 *   kwin-input click <x> <y>   the pointer to that point of the desktop and
 *                              a click of its left button there.
 * A headless KWin has no keyboard or pointer of its own; these are the ones
 * its seat then has. KWin hands the protocol only to trusted clients: the
 * test session starts it with its permission checks off. */
#include "fake-input-client.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define RELEASED 0
#define PRESSED 1
#define MAX_CHORD 8

static struct org_kde_kwin_fake_input *fake_input;

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                   uint32_t version)
{
    (void)data;
    /* keyboard_key came with version 4 */
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

static int key_code(const char *name)
{
    static const struct {
        const char *name;
        int code;
    } named[] = {
        {"ctrl", KEY_LEFTCTRL}, {"shift", KEY_LEFTSHIFT}, {"alt", KEY_LEFTALT},
        {"super", KEY_LEFTMETA}, {"escape", KEY_ESC},     {"return", KEY_ENTER},
    };
    for (size_t i = 0; i < sizeof(named) / sizeof(named[0]); ++i) {
        if (strcmp(name, named[i].name) == 0)
            return named[i].code;
    }
    if (name[0] >= '1' && name[0] <= '9' && name[1] == '\0')
        return KEY_1 + (name[0] - '1');
    if (strcmp(name, "0") == 0)
        return KEY_0;
    return -1;
}

/* Splits "ctrl+shift+2" into key codes; returns their number, or -1. */
static int parse_chord(const char *text, int codes[MAX_CHORD])
{
    char copy[128];
    if (strlen(text) >= sizeof(copy))
        return -1;
    strcpy(copy, text);
    int count = 0;
    for (char *name = strtok(copy, "+"); name; name = strtok(NULL, "+")) {
        const int code = key_code(name);
        if (code < 0 || count == MAX_CHORD)
            return -1;
        codes[count++] = code;
    }
    return count > 0 ? count : -1;
}

static int press_keys(int count, char *chords[])
{
    for (int i = 0; i < count; ++i) {
        int codes[MAX_CHORD];
        const int pressed = parse_chord(chords[i], codes);
        if (pressed < 0) {
            fprintf(stderr, "kwin-input: unknown keys \"%s\"\n", chords[i]);
            return 2;
        }
        for (int k = 0; k < pressed; ++k)
            org_kde_kwin_fake_input_keyboard_key(fake_input, (uint32_t)codes[k], PRESSED);
        for (int k = pressed - 1; k >= 0; --k)
            org_kde_kwin_fake_input_keyboard_key(fake_input, (uint32_t)codes[k], RELEASED);
    }
    return 0;
}

static void click(double x, double y)
{
    org_kde_kwin_fake_input_pointer_motion_absolute(fake_input, wl_fixed_from_double(x), wl_fixed_from_double(y));
    org_kde_kwin_fake_input_button(fake_input, BTN_LEFT, PRESSED);
    org_kde_kwin_fake_input_button(fake_input, BTN_LEFT, RELEASED);
}

int main(int argc, char *argv[])
{
    const int keys = argc >= 3 && strcmp(argv[1], "key") == 0;
    const int clicks = argc == 4 && strcmp(argv[1], "click") == 0;
    if (!keys && !clicks) {
        fprintf(stderr, "usage: kwin-input key <key[+key...]>...\n       kwin-input click <x> <y>\n");
        return 2;
    }
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "kwin-input: no Wayland display\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!fake_input) {
        fprintf(stderr, "kwin-input: the compositor offers no org_kde_kwin_fake_input (version 4) to this client\n");
        return 1;
    }
    /* KWin ignores a fake device's events until it has been told why. */
    org_kde_kwin_fake_input_authenticate(fake_input, "Huesnap tests", "input in a headless session");

    if (keys) {
        const int status = press_keys(argc - 2, argv + 2);
        if (status != 0)
            return status;
    } else {
        click(atof(argv[2]), atof(argv[3]));
    }
    /* The compositor has taken every event once the round trip returns. */
    const int result = wl_display_roundtrip(display);
    org_kde_kwin_fake_input_destroy(fake_input);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return result < 0 ? 1 : 0;
}
