// SPDX-License-Identifier: MIT
// The PipeWire side of a screen cast: its loop on a thread of its own, one
// stream per monitor, and the events that tell when the cast ends.
#include "pipewireframes_p.h"
#include "pipewirelog.h"

#include <spa/param/video/format-utils.h>
#include <spa/utils/result.h>

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace desktop {

namespace {

// Linux caps a thread name at 15 characters and the closing null; this one has 14. A longer one
// would make pthread_setname_np fail and leave the old name.
const char *const kFramesThreadName = "huesnap-frames";

// PipeWire reports errors of single objects here too, under their own ids; just those of the core
// itself end the cast, with lost set to true. The message may be null, and res is a negative
// errno, which spa_strerror turns into words.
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

// PipeWire keeps a pointer to this table, not a copy, so it must outlive every listener, hence the
// static storage. Handlers left null are skipped.
const pw_core_events kCoreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = onCoreError;
    return events;
}();

// A stream is known by the id of the node it was connected to, so other globals that go away match
// nothing here.
void onGlobalRemoved(void *data, std::uint32_t id)
{
    auto *d = static_cast<PipeWireFrames::Private *>(data);
    for (const auto &stream : d->streams) {
        if (stream->place.node == id) {
            // A 32-bit id has at most 10 digits, as in 4294967295, so it fits with its closing
            // null.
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
        // The guard ends with this block: end() below takes the same mutex, and would deadlock if
        // it were still held here.
        std::lock_guard<std::mutex> guard(owner->lock);
        stream->streaming = state == PW_STREAM_STATE_STREAMING;
    }
    // The destructor's pw_stream_destroy disconnects the stream and so lands here; without this
    // return, an orderly teardown would be reported as a lost cast.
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

void onParamChanged(void *data, std::uint32_t id, const spa_pod *param)
{
    auto *stream = static_cast<StreamState *>(data);
    // A null param means that the format was cleared; there is nothing to parse then, and the last
    // format set stays.
    if (!param || id != SPA_PARAM_Format)
        return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0)
        return;
    stream->owner->setFormat(*stream, info);
    askForMappableBuffers(stream->stream);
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
        // takeBuffer hands back the buffer that may return to the stream, which need not be the
        // one just taken; on null, nothing is queued this time round.
        if (pw_buffer *spare = stream->owner->takeBuffer(*stream, buffer))
            pw_stream_queue_buffer(stream->stream, spare);
    }
}

// PipeWire frees the buffer after this event, so no pointer to it may be kept past it.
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

// The first reason wins. One loss can raise several events, such as a removed node followed by a
// disconnected stream; the later ones find endReason filled and return, so ended is called once at
// most. This relies on every caller passing a reason that isn't empty.
void PipeWireFrames::Private::end(std::string reason, bool lost)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!endReason.empty())
            return;
        endReason = std::move(reason);
        pipeWireLost = lost;
    }
    // Cleared before the callback, which runs outside the lock, so ended may itself call
    // isRunning, endReason or pipeWireLost without a deadlock.
    running = false;
    if (ended)
        ended();
}

PipeWireFrames::PipeWireFrames(int remoteFd, const std::vector<Stream> &streams, Ended ended)
    : d(std::make_unique<Private>())
{
    // Stored before any listener is added, since end() may call it from the first event on.
    d->ended = std::move(ended);
    pw_init(nullptr, nullptr);
    routePipeWireLog();
    d->loop = pw_thread_loop_new("huesnap-cast", nullptr);
    if (!d->loop) {
        ::close(remoteFd);
        // A return from here on still leaves a complete object, so the destructor runs and must
        // cope with whatever is null.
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
    // No close here: pw_context_connect_fd closes the fd itself when it fails.
    if (!d->core) {
        pw_thread_loop_unlock(d->loop);
        return;
    }
    pw_core_add_listener(d->core, &d->coreListener, &kCoreEvents, d.get());
    d->registry = pw_core_get_registry(d->core, PW_VERSION_REGISTRY, 0);
    if (d->registry)
        pw_registry_add_listener(d->registry, &d->registryListener, &kRegistryEvents, d.get());

    // A cast without streams counts as failed.
    bool allConnected = !streams.empty();
    for (const Stream &place : streams) {
        // Allocated on its own because the listener keeps its address, which must not move when
        // the vector grows.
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

        // The format is built inside this array, which must therefore live until pw_stream_connect
        // has returned.
        std::uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod *format = offeredFormat(builder);
        // PW_STREAM_FLAG_RT_PROCESS is what puts onProcess on the data thread, and
        // PW_STREAM_FLAG_MAP_BUFFERS has PipeWire map the buffers' memory.
        const int result = pw_stream_connect(
            state->stream, PW_DIRECTION_INPUT, place.node,
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS
                                         | PW_STREAM_FLAG_RT_PROCESS),
            &format, 1);
        // Kept even when the connect failed, so that the destructor destroys the stream.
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
    // The thread starts last, after the lock is released, so the events it dispatches find the
    // streams and their places set. If one stream failed, it is not started at all.
    if (allConnected && pw_thread_loop_start(d->loop) < 0)
        d->running = false;
}

// Takes things down in the reverse order of their making. The loop's lock keeps its thread out of
// the handlers while the objects they use are destroyed.
PipeWireFrames::~PipeWireFrames()
{
    if (d->loop)
        pw_thread_loop_lock(d->loop);
    // Must come before the streams are destroyed, as onStateChanged checks it to keep quiet.
    d->closing = true;
    for (const auto &state : d->streams)
        pw_stream_destroy(state->stream);
    // Destroying a stream still raises events that point at its StreamState, so the states go
    // after all the streams.
    d->streams.clear();
    // The registry is a proxy on the core, so it goes before the core disconnects.
    if (d->registry) {
        spa_hook_remove(&d->registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy *>(d->registry));
    }
    if (d->core)
        pw_core_disconnect(d->core);
    if (d->loop) {
        // Stopping joins the loop's thread, which needs this lock to leave its loop: holding it
        // here would hang.
        pw_thread_loop_unlock(d->loop);
        pw_thread_loop_stop(d->loop);
    }
    // The context was made on this loop, so it goes first.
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
    // The returned copy is made before the guard lets go, so a call to end() on another thread
    // cannot change the string midway.
    std::lock_guard<std::mutex> guard(d->lock);
    return d->endReason;
}

bool PipeWireFrames::pipeWireLost() const
{
    // Written together with endReason under this lock, and by the first end() alone, so the two
    // describe the same end.
    std::lock_guard<std::mutex> guard(d->lock);
    return d->pipeWireLost;
}

} // namespace desktop
