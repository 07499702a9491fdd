// SPDX-License-Identifier: MIT
// The stages and the answer of a pick of Huesnap's own, without a session:
// the first way a pick ends is the one its caller hears, a newer request
// takes over the pick under way, and the captures are asked for once.
#include "wayland/pick/pickprogress.h"

#include <QTest>

#include <optional>

using desktop::PickProgress;
using desktop::PickStage;
using desktop::Rgb;
using desktop::ScreenReader;

// Walks a PickProgress through its calls by hand and checks the stage and the answer that come
// out. A pick is opened by begin() with a callback, settle() records how it ended, and end() gives
// that callback back together with the recorded outcome. The callback runs only when the test
// calls it, so answering is up to whoever called end(). Each test, and each data row, makes a
// PickProgress of its own, so no state passes between them.
class TestPickProgress : public QObject
{
    Q_OBJECT

private slots:
    void firstEndingIsTheAnswer_data();
    void firstEndingIsTheAnswer();
    void newerRequestTakesOver();
    void stagesGoForwardOnce();
};

namespace {

// How a pick may end inside the compositor's events.
enum class Ending { Pixel, Cancel, Failure, Nothing };

// The calls to settle() differ only in their arguments: a colour is a pick, no colour with true is
// a cancel, and no colour alone is a failure.
void endBy(PickProgress &progress, Ending ending)
{
    switch (ending) {
    case Ending::Pixel:
        progress.settle(Rgb{1, 2, 3});
        break;
    case Ending::Cancel:
        progress.settle(std::nullopt, true);
        break;
    case Ending::Failure:
        progress.settle(std::nullopt);
        break;
    case Ending::Nothing:
        break;
    }
}

} // namespace

Q_DECLARE_METATYPE(Ending)

void TestPickProgress::firstEndingIsTheAnswer_data()
{
    QTest::addColumn<Ending>("first");
    QTest::addColumn<Ending>("second");
    QTest::addColumn<bool>("hasColour");
    QTest::addColumn<bool>("cancelled");

    QTest::newRow("a click, then Escape") << Ending::Pixel << Ending::Cancel << true << false;
    QTest::newRow("Escape, then a click") << Ending::Cancel << Ending::Pixel << false << true;
    QTest::newRow("a failure, then a click") << Ending::Failure << Ending::Pixel << false << false;
    // Here settle() is not called before end(), which has to supply the outcome itself: no colour
    // and not cancelled, the same as after a failure.
    QTest::newRow("ended unsettled (a time-out)") << Ending::Nothing << Ending::Nothing << false << false;
}

void TestPickProgress::firstEndingIsTheAnswer()
{
    QFETCH(Ending, first);
    QFETCH(Ending, second);
    QFETCH(bool, hasColour);
    QFETCH(bool, cancelled);

    PickProgress progress;
    int calls = 0;
    std::optional<ScreenReader::PickResult> heard;
    progress.begin([&](ScreenReader::PickResult result) {
        ++calls;
        heard = result;
    });
    endBy(progress, first);
    endBy(progress, second);
    QCOMPARE(progress.isSettled(), first != Ending::Nothing);

    auto [answer, outcome] = progress.end();
    QVERIFY(answer);
    answer(outcome);
    QCOMPARE(calls, 1);
    // heard holds a value from here on, since the count above was 1 and QCOMPARE leaves the
    // function when it fails.
    QCOMPARE(heard->colour.has_value(), hasColour);
    if (hasColour)
        QCOMPARE(heard->colour->green, std::uint8_t(2));
    QCOMPARE(heard->cancelled, cancelled);
    QCOMPARE(progress.stage(), PickStage::Idle);
    QVERIFY(!progress.isSettled());

    // Settled after its end, a pick answers nobody.
    progress.settle(Rgb{9, 9, 9});
    QVERIFY(!progress.isSettled());
}

void TestPickProgress::newerRequestTakesOver()
{
    PickProgress progress;
    QString heardBy;
    progress.begin([&](ScreenReader::PickResult) { heardBy += QStringLiteral("first;"); });
    progress.beginCapture();
    // takeOver() returns the first callback without calling it, so answering the earlier request
    // is left to its caller. This test drops it, which is why heardBy ends with the second alone.
    ScreenReader::PickDone earlier =
        progress.takeOver([&](ScreenReader::PickResult) { heardBy += QStringLiteral("second;"); });
    QVERIFY(earlier);
    // The overlay stays up: the stage is kept for the newer request.
    QCOMPARE(progress.stage(), PickStage::Capturing);
    progress.settle(Rgb{4, 5, 6});
    auto [answer, outcome] = progress.end();
    answer(outcome);
    QCOMPARE(heardBy, QStringLiteral("second;"));
}

void TestPickProgress::stagesGoForwardOnce()
{
    PickProgress progress;
    QVERIFY(!progress.beginCapture());
    QCOMPARE(progress.stage(), PickStage::Idle);

    progress.begin([](ScreenReader::PickResult) {});
    QCOMPARE(progress.stage(), PickStage::ClearingOverlays);
    // Ignored, because no capture has begun: ClearingOverlays cannot be skipped.
    progress.showCaptures();
    QCOMPARE(progress.stage(), PickStage::ClearingOverlays);
    QVERIFY(progress.beginCapture());
    // Only the step out of ClearingOverlays returns true. Before begin(), while capturing and
    // while showing captures the answer is false, so a caller can tell whether the captures are
    // still to be asked for.
    QVERIFY(!progress.beginCapture());
    QCOMPARE(progress.stage(), PickStage::Capturing);
    progress.showCaptures();
    QCOMPARE(progress.stage(), PickStage::ShowingCaptures);
    QVERIFY(!progress.beginCapture());

    progress.reset();
    QCOMPARE(progress.stage(), PickStage::Idle);
    QVERIFY(!progress.isPicking());
}

QTEST_APPLESS_MAIN(TestPickProgress)
#include "tst_pickprogress.moc"
