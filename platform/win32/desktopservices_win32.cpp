// SPDX-License-Identifier: MIT
#include "desktopservices.h"

#include <windows.h>

#include <algorithm>

namespace desktop {

const char *const kQtPlatformName = kQtWindowsPlatform;

bool displayIsXWayland()
{
    return false;
}

static_assert(kModControl == MOD_CONTROL && kModShift == MOD_SHIFT,
              "the modifier bits are passed to RegisterHotKey unchanged");
static_assert(kMessageHotKey == WM_HOTKEY, "hotkey messages are reported as they come");

bool compositorDrawsWindowFrames()
{
    return false;
}

namespace {

// Wine answers GetCursorPos from its own record of the pointer for this long
// after the last mouse event that its windows took in. It does not see the
// pointer leave them, so for that moment the answer may be a place inside a
// window that the pointer has already left.
constexpr LONG kWineCursorRecordMs = 100;

bool runsUnderWine()
{
    // An export of Wine's ntdll that Windows' lacks.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace

struct Screen::Private {
    HDC screenDC = nullptr;
    bool underWine = false;
};

Screen::Screen()
    : d(std::make_unique<Private>())
{
    d->screenDC = GetDC(nullptr);
    d->underWine = runsUnderWine();
}

Screen::~Screen()
{
    if (d->screenDC)
        ReleaseDC(nullptr, d->screenDC);
}

bool Screen::isOpen() const
{
    return d->screenDC != nullptr;
}

std::optional<Point> Screen::pointerPosition() const
{
    POINT position;
    if (!GetCursorPos(&position))
        return std::nullopt;
    return Point{position.x, position.y};
}

int Screen::pointerLagMs() const
{
    // Windows itself follows the pointer over every window.
    if (!d->underWine)
        return 0;
    // Every mouse event is input, and input is what Windows' last-input
    // time counts, on the clock that Wine's record goes by; keys count too,
    // which only makes the wait longer than it must be.
    LASTINPUTINFO lastInput{sizeof(LASTINPUTINFO), 0};
    if (!GetLastInputInfo(&lastInput))
        return 0;
    const LONG since = std::max<LONG>(LONG(GetTickCount() - lastInput.dwTime), 0);
    return since > kWineCursorRecordMs ? 0 : int(kWineCursorRecordMs + 1 - since);
}

std::optional<Rgb> Screen::pixelAt(int x, int y) const
{
    if (!d->screenDC)
        return std::nullopt;
    // CLR_INVALID has every colour byte set: taken apart it would pass for white.
    const COLORREF color = GetPixel(d->screenDC, x, y);
    if (color == CLR_INVALID)
        return std::nullopt;
    return Rgb{GetRValue(color), GetGValue(color), GetBValue(color)};
}

// The queue is polled here (waitForMessage cannot wait), so a waiting thread
// sees its stop request within one pause anyway.
struct Waker::Private {
};

Waker::Waker() = default;

Waker::~Waker() = default;

void Waker::wake()
{
}

// Windows keeps a hotkey and the message queue with the thread itself.
struct ThreadHotKeys::Private {
};

ThreadHotKeys::ThreadHotKeys(const Waker *)
{
    // Gives the thread its message queue before anything is registered.
    // Windows creates it inside RegisterHotKey anyway, but Wine registers the
    // hotkey of a thread without a queue as is, and its server then crashes at
    // the first press. PM_NOREMOVE: nothing is taken off the queue.
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
}

ThreadHotKeys::~ThreadHotKeys() = default;

bool ThreadHotKeys::registerHotKey(std::uint32_t id, std::uint32_t modifiers,
                                   std::uint32_t virtualKey)
{
    return RegisterHotKey(nullptr, int(id), modifiers, virtualKey) != 0;
}

ThreadHotKeys::Peek ThreadHotKeys::peekMessage(ThreadMessage *message)
{
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        return Peek::Empty;
    *message = ThreadMessage{msg.message, msg.wParam};
    return Peek::Message;
}

bool ThreadHotKeys::waitForMessage(int)
{
    return false;
}

void ThreadHotKeys::unregisterHotKey(std::uint32_t id)
{
    UnregisterHotKey(nullptr, int(id));
}

// A Win32 program draws through the system itself: nothing to open first,
// and Qt asks the system for its scale.
DisplayProbe probeDisplay()
{
    return {};
}

} // namespace desktop
