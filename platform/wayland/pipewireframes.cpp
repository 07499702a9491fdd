// SPDX-License-Identifier: MIT
#include "pipewireframes.h"

#include <QLoggingCategory>

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

// The streams' states and PipeWire's own warnings, which would otherwise go
// to the error output unlabelled.
Q_LOGGING_CATEGORY(lcPipeWire, "huesnap.pipewire")

namespace desktop {

namespace {

void logThroughQt(void *, spa_log_level level, const char *, int, const char *, const char *format,
                  va_list arguments)
{
    char text[512];
    std::vsnprintf(text, sizeof(text), format, arguments);
    if (level <= SPA_LOG_LEVEL_WARN)
        qCWarning(lcPipeWire, "%s", text);
    else if (level == SPA_LOG_LEVEL_INFO)
        qCInfo(lcPipeWire, "%s", text);
    else
        qCDebug(lcPipeWire, "%s", text);
}

void logThroughQt(void *object, spa_log_level level, const char *file, int line, const char *function,
                  const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    logThroughQt(object, level, file, line, function, format, arguments);
    va_end(arguments);
}

// PipeWire's log goes through huesnap.pipewire, warnings and errors only,
// unless PIPEWIRE_DEBUG asks for PipeWire's own.
void routePipeWireLog()
{
    static const spa_log_methods methods = [] {
        spa_log_methods table{};
        table.version = 0;
        table.log = logThroughQt;
        table.logv = logThroughQt;
        return table;
    }();
    static spa_log log = [] {
        spa_log handler{};
        handler.iface = SPA_INTERFACE_INIT(SPA_TYPE_INTERFACE_Log, SPA_VERSION_LOG, &methods, nullptr);
        handler.level = SPA_LOG_LEVEL_WARN;
        return handler;
    }();
    if (!std::getenv("PIPEWIRE_DEBUG"))
        pw_log_set(&log);
}

constexpr int kMaxSize = 16384;
// Room for a cursor bitmap: only the position is read, but metadata is only
// agreed on when both sides accept its size, and compositors pick their own.
constexpr int cursorMetaSize(int side)
{
    return int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + side * side * 4;
}
constexpr int kMinBuffers = 2;
constexpr int kMaxBuffers = 16;
constexpr int kBytesPerPixel = 4;
const char *const kFramesThreadName = "huesnap-frames";

// The 32-bit layouts a compositor offers for screen casts, and where red,
// green and blue sit in each pixel's four bytes.
struct Layout {
    spa_video_format format;
    int red;
    int green;
    int blue;
};
constexpr Layout kLayouts[] = {
    {SPA_VIDEO_FORMAT_BGRx, 2, 1, 0}, {SPA_VIDEO_FORMAT_BGRA, 2, 1, 0},
    {SPA_VIDEO_FORMAT_RGBx, 0, 1, 2}, {SPA_VIDEO_FORMAT_RGBA, 0, 1, 2},
    {SPA_VIDEO_FORMAT_xRGB, 1, 2, 3}, {SPA_VIDEO_FORMAT_ARGB, 1, 2, 3},
    {SPA_VIDEO_FORMAT_xBGR, 3, 2, 1}, {SPA_VIDEO_FORMAT_ABGR, 3, 2, 1},
};

const Layout *layoutOf(std::uint32_t format)
{
    for (const Layout &layout : kLayouts) {
        if (layout.format == format)
            return &layout;
    }
    return nullptr;
}

// A monitor's scale as the exact fraction of frame pixels per layout unit.
struct Scale {
    std::int64_t pixels;
    std::int64_t units;
};

bool isLarger(const Scale &a, const Scale &b)
{
    return a.pixels * b.units > b.pixels * a.units;
}

// Rounds towards minus infinity, also for monitors left of or above the origin.
int scaledDown(int position, const Scale &scale)
{
    const std::int64_t product = std::int64_t(position) * scale.pixels;
    std::int64_t quotient = product / scale.units;
    if (product % scale.units != 0 && product < 0)
        --quotient;
    return int(quotient);
}

} // namespace

// The portal places monitors in layout coordinates, while frames and cursor
// metadata come in physical pixels: with fractional scaling a monitor at
// scale 2 takes twice as many pixels in its frames as units on the layout.
// Every position is multiplied by the largest scale among the streams, so
// each monitor's frame fits into its layout rectangle grown by that factor,
// and grown rectangles stay apart as the layout's were. Exact fractions,
// positions rounded down, and the larger of the width and height ratios keep
// that true for fractional scales and rounded logical sizes, to the pixel.
// A stream whose sizes are not known yet counts as scale 1.
std::vector<Point> PipeWireFrames::physicalOrigins(const std::vector<Stream> &streams,
                                                    const std::vector<Size> &frames)
{
    Scale largest{1, 1};
    for (std::size_t i = 0; i < streams.size() && i < frames.size(); ++i) {
        const Stream &place = streams[i];
        if (place.width <= 0 || place.height <= 0 || frames[i].width <= 0 || frames[i].height <= 0)
            continue;
        for (const Scale &scale : {Scale{frames[i].width, place.width}, Scale{frames[i].height, place.height}}) {
            if (isLarger(scale, largest))
                largest = scale;
        }
    }
    std::vector<Point> origins;
    origins.reserve(streams.size());
    for (const Stream &place : streams)
        origins.push_back({scaledDown(place.x, largest), scaledDown(place.y, largest)});
    return origins;
}

// The last frame and pointer of one stream, guarded by Private::lock. The
// frame is read where the stream put it: the newest buffer with a picture is
// kept from the stream until a newer one replaces it, so no frame is copied.
struct StreamState {
    PipeWireFrames::Private *owner = nullptr;
    PipeWireFrames::Stream place;
    // Where the frame starts among the physical pixels of all streams.
    Point origin{0, 0};
    pw_stream *stream = nullptr;
    spa_hook listener{};
    const Layout *layout = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    pw_buffer *held = nullptr;
    const std::uint8_t *pixels = nullptr;
    // Only a streaming stream's frame is the screen as it is now.
    bool streaming = false;
    std::optional<Point> pointer;
    std::uint64_t pointerSerial = 0;
};

struct PipeWireFrames::Private {
    pw_thread_loop *loop = nullptr;
    pw_context *context = nullptr;
    pw_core *core = nullptr;
    spa_hook coreListener{};
    // Tells when a stream's node goes: the desktop ended the cast, and the
    // stream itself only pauses.
    pw_registry *registry = nullptr;
    spa_hook registryListener{};
    std::vector<std::unique_ptr<StreamState>> streams;
    std::atomic<bool> running{false};
    PipeWireFrames::Ended ended;
    // Set while the streams are taken down on purpose: their last state
    // changes are no news.
    bool closing = false;

    mutable std::mutex lock;
    std::string endReason;
    bool pipeWireLost = false;
    std::uint64_t pointerSerial = 0;
    std::uint64_t frames = 0;

    // Keeps a buffer with a picture as the stream's frame. Returns the buffer
    // the stream may have back: the one replaced, or this one when it
    // carries no usable picture; nullptr when none.
    pw_buffer *takeBuffer(StreamState &state, pw_buffer *buffer);
    // Forgets the kept frame when the stream takes its buffer away.
    void dropBuffer(StreamState &state, pw_buffer *buffer);
    // Called with lock held whenever a frame size changes. The layout is the
    // one the portal named at the start and is not told again; a monitor
    // whose mode or scale changes keeps its frames apart from the others all
    // the same, since its frame size decides the scale.
    void placeStreams();
    // Stops serving for good, once; runs on PipeWire's thread.
    void end(std::string reason, bool lost);
};

namespace {

void onCoreError(void *data, std::uint32_t id, int, int res, const char *message)
{
    auto *d = static_cast<PipeWireFrames::Private *>(data);
    if (id == PW_ID_CORE) {
        qCInfo(lcPipeWire, "PipeWire's core reported an error: %s (%s)", message ? message : "",
               spa_strerror(res));
        d->end(std::string("PipeWire went away (") + (message ? message : "") + ": " + spa_strerror(res) + ")",
               true);
    }
}

const pw_core_events kCoreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = onCoreError;
    return events;
}();

void onGlobalRemoved(void *data, std::uint32_t id)
{
    auto *d = static_cast<PipeWireFrames::Private *>(data);
    for (const auto &stream : d->streams) {
        if (stream->place.node == id) {
            char node[16];
            std::snprintf(node, sizeof(node), "%u", id);
            d->end(std::string("the screen cast's stream ") + node + " was removed", false);
        }
    }
}

const pw_registry_events kRegistryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global_remove = onGlobalRemoved;
    return events;
}();

void onStateChanged(void *data, pw_stream_state old, pw_stream_state state, const char *error)
{
    auto *stream = static_cast<StreamState *>(data);
    PipeWireFrames::Private *owner = stream->owner;
    {
        std::lock_guard<std::mutex> guard(owner->lock);
        stream->streaming = state == PW_STREAM_STATE_STREAMING;
    }
    if (owner->closing)
        return;
    qCDebug(lcPipeWire, "Stream of node %u: %s -> %s%s%s", stream->place.node, pw_stream_state_as_string(old),
            pw_stream_state_as_string(state), error ? ": " : "", error ? error : "");
    char node[16];
    std::snprintf(node, sizeof(node), "%u", stream->place.node);
    if (state == PW_STREAM_STATE_ERROR)
        owner->end(std::string("the screen cast's stream ") + node + " failed: " + (error ? error : "unknown error"),
                   false);
    else if (state == PW_STREAM_STATE_UNCONNECTED && old != PW_STREAM_STATE_UNCONNECTED)
        owner->end(std::string("the screen cast's stream ") + node + " was disconnected", false);
}

// Once the format is fixed: ask for buffers in memory this process can map
// (no DMA-BUF, which would need a GPU to read back) and for cursor metadata.
void onParamChanged(void *data, std::uint32_t id, const spa_pod *param)
{
    auto *stream = static_cast<StreamState *>(data);
    if (!param || id != SPA_PARAM_Format)
        return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0)
        return;
    {
        std::lock_guard<std::mutex> guard(stream->owner->lock);
        stream->layout = layoutOf(info.format);
        stream->width = int(info.size.width);
        stream->height = int(info.size.height);
        // The kept buffer stays with the stream until it removes it, but its
        // picture no longer fits the format.
        stream->pixels = nullptr;
        stream->owner->placeStreams();
    }

    std::uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_pod *params[2];
    const int dataTypes = (1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd);
    params[0] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
        SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(kMinBuffers + 2, kMinBuffers, kMaxBuffers),
        SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_align, SPA_POD_Int(16),
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(dataTypes)));
    params[1] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
        SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
        SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(cursorMetaSize(64), cursorMetaSize(1), cursorMetaSize(1024))));
    pw_stream_update_params(stream->stream, params, 2);
}

// Runs on PipeWire's data thread, within the cycle that delivered the
// buffer: the buffer given back here reaches the compositor in the same
// cycle. Run later on the loop's thread instead, buffers pile up between
// cycles and come back one a cycle, and the newest frames could stay with the
// compositor until it sent more.
void onProcess(void *data)
{
    auto *stream = static_cast<StreamState *>(data);
    // Named once, so that the thread that takes the frames can be told apart.
    static thread_local bool named = false;
    if (!named) {
        pthread_setname_np(pthread_self(), kFramesThreadName);
        named = true;
    }
    // Each buffer may carry a cursor move; the picture of the newest one wins.
    while (pw_buffer *buffer = pw_stream_dequeue_buffer(stream->stream)) {
        if (pw_buffer *spare = stream->owner->takeBuffer(*stream, buffer))
            pw_stream_queue_buffer(stream->stream, spare);
    }
}

void onRemoveBuffer(void *data, pw_buffer *buffer)
{
    auto *stream = static_cast<StreamState *>(data);
    stream->owner->dropBuffer(*stream, buffer);
}

const pw_stream_events kStreamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onStateChanged;
    events.param_changed = onParamChanged;
    events.process = onProcess;
    events.remove_buffer = onRemoveBuffer;
    return events;
}();

} // namespace

void PipeWireFrames::Private::placeStreams()
{
    std::vector<Stream> places;
    std::vector<Size> frameSizes;
    for (const auto &state : streams) {
        places.push_back(state->place);
        frameSizes.push_back({state->width, state->height});
    }
    const std::vector<Point> origins = physicalOrigins(places, frameSizes);
    for (std::size_t i = 0; i < streams.size(); ++i)
        streams[i]->origin = origins[i];
}

void PipeWireFrames::Private::end(std::string reason, bool lost)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!endReason.empty())
            return;
        endReason = std::move(reason);
        pipeWireLost = lost;
    }
    running = false;
    if (ended)
        ended();
}

// Runs on the PipeWire thread. A buffer may carry only a cursor move (its
// chunk is empty): the last picture stays.
pw_buffer *PipeWireFrames::Private::takeBuffer(StreamState &state, pw_buffer *buffer)
{
    spa_buffer *spaBuffer = buffer->buffer;
    const auto *cursor = static_cast<const spa_meta_cursor *>(
        spa_buffer_find_meta_data(spaBuffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));

    std::lock_guard<std::mutex> guard(lock);
    if (cursor && spa_meta_cursor_is_valid(cursor)) {
        state.pointer = Point{cursor->position.x, cursor->position.y};
        state.pointerSerial = ++pointerSerial;
    }
    if (spaBuffer->n_datas < 1 || !state.layout)
        return buffer;
    const spa_data &plane = spaBuffer->datas[0];
    if (!plane.data || !plane.chunk || plane.chunk->size == 0
        || (plane.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED))
        return buffer;
    const int stride = plane.chunk->stride > 0 ? plane.chunk->stride : state.width * kBytesPerPixel;
    const std::size_t bytes = std::size_t(stride) * std::size_t(state.height);
    if (stride < state.width * kBytesPerPixel || std::size_t(plane.chunk->offset) + bytes > plane.maxsize)
        return buffer;
    pw_buffer *replaced = state.held;
    state.held = buffer;
    state.pixels = static_cast<const std::uint8_t *>(plane.data) + plane.chunk->offset;
    state.stride = stride;
    ++frames;
    return replaced;
}

void PipeWireFrames::Private::dropBuffer(StreamState &state, pw_buffer *buffer)
{
    std::lock_guard<std::mutex> guard(lock);
    if (state.held != buffer)
        return;
    state.held = nullptr;
    state.pixels = nullptr;
}

PipeWireFrames::PipeWireFrames(int remoteFd, const std::vector<Stream> &streams, Ended ended)
    : d(std::make_unique<Private>())
{
    d->ended = std::move(ended);
    pw_init(nullptr, nullptr);
    routePipeWireLog();
    d->loop = pw_thread_loop_new("huesnap-cast", nullptr);
    if (!d->loop) {
        ::close(remoteFd);
        return;
    }
    d->context = pw_context_new(pw_thread_loop_get_loop(d->loop), nullptr, 0);
    if (!d->context) {
        ::close(remoteFd);
        return;
    }
    pw_thread_loop_lock(d->loop);
    // The core owns the fd from here on.
    d->core = pw_context_connect_fd(d->context, remoteFd, nullptr, 0);
    if (!d->core) {
        pw_thread_loop_unlock(d->loop);
        return;
    }
    pw_core_add_listener(d->core, &d->coreListener, &kCoreEvents, d.get());
    d->registry = pw_core_get_registry(d->core, PW_VERSION_REGISTRY, 0);
    if (d->registry)
        pw_registry_add_listener(d->registry, &d->registryListener, &kRegistryEvents, d.get());

    const spa_rectangle minSize = SPA_RECTANGLE(1, 1);
    const spa_rectangle defaultSize = SPA_RECTANGLE(1920, 1080);
    const spa_rectangle maxSize = SPA_RECTANGLE(kMaxSize, kMaxSize);
    // Frames come as the screen changes, but no more often than the preview
    // reads them: every frame costs the compositor a whole recording.
    const spa_fraction variableRate = SPA_FRACTION(0, 1);
    const spa_fraction maxRate = SPA_FRACTION(kPreviewFramesPerSecond, 1);

    bool allConnected = !streams.empty();
    for (const Stream &place : streams) {
        auto state = std::make_unique<StreamState>();
        state->owner = d.get();
        state->place = place;
        state->stream = pw_stream_new(d->core, "Huesnap screen cast",
                                      pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                        "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        if (!state->stream) {
            allConnected = false;
            break;
        }
        pw_stream_add_listener(state->stream, &state->listener, &kStreamEvents, state.get());

        std::uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod *format = static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
            SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
            SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
            SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(9, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                                   SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_xRGB,
                                   SPA_VIDEO_FORMAT_ARGB, SPA_VIDEO_FORMAT_xBGR, SPA_VIDEO_FORMAT_ABGR),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&variableRate),
            SPA_FORMAT_VIDEO_maxFramerate, SPA_POD_Fraction(&maxRate)));
        const int result = pw_stream_connect(
            state->stream, PW_DIRECTION_INPUT, place.node,
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS
                                         | PW_STREAM_FLAG_RT_PROCESS),
            &format, 1);
        d->streams.push_back(std::move(state));
        if (result < 0) {
            allConnected = false;
            break;
        }
    }
    {
        std::lock_guard<std::mutex> guard(d->lock);
        d->placeStreams();
    }
    d->running = allConnected;
    pw_thread_loop_unlock(d->loop);
    if (allConnected && pw_thread_loop_start(d->loop) < 0)
        d->running = false;
}

PipeWireFrames::~PipeWireFrames()
{
    if (d->loop)
        pw_thread_loop_lock(d->loop);
    d->closing = true;
    for (const auto &state : d->streams)
        pw_stream_destroy(state->stream);
    d->streams.clear();
    if (d->registry) {
        spa_hook_remove(&d->registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy *>(d->registry));
    }
    if (d->core)
        pw_core_disconnect(d->core);
    if (d->loop) {
        pw_thread_loop_unlock(d->loop);
        pw_thread_loop_stop(d->loop);
    }
    if (d->context)
        pw_context_destroy(d->context);
    if (d->loop)
        pw_thread_loop_destroy(d->loop);
}

bool PipeWireFrames::isRunning() const
{
    return d->running;
}

std::string PipeWireFrames::endReason() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->endReason;
}

bool PipeWireFrames::pipeWireLost() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->pipeWireLost;
}

std::optional<Point> PipeWireFrames::pointerPosition() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    // A stream also reports the pointer while only the pointer's image
    // reaches into its monitor, at a point off its frame and in its own
    // scale; the monitor under the pointer names the point exactly.
    const auto onFrame = [](const StreamState &state) {
        return state.pointer->x >= 0 && state.pointer->y >= 0 && state.pointer->x < state.width
            && state.pointer->y < state.height;
    };
    const auto rank = [&onFrame](const StreamState &state) {
        return std::make_pair(onFrame(state), state.pointerSerial);
    };
    const StreamState *latest = nullptr;
    for (const auto &state : d->streams) {
        if (state->streaming && state->pointer && (!latest || rank(*state) > rank(*latest)))
            latest = state.get();
    }
    if (!latest)
        return std::nullopt;
    return Point{latest->origin.x + latest->pointer->x, latest->origin.y + latest->pointer->y};
}

std::optional<Rgb> PipeWireFrames::pixelAt(int x, int y) const
{
    std::lock_guard<std::mutex> guard(d->lock);
    for (const auto &state : d->streams) {
        const int column = x - state->origin.x;
        const int row = y - state->origin.y;
        if (!state->pixels || !state->streaming || column < 0 || row < 0 || column >= state->width
            || row >= state->height)
            continue;
        const std::uint8_t *pixel =
            state->pixels + std::size_t(row) * std::size_t(state->stride) + std::size_t(column) * kBytesPerPixel;
        return Rgb{pixel[state->layout->red], pixel[state->layout->green], pixel[state->layout->blue]};
    }
    return std::nullopt;
}

std::uint64_t PipeWireFrames::frameCount() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->frames;
}

} // namespace desktop
