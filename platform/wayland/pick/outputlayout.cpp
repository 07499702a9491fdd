// SPDX-License-Identifier: MIT
// The compositor's outputs and their places in the layout.
#include "outputlayout.h"

#include "picklog.h"
#include "wayland/pipewireframes.h"

#include "xdg-output-unstable-v1-client-protocol.h"

#include <algorithm>

namespace desktop {

namespace {

// Keeps the compositor's outputs and the last place within bounds that each was given. The outputs
// and the xdg-output manager may come in either order, as add() and setXdgOutputManager() both go
// through watchPlace(). Until an output has its xdg-output, wl_output's geometry places it; from
// then on only xdg-output's position counts. Both events end in place(), which checks the bounds.
void outputGeometry(void *data, wl_output *, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
                    std::int32_t, const char *, const char *, std::int32_t transform)
{
    auto *output = static_cast<LayoutOutput *>(data);
    output->transform = transform;
    if (output->xdgOutput)
        return;
    OutputLayout::place(*output, x, y);
}
void outputMode(void *, wl_output *, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}
void outputDone(void *, wl_output *) {}
void outputScale(void *, wl_output *, std::int32_t) {}
// The nullptr entries are name and description, which wl_output sends from version 4 on: outputs
// given to add() must be bound at version 3 or lower.
const wl_output_listener outputListener = {&outputGeometry, &outputMode, &outputDone, &outputScale, nullptr,
                                           nullptr};

void xdgOutputPosition(void *data, zxdg_output_v1 *, std::int32_t x, std::int32_t y)
{
    OutputLayout::place(*static_cast<LayoutOutput *>(data), x, y);
}
void xdgOutputSize(void *, zxdg_output_v1 *, std::int32_t, std::int32_t) {}
void xdgOutputDone(void *, zxdg_output_v1 *) {}
// Names and descriptions come from version 2 only.
const zxdg_output_v1_listener xdgOutputListener = {&xdgOutputPosition, &xdgOutputSize, &xdgOutputDone, nullptr,
                                                   nullptr};

} // namespace

// The xdg-output extends the wl_output, so it goes first.
LayoutOutput::~LayoutOutput()
{
    if (xdgOutput)
        zxdg_output_v1_destroy(xdgOutput);
    if (output)
        wl_output_destroy(output);
}

void OutputLayout::place(LayoutOutput &output, std::int32_t x, std::int32_t y)
{
    constexpr int kFarthest = PipeWireFrames::kMaxLayoutCoordinate;
    // One coordinate out of bounds refuses both, so a place never mixes old and new values.
    if (x < -kFarthest || x > kFarthest || y < -kFarthest || y > kFarthest) {
        qCWarning(lcPick, "The compositor puts an output at %d, %d, out of bounds: it stays at %d, %d", x, y,
                  output.layoutX, output.layoutY);
        return;
    }
    output.layoutX = x;
    output.layoutY = y;
}

void OutputLayout::add(std::uint32_t globalName, wl_output *output)
{
    auto added = std::make_unique<LayoutOutput>();
    added->globalName = globalName;
    added->output = output;
    // The listener keeps this raw pointer. Moving the unique_ptr into the vector, or the vector
    // growing, leaves the object at its address.
    wl_output_add_listener(added->output, &outputListener, added.get());
    watchPlace(*added);
    m_outputs.push_back(std::move(added));
}

void OutputLayout::setXdgOutputManager(zxdg_output_manager_v1 *manager)
{
    // Outputs added before the manager get their xdg-output here, later ones in add().
    m_xdgOutputs = manager;
    for (const auto &output : m_outputs)
        watchPlace(*output);
}

const LayoutOutput *OutputLayout::find(std::uint32_t globalName) const
{
    for (const auto &output : m_outputs) {
        if (output->globalName == globalName)
            return output.get();
    }
    return nullptr;
}

// Destroys the LayoutOutput, so pointers to it from find() or outputs() must be gone by then.
void OutputLayout::remove(std::uint32_t globalName)
{
    m_outputs.erase(std::remove_if(m_outputs.begin(), m_outputs.end(),
                                   [globalName](const auto &output) { return output->globalName == globalName; }),
                    m_outputs.end());
}

void OutputLayout::clear()
{
    // The outputs destroy their xdg-outputs before the manager that made them goes. A second call,
    // as from the destructor, finds nothing left.
    m_outputs.clear();
    if (m_xdgOutputs)
        zxdg_output_manager_v1_destroy(m_xdgOutputs);
    m_xdgOutputs = nullptr;
}

void OutputLayout::watchPlace(LayoutOutput &output)
{
    // An output that already has an xdg-output keeps it, so none is created twice.
    if (!m_xdgOutputs || output.xdgOutput)
        return;
    output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(m_xdgOutputs, output.output);
    zxdg_output_v1_add_listener(output.xdgOutput, &xdgOutputListener, &output);
}

} // namespace desktop
