// SPDX-License-Identifier: MIT
// The pixels of a screencopy frame: every wl_shm format the pick reads, with
// padded rows and upside down, sizes that cannot be mapped, and where a
// pointer on a scaled overlay falls among the frame's physical pixels. No
// compositor needed.
#include "wayland/client/shmbuffer.h"
#include "wayland/pick/shmpixels.h"

#include <QPoint>
#include <QStringList>
#include <QTest>

#include <wayland-client-protocol.h>

#include <cmath>
#include <cstring>
#include <vector>

Q_DECLARE_METATYPE(desktop::Rgb)
Q_DECLARE_METATYPE(desktop::FrameRefusal)

namespace {

// A 2x2 frame: the picture, top row first.
const desktop::Rgb kPicture[2][2] = {{{0x3a, 0x7b, 0xd5}, {0xe0, 0xa5, 0x26}},
                                     {{0x00, 0x80, 0xff}, {0xff, 0xfe, 0x01}}};
// Rows longer than the pixels, as compositors pad them.
constexpr int kStride = 2 * 4 + 8;

std::uint32_t tenOf(std::uint8_t value)
{
    return std::uint32_t(std::lround(value * 1023.0 / 255.0));
}

// One pixel as the format stores it, written from the format's definition.
std::uint32_t encode(std::uint32_t format, const desktop::Rgb &c)
{
    switch (format) {
    case WL_SHM_FORMAT_XRGB8888:
    case WL_SHM_FORMAT_ARGB8888:
        return 0xffu << 24 | std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 | c.blue;
    case WL_SHM_FORMAT_XBGR8888:
    case WL_SHM_FORMAT_ABGR8888:
        return 0xffu << 24 | std::uint32_t(c.blue) << 16 | std::uint32_t(c.green) << 8 | c.red;
    case WL_SHM_FORMAT_XRGB2101010:
    case WL_SHM_FORMAT_ARGB2101010:
        return 0x3u << 30 | tenOf(c.red) << 20 | tenOf(c.green) << 10 | tenOf(c.blue);
    case WL_SHM_FORMAT_XBGR2101010:
    case WL_SHM_FORMAT_ABGR2101010:
        return 0x3u << 30 | tenOf(c.blue) << 20 | tenOf(c.green) << 10 | tenOf(c.red);
    default:
        return 0;
    }
}

std::vector<unsigned char> frameOf(std::uint32_t format, bool yInverted)
{
    std::vector<unsigned char> bytes(2 * kStride, 0xaa);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            const std::uint32_t word = encode(format, kPicture[y][x]);
            const int storedRow = yInverted ? 1 - y : y;
            std::memcpy(bytes.data() + storedRow * kStride + x * 4, &word, sizeof(word));
        }
    }
    return bytes;
}

} // namespace

class TestShmPixels : public QObject
{
    Q_OBJECT

private slots:
    void readsEveryFormat_data();
    void readsEveryFormat();
    void refusesWhatItCannotRead_data();
    void refusesWhatItCannotRead();
    void sizesAreBoundedBeforeAnythingIsMapped_data();
    void sizesAreBoundedBeforeAnythingIsMapped();
    void pointerFallsOnThePhysicalPixel_data();
    void pointerFallsOnThePhysicalPixel();
    void turnedFramesComeUpright_data();
    void turnedFramesComeUpright();
    void pointerFallsOnTheTurnedFramePixel_data();
    void pointerFallsOnTheTurnedFramePixel();
};

void TestShmPixels::readsEveryFormat_data()
{
    QTest::addColumn<std::uint32_t>("format");
    QTest::addColumn<bool>("yInverted");
    QTest::newRow("XRGB8888") << std::uint32_t(WL_SHM_FORMAT_XRGB8888) << false;
    QTest::newRow("ARGB8888") << std::uint32_t(WL_SHM_FORMAT_ARGB8888) << false;
    QTest::newRow("XBGR8888, red in the low byte") << std::uint32_t(WL_SHM_FORMAT_XBGR8888) << false;
    QTest::newRow("ABGR8888, red in the low byte") << std::uint32_t(WL_SHM_FORMAT_ABGR8888) << false;
    QTest::newRow("XRGB2101010") << std::uint32_t(WL_SHM_FORMAT_XRGB2101010) << false;
    QTest::newRow("ARGB2101010") << std::uint32_t(WL_SHM_FORMAT_ARGB2101010) << false;
    QTest::newRow("XBGR2101010") << std::uint32_t(WL_SHM_FORMAT_XBGR2101010) << false;
    QTest::newRow("ABGR2101010") << std::uint32_t(WL_SHM_FORMAT_ABGR2101010) << false;
    QTest::newRow("XRGB8888, y inverted") << std::uint32_t(WL_SHM_FORMAT_XRGB8888) << true;
    QTest::newRow("XBGR2101010, y inverted") << std::uint32_t(WL_SHM_FORMAT_XBGR2101010) << true;
}

void TestShmPixels::readsEveryFormat()
{
    QFETCH(std::uint32_t, format);
    QFETCH(bool, yInverted);
    QVERIFY(desktop::isReadableShmFormat(format));
    const std::vector<unsigned char> frame = frameOf(format, yInverted);
    std::uint32_t target[4] = {};
    QVERIFY(desktop::toXrgb8888(frame.data(), 2, 2, kStride, format, yInverted, target));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            const std::uint32_t word = target[y * 2 + x];
            // Opaque, and exactly the picture's colour at the same place.
            QCOMPARE(word >> 24, 0xffu);
            const desktop::Rgb read = desktop::rgbOfXrgb8888(word);
            const desktop::Rgb &expected = kPicture[y][x];
            QCOMPARE(read.red, expected.red);
            QCOMPARE(read.green, expected.green);
            QCOMPARE(read.blue, expected.blue);
        }
    }
}

void TestShmPixels::refusesWhatItCannotRead_data()
{
    QTest::addColumn<std::uint32_t>("format");
    QTest::addColumn<int>("stride");
    QTest::newRow("RGB565: no format of the pick") << std::uint32_t(WL_SHM_FORMAT_RGB565) << kStride;
    QTest::newRow("rows shorter than the pixels") << std::uint32_t(WL_SHM_FORMAT_XRGB8888) << 7;
}

void TestShmPixels::refusesWhatItCannotRead()
{
    QFETCH(std::uint32_t, format);
    QFETCH(int, stride);
    const std::vector<unsigned char> frame(2 * kStride, 0x55);
    std::uint32_t target[4] = {1, 2, 3, 4};
    QVERIFY(!desktop::toXrgb8888(frame.data(), 2, 2, stride, format, false, target));
    // Nothing half-written.
    QCOMPARE(target[0], 1u);
    QCOMPARE(target[3], 4u);
}

// Sizes as a compositor may describe a frame, up to 16384 pixels a side with
// rows twice as long as their pixels, whose bytes overflow 32 bits. Refused
// ones are refused before a byte is read or the compositor is asked: the
// reader gets a buffer far smaller than the size, and the shared-memory
// buffer no compositor at all.
void TestShmPixels::sizesAreBoundedBeforeAnythingIsMapped_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("stride");
    QTest::addColumn<desktop::FrameRefusal>("refusal");
    QTest::addColumn<qint64>("bytes"); // when accepted

    using desktop::FrameRefusal;
    QTest::newRow("16384 x 16384, rows twice their pixels: 2 GiB, more than a pool shares")
        << 16384 << 16384 << 16384 * 8 << FrameRefusal::BeyondSharedMemory << qint64(0);
    QTest::newRow("16384 x 16383, rows twice their pixels: one row fewer fits")
        << 16384 << 16383 << 16384 * 8 << FrameRefusal::None << qint64(16384) * 8 * 16383;
    QTest::newRow("16384 x 16384, unpadded: 1 GiB") << 16384 << 16384 << 16384 * 4 << FrameRefusal::None
                                                  << (qint64(1) << 30);
    QTest::newRow("a width whose bytes overflow an int")
        << 0x40000001 << 1 << 4 << FrameRefusal::TooLarge << qint64(0);
    QTest::newRow("a side of 16385") << 16385 << 1 << 16385 * 4 << FrameRefusal::TooLarge << qint64(0);
    QTest::newRow("a height of 16385") << 1 << 16385 << 4 << FrameRefusal::TooLarge << qint64(0);
    QTest::newRow("rows shorter than their pixels") << 2 << 2 << 7 << FrameRefusal::ShortRows << qint64(0);
    QTest::newRow("rows more than twice their pixels") << 2 << 2 << 17 << FrameRefusal::LongRows << qint64(0);
    QTest::newRow("a negative stride") << 2 << 2 << -8 << FrameRefusal::ShortRows << qint64(0);
    QTest::newRow("no rows") << 2 << 0 << 8 << FrameRefusal::NoPixels << qint64(0);
    QTest::newRow("a negative width") << -2 << 2 << 8 << FrameRefusal::NoPixels << qint64(0);
}

void TestShmPixels::sizesAreBoundedBeforeAnythingIsMapped()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, stride);
    QFETCH(desktop::FrameRefusal, refusal);
    QFETCH(qint64, bytes);

    const desktop::FrameBytes frame = desktop::frameBytes(width, height, stride);
    QCOMPARE(frame.refusal, refusal);
    QCOMPARE(qint64(frame.bytes), bytes);
    if (refusal == desktop::FrameRefusal::None)
        return;

    const std::vector<unsigned char> source(64, 0x55);
    std::uint32_t target[4] = {1, 2, 3, 4};
    QVERIFY(!desktop::toXrgb8888(source.data(), width, height, stride, WL_SHM_FORMAT_XRGB8888, false, target));
    QCOMPARE(target[0], 1u);
    QCOMPARE(target[3], 4u);

    desktop::ShmBuffer buffer;
    QVERIFY(!buffer.create(nullptr, width, height, stride, WL_SHM_FORMAT_XRGB8888, "huesnap-test"));
    QVERIFY(!buffer.buffer);
    QVERIFY(!buffer.data);
    QCOMPARE(buffer.size, std::size_t(0));
}

// A point on the overlay (logical pixels, as wl_pointer reports them, in
// steps of 1/256) and the physical pixel under it.
void TestShmPixels::pointerFallsOnThePhysicalPixel_data()
{
    QTest::addColumn<double>("coordinate");
    QTest::addColumn<int>("surfaceSize");
    QTest::addColumn<int>("frameSize");
    QTest::addColumn<int>("pixel");
    QTest::newRow("scale 1") << 100.0 << 1280 << 1280 << 100;
    QTest::newRow("scale 2, left half of a logical pixel") << 100.25 << 640 << 1280 << 200;
    QTest::newRow("scale 2, right half of a logical pixel") << 100.5 << 640 << 1280 << 201;
    QTest::newRow("scale 1.5, between physical pixels") << 101.0 << 853 << 1280 << 151;
    // 1280 / 853 would put 666.6 on pixel 1000; at 1.5 it is on 999.
    QTest::newRow("scale 1.5, the rounded logical size shifts nothing") << 666.6015625 << 853 << 1280 << 999;
    QTest::newRow("scale 1.5, last pixel") << 852.99609375 << 853 << 1280 << 1279;
    QTest::newRow("scale 1.25") << 1023.5 << 1024 << 1280 << 1279;
    QTest::newRow("left of the surface") << -0.5 << 640 << 1280 << 0;
    QTest::newRow("right of the surface") << 640.0 << 640 << 1280 << 1279;
}

void TestShmPixels::pointerFallsOnThePhysicalPixel()
{
    QFETCH(double, coordinate);
    QFETCH(int, surfaceSize);
    QFETCH(int, frameSize);
    QFETCH(int, pixel);
    QCOMPARE(desktop::framePixelAt(coordinate, surfaceSize, frameSize), pixel);
}

// An output turned or mirrored by each of wl_output's transforms: the user
// sees the picture
//     a b c
//     d e f
// and the compositor's frame holds it in the output's buffer orientation,
// given here row by row as the compositor stores it (wlroots, as grim
// reads a turned output on headless sway). The frame, stored upside down
// where y is inverted, comes out upright, and each upright pixel is found in
// the frame where the picture has it.
void TestShmPixels::turnedFramesComeUpright_data()
{
    QTest::addColumn<int>("transform");
    QTest::addColumn<QStringList>("frame");
    QTest::addColumn<bool>("yInverted");
    const auto rows = [](const char *text) { return QString::fromLatin1(text).split(QLatin1Char('/')); };
    QTest::newRow("normal") << int(WL_OUTPUT_TRANSFORM_NORMAL) << rows("abc/def") << false;
    QTest::newRow("90") << int(WL_OUTPUT_TRANSFORM_90) << rows("cf/be/ad") << false;
    QTest::newRow("180") << int(WL_OUTPUT_TRANSFORM_180) << rows("fed/cba") << false;
    QTest::newRow("270") << int(WL_OUTPUT_TRANSFORM_270) << rows("da/eb/fc") << false;
    QTest::newRow("flipped") << int(WL_OUTPUT_TRANSFORM_FLIPPED) << rows("cba/fed") << false;
    QTest::newRow("flipped 90") << int(WL_OUTPUT_TRANSFORM_FLIPPED_90) << rows("ad/be/cf") << false;
    QTest::newRow("flipped 180") << int(WL_OUTPUT_TRANSFORM_FLIPPED_180) << rows("def/abc") << false;
    QTest::newRow("flipped 270") << int(WL_OUTPUT_TRANSFORM_FLIPPED_270) << rows("fc/eb/da") << false;
    QTest::newRow("90, y inverted") << int(WL_OUTPUT_TRANSFORM_90) << rows("cf/be/ad") << true;
    QTest::newRow("flipped 270, y inverted") << int(WL_OUTPUT_TRANSFORM_FLIPPED_270) << rows("fc/eb/da") << true;
}

void TestShmPixels::turnedFramesComeUpright()
{
    QFETCH(int, transform);
    QFETCH(QStringList, frame);
    QFETCH(bool, yInverted);
    const QStringList upright{QStringLiteral("abc"), QStringLiteral("def")};
    // Each letter a colour of its own.
    const auto colourOf = [](QChar letter) {
        const auto value = std::uint8_t(letter.toLatin1());
        return desktop::Rgb{value, std::uint8_t(value + 1), std::uint8_t(255 - value)};
    };
    const int width = int(frame.first().size());
    const int height = int(frame.size());
    const int stride = width * 4 + 4;
    std::vector<unsigned char> bytes(std::size_t(height * stride), 0xaa);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t word = encode(WL_SHM_FORMAT_XRGB8888, colourOf(frame.at(y).at(x)));
            std::memcpy(bytes.data() + (yInverted ? height - 1 - y : y) * stride + x * 4, &word, sizeof(word));
        }
    }
    QCOMPARE(desktop::swapsSides(transform), width != 3);
    std::vector<std::uint32_t> target(6, 0);
    QVERIFY(desktop::toXrgb8888(bytes.data(), width, height, stride, WL_SHM_FORMAT_XRGB8888, yInverted,
                                target.data(), transform));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            const QChar letter = upright.at(y).at(x);
            const desktop::Rgb read = desktop::rgbOfXrgb8888(target[std::size_t(y * 3 + x)]);
            const desktop::Rgb expected = colourOf(letter);
            QVERIFY2(read.red == expected.red && read.green == expected.green && read.blue == expected.blue,
                     qPrintable(QStringLiteral("not %1 at %2,%3").arg(letter).arg(x).arg(y)));
            const desktop::Point at = desktop::framePixelOf({x, y}, width, height, transform);
            QVERIFY(at.x >= 0 && at.x < width && at.y >= 0 && at.y < height);
            QCOMPARE(frame.at(at.y).at(at.x), letter);
        }
    }
}

// The pointer on a turned or mirrored output at scale 2 (a 1280x800 frame,
// the output 400x640 logical pixels where it is turned a quarter, else
// 640x400) and the frame pixel under it: that of the upright physical pixel
// (201, 300) under the point (100.5, 150.25). A transform that is none of
// wl_output's is refused, not guessed.
void TestShmPixels::pointerFallsOnTheTurnedFramePixel_data()
{
    QTest::addColumn<int>("transform");
    QTest::addColumn<QPoint>("framePixel");
    QTest::newRow("normal") << int(WL_OUTPUT_TRANSFORM_NORMAL) << QPoint(201, 300);
    QTest::newRow("90") << int(WL_OUTPUT_TRANSFORM_90) << QPoint(300, 799 - 201);
    QTest::newRow("180") << int(WL_OUTPUT_TRANSFORM_180) << QPoint(1279 - 201, 799 - 300);
    QTest::newRow("270") << int(WL_OUTPUT_TRANSFORM_270) << QPoint(1279 - 300, 201);
    QTest::newRow("flipped") << int(WL_OUTPUT_TRANSFORM_FLIPPED) << QPoint(1279 - 201, 300);
    QTest::newRow("flipped 90") << int(WL_OUTPUT_TRANSFORM_FLIPPED_90) << QPoint(300, 201);
    QTest::newRow("flipped 180") << int(WL_OUTPUT_TRANSFORM_FLIPPED_180) << QPoint(201, 799 - 300);
    QTest::newRow("flipped 270") << int(WL_OUTPUT_TRANSFORM_FLIPPED_270) << QPoint(1279 - 300, 799 - 201);
    QTest::newRow("no transform of wl_output") << 8 << QPoint(-1, -1);
    QTest::newRow("a negative one") << -1 << QPoint(-1, -1);
}

void TestShmPixels::pointerFallsOnTheTurnedFramePixel()
{
    QFETCH(int, transform);
    QFETCH(QPoint, framePixel);
    const int frameWidth = 1280;
    const int frameHeight = 800;
    if (!desktop::isOutputTransform(transform)) {
        const std::vector<unsigned char> frame(std::size_t(frameWidth) * 4 * 2, 0x55);
        std::uint32_t target[4] = {1, 2, 3, 4};
        QVERIFY(!desktop::toXrgb8888(frame.data(), 2, 2, 8, WL_SHM_FORMAT_XRGB8888, false, target, transform));
        QCOMPARE(target[0], 1u);
        return;
    }
    const bool quarter = desktop::swapsSides(transform);
    const int uprightWidth = quarter ? frameHeight : frameWidth;
    const int uprightHeight = quarter ? frameWidth : frameHeight;
    const desktop::Point upright{desktop::framePixelAt(100.5, uprightWidth / 2, uprightWidth),
                                 desktop::framePixelAt(150.25, uprightHeight / 2, uprightHeight)};
    QCOMPARE(upright.x, 201);
    QCOMPARE(upright.y, 300);
    const desktop::Point at = desktop::framePixelOf(upright, frameWidth, frameHeight, transform);
    QCOMPARE(QPoint(at.x, at.y), framePixel);
}

QTEST_APPLESS_MAIN(TestShmPixels)
#include "tst_shmpixels.moc"
