// SPDX-License-Identifier: MIT
// The stages of a pick of Huesnap's own and its answer.
#include "pickprogress.h"

namespace desktop {

// True once per begin(): the call itself moves the stage on, so a second one finds Capturing and
// gets false.
bool PickProgress::beginCapture()
{
    if (m_stage != PickStage::ClearingOverlays)
        return false;
    m_stage = PickStage::Capturing;
    return true;
}

void PickProgress::showCaptures()
{
    if (m_stage == PickStage::Capturing)
        m_stage = PickStage::ShowingCaptures;
}

void PickProgress::settle(std::optional<Rgb> colour, bool cancelled)
{
    // The first settling wins; a later one, or one with no pick under way, changes nothing.
    if (!isPicking() || m_settled)
        return;
    m_settled = true;
    m_result = {colour, cancelled};
}

std::pair<ScreenReader::PickDone, ScreenReader::PickResult> PickProgress::end()
{
    // Taken before reset() clears m_settled, which decides whether m_result counts.
    const ScreenReader::PickResult outcome = m_settled ? m_result : ScreenReader::PickResult{};
    ScreenReader::PickDone answer = std::move(m_done);
    m_done = nullptr;
    reset();
    return {std::move(answer), outcome};
}

void PickProgress::reset()
{
    m_stage = PickStage::Idle;
    m_settled = false;
}

} // namespace desktop
