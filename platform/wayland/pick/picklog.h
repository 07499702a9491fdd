// SPDX-License-Identifier: MIT
// The logging category of Huesnap's own pick on wlroots, shared by its files,
// and the name its shared memory goes by.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPick)

namespace desktop {

constexpr const char *kPickMemoryName = "huesnap-pick";

} // namespace desktop
