// SPDX-License-Identifier: MIT
// The frame format a screen cast negotiates with PipeWire, and the buffers
// and metadata it asks for.
#include "frameformat.h"

#include "desktopservices.h"

#include <pipewire/stream.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>

namespace desktop {

namespace {

constexpr int kMaxSize = 16384;
// Room for a cursor bitmap: only the position is read, but metadata is only
// agreed on when both sides accept its size, and compositors pick their own.
constexpr int cursorMetaSize(int side)
{
    return int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + side * side * 4;
}
constexpr int kMinBuffers = 2;
constexpr int kMaxBuffers = 16;

constexpr PixelLayout kLayouts[] = {
    {SPA_VIDEO_FORMAT_BGRx, 2, 1, 0}, {SPA_VIDEO_FORMAT_BGRA, 2, 1, 0},
    {SPA_VIDEO_FORMAT_RGBx, 0, 1, 2}, {SPA_VIDEO_FORMAT_RGBA, 0, 1, 2},
    {SPA_VIDEO_FORMAT_xRGB, 1, 2, 3}, {SPA_VIDEO_FORMAT_ARGB, 1, 2, 3},
    {SPA_VIDEO_FORMAT_xBGR, 3, 2, 1}, {SPA_VIDEO_FORMAT_ABGR, 3, 2, 1},
};

} // namespace

const PixelLayout *pixelLayoutOf(std::uint32_t format)
{
    for (const PixelLayout &layout : kLayouts) {
        if (layout.format == format)
            return &layout;
    }
    return nullptr;
}

const spa_pod *offeredFormat(spa_pod_builder &builder)
{
    const spa_rectangle minSize = SPA_RECTANGLE(1, 1);
    const spa_rectangle defaultSize = SPA_RECTANGLE(1920, 1080);
    const spa_rectangle maxSize = SPA_RECTANGLE(kMaxSize, kMaxSize);
    // Frames come as the screen changes, but no more often than the preview
    // reads them: every frame costs the compositor a whole recording.
    const spa_fraction variableRate = SPA_FRACTION(0, 1);
    const spa_fraction maxRate = SPA_FRACTION(kPreviewFramesPerSecond, 1);
    spa_pod_frame object;
    spa_pod_frame choice;
    spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(&builder,
        SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), 0);
    // Every layout read, the first preferred.
    spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Enum, 0);
    spa_pod_builder_id(&builder, kLayouts[0].format);
    for (const PixelLayout &layout : kLayouts)
        spa_pod_builder_id(&builder, layout.format);
    spa_pod_builder_pop(&builder, &choice);
    spa_pod_builder_add(&builder,
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&variableRate),
        SPA_FORMAT_VIDEO_maxFramerate, SPA_POD_Fraction(&maxRate), 0);
    return static_cast<const spa_pod *>(spa_pod_builder_pop(&builder, &object));
}

void askForMappableBuffers(pw_stream *stream)
{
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
    pw_stream_update_params(stream, params, 2);
}

} // namespace desktop
