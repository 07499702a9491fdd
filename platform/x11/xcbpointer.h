// SPDX-License-Identifier: MIT
#pragma once

#include <cstdlib>
#include <memory>

namespace desktop {

// Replies, events and arrays that xcb hands out are malloc'ed and owned by the
// caller.
struct XcbFree {
    void operator()(void *pointer) const { std::free(pointer); }
};

template <typename T>
using XcbPointer = std::unique_ptr<T, XcbFree>;

} // namespace desktop
