// SPDX-License-Identifier: MIT
// The compositor's outputs and where each one is in its layout, kept up to
// date from wl_output and xdg-output for as long as the connection lives.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <vector>

struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace desktop {

// One output: the global that named it and its place in the layout.
struct LayoutOutput {
    LayoutOutput() = default;
    ~LayoutOutput();
    LayoutOutput(const LayoutOutput &) = delete;
    LayoutOutput &operator=(const LayoutOutput &) = delete;

    std::uint32_t globalName = 0;
    wl_output *output = nullptr;
    zxdg_output_v1 *xdgOutput = nullptr;
    // Where the compositor puts it, in layout (logical) pixels: from
    // xdg-output, as wlroots gives none in wl_output's geometry.
    int layoutX = 0;
    int layoutY = 0;
    // How it is turned or mirrored (wl_output's transform, as the compositor
    // said it, unchecked): its screencopy frames come that way.
    std::int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
};

class OutputLayout
{
public:
    OutputLayout() = default;
    ~OutputLayout() { clear(); }
    OutputLayout(const OutputLayout &) = delete;
    OutputLayout &operator=(const OutputLayout &) = delete;

    // Puts the output where the compositor says, unless that is farther out
    // than PipeWireFrames::kMaxLayoutCoordinate: in physical pixels such a
    // place would overflow an int. A refused place leaves the output where
    // it was.
    static void place(LayoutOutput &output, std::int32_t x, std::int32_t y);

    // Takes a bound output (of a wl_output global of that name).
    void add(std::uint32_t globalName, wl_output *output);
    // Takes the bound xdg-output manager, which places every output.
    void setXdgOutputManager(zxdg_output_manager_v1 *manager);
    bool hasXdgOutputManager() const { return m_xdgOutputs; }

    // The output of that global, or nullptr when it is none of them.
    const LayoutOutput *find(std::uint32_t globalName) const;
    void remove(std::uint32_t globalName);

    // In the order the compositor announced them.
    const std::vector<std::unique_ptr<LayoutOutput>> &outputs() const { return m_outputs; }

    // Lets go of every output and of the manager, before the connection goes.
    void clear();

private:
    void watchPlace(LayoutOutput &output);

    zxdg_output_manager_v1 *m_xdgOutputs = nullptr;
    std::vector<std::unique_ptr<LayoutOutput>> m_outputs;
};

} // namespace desktop
