// SPDX-License-Identifier: MIT
// The cast's frames against a real PipeWire daemon (the one of a headless
// session), fed by a video source of the test's own that behaves as a
// compositor does: it offers frame rates up to 60/1, hands over buffers of
// pixels with cursor metadata as it likes and takes them back when the
// reader returns them. What the source is told and what the reader gives back
// are checked from both ends.
#include "wayland/pipewireframes.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <QColor>
#include <QDeadlineTimer>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kStride = kWidth * 4;
constexpr int kSourceRate = 60;
constexpr int kTimeoutMs = 10000;
constexpr int kCursorSide = 64;

constexpr int cursorMetaSize(int side)
{
    return int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + side * side * 4;
}

// A connection to the session's PipeWire daemon, as the portal hands one over.
int connectToPipeWire()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray remote = qEnvironmentVariableIsEmpty("PIPEWIRE_REMOTE") ? QByteArrayLiteral("pipewire-0")
                                                                             : qgetenv("PIPEWIRE_REMOTE");
    const QByteArray path = remote.startsWith('/') ? remote : runtime + '/' + remote;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (runtime.isEmpty() || std::size_t(path.size()) >= sizeof(address.sun_path))
        return -1;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// A video source driven as mutter drives a screen cast: it starts a cycle
// of the stream for each frame, which takes a buffer, fills and queues it;
// without a buffer given back there is no frame.
class VideoSource
{
public:
    VideoSource()
    {
        pw_init(nullptr, nullptr);
        loop = pw_thread_loop_new("test-source", nullptr);
        context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
        pw_thread_loop_lock(loop);
        core = pw_context_connect(context, nullptr, 0);
        if (core) {
            stream = pw_stream_new(core, "Huesnap test source",
                                   pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", nullptr));
        }
        if (stream) {
            static const pw_stream_events events = [] {
                pw_stream_events e{};
                e.version = PW_VERSION_STREAM_EVENTS;
                e.param_changed = onParamChanged;
                e.process = onProcess;
                return e;
            }();
            pw_stream_add_listener(stream, &listener, &events, this);
            std::uint8_t buffer[1024];
            spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
            const spa_rectangle size = SPA_RECTANGLE(kWidth, kHeight);
            const spa_fraction variable = SPA_FRACTION(0, 1);
            const spa_fraction slowest = SPA_FRACTION(1, 1);
            const spa_fraction fastest = SPA_FRACTION(kSourceRate, 1);
            const spa_pod *format = static_cast<const spa_pod *>(spa_pod_builder_add_object(
                &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
                SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx),
                SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
                SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&variable),
                SPA_FORMAT_VIDEO_maxFramerate, SPA_POD_CHOICE_RANGE_Fraction(&fastest, &slowest, &fastest)));
            connected = pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER
                                                                       | PW_STREAM_FLAG_MAP_BUFFERS),
                                          &format, 1)
                >= 0;
        }
        pw_thread_loop_unlock(loop);
        pw_thread_loop_start(loop);
    }

    ~VideoSource()
    {
        pw_thread_loop_lock(loop);
        if (stream)
            pw_stream_destroy(stream);
        if (core)
            pw_core_disconnect(core);
        pw_thread_loop_unlock(loop);
        pw_thread_loop_stop(loop);
        pw_context_destroy(context);
        pw_thread_loop_destroy(loop);
    }

    bool isConnected() const { return connected; }

    // The node a reader connects to; 0 until the daemon has made it.
    std::uint32_t node()
    {
        pw_thread_loop_lock(loop);
        const std::uint32_t id = stream ? pw_stream_get_node_id(stream) : SPA_ID_INVALID;
        pw_thread_loop_unlock(loop);
        return id == SPA_ID_INVALID ? 0 : id;
    }

    // The highest frame rate agreed with the reader; 0/0 until agreed.
    spa_fraction maxFrameRate() const { return {maxNum.load(), maxDenom.load()}; }

    // Queues one frame filled with colour (or, without one, a buffer that
    // carries only the pointer) in the next cycle of the stream that finds a
    // buffer given back; false when none came back in time. One frame a
    // cycle, as a compositor sends them.
    bool send(std::optional<QColor> colour, std::optional<QPoint> pointer = std::nullopt)
    {
        pw_thread_loop_lock(loop);
        pending = Frame{colour, pointer};
        pw_thread_loop_unlock(loop);
        QDeadlineTimer deadline(kTimeoutMs);
        for (;;) {
            pw_thread_loop_lock(loop);
            const bool sent = !pending;
            if (!sent)
                pw_stream_trigger_process(stream);
            pw_thread_loop_unlock(loop);
            if (sent)
                return true;
            if (deadline.hasExpired())
                return false;
            QTest::qWait(1);
        }
    }

    // Starts a cycle without a new frame: a cycle asked for while the last
    // one still ran is dropped, and a frame queued then waits for the next.
    void flush()
    {
        pw_thread_loop_lock(loop);
        pw_stream_trigger_process(stream);
        pw_thread_loop_unlock(loop);
    }

private:
    struct Frame {
        std::optional<QColor> colour;
        std::optional<QPoint> pointer;
    };

    static void onProcess(void *data)
    {
        auto *self = static_cast<VideoSource *>(data);
        if (!self->pending)
            return;
        pw_buffer *buffer = pw_stream_dequeue_buffer(self->stream);
        if (!buffer)
            return;
        spa_data &plane = buffer->buffer->datas[0];
        if (buffer->buffer->n_datas < 1 || !plane.data || !plane.chunk) {
            qWarning("The source got a buffer without memory");
            pw_stream_queue_buffer(self->stream, buffer);
            return;
        }
        const Frame &frame = *self->pending;
        auto *pixels = static_cast<std::uint8_t *>(plane.data);
        if (frame.colour) {
            for (int i = 0; i < kWidth * kHeight; ++i) {
                pixels[i * 4] = std::uint8_t(frame.colour->blue());
                pixels[i * 4 + 1] = std::uint8_t(frame.colour->green());
                pixels[i * 4 + 2] = std::uint8_t(frame.colour->red());
                pixels[i * 4 + 3] = 0xff;
            }
        }
        plane.chunk->offset = 0;
        plane.chunk->stride = kStride;
        plane.chunk->size = frame.colour ? kStride * kHeight : 0;
        plane.chunk->flags = 0;
        auto *cursor = static_cast<spa_meta_cursor *>(
            spa_buffer_find_meta_data(buffer->buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
        if (cursor) {
            cursor->id = frame.pointer ? 1 : 0;
            cursor->flags = 0;
            cursor->position.x = frame.pointer ? frame.pointer->x() : 0;
            cursor->position.y = frame.pointer ? frame.pointer->y() : 0;
            cursor->hotspot.x = 0;
            cursor->hotspot.y = 0;
            cursor->bitmap_offset = 0;
        }
        pw_stream_queue_buffer(self->stream, buffer);
        self->pending.reset();
    }

    static void onParamChanged(void *data, std::uint32_t id, const spa_pod *param)
    {
        auto *self = static_cast<VideoSource *>(data);
        if (!param || id != SPA_PARAM_Format)
            return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0)
            return;
        self->maxDenom = info.max_framerate.denom;
        self->maxNum = info.max_framerate.num;

        std::uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod *params[2];
        params[0] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
            SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 16),
            SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
            SPA_PARAM_BUFFERS_size, SPA_POD_Int(kStride * kHeight),
            SPA_PARAM_BUFFERS_stride, SPA_POD_Int(kStride)));
        params[1] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
            SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
            SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(cursorMetaSize(kCursorSide), cursorMetaSize(1), cursorMetaSize(1024))));
        pw_stream_update_params(self->stream, params, 2);
    }

    pw_thread_loop *loop = nullptr;
    pw_context *context = nullptr;
    pw_core *core = nullptr;
    pw_stream *stream = nullptr;
    spa_hook listener{};
    bool connected = false;
    // The frame the next cycle sends, guarded by the loop's lock.
    std::optional<Frame> pending;
    std::atomic<std::uint32_t> maxNum{0};
    std::atomic<std::uint32_t> maxDenom{0};
};

QColor colourAt(const desktop::PipeWireFrames &frames, int x, int y)
{
    const auto pixel = frames.pixelAt(x, y);
    return pixel ? QColor(pixel->red, pixel->green, pixel->blue) : QColor();
}

} // namespace

class TestWaylandFrames : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void agreesOnThePreviewRate();
    void readsTheNewestFrameWhileFramesArrive();
    void pointerOnlyBufferKeepsThePicture();

private:
    // Sends frames until the reader shows colour; false when it never does.
    bool reaches(const QColor &colour);
    // What the reader has seen, for a failure's message: a frame that never
    // arrives and a buffer that never comes back look alike from outside.
    QByteArray readerState() const;

    VideoSource *source = nullptr;
    desktop::PipeWireFrames *frames = nullptr;
};

void TestWaylandFrames::init()
{
    source = new VideoSource;
    if (!source->isConnected())
        QSKIP("no PipeWire daemon in this session");
    QTRY_VERIFY_WITH_TIMEOUT(source->node() != 0, kTimeoutMs);
    const int fd = connectToPipeWire();
    QVERIFY2(fd >= 0, "cannot connect to the PipeWire daemon's socket");
    frames = new desktop::PipeWireFrames(fd, {{source->node(), 0, 0, kWidth, kHeight}});
    QVERIFY(frames->isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(source->maxFrameRate().denom != 0, kTimeoutMs);
}

void TestWaylandFrames::cleanup()
{
    delete frames;
    frames = nullptr;
    delete source;
    source = nullptr;
}

bool TestWaylandFrames::reaches(const QColor &colour)
{
    QDeadlineTimer deadline(kTimeoutMs);
    while (!deadline.hasExpired()) {
        if (!source->send(colour))
            return false;
        if (colourAt(*frames, kWidth / 2, kHeight / 2) == colour)
            return true;
        QTest::qWait(5);
    }
    return false;
}

QByteArray TestWaylandFrames::readerState() const
{
    const std::string ended = frames->endReason();
    return QStringLiteral("the reader received %1 frames, reads %2 in the middle, %3")
        .arg(frames->frameCount())
        .arg(colourAt(*frames, kWidth / 2, kHeight / 2).name())
        .arg(ended.empty() ? QStringLiteral("its cast runs") : QString::fromStdString("its cast ended: " + ended))
        .toLocal8Bit();
}

// A source may record at any rate up to its own; the reader reads ten times
// a second and must hold it to that, since each frame costs the source a
// recording of the whole screen.
void TestWaylandFrames::agreesOnThePreviewRate()
{
    const spa_fraction rate = source->maxFrameRate();
    QCOMPARE(rate.num, std::uint32_t(desktop::kPreviewFramesPerSecond));
    QCOMPARE(rate.denom, 1u);
}

// The reader keeps the newest buffer instead of copying it and gives the one
// before back: the source never runs dry, and every read, while new frames
// arrive on PipeWire's thread, is a whole colour that was sent, the last one
// in the end.
void TestWaylandFrames::readsTheNewestFrameWhileFramesArrive()
{
    const QColor colours[] = {QColor(200, 30, 40), QColor(20, 160, 90), QColor(10, 20, 250)};
    QVERIFY2(reaches(colours[0]), readerState().constData());
    const std::uint64_t before = frames->frameCount();
    constexpr int kFrames = 300;
    for (int i = 0; i < kFrames; ++i) {
        QVERIFY2(source->send(colours[i % 3]),
                 ("the reader keeps more than one buffer from the source; " + readerState()).constData());
        const QColor read = colourAt(*frames, i % kWidth, (i * 7) % kHeight);
        QVERIFY2(read == colours[0] || read == colours[1] || read == colours[2],
                 qPrintable(QStringLiteral("frame %1 reads %2").arg(i).arg(read.name())));
    }
    const QColor last = colours[(kFrames - 1) % 3];
    QTRY_COMPARE_WITH_TIMEOUT((source->flush(), colourAt(*frames, kWidth - 1, kHeight - 1)), last, kTimeoutMs);
    QVERIFY(frames->frameCount() > before);
    // Off the frame there is nothing to read.
    QCOMPARE(colourAt(*frames, kWidth, 0), QColor());
}

// A buffer with the pointer and no picture goes back at once; the kept
// picture stays what the reader shows.
void TestWaylandFrames::pointerOnlyBufferKeepsThePicture()
{
    const QColor picture(120, 60, 30);
    QVERIFY2(reaches(picture), readerState().constData());
    for (int i = 0; i < 20; ++i)
        QVERIFY2(source->send(std::nullopt, QPoint(10 + i, 20)), readerState().constData());
    QTRY_VERIFY_WITH_TIMEOUT((source->flush(), frames->pointerPosition().has_value())
                                 && frames->pointerPosition()->x == 29 && frames->pointerPosition()->y == 20,
                             kTimeoutMs);
    QCOMPARE(colourAt(*frames, 3, 3), picture);
}

QTEST_GUILESS_MAIN(TestWaylandFrames)
#include "tst_wayland_frames.moc"
