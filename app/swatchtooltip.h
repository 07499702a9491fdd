// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// The swatch's tool tip: one notice for each thing the desktop does not offer
// (the preview, the hotkeys, the clipboard from the background), each saying
// what to use instead, in that order; empty when everything works.
QString swatchToolTip(const QStringList &notices);
