// SPDX-License-Identifier: MIT
// What the ways of setting the clipboard share: the text's types and the
// confirmation that the compositor took the selection.
#include "clipboardsetter.h"

#include <utility>

namespace desktop {

const char *const kTextTypes[5] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"};

ClipboardSetter::~ClipboardSetter()
{
    if (confirmation)
        wl_callback_destroy(confirmation);
}

void ClipboardSetter::confirmOnceHandled(Done done)
{
    if (confirmation)
        wl_callback_destroy(confirmation);
    confirmation = wl_display_sync(display);
    wl_callback_add_listener(confirmation, &handledListener, this);
    confirmed = std::move(done);
    announced = false;
    kept = true;
}

void ClipboardSetter::handled(void *data, wl_callback *callback, std::uint32_t)
{
    auto *way = static_cast<ClipboardSetter *>(data);
    wl_callback_destroy(callback);
    way->confirmation = nullptr;
    Done done = std::move(way->confirmed);
    way->confirmed = nullptr;
    if (done)
        done(way->announced && way->kept);
}

const wl_callback_listener ClipboardSetter::handledListener = {&ClipboardSetter::handled};

} // namespace desktop
