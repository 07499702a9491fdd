// SPDX-License-Identifier: MIT
// SampleScheduler alone, on the real X screen: the order of requests behind a
// waiting sample, the retries and their deadline, and the pick.
#include "colourpatch.h"
#include "samplescheduler.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// How a pick ends; none where the screen cannot ask.
using PickAnswer = std::optional<desktop::ScreenReader::PickResult>;
Q_DECLARE_METATYPE(desktop::ScreenRoute)
Q_DECLARE_METATYPE(PickAnswer)

namespace {

const QColor kPatchColour(255, 128, 0);
const QString kPatchName = QStringLiteral("#ff8000");
// A pixel under the pointer during a pick.
const desktop::Rgb kShownPixel{0x12, 0x34, 0x56};

// The real screen, with what a test cannot make the X server do: a pointer
// position that lags behind, frames that are not there yet, another route,
// a pick answered at once. The reads that it lets through are real.
class ScreenFixture : public desktop::Screen
{
public:
    int lagMs = 0;
    // Reads that give no colour before the real ones begin.
    mutable int unreadableReads = 0;
    bool neverReadable = false;
    bool opened = true;
    desktop::ScreenRoute routeNow = desktop::ScreenRoute::Live;
    PickAnswer pickAnswer;
    // Picks left open until the test answers them, as a user takes time.
    bool picksWait = false;
    std::vector<PickDone> openPicks;

    // How often a sample looked at the pointer, and read a pixel.
    mutable int looks = 0;
    mutable int reads = 0;
    int resumes = 0;
    int picksAnswered = 0;
    // What the pick would show beside the pointer over kShownPixel.
    std::optional<std::string> textShown;

    bool isOpen() const override { return opened && Screen::isOpen(); }
    int pointerLagMs() const override { return lagMs; }
    desktop::ScreenRoute route() const override { return routeNow; }
    void resume() override { ++resumes; }

    std::optional<desktop::Point> pointerPosition() const override
    {
        ++looks;
        return Screen::pointerPosition();
    }

    std::optional<desktop::Rgb> pixelAt(int x, int y) const override
    {
        ++reads;
        if (neverReadable)
            return std::nullopt;
        if (unreadableReads > 0) {
            --unreadableReads;
            return std::nullopt;
        }
        return Screen::pixelAt(x, y);
    }

    bool pickColor(PickDone done, ColourText text) override
    {
        if (picksWait) {
            openPicks.push_back(done);
            return true;
        }
        if (!pickAnswer)
            return false;
        textShown = text ? text(kShownPixel) : std::string();
        // Always later, as the desktop's answer comes.
        QTimer::singleShot(0, [this, done, answer = *pickAnswer] {
            done(answer);
            ++picksAnswered;
        });
        return true;
    }
};

// What a scheduler did, in order: "sampled 1 #ff8000", "copied 2", and
// "not done: <why>" for a request that settled without its signal.
class Journal
{
public:
    explicit Journal(SampleScheduler &scheduler)
        : scheduler(scheduler)
    {
        QObject::connect(&scheduler, &SampleScheduler::colourSampled,
                         [this](uint id, const QColor &colour, const Settle &settle) {
                             events << QStringLiteral("sampled %1 %2").arg(id).arg(colour.name());
                             settle(RequestOutcome::success());
                         });
        QObject::connect(&scheduler, &SampleScheduler::copyDue, [this](uint id, const Settle &settle) {
            events << QStringLiteral("copied %1").arg(id);
            settle(RequestOutcome::success());
        });
    }

    // The settle of one request, named as it was asked for.
    Settle settle(const QString &request)
    {
        return Settle(
            [this](const RequestOutcome &outcome) {
                ++settled;
                if (!outcome.done)
                    events << QStringLiteral("%1: %2")
                                  .arg(outcome.cancelled ? QStringLiteral("cancelled") : QStringLiteral("not done"),
                                       outcome.reason);
            },
            [this, request] {
                if (!waitingOnUser.contains(request))
                    waitingOnUser << request;
            });
    }

    // "sample 1" or "copy 2", handed to the scheduler.
    void request(const QString &request)
    {
        const QStringList words = request.split(QLatin1Char(' '));
        const uint id = words.at(1).toUInt();
        if (words.at(0) == QLatin1String("sample"))
            scheduler.sample(id, settle(request));
        else
            scheduler.copy(id, settle(request));
    }

    QStringList events;
    int settled = 0;
    // The requests that were told they wait on the user.
    QStringList waitingOnUser;

private:
    SampleScheduler &scheduler;
};

// A scheduler on a fixture screen, and its journal.
struct ScheduledScreen {
    ScreenFixture screen;
    SampleScheduler scheduler{&screen};
    Journal journal{scheduler};
};

} // namespace

class TestSampleScheduler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void requestsKeepTheirOrder_data();
    void requestsKeepTheirOrder();
    void retriesEndAtTheDeadline_data();
    void retriesEndAtTheDeadline();
    void nothingToReadSettlesAtOnce_data();
    void nothingToReadSettlesAtOnce();
    void pick_data();
    void pick();
    void requestsWaitBehindAPick_data();
    void requestsWaitBehindAPick();
    void pickAnsweredAfterTheSchedulerWent();
    void pickShowsTheWindowsText();

private:
    ColourPatch *patch = nullptr;
};

void TestSampleScheduler::initTestCase()
{
    patch = new ColourPatch(kPatchColour, QRect(600, 400, 100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(patch));
    QTRY_VERIFY(patch->shows(kPatchColour));
    patch->pointAtCentre();
    const desktop::Screen screen;
    QTRY_VERIFY(screen.pointerPosition() && QPoint(screen.pointerPosition()->x, screen.pointerPosition()->y)
                                                == patch->geometry().center());
}

void TestSampleScheduler::cleanupTestCase()
{
    delete patch;
}

void TestSampleScheduler::requestsKeepTheirOrder_data()
{
    QTest::addColumn<int>("lagMs");
    QTest::addColumn<int>("unreadableReads");
    QTest::addColumn<bool>("neverReadable");
    QTest::addColumn<QStringList>("requests");
    // What has happened when the last request has been handed over, and in the end.
    QTest::addColumn<QStringList>("atOnce");
    QTest::addColumn<QStringList>("inTheEnd");

    const QString sampled1 = QStringLiteral("sampled 1 ") + kPatchName;
    const QString sampled2 = QStringLiteral("sampled 2 ") + kPatchName;
    const QString sampled3 = QStringLiteral("sampled 3 ") + kPatchName;
    const QString copied1 = QStringLiteral("copied 1");
    const QString copied2 = QStringLiteral("copied 2");
    const QString copied3 = QStringLiteral("copied 3");

    QTest::newRow("nothing waits: each request at once")
        << 0 << 0 << false << QStringList{"sample 1", "copy 2", "sample 3"}
        << QStringList{sampled1, copied2, sampled3} << QStringList{sampled1, copied2, sampled3};
    QTest::newRow("lagging pointer: a copy waits behind the sample")
        << 150 << 0 << false << QStringList{"sample 1", "copy 2"} << QStringList{}
        << QStringList{sampled1, copied2};
    QTest::newRow("lagging pointer: samples and copies behind it keep their order")
        << 150 << 0 << false << QStringList{"sample 1", "copy 2", "sample 3", "copy 1"} << QStringList{}
        << QStringList{sampled1, copied2, sampled3, copied1};
    QTest::newRow("lagging pointer: a copy before the sample goes at once")
        << 150 << 0 << false << QStringList{"copy 1", "sample 2", "copy 3"} << QStringList{copied1}
        << QStringList{copied1, sampled2, copied3};
    QTest::newRow("screen not ready yet: requests wait for the retries")
        << 0 << 3 << false << QStringList{"sample 2", "copy 1", "sample 3"} << QStringList{}
        << QStringList{sampled2, copied1, sampled3};
    QTest::newRow("retries run out: the request behind still has its turn")
        << 0 << 0 << true << QStringList{"sample 1", "copy 2"} << QStringList{}
        << QStringList{"not done: nothing was sampled into row 1: no colour can be read under the pointer", copied2};
}

void TestSampleScheduler::requestsKeepTheirOrder()
{
    QFETCH(int, lagMs);
    QFETCH(int, unreadableReads);
    QFETCH(bool, neverReadable);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, atOnce);
    QFETCH(QStringList, inTheEnd);

    ScheduledScreen run;
    ScreenFixture &screen = run.screen;
    Journal &journal = run.journal;
    screen.lagMs = lagMs;
    screen.unreadableReads = unreadableReads;
    screen.neverReadable = neverReadable;

    for (const QString &request : requests)
        journal.request(request);
    QCOMPARE(journal.events, atOnce);

    QTRY_COMPARE_WITH_TIMEOUT(journal.settled, requests.size(), 10000);
    QCOMPARE(journal.events, inTheEnd);
    // Each sample asks a cast that the desktop ended for the screen again,
    // in its turn.
    QCOMPARE(screen.resumes, requests.filter(QStringLiteral("sample")).size());
}

void TestSampleScheduler::retriesEndAtTheDeadline_data()
{
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("why");

    QTest::newRow("open screen without a colour under the pointer")
        << true << QStringLiteral("nothing was sampled into row 2: no colour can be read under the pointer");
    QTest::newRow("screen still opening")
        << false << QStringLiteral("nothing was sampled into row 2: the screen was not ready in time");
}

void TestSampleScheduler::retriesEndAtTheDeadline()
{
    QFETCH(bool, opened);
    QFETCH(QString, why);

    ScheduledScreen run;
    ScreenFixture &screen = run.screen;
    Journal &journal = run.journal;
    screen.neverReadable = true;
    screen.opened = opened;

    QElapsedTimer waited;
    waited.start();
    journal.request(QStringLiteral("sample 2"));
    QTRY_COMPARE_WITH_TIMEOUT(journal.settled, 1, 10000);
    QCOMPARE(journal.events, QStringList{QStringLiteral("not done: ") + why});
    // It looked again and again, and gave up no sooner than its deadline.
    QVERIFY2(screen.looks > 2, qPrintable(QStringLiteral("%1 looks").arg(screen.looks)));
    QVERIFY2(waited.elapsed() >= SampleScheduler::kScreenReadyTimeoutMs,
             qPrintable(QStringLiteral("gave up after %1 ms").arg(waited.elapsed())));
}

void TestSampleScheduler::nothingToReadSettlesAtOnce_data()
{
    QTest::addColumn<bool>("withScreen");

    QTest::newRow("no screen") << false;
    QTest::newRow("a screen whose route reads nothing") << true;
}

// Waiting would not help: the sample settles before sample() returns.
void TestSampleScheduler::nothingToReadSettlesAtOnce()
{
    QFETCH(bool, withScreen);

    ScreenFixture screen;
    screen.routeNow = desktop::ScreenRoute::None;
    SampleScheduler scheduler(withScreen ? &screen : nullptr);
    Journal journal(scheduler);

    journal.request(QStringLiteral("sample 3"));
    journal.request(QStringLiteral("copy 1"));
    QCOMPARE(journal.settled, 2);
    QCOMPARE(journal.events,
             (QStringList{QStringLiteral("not done: nothing was sampled into row 3: no colour can be read under the "
                                         "pointer"),
                          QStringLiteral("copied 1")}));
    QCOMPARE(screen.looks, 0);
}

void TestSampleScheduler::pick_data()
{
    QTest::addColumn<desktop::ScreenRoute>("route");
    QTest::addColumn<PickAnswer>("answer");
    QTest::addColumn<QString>("event");

    using PickResult = desktop::ScreenReader::PickResult;
    const desktop::Rgb picked{0x0a, 0x14, 0x1e};
    QTest::newRow("own pick gives a colour")
        << desktop::ScreenRoute::PickOnly << PickAnswer(PickResult{picked, false})
        << QStringLiteral("sampled 1 #0a141e");
    QTest::newRow("desktop's pick gives a colour")
        << desktop::ScreenRoute::DesktopPick << PickAnswer(PickResult{picked, false})
        << QStringLiteral("sampled 1 #0a141e");
    QTest::newRow("pick cancelled")
        << desktop::ScreenRoute::PickOnly << PickAnswer(PickResult{std::nullopt, true})
        << QStringLiteral("not done: nothing was sampled into row 1: the pick was cancelled");
    QTest::newRow("pick without a usable colour")
        << desktop::ScreenRoute::DesktopPick << PickAnswer(PickResult{std::nullopt, false})
        << QStringLiteral("not done: nothing was sampled into row 1: the pick gave no usable colour");
    // The screen reads the pixel under the pointer after all.
    QTest::newRow("screen that cannot ask")
        << desktop::ScreenRoute::PickOnly << PickAnswer() << QStringLiteral("sampled 1 ") + kPatchName;
}

void TestSampleScheduler::pick()
{
    QFETCH(desktop::ScreenRoute, route);
    QFETCH(PickAnswer, answer);
    QFETCH(QString, event);

    ScheduledScreen run;
    run.screen.routeNow = route;
    run.screen.pickAnswer = answer;

    run.journal.request(QStringLiteral("sample 1"));
    QTRY_COMPARE_WITH_TIMEOUT(run.journal.settled, 1, 10000);
    QCOMPARE(run.journal.events, QStringList{event});
}

// A pick takes as long as the user takes, and what comes meanwhile waits
// behind it: a copy of its row copies what the pick wrote. A newer sample
// takes the pick over instead (the user changed their mind): the earlier one
// is cancelled at once, the requests between have their turn, and an answer
// that the screen still gives the earlier pick writes nothing. Every request
// hears that it waits on the user.
void TestSampleScheduler::requestsWaitBehindAPick_data()
{
    QTest::addColumn<desktop::ScreenRoute>("route");
    QTest::addColumn<QStringList>("requests");
    // How the latest pick ends.
    QTest::addColumn<PickAnswer>("answer");
    QTest::addColumn<QStringList>("atOnce");
    QTest::addColumn<QStringList>("inTheEnd");

    using PickResult = desktop::ScreenReader::PickResult;
    const PickAnswer picked(PickResult{desktop::Rgb{0x0a, 0x14, 0x1e}, false});
    const QString takenOver =
        QStringLiteral("cancelled: nothing was sampled into row 1: a newer sample took its pick over");

    QTest::newRow("copies wait for the pick and copy what it wrote")
        << desktop::ScreenRoute::PickOnly << QStringList{"sample 1", "copy 1", "copy 2"} << picked << QStringList{}
        << QStringList{"sampled 1 #0a141e", "copied 1", "copied 2"};
    QTest::newRow("the desktop's pick holds them too")
        << desktop::ScreenRoute::DesktopPick << QStringList{"sample 2", "copy 2"} << picked << QStringList{}
        << QStringList{"sampled 2 #0a141e", "copied 2"};
    QTest::newRow("a cancelled pick lets them go")
        << desktop::ScreenRoute::PickOnly << QStringList{"sample 1", "copy 1"}
        << PickAnswer(PickResult{std::nullopt, true}) << QStringList{}
        << QStringList{"not done: nothing was sampled into row 1: the pick was cancelled", "copied 1"};
    QTest::newRow("a newer sample takes the pick over")
        << desktop::ScreenRoute::PickOnly << QStringList{"sample 1", "copy 1", "sample 3", "copy 3"} << picked
        << QStringList{takenOver, "copied 1"} << QStringList{takenOver, "copied 1", "sampled 3 #0a141e", "copied 3"};
    QTest::newRow("a newer sample takes the desktop's pick over")
        << desktop::ScreenRoute::DesktopPick << QStringList{"sample 1", "sample 2"} << picked
        << QStringList{takenOver} << QStringList{takenOver, "sampled 2 #0a141e"};
}

void TestSampleScheduler::requestsWaitBehindAPick()
{
    QFETCH(desktop::ScreenRoute, route);
    QFETCH(QStringList, requests);
    QFETCH(PickAnswer, answer);
    QFETCH(QStringList, atOnce);
    QFETCH(QStringList, inTheEnd);

    ScheduledScreen run;
    ScreenFixture &screen = run.screen;
    Journal &journal = run.journal;
    screen.routeNow = route;
    screen.picksWait = true;

    for (const QString &request : requests)
        journal.request(request);
    QCOMPARE(journal.events, atOnce);
    // However long the user takes.
    QTest::qWait(100);
    QCOMPARE(journal.events, atOnce);
    QCOMPARE(journal.waitingOnUser, requests);

    QVERIFY(!screen.openPicks.empty());
    screen.openPicks.back()(*answer);
    QTRY_COMPARE(journal.settled, requests.size());
    QCOMPARE(journal.events, inTheEnd);
    // The screen answers a pick that was taken over later, if at all: with
    // a colour, it still writes nothing.
    for (std::size_t i = 0; i + 1 < screen.openPicks.size(); ++i)
        screen.openPicks.at(i)(desktop::ScreenReader::PickResult{desktop::Rgb{1, 2, 3}, false});
    QCOMPARE(journal.events, inTheEnd);
    QCOMPARE(journal.settled, requests.size());
}

// The window may be closed while the user still picks: the answer then finds
// nobody, and nothing is settled or written.
void TestSampleScheduler::pickAnsweredAfterTheSchedulerWent()
{
    ScreenFixture screen;
    screen.routeNow = desktop::ScreenRoute::PickOnly;
    screen.pickAnswer = desktop::ScreenReader::PickResult{desktop::Rgb{1, 2, 3}, false};
    auto scheduler = std::make_unique<SampleScheduler>(&screen);
    Journal journal(*scheduler);

    journal.request(QStringLiteral("sample 1"));
    scheduler.reset();
    QTRY_COMPARE(screen.picksAnswered, 1);
    QCOMPARE(journal.events, QStringList{});
    QCOMPARE(journal.settled, 0);
}

// The window's text for a colour goes to the pick, which shows it beside the
// pointer; a scheduler given none shows none.
void TestSampleScheduler::pickShowsTheWindowsText()
{
    ScreenFixture screen;
    screen.routeNow = desktop::ScreenRoute::PickOnly;
    screen.pickAnswer = desktop::ScreenReader::PickResult{std::nullopt, true};
    const SampleScheduler::ColourText windowText = [](desktop::Rgb pixel) {
        return QStringLiteral("%1,%2,%3").arg(pixel.red).arg(pixel.green).arg(pixel.blue).toStdString();
    };
    SampleScheduler withText(&screen, [](int, int) { return QColor(); }, windowText);
    withText.sample(1, [](const RequestOutcome &) {});
    QTRY_COMPARE(screen.picksAnswered, 1);
    QCOMPARE(screen.textShown, std::optional<std::string>("18,52,86"));

    SampleScheduler withoutText(&screen);
    withoutText.sample(1, [](const RequestOutcome &) {});
    QTRY_COMPARE(screen.picksAnswered, 2);
    QCOMPARE(screen.textShown, std::optional<std::string>(""));
}

QTEST_MAIN(TestSampleScheduler)
#include "tst_samplescheduler.moc"
