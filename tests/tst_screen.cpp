// SPDX-License-Identifier: MIT
// The screen half of the desktop services against what an X server really
// shows: windows of known colours painted by a client of the test's own, on
// the session's display and on private servers of other colour depths.

#include "desktopservices.h"
#include "desktopdriver.h"
#include "privatexserver.h"
#include "x11/xcbpointer.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QtTest>

#include <xcb/xcb.h>

#include <poll.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kSessionDisplay = 0; // a depth of 0 in the tables: the display the tests run on
constexpr int kPatchSize = 16;
constexpr int kExposeTimeoutMs = 5000;
constexpr int kProtocolCoordinateRange = 65536;
constexpr std::uint8_t kEventTypeMask = 0x7f; // drops the "sent by SendEvent" bit
const QPoint kNoPointer(INT_MIN, INT_MIN);

enum Place { TopLeft, BottomRight, Middle };

// "#rrggbb", or "none" for a failed read: what QCOMPARE shows on a mismatch.
QString describe(const std::optional<desktop::Rgb> &rgb)
{
    return rgb ? QColor(rgb->red, rgb->green, rgb->blue).name() : QStringLiteral("none");
}

QPoint toPoint(const std::optional<desktop::Point> &point)
{
    return point ? QPoint(point->x, point->y) : kNoPointer;
}

// A client of its own that shows windows of one colour each: the server paints
// their background, so what the screen holds there is known exactly.
class PaintingClient
{
public:
    explicit PaintingClient(const QString &display)
        : connection(xcb_connect(display.toLatin1().constData(), &screenNumber))
    {
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        screen = screens.rem ? screens.data : nullptr;
    }
    ~PaintingClient() { xcb_disconnect(connection); }
    PaintingClient(const PaintingClient &) = delete;
    PaintingClient &operator=(const PaintingClient &) = delete;

    bool isConnected() const { return !xcb_connection_has_error(connection) && screen; }
    QSize screenSize() const { return QSize(screen->width_in_pixels, screen->height_in_pixels); }

    // Shows a window of the colour over rect and returns once the server has
    // exposed (and so painted) it.
    bool showPatch(const QRect &rect, const QColor &color)
    {
        const desktop::XcbPointer<xcb_alloc_color_reply_t> allocated(
            xcb_alloc_color_reply(connection,
                                  xcb_alloc_color(connection, screen->default_colormap,
                                                  toChannel16(color.red()), toChannel16(color.green()),
                                                  toChannel16(color.blue())),
                                  nullptr));
        if (!allocated)
            return false;
        const xcb_window_t window = xcb_generate_id(connection);
        const std::uint32_t values[] = {allocated->pixel, 1, XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, std::int16_t(rect.x()),
                          std::int16_t(rect.y()), std::uint16_t(rect.width()), std::uint16_t(rect.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(connection, window);
        xcb_flush(connection);
        return waitForExpose(window);
    }

private:
    static std::uint16_t toChannel16(int channel) { return std::uint16_t(channel * 0x101); }

    bool waitForExpose(xcb_window_t window)
    {
        QDeadlineTimer deadline(kExposeTimeoutMs);
        while (!deadline.hasExpired() && isConnected()) {
            while (const desktop::XcbPointer<xcb_generic_event_t> event{xcb_poll_for_event(connection)}) {
                if ((event->response_type & kEventTypeMask) == XCB_EXPOSE
                    && reinterpret_cast<const xcb_expose_event_t *>(event.get())->window == window)
                    return true;
            }
            pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
            poll(&descriptor, 1, int(deadline.remainingTime()));
        }
        return false;
    }

    int screenNumber = 0;
    xcb_connection_t *connection;
    const xcb_screen_t *screen = nullptr;
};

QPoint pointAt(Place place, const QSize &size)
{
    switch (place) {
    case TopLeft:
        return QPoint(0, 0);
    case BottomRight:
        return QPoint(size.width() - 1, size.height() - 1);
    case Middle:
        break;
    }
    return QPoint(size.width() / 2, size.height() / 2);
}

} // namespace

Q_DECLARE_METATYPE(Place)

class TestScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsKnownColours_data();
    void readsKnownColours();
    void pointsOffTheScreenHaveNoColour_data();
    void pointsOffTheScreenHaveNoColour();
    void pointerPosition_data();
    void pointerPosition();
    void withoutDisplayNothingIsRead();
    void withoutDisplayNoClipboardCheck();
    void lostDisplayReadsNothing();

private:
    QString sessionDisplay;
};

void TestScreen::initTestCase()
{
    sessionDisplay = QString::fromLocal8Bit(qgetenv("DISPLAY"));
    QVERIFY2(!sessionDisplay.isEmpty(), "the tests need an X server in DISPLAY");
}

void TestScreen::readsKnownColours_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<Place>("place");
    QTest::addColumn<QColor>("color");

    QTest::newRow("session display, #102030 at the top-left corner") << kSessionDisplay << TopLeft << QColor(0x10, 0x20, 0x30);
    QTest::newRow("session display, #c0ffee at the bottom-right corner") << kSessionDisplay << BottomRight << QColor(0xc0, 0xff, 0xee);
    QTest::newRow("session display, #fe0102 in the middle") << kSessionDisplay << Middle << QColor(0xfe, 0x01, 0x02);
    QTest::newRow("session display, black") << kSessionDisplay << Middle << QColor(0, 0, 0);
    QTest::newRow("session display, white") << kSessionDisplay << Middle << QColor(0xff, 0xff, 0xff);
    // 5-6-5 and 5-5-5 masks: full channels must come back as 255, and red and
    // blue must not trade places.
    QTest::newRow("depth 16, red") << 16 << BottomRight << QColor(0xff, 0, 0);
    QTest::newRow("depth 16, green") << 16 << Middle << QColor(0, 0xff, 0);
    QTest::newRow("depth 16, blue") << 16 << TopLeft << QColor(0, 0, 0xff);
    QTest::newRow("depth 15, yellow") << 15 << Middle << QColor(0xff, 0xff, 0);
    QTest::newRow("depth 15, blue") << 15 << Middle << QColor(0, 0, 0xff);
    QTest::newRow("depth 30 (10-bit channels), #102030") << 30 << BottomRight << QColor(0x10, 0x20, 0x30);
    QTest::newRow("depth 8 (colour map), #102030") << 8 << Middle << QColor(0x10, 0x20, 0x30);
    QTest::newRow("depth 8 (colour map), #c0ffee") << 8 << TopLeft << QColor(0xc0, 0xff, 0xee);
}

void TestScreen::readsKnownColours()
{
    QFETCH(int, depth);
    QFETCH(Place, place);
    QFETCH(QColor, color);

    std::unique_ptr<PrivateXServer> server;
    QString display = sessionDisplay;
    if (depth != kSessionDisplay) {
        server = std::make_unique<PrivateXServer>(depth);
        QVERIFY(server->isRunning());
        server->makeCurrent();
        display = server->display();
    }

    PaintingClient painter(display);
    QVERIFY(painter.isConnected());
    const QSize size = painter.screenSize();
    const QPoint point = pointAt(place, size);
    const QRect patch = QRect(point - QPoint(kPatchSize / 2, kPatchSize / 2), QSize(kPatchSize, kPatchSize))
                            .intersected(QRect(QPoint(0, 0), size));
    QVERIFY(painter.showPatch(patch, color));

    const desktop::Screen screen;
    QVERIFY(screen.isOpen());
    QCOMPARE(describe(screen.pixelAt(point.x(), point.y())), color.name());
}

void TestScreen::pointsOffTheScreenHaveNoColour_data()
{
    // point = offset + factor * screen size
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<QPoint>("factor");

    QTest::newRow("left of the screen") << QPoint(-1, 0) << QPoint(0, 0);
    QTest::newRow("above the screen") << QPoint(0, -1) << QPoint(0, 0);
    QTest::newRow("diagonally before the top-left corner") << QPoint(-1, -1) << QPoint(0, 0);
    QTest::newRow("right of the screen") << QPoint(0, 0) << QPoint(1, 0);
    QTest::newRow("below the screen") << QPoint(0, 0) << QPoint(0, 1);
    QTest::newRow("diagonally past the bottom-right corner") << QPoint(0, 0) << QPoint(1, 1);
    // These would wrap onto a real pixel if cut to the protocol's 16 bits.
    QTest::newRow("x beyond 16 bits") << QPoint(kProtocolCoordinateRange + 5, 5) << QPoint(0, 0);
    QTest::newRow("y beyond 16 bits") << QPoint(5, kProtocolCoordinateRange + 5) << QPoint(0, 0);
    QTest::newRow("most negative int") << QPoint(INT_MIN, 0) << QPoint(0, 0);
}

void TestScreen::pointsOffTheScreenHaveNoColour()
{
    QFETCH(QPoint, offset);
    QFETCH(QPoint, factor);

    PaintingClient painter(sessionDisplay);
    QVERIFY(painter.isConnected());
    const QSize size = painter.screenSize();
    const QPoint point = offset + QPoint(factor.x() * size.width(), factor.y() * size.height());

    const desktop::Screen screen;
    QVERIFY(screen.isOpen());
    QCOMPARE(describe(screen.pixelAt(point.x(), point.y())), QStringLiteral("none"));
    // The failure leaves the screen usable.
    QVERIFY(screen.pixelAt(0, 0).has_value());
}

void TestScreen::pointerPosition_data()
{
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<QPoint>("factor");

    QTest::newRow("top-left corner") << QPoint(0, 0) << QPoint(0, 0);
    QTest::newRow("bottom-right corner") << QPoint(-1, -1) << QPoint(1, 1);
    QTest::newRow("inside") << QPoint(123, 45) << QPoint(0, 0);
}

void TestScreen::pointerPosition()
{
    QFETCH(QPoint, offset);
    QFETCH(QPoint, factor);

    PaintingClient painter(sessionDisplay);
    QVERIFY(painter.isConnected());
    const QSize size = painter.screenSize();
    const QPoint point = offset + QPoint(factor.x() * size.width(), factor.y() * size.height());

    const desktop::Screen screen;
    QVERIFY(desktopdriver::pointAt(point));
    QTRY_COMPARE(toPoint(screen.pointerPosition()), point);
}

void TestScreen::withoutDisplayNothingIsRead()
{
    const QByteArray previous = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":65001");
    const desktop::Screen screen;
    qputenv("DISPLAY", previous);

    QVERIFY(!screen.isOpen());
    QCOMPARE(describe(screen.pixelAt(0, 0)), QStringLiteral("none"));
    QCOMPARE(toPoint(screen.pointerPosition()), kNoPointer);
}

// The clipboard check (which is no screen read, but opens a connection of its
// own the same way) on a display where no server answers: none. The check
// reads the connection's setup only once it knows the connection works;
// Debian 12's libxcb (1.15) hands a failed connection a setup pointer that is
// not null, read past the end of its static error connection, so the earlier
// read of it did not crash here and this test cannot show it.
void TestScreen::withoutDisplayNoClipboardCheck()
{
    const QByteArray previous = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":65001");
    const std::unique_ptr<desktop::X11ClipboardCheck> check = desktop::openX11ClipboardCheck();
    qputenv("DISPLAY", previous);

    QVERIFY(!check);
}

void TestScreen::lostDisplayReadsNothing()
{
    PrivateXServer server(24);
    QVERIFY(server.isRunning());
    server.makeCurrent();
    const desktop::Screen screen;
    QVERIFY(screen.isOpen());
    QVERIFY(screen.pixelAt(0, 0).has_value());

    server.stop();

    QCOMPARE(describe(screen.pixelAt(0, 0)), QStringLiteral("none"));
    QCOMPARE(toPoint(screen.pointerPosition()), kNoPointer);
    QVERIFY(!screen.isOpen());
}

QTEST_GUILESS_MAIN(TestScreen)
#include "tst_screen.moc"
