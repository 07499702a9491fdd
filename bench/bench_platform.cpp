// SPDX-License-Identifier: MIT
// What the desktop services cost on X11: one pixel read through the x11
// backend against Qt's own 1 x 1 screen grab, and the delay from a key press
// (sent through XTEST) to hotKeyDetected arriving on the GUI thread.
// Run it under a DISPLAY; it prints its figures and changes nothing.

#include "desktopservices.h"
#include "fakeinput.h"
#include "hotkeycombinations.h"
#include "hotkeydetector.h"
#include "statistics.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QVector>

#include <cstdio>

namespace {

constexpr int kPixelReads = 1000;
constexpr int kPresses = 200;
constexpr int kWarmUpPresses = 5;
constexpr int kPressTimeoutMs = 2000;
constexpr double kPercentile = 95;
const HotKeyCombination &kCtrl1 = kHotKeyCombinations[0];
constexpr double kNsPerUs = 1000.0;
constexpr double kNsPerMs = 1000000.0;
// Points spread over the screen, so that no read is served from one spot.
constexpr int kStrideX = 37;
constexpr int kStrideY = 53;

// Microseconds per read, one sample per read.
template <typename Read>
QVector<double> timeReads(const QSize &size, Read read)
{
    QVector<double> samples;
    samples.reserve(kPixelReads);
    QElapsedTimer timer;
    for (int i = 0; i < kPixelReads; ++i) {
        const int x = (i * kStrideX) % size.width();
        const int y = (i * kStrideY) % size.height();
        timer.start();
        read(x, y);
        samples.append(double(timer.nsecsElapsed()) / kNsPerUs);
    }
    return samples;
}

// Ctrl+1 going down as a keyboard's keys would, through the XTEST extension.
void pressCtrl1(FakeInput &keyboard)
{
    keyboard.keyDown(keyboard.control());
    keyboard.keyDown(keyboard.digit(kCtrl1.digit));
    keyboard.flush();
}

// Waits until the server has taken the releases, so that the next press
// starts from a released keyboard.
void releaseCtrl1(FakeInput &keyboard)
{
    keyboard.keyUp(keyboard.digit(kCtrl1.digit));
    keyboard.keyUp(keyboard.control());
    keyboard.sync();
}

// Nanoseconds from a press to its hotKeyDetected on this thread, or -1.
qint64 timePress(HotKeyDetector &detector, FakeInput &keyboard)
{
    QEventLoop loop;
    QElapsedTimer timer;
    qint64 elapsed = -1;
    const QMetaObject::Connection arrived =
        QObject::connect(&detector, &HotKeyDetector::hotKeyDetected, &loop, [&] {
            elapsed = timer.nsecsElapsed();
            loop.quit();
        });
    QTimer::singleShot(kPressTimeoutMs, &loop, &QEventLoop::quit);
    pressCtrl1(keyboard);
    timer.start();
    loop.exec();
    QObject::disconnect(arrived);
    releaseCtrl1(keyboard);
    return elapsed;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "bench_platform needs Qt's xcb platform (an X11 DISPLAY)\n");
        return EXIT_FAILURE;
    }
    // Two hundred presses would write four hundred debug lines.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

    const desktop::Screen screen;
    QScreen *qtScreen = QGuiApplication::primaryScreen();
    if (!screen.isOpen() || !qtScreen) {
        std::fprintf(stderr, "cannot open the screen\n");
        return EXIT_FAILURE;
    }
    const QSize size = qtScreen->size();

    const QVector<double> backendReads =
        timeReads(size, [&](int x, int y) { return screen.pixelAt(x, y); });
    const QVector<double> grabReads = timeReads(
        size, [&](int x, int y) { return qtScreen->grabWindow(0, x, y, 1, 1).toImage().pixel(0, 0); });
    std::printf("pixel read, x11 backend:                median %8.1f us (%d reads)\n",
                statistics::median(backendReads), kPixelReads);
    std::printf("pixel read, QScreen::grabWindow 1 x 1:  median %8.1f us (%d reads)\n",
                statistics::median(grabReads), kPixelReads);

    FakeInput keyboard;
    if (!keyboard.isOpen()) {
        std::fprintf(stderr, "no XTEST keyboard\n");
        return EXIT_FAILURE;
    }
    HotKeyDetector detector(kCtrl1.modifiers, kCtrl1.vk, kCtrl1.id, nullptr);
    // The first presses also wait for the detector to have registered.
    int warmUps = 0;
    for (int i = 0; i < kWarmUpPresses * 10 && warmUps < kWarmUpPresses; ++i)
        warmUps += timePress(detector, keyboard) >= 0;
    if (warmUps < kWarmUpPresses) {
        std::fprintf(stderr, "Ctrl+1 does not reach the detector (held by another program?)\n");
        return EXIT_FAILURE;
    }

    QVector<double> delays; // milliseconds
    int lost = 0;
    for (int i = 0; i < kPresses; ++i) {
        const qint64 delay = timePress(detector, keyboard);
        if (delay < 0)
            ++lost;
        else
            delays.append(double(delay) / kNsPerMs);
    }
    if (delays.isEmpty()) {
        std::fprintf(stderr, "no press arrived\n");
        return EXIT_FAILURE;
    }
    std::printf("hotkey press to hotKeyDetected:         median %8.3f ms, 95th percentile %.3f ms "
                "(%d presses, %d lost)\n",
                statistics::median(delays), statistics::percentile(delays, kPercentile), kPresses, lost);
    return lost == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
