// SPDX-License-Identifier: MIT
// PipeWire's own log and the streams' states, through a logging category.
#pragma once

#include <QLoggingCategory>

// The streams' states and PipeWire's own warnings, which would otherwise go
// to the error output unlabelled.
Q_DECLARE_LOGGING_CATEGORY(lcPipeWire)

namespace desktop {

// PipeWire's log goes through huesnap.pipewire, warnings and errors only,
// unless PIPEWIRE_DEBUG asks for PipeWire's own.
void routePipeWireLog();

} // namespace desktop
