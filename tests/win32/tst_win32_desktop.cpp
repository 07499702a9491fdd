// SPDX-License-Identifier: MIT
// The Win32 desktop services as Windows (here: Wine) runs them: a hotkey owned
// by a worker thread, keys injected with SendInput, thread messages, and pixels
// of a window painted in a known colour. Qt-free, so that it builds with
// mingw-w64 alone. Prints one line per check; the exit code is the number of
// failed checks.

#include "desktopservices.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kId = 1;
constexpr std::uint32_t kOtherId = 7;
constexpr UINT kVirtualKey1 = 0x31;
constexpr WPARAM kForeignWParam = 42;
constexpr COLORREF kProbeColor = RGB(0x10, 0x20, 0x30);
constexpr int kProbeLeft = 100;
constexpr int kProbeTop = 120;
constexpr int kProbeSize = 64;
constexpr int kProbeInset = 5;
// An upper bound, not a delay: a wait ends as soon as its condition holds, so only a failing check
// costs the full ten seconds.
constexpr std::chrono::milliseconds kTimeout(10000);
constexpr std::chrono::milliseconds kPollInterval(1);

// A plain int is enough because checks run on the main thread only; the worker threads just record
// messages.
int failures = 0;

void check(bool passed, const char *what)
{
    std::printf("%s: %s\n", passed ? "PASS" : "FAIL", what);
    // Flushed line by line, so that the results so far survive if a later call crashes or hangs
    // the process.
    std::fflush(stdout);
    if (!passed)
        ++failures;
}

// Pumps the calling thread's window messages while it polls the condition.
bool waitFor(const std::function<bool()> &condition)
{
    const Clock::time_point deadline = Clock::now() + kTimeout;
    // The condition is tried before the deadline is looked at, so one that already holds returns
    // true without pumping or sleeping.
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        MSG msg;
        // With no window given, this takes every message queued for the calling thread. The probe
        // window belongs to the main thread, so it can repaint during a wait only because its
        // messages are dispatched here.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

// A worker thread that owns one hotkey and records every message its queue
// reports, as the hotkey detector's loop sees them.
class HotKeyWorker
{
public:
    HotKeyWorker(std::uint32_t id, std::uint32_t modifiers, std::uint32_t virtualKey)
    {
        std::promise<bool> registered;
        std::future<bool> result = registered.get_future();
        // Started in the constructor's body, when all members are initialised, including those
        // declared after the thread that run() uses.
        thread = std::thread(&HotKeyWorker::run, this, id, modifiers, virtualKey, std::move(registered));
        // Blocks until the worker has reported its registration, so isRegistered() and threadId()
        // are final once the constructor returns.
        registeredOk = result.get();
    }
    ~HotKeyWorker()
    {
        // The order matters: join() would never return for a registered worker while the flag is
        // still true. A worker whose registration failed has already left run(), but its thread
        // must be joined all the same, since destroying a joinable std::thread terminates the
        // program.
        running = false;
        thread.join();
    }

    bool isRegistered() const { return registeredOk; }
    DWORD threadId() const { return workerThreadId; }

    int count(std::uint32_t message, std::uintptr_t wParam) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        // Each match adds 1, and nothing is ever removed from the list, so counts are totals over
        // the worker's life.
        for (const desktop::ThreadMessage &m : messages)
            n += m.message == message && m.wParam == wParam;
        return n;
    }

private:
    void run(std::uint32_t id, std::uint32_t modifiers, std::uint32_t virtualKey,
             std::promise<bool> registered)
    {
        // Lives on the worker's own stack, so that registering, peeking and unregistering all
        // happen on one thread.
        desktop::ThreadHotKeys hotKeys;
        // Stored before the promise is fulfilled, so the constructor cannot return with the id
        // still 0.
        workerThreadId = GetCurrentThreadId();
        const bool ok = hotKeys.registerHotKey(id, modifiers, virtualKey);
        registered.set_value(ok);
        if (!ok)
            return;
        while (running) {
            desktop::ThreadMessage message{};
            // Queued messages are taken one after another without a pause; only an empty queue
            // leads to the wait below. The lock is held just for the append, so count() is never
            // held up by that wait.
            if (hotKeys.peekMessage(&message) == desktop::ThreadHotKeys::Peek::Message) {
                std::lock_guard<std::mutex> lock(mutex);
                messages.push_back(message);
            } else if (!hotKeys.waitForMessage(1)) {
                // Keeps the loop from spinning when the wait reports no message.
                std::this_thread::sleep_for(kPollInterval);
            }
        }
        hotKeys.unregisterHotKey(id);
    }

    std::thread thread;
    std::atomic<bool> running{true};
    bool registeredOk = false;
    std::atomic<DWORD> workerThreadId{0};
    // Guards the message list, which the worker appends to while the main thread counts; mutable
    // so that the const count() can lock it.
    mutable std::mutex mutex;
    std::vector<desktop::ThreadMessage> messages;
};

// Each pair is a virtual key and whether it goes down (true) or up (false). All events go into a
// single SendInput call, which keeps other input from slipping in between them.
void sendKeys(std::initializer_list<std::pair<WORD, bool>> keys)
{
    std::vector<INPUT> inputs;
    for (const auto &key : keys) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key.first;
        input.ki.dwFlags = key.second ? 0 : KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
}

void pressCtrl1()
{
    // Ctrl goes down first and is released last, so no modifier stays held for the next sequence.
    sendKeys({{VK_CONTROL, true}, {kVirtualKey1, true}, {kVirtualKey1, false}, {VK_CONTROL, false}});
}

void pressCtrlShift1()
{
    sendKeys({{VK_CONTROL, true}, {VK_SHIFT, true}, {kVirtualKey1, true}, {kVirtualKey1, false},
              {VK_SHIFT, false}, {VK_CONTROL, false}});
}

// A borderless window filled with the probe colour by its class brush; being
// the foreground window, it also takes the injected keys that are no hotkey.
HWND showProbeWindow()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = CreateSolidBrush(kProbeColor);
    windowClass.lpszClassName = L"HuesnapProbe";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(WS_EX_TOPMOST, windowClass.lpszClassName, L"Huesnap probe",
                                  WS_POPUP | WS_VISIBLE, kProbeLeft, kProbeTop, kProbeSize, kProbeSize,
                                  nullptr, nullptr, windowClass.hInstance, nullptr);
    // Paints at once instead of waiting for the message loop; DefWindowProcW fills the background
    // with the class brush.
    UpdateWindow(window);
    SetForegroundWindow(window);
    return window;
}

void testHotKeys()
{
    HotKeyWorker worker(kId, desktop::kModControl | desktop::kModNoRepeat, kVirtualKey1);
    check(worker.isRegistered(), "Ctrl+1 registers on a worker thread");

    pressCtrl1();
    // The later checks build on this total: the next genuine Ctrl+1 brings it to 2.
    check(waitFor([&] { return worker.count(WM_HOTKEY, kId) == 1; }),
          "Ctrl+1 from SendInput arrives as WM_HOTKEY with its id");

    // Ctrl+1 again after Ctrl+Shift+1: once it has arrived, a report of the
    // first would have come before it.
    pressCtrlShift1();
    pressCtrl1();
    check(waitFor([&] { return worker.count(WM_HOTKEY, kId) >= 2; }) && worker.count(WM_HOTKEY, kId) == 2,
          "Ctrl+Shift+1 does not reach a Ctrl+1 hotkey");

    check(PostThreadMessageW(worker.threadId(), WM_USER, kForeignWParam, 0) != 0,
          "a message can be posted to the worker thread");
    check(waitFor([&] { return worker.count(WM_USER, kForeignWParam) == 1; }),
          "a foreign thread message is reported as what it is");
    // The id 42 differs from kId, so this message does not disturb the count of real hotkey
    // presses.
    PostThreadMessageW(worker.threadId(), WM_HOTKEY, kForeignWParam, 0);
    check(waitFor([&] { return worker.count(WM_HOTKEY, kForeignWParam) == 1; }),
          "a WM_HOTKEY of a foreign id is reported with that id, for the caller to drop");

    {
        desktop::ThreadHotKeys mainThreadHotKeys;
        // Uses another id than the worker's, so the refusal can only come from the key
        // combination, which the worker still holds here.
        check(!mainThreadHotKeys.registerHotKey(kOtherId, desktop::kModControl | desktop::kModNoRepeat,
                                                kVirtualKey1),
              "a combination held by another thread cannot be registered twice");
    }
    {
        HotKeyWorker second(kOtherId, desktop::kModControl | desktop::kModNoRepeat, kVirtualKey1);
        check(!second.isRegistered(), "nor by a second worker thread");
    }
}

void testHotKeyIsGivenBack()
{
    { HotKeyWorker worker(kId, desktop::kModControl | desktop::kModNoRepeat, kVirtualKey1); }
    desktop::ThreadHotKeys hotKeys;
    // No wait is needed: the worker's destructor has joined its thread, which unregisters the
    // hotkey before it ends.
    check(hotKeys.registerHotKey(kOtherId, desktop::kModControl | desktop::kModNoRepeat, kVirtualKey1),
          "an unregistered combination is free again");
    hotKeys.unregisterHotKey(kOtherId);
}

void testScreen(HWND probeWindow)
{
    const desktop::Screen screen;
    check(screen.isOpen(), "the screen opens");

    POINT inside{kProbeInset, kProbeInset};
    // The popup has no border, so its client area starts at the window's corner: (5, 5) becomes
    // (105, 125) on the screen.
    ClientToScreen(probeWindow, &inside);
    std::optional<desktop::Rgb> pixel;
    // The result is ignored on purpose: after a timeout the last pixel read is kept, and the
    // checks below report what was wrong with it.
    waitFor([&] {
        pixel = screen.pixelAt(inside.x, inside.y);
        return pixel && RGB(pixel->red, pixel->green, pixel->blue) == kProbeColor;
    });
    check(pixel.has_value(), "a pixel of the probe window can be read");
    if (pixel)
        std::printf("      read (%d, %d): %02x %02x %02x\n", int(inside.x), int(inside.y), pixel->red,
                    pixel->green, pixel->blue);
    // The three channels differ, so a swap shows: with red and blue exchanged the pixel would read
    // 30 20 10.
    check(pixel && pixel->red == 0x10 && pixel->green == 0x20 && pixel->blue == 0x30,
          "the probe window's colour comes back with red, green and blue in place");

    check(!screen.pixelAt(-10, -10).has_value(), "a point off the screen has no colour");
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    check(!screen.pixelAt(width + 10, height + 10).has_value(), "nor one past the bottom-right corner");

    SetCursorPos(inside.x, inside.y);
    std::optional<desktop::Point> pointer;
    waitFor([&] {
        pointer = screen.pointerPosition();
        return pointer && pointer->x == inside.x && pointer->y == inside.y;
    });
    check(pointer && pointer->x == inside.x && pointer->y == inside.y,
          "the pointer is where it was put");
}

} // namespace

int main()
{
    // Created first, since the hotkey tests send keys that need a window to land in and the screen
    // test reads its pixels.
    HWND probeWindow = showProbeWindow();
    testHotKeys();
    testHotKeyIsGivenBack();
    testScreen(probeWindow);
    DestroyWindow(probeWindow);
    std::printf("%d failed\n", failures);
    return failures;
}
