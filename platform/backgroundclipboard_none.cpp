// SPDX-License-Identifier: MIT
#include "desktopservices.h"

// Systems whose clipboard any program may set: Qt's own clipboard serves them.

namespace desktop {

struct BackgroundClipboard::Private {
};

BackgroundClipboard::BackgroundClipboard() = default;
BackgroundClipboard::~BackgroundClipboard() = default;

bool BackgroundClipboard::isAvailable() const
{
    return false;
}

bool BackgroundClipboard::setText(const std::string &, Done)
{
    return false;
}

void BackgroundClipboard::setTransferDropped(TransferDropped) {}

int BackgroundClipboard::eventFd() const
{
    return -1;
}

bool BackgroundClipboard::hasTransfers() const
{
    return false;
}

bool BackgroundClipboard::dispatch()
{
    return false;
}

} // namespace desktop
