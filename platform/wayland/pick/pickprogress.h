// SPDX-License-Identifier: MIT
// Where a pick of Huesnap's own stands: its stage, the caller waiting for the
// colour, and the answer once the pick is settled. No Wayland here.
#pragma once

#include "desktopservices.h"

#include <QElapsedTimer>

#include <utility>

namespace desktop {

enum class PickStage {
    // No pick under way.
    Idle,
    // The overlays go up clear, and the pointer is hidden on them.
    ClearingOverlays,
    // The compositor is asked for every output's frame.
    Capturing,
    // The frozen captures are on the overlays, and the user picks.
    ShowingCaptures,
};

class PickProgress
{
public:
    PickStage stage() const { return m_stage; }
    bool isPicking() const { return m_stage != PickStage::Idle; }
    // Settled inside a compositor event: the answer is given once the
    // dispatch is over.
    bool isSettled() const { return m_settled; }

    void begin(ScreenReader::PickDone done)
    {
        m_done = std::move(done);
        m_stage = PickStage::ClearingOverlays;
        m_settled = false;
        m_sinceStart.start();
    }

    // A newer request takes over the pick under way; the earlier caller is
    // handed back, to be answered.
    ScreenReader::PickDone takeOver(ScreenReader::PickDone done)
    {
        ScreenReader::PickDone earlier = std::move(m_done);
        m_done = std::move(done);
        return earlier;
    }

    // False where the captures were asked for already.
    bool beginCapture();
    void showCaptures();

    void settle(std::optional<Rgb> colour, bool cancelled = false);

    // Ends the pick: the caller to answer, and the answer (no colour where
    // the pick was never settled).
    std::pair<ScreenReader::PickDone, ScreenReader::PickResult> end();
    // Back to idle, nobody answered.
    void reset();

    // For the log line that measurements read.
    qint64 elapsedMs() const { return m_sinceStart.elapsed(); }

private:
    PickStage m_stage = PickStage::Idle;
    bool m_settled = false;
    ScreenReader::PickResult m_result;
    ScreenReader::PickDone m_done;
    QElapsedTimer m_sinceStart;
};

} // namespace desktop
