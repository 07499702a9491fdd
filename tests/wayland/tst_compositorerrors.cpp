// SPDX-License-Identifier: MIT
// What a compositor that breaks the protocol cannot do to Huesnap, without a
// session (no compositor here can be made to misbehave on demand): a keymap
// whose size runs past its file's end is refused, not read into SIGBUS;
// screencopy events out of order fail the capture, which then reads
// nothing; an output placed farther out than the layout's bound stays where
// it was, so that its physical pixels stay within an int.
#include "wayland/client/shmbuffer.h"
#include "wayland/client/waylandseat.h"
#include "wayland/pick/outputlayout.h"
#include "wayland/pick/screencopysteps.h"
#include "wayland/pipewireframes.h"

#include <QTest>

#include <climits>

#include <sys/mman.h>
#include <unistd.h>

using desktop::OutputLayout;
using desktop::PipeWireFrames;
using desktop::ScreencopySteps;
using desktop::WaylandSeat;

class TestCompositorErrors : public QObject
{
    Q_OBJECT

private slots:
    void keymapIsReadWithinItsFile_data();
    void keymapIsReadWithinItsFile();
    void screencopyEventsKeepTheirOrder_data();
    void screencopyEventsKeepTheirOrder();
    void outputPlacesAreBounded_data();
    void outputPlacesAreBounded();
};

namespace {

constexpr qint64 kPage = 4096;

// A file as the compositor sends a keymap in: content, then zeros up to
// fileSize where that is longer.
int keymapFile(const QByteArray &content, qint64 fileSize)
{
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::write(fd, content.constData(), std::size_t(content.size())) != content.size()
        || (fileSize > content.size() && ftruncate(fd, fileSize) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

ScreencopySteps::Event eventNamed(const QString &name)
{
    if (name == QLatin1String("buffer"))
        return ScreencopySteps::Event::Buffer;
    if (name == QLatin1String("buffer_done"))
        return ScreencopySteps::Event::BufferDone;
    if (name == QLatin1String("flags"))
        return ScreencopySteps::Event::Flags;
    if (name == QLatin1String("ready"))
        return ScreencopySteps::Event::Ready;
    return ScreencopySteps::Event::Failed;
}

QString verdictName(ScreencopySteps::Verdict verdict)
{
    switch (verdict) {
    case ScreencopySteps::Verdict::Take:
        return QStringLiteral("take");
    case ScreencopySteps::Verdict::Refuse:
        return QStringLiteral("refuse");
    case ScreencopySteps::Verdict::Ignore:
        return QStringLiteral("ignore");
    }
    return QString();
}

} // namespace

void TestCompositorErrors::keymapIsReadWithinItsFile_data()
{
    QTest::addColumn<QByteArray>("content");
    // The file's size where it is longer than content, in zeros.
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<uint>("claimed");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QByteArray>("text");

    const QByteArray keymap("xkb_keymap { xkb_keycodes { }; };");
    const QByteArray withNul = keymap + '\0';
    const QByteArray page(kPage, 'x');
    QTest::newRow("the whole file, with its NUL (as compositors send it)")
        << withNul << qint64(0) << uint(withNul.size()) << true << keymap;
    QTest::newRow("no NUL: the size ends the text") << page << qint64(0) << uint(kPage) << true << page;
    QTest::newRow("the file goes on past the size") << keymap << qint64(0) << 10u << true << keymap.left(10);
    QTest::newRow("past the file's end, within its last page")
        << keymap << qint64(0) << uint(keymap.size() + 100) << false << QByteArray();
    QTest::newRow("past the file's end by pages, no NUL in the file (SIGBUS to read)")
        << QByteArray(2 * kPage, 'x') << qint64(0) << uint(16 * kPage) << false << QByteArray();
    QTest::newRow("an empty file") << QByteArray() << qint64(0) << uint(kPage) << false << QByteArray();
    QTest::newRow("a size of 0") << keymap << qint64(0) << 0u << false << QByteArray();
    QTest::newRow("2 MiB, all in the file") << keymap << qint64(2 << 20) << uint(2 << 20) << false << QByteArray();
}

void TestCompositorErrors::keymapIsReadWithinItsFile()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, fileSize);
    QFETCH(uint, claimed);
    QFETCH(bool, read);
    QFETCH(QByteArray, text);

    const int fd = keymapFile(content, fileSize);
    QVERIFY(fd >= 0);
    const std::optional<std::string> got = WaylandSeat::keymapText(fd, claimed);
    ::close(fd);
    QCOMPARE(got.has_value(), read);
    if (got)
        QCOMPARE(QByteArray::fromStdString(*got), text);
}

void TestCompositorErrors::screencopyEventsKeepTheirOrder_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("events");
    // What the capture does with each event.
    QTest::addColumn<QString>("verdicts");
    // The event after which it asks for the copy; -1 for none.
    QTest::addColumn<int>("copyAfter");

    QTest::newRow("version 3: buffer types, buffer_done, flags, ready")
        << 3 << "buffer buffer buffer_done flags ready" << "take take take take take" << 2;
    QTest::newRow("version 2: the one buffer type, flags, ready") << 2 << "buffer flags ready" << "take take take"
                                                                   << 0;
    QTest::newRow("failed after the copy was asked for") << 3 << "buffer buffer_done failed ready"
                                                         << "take take take ignore" << 1;
    QTest::newRow("failed at once") << 3 << "failed buffer" << "take ignore" << -1;
    QTest::newRow("ready before buffer_done (no buffer behind it)") << 3 << "buffer ready buffer_done"
                                                                    << "take refuse ignore" << -1;
    QTest::newRow("ready before any buffer type") << 2 << "ready buffer" << "refuse ignore" << -1;
    QTest::newRow("a buffer type after the copy was asked for (another size)")
        << 3 << "buffer buffer_done buffer ready" << "take take refuse ignore" << 1;
    QTest::newRow("version 2: a second buffer type after the copy")
        << 2 << "buffer buffer ready" << "take refuse ignore" << 0;
    QTest::newRow("buffer_done twice") << 3 << "buffer buffer_done buffer_done ready" << "take take refuse ignore"
                                       << 1;
    QTest::newRow("buffer_done from a version 2 manager") << 2 << "buffer_done buffer" << "refuse ignore" << -1;
    QTest::newRow("ready twice") << 3 << "buffer buffer_done ready ready" << "take take take ignore" << 1;
}

// Driven as the capture drives it: the copy is asked for as soon as the
// buffer types are complete.
void TestCompositorErrors::screencopyEventsKeepTheirOrder()
{
    QFETCH(int, version);
    QFETCH(QString, events);
    QFETCH(QString, verdicts);
    QFETCH(int, copyAfter);

    ScreencopySteps steps{std::uint32_t(version)};
    QStringList heard;
    int copiedAfter = -1;
    const QStringList names = events.split(QLatin1Char(' '));
    for (int i = 0; i < names.size(); ++i) {
        heard << verdictName(steps.take(eventNamed(names[i])));
        if (steps.wantsCopy()) {
            QCOMPARE(copiedAfter, -1);
            copiedAfter = i;
            steps.copyAsked();
        }
    }
    QCOMPARE(heard.join(QLatin1Char(' ')), verdicts);
    QCOMPARE(copiedAfter, copyAfter);
}

void TestCompositorErrors::outputPlacesAreBounded_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("placed");

    const int bound = PipeWireFrames::kMaxLayoutCoordinate;
    QTest::newRow("left of and above the first monitor") << -1920 << -1080 << true;
    QTest::newRow("at the bound") << bound << -bound << true;
    QTest::newRow("one past the bound") << bound + 1 << 0 << false;
    QTest::newRow("one past the bound, negative") << 0 << -bound - 1 << false;
    QTest::newRow("the largest int") << INT_MAX << 0 << false;
    QTest::newRow("the smallest int") << 0 << INT_MIN << false;
}

// Wherever an output is placed, its physical pixels at the largest scale
// there can be (a frame's longest side for one logical pixel) stay within an
// int, up to the last pixel of its frame.
void TestCompositorErrors::outputPlacesAreBounded()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(bool, placed);

    desktop::LayoutOutput output;
    output.layoutX = 1280;
    output.layoutY = 0;
    OutputLayout::place(output, x, y);
    QCOMPARE(output.layoutX, placed ? x : 1280);
    QCOMPARE(output.layoutY, placed ? y : 0);

    const int side = desktop::kMaxFrameSide;
    const std::vector<desktop::Point> origins =
        PipeWireFrames::physicalOrigins({{0, output.layoutX, output.layoutY, 1, 1}}, {{side, side}});
    QCOMPARE(origins.size(), std::size_t(1));
    for (const auto &[origin, place] : {std::pair{origins[0].x, output.layoutX}, {origins[0].y, output.layoutY}}) {
        QCOMPARE(qint64(origin), qint64(place) * side);
        QVERIFY(qint64(origin) + side - 1 <= INT_MAX);
        QVERIFY(qint64(origin) >= INT_MIN);
    }
}

QTEST_APPLESS_MAIN(TestCompositorErrors)
#include "tst_compositorerrors.moc"
