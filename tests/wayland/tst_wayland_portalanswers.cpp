// SPDX-License-Identifier: MIT
// Answers of the desktop portal that are no colour or no screen cast: a back
// end of the test's own behind the real xdg-desktop-portal front end (which
// replaces the session's portal), in a headless sway session whose
// screencopy is hidden from Huesnap, so that a sample asks the portal's
// PickColor. Each malformed answer gives no colour in the row or on the
// clipboard, one warning naming it and a failing `huesnap --sample`; a
// malformed screen cast gives no cast. The front end (1.16) passes on only
// part of what a back end may answer: it drops a pick's "color" of another
// type than (ddd), which a stand-in for it answers instead, and refuses a
// Start answer whose stream list is not a(ua{sv}), so only what lies inside
// that list reaches Huesnap from there.
#include "desktopdriver.h"
#include "logcapture.h"
#include "mainwindow.h"
#include "mousedetectwidget.h"
#include "portalbackend.h"
#include "testpaths.h"
#include "wayland/screencastportal.h"
#include "wayland/screencasttypes.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// A structure of the fields' own D-Bus types (d, i, u, s), as a value of an
// a{sv} answer.
QVariant structOf(const QVariantList &fields)
{
    QDBusArgument argument;
    argument.beginStructure();
    for (const QVariant &field : fields) {
        switch (field.userType()) {
        case QMetaType::Double:
            argument << field.toDouble();
            break;
        case QMetaType::Int:
            argument << field.toInt();
            break;
        case QMetaType::UInt:
            argument << field.toUInt();
            break;
        default:
            argument << field.toString();
            break;
        }
    }
    argument.endStructure();
    return QVariant::fromValue(argument);
}

QVariant doublesArray(const QList<double> &values)
{
    QDBusArgument argument;
    argument.beginArray(qMetaTypeId<double>());
    for (const double value : values)
        argument << value;
    argument.endArray();
    return QVariant::fromValue(argument);
}

QVariant streamsOf(const PortalStreams &streams)
{
    return QVariant::fromValue(streams);
}

// One monitor with the given properties.
QVariant monitorWith(const QVariantMap &properties)
{
    return streamsOf({PortalStream{42, properties}});
}

const QVariant kPosition = structOf({0, 0});
const QVariant kSize = structOf({1280, 800});

// The message of a failed sample of row 1 whose pick answered no colour.
const QString kNoUsableColour = QStringLiteral("huesnap: nothing was sampled into row 1: the pick gave no usable colour");

int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
        .size();
}

} // namespace

class TestWaylandPortalAnswers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void malformedPickGivesNoColour_data();
    void malformedPickGivesNoColour();
    void malformedStartGivesNoCast_data();
    void malformedStartGivesNoCast();
    void aRemoteNobodyKeepsIsClosed();

private:
    // The test's back end and the front end for it, started again when the
    // cursor modes change (the front end reads them once).
    bool startDesktop(uint cursorModes);
    // One opening of the cast through the front end; why it failed, empty
    // when it started.
    QString openCast(bool *started);

    std::unique_ptr<portalbackend::Desktop> desktop;
    std::unique_ptr<portalbackend::ScreenshotStandIn> standIn;
    uint desktopCursorModes = 0;
    MainWindow *window = nullptr;
};

void TestWaylandPortalAnswers::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        QSKIP("Qt does not run on Wayland here");
    if (qEnvironmentVariableIsEmpty("SWAYSOCK"))
        QSKIP("not a sway session");
    if (!QFile::exists(portalbackend::kFrontEnd))
        QSKIP("xdg-desktop-portal is not installed");
    qDBusRegisterMetaType<PortalStream>();
    qDBusRegisterMetaType<PortalStreams>();
}

void TestWaylandPortalAnswers::cleanupTestCase()
{
    delete window;
    window = nullptr;
    standIn.reset();
    desktop.reset();
}

bool TestWaylandPortalAnswers::startDesktop(uint cursorModes)
{
    if (desktop && desktopCursorModes == cursorModes)
        return true;
    // A window asked the portal that goes now.
    delete window;
    window = nullptr;
    standIn.reset();
    desktop.reset();
    desktop = std::make_unique<portalbackend::Desktop>();
    desktop->screenCast->availableCursorModes = cursorModes;
    desktopCursorModes = cursorModes;
    const QString why = desktop->start();
    if (!why.isEmpty()) {
        qWarning("The portal front end did not start: %s", qPrintable(why));
        desktop.reset();
        return false;
    }
    return true;
}

// PickColor answers as desktops could send them; the "color" is (ddd) from
// 0 to 1 by the portal's definition. The front end passes on a (ddd) of any
// values and drops a "color" of another type, which the stand-in passes on as
// a desktop that talks to Huesnap without the front end would: those rows
// come last, once the front end is gone.
void TestWaylandPortalAnswers::malformedPickGivesNoColour_data()
{
    QTest::addColumn<bool>("throughFrontEnd");
    QTest::addColumn<QVariant>("color"); // invalid: none in the answer
    QTest::addColumn<QString>("rowText"); // empty: no colour
    QTest::addColumn<QString>("warning"); // the one warning; empty: none

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const QString wrongType = QStringLiteral("answered a value of type %1 where a colour \\(ddd\\) belongs");
    const QString noColour = QStringLiteral("which is no colour of fractions from 0 to 1");
    const QString missing = QStringLiteral("answered no colour where a colour \\(ddd\\) belongs");

    QTest::newRow("(ddd) from 0 to 1") << true << structOf({1.0, 128 / 255.0, 0.0}) << "ff8000" << QString();
    // Taken as they round to a channel: floating point may leave 1 so.
    QTest::newRow("(ddd), half a step past 1") << true << structOf({1.001, 0.5, 0.0}) << "ff8000" << QString();
    QTest::newRow("(ddd) with NaN") << true << structOf({nan, 0.5, 0.0}) << QString() << noColour;
    QTest::newRow("(ddd) with infinity") << true << structOf({1.0, infinity, 0.0}) << QString() << noColour;
    QTest::newRow("(ddd) from 0 to 255") << true << structOf({255.0, 128.0, 0.0}) << QString() << noColour;
    QTest::newRow("(ddd) below 0") << true << structOf({-0.2, 0.5, 0.5}) << QString() << noColour;
    QTest::newRow("no colour at all") << true << QVariant() << QString() << missing;
    QTest::newRow("(iii), which the front end drops") << true << structOf({255, 128, 0}) << QString() << missing;

    QTest::newRow("stand-in: (ddd) from 0 to 1") << false << structOf({1.0, 128 / 255.0, 0.0}) << "ff8000"
                                                 << QString();
    QTest::newRow("stand-in: (iii)") << false << structOf({255, 128, 0}) << QString()
                                     << wrongType.arg(QStringLiteral("\\(iii\\)"));
    QTest::newRow("stand-in: (dd), one short") << false << structOf({1.0, 0.5}) << QString()
                                               << wrongType.arg(QStringLiteral("\\(dd\\)"));
    QTest::newRow("stand-in: (dddd), one too many") << false << structOf({1.0, 0.5, 0.0, 1.0}) << QString()
                                                    << wrongType.arg(QStringLiteral("\\(dddd\\)"));
    QTest::newRow("stand-in: ad, an array") << false << doublesArray({1.0, 0.5, 0.0}) << QString()
                                            << wrongType.arg(QStringLiteral("ad"));
    QTest::newRow("stand-in: s, a colour name") << false << QVariant(QStringLiteral("#ff8000")) << QString()
                                                << wrongType.arg(QStringLiteral("s"));
    QTest::newRow("stand-in: v, the colour inside another variant")
        << false << QVariant::fromValue(QDBusVariant(structOf({1.0, 0.5, 0.0}))) << QString()
        << wrongType.arg(QStringLiteral("v"));
}

void TestWaylandPortalAnswers::malformedPickGivesNoColour()
{
    QFETCH(bool, throughFrontEnd);
    QFETCH(QVariant, color);
    QFETCH(QString, rowText);
    QFETCH(QString, warning);

    if (throughFrontEnd) {
        QVERIFY(!standIn);
        QVERIFY(startDesktop(portalbackend::ScreenCastBackEnd::kCursorHidden));
        if (!window) {
            window = new MainWindow;
            // Not shown: sway would give it half of the output, and the
            // pick needs no window.
            auto *swatch = window->findChild<MouseDetectWidget *>(QStringLiteral("widget"));
            QTRY_VERIFY_WITH_TIMEOUT(swatch->toolTip().contains(QLatin1String("desktop's own colour pick")), 15000);
        }
    } else if (!standIn) {
        // The window keeps what it learnt from the front end, which goes.
        QVERIFY(window);
        desktop.reset();
        standIn = std::make_unique<portalbackend::ScreenshotStandIn>();
        QVERIFY(standIn->start());
    }
    int &picks = throughFrontEnd ? desktop->screenshot->picks : standIn->picks;
    (throughFrontEnd ? desktop->screenshot->color : standIn->color) = color;
    const int picksBefore = picks;
    auto *row = window->findChild<QLineEdit *>(QStringLiteral("lineEdit1"));
    row->clear();
    const QString before = QStringLiteral("before %1").arg(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(desktopdriver::copyElsewhere(before));

    const LogCapture log;
    const desktopdriver::ServedRun run =
        desktopdriver::runServingEvents(testPath(HUESNAP_BINARY), {QStringLiteral("--sample"), QStringLiteral("1")});
    QCOMPARE(picks, picksBefore + 1);
    if (rowText.isEmpty()) {
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(run.err.trimmed(), kNoUsableColour);
        QCOMPARE(row->text(), QString());
        QCOMPARE(desktopdriver::wlPaste(), before);
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("colour pick")), 1);
        QVERIFY2(log.count(QtWarningMsg, warning) == 1, qPrintable(log.lines(QtWarningMsg).join(QLatin1Char('\n'))));
    } else {
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(row->text(), rowText);
        QCOMPARE(desktopdriver::pastedWhenItIs(rowText), rowText);
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("colour pick")), 0);
    }
}

// Start answers as desktops could send them: a(ua{sv}), each stream with its
// (ii) position and size on the desktop's layout where given.
void TestWaylandPortalAnswers::malformedStartGivesNoCast_data()
{
    QTest::addColumn<QVariant>("streams");
    QTest::addColumn<QString>("failure"); // why the cast failed; empty: it was not refused
    QTest::addColumn<QString>("warning"); // Huesnap's one warning; empty: none

    const QString malformed = QStringLiteral("answer was malformed");
    const QString warned = QStringLiteral("screen cast Start answered %1");
    QTest::newRow("one monitor, (ii) position and size")
        << monitorWith({{QStringLiteral("position"), kPosition}, {QStringLiteral("size"), kSize}}) << QString()
        << QString();
    QTest::newRow("no position or size: not known") << monitorWith({}) << QString() << QString();
    QTest::newRow("position (dd)")
        << monitorWith({{QStringLiteral("position"), structOf({0.0, 0.0})}, {QStringLiteral("size"), kSize}})
        << malformed << warned.arg(QStringLiteral("a stream's position of type \\(dd\\), not \\(ii\\)"));
    QTest::newRow("position (iii)")
        << monitorWith({{QStringLiteral("position"), structOf({0, 0, 0})}, {QStringLiteral("size"), kSize}})
        << malformed << warned.arg(QStringLiteral("a stream's position of type \\(iii\\)"));
    QTest::newRow("position a string")
        << monitorWith({{QStringLiteral("position"), QStringLiteral("0,0")}, {QStringLiteral("size"), kSize}})
        << malformed << warned.arg(QStringLiteral("a stream's position of type s,"));
    QTest::newRow("size (uu)")
        << monitorWith({{QStringLiteral("position"), kPosition}, {QStringLiteral("size"), structOf({1280u, 800u})}})
        << malformed << warned.arg(QStringLiteral("a stream's size of type \\(uu\\)"));
    QTest::newRow("size below 0")
        << monitorWith({{QStringLiteral("position"), kPosition}, {QStringLiteral("size"), structOf({-1280, 800})}})
        << malformed << warned.arg(QStringLiteral("a stream's size of \\(-1280, 800\\)"));
    QTest::newRow("position far beyond any layout")
        << monitorWith({{QStringLiteral("position"), structOf({1 << 20, 0})}, {QStringLiteral("size"), kSize}})
        << malformed << warned.arg(QStringLiteral("a stream's position of \\(1048576, 0\\)"));
    PortalStreams many;
    for (uint node = 1; node <= 65; ++node)
        many.append(PortalStream{node, {}});
    QTest::newRow("sixty-five monitors") << streamsOf(many) << malformed << warned.arg(QStringLiteral("65 streams"));
    // Refused by the front end, which reads the list itself: nothing of it
    // reaches Huesnap.
    QTest::newRow("streams a string") << QVariant(QStringLiteral("42")) << QStringLiteral("Start failed")
                                      << QString();
}

QString TestWaylandPortalAnswers::openCast(bool *started)
{
    QTemporaryDir folder;
    ScreenCastPortal portal(QDBusConnection::sessionBus(), folder.filePath(QStringLiteral("token")), nullptr);
    QString failure;
    *started = false;
    // Receivers that keep nothing of what the signals carry.
    connect(&portal, &ScreenCastPortal::started, this, [started] { *started = true; });
    connect(&portal, &ScreenCastPortal::failed, this, [&failure](const QString &why) { failure = why; });
    portal.start();
    if (!QTest::qWaitFor([&] { return *started || !failure.isEmpty(); }, 20000))
        failure = QStringLiteral("no answer");
    return failure;
}

void TestWaylandPortalAnswers::malformedStartGivesNoCast()
{
    QFETCH(QVariant, streams);
    QFETCH(QString, failure);
    QFETCH(QString, warning);

    QVERIFY(startDesktop(portalbackend::ScreenCastBackEnd::kCursorHidden
                         | portalbackend::ScreenCastBackEnd::kCursorMetadata));
    desktop->screenCast->streams = streams;
    const LogCapture log;
    bool started = false;
    const QString why = openCast(&started);
    if (failure.isEmpty()) {
        // Where the front end reaches no PipeWire, the remote is all that fails.
        QVERIFY2(started || why.contains(QLatin1String("PipeWire remote")), qPrintable(why));
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("screen cast Start answered")), 0);
        return;
    }
    QVERIFY(!started);
    QVERIFY2(why.contains(failure), qPrintable(why));
    const int expectedWarnings = warning.isEmpty() ? 0 : 1;
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("screen cast Start answered")), expectedWarnings);
    if (!warning.isEmpty())
        QVERIFY2(log.count(QtWarningMsg, warning) == 1, qPrintable(log.lines(QtWarningMsg).join(QLatin1Char('\n'))));
}

// The PipeWire remote of a cast that started is closed when nobody keeps it:
// a receiver that takes nothing of the signal, or none at all, leaves no
// descriptor open.
void TestWaylandPortalAnswers::aRemoteNobodyKeepsIsClosed()
{
    QVERIFY(startDesktop(portalbackend::ScreenCastBackEnd::kCursorHidden
                         | portalbackend::ScreenCastBackEnd::kCursorMetadata));
    desktop->screenCast->streams = monitorWith({{QStringLiteral("position"), kPosition}, {QStringLiteral("size"), kSize}});
    bool started = false;
    // Once before counting: the first opening makes what later ones reuse.
    const QString first = openCast(&started);
    if (!started)
        QSKIP(qPrintable(QStringLiteral("the front end opens no PipeWire remote here: ") + first));
    const int before = openDescriptors();
    QVERIFY2(openCast(&started).isEmpty(), "the cast did not start a second time");
    QTRY_COMPARE(openDescriptors(), before);
}

QTEST_MAIN(TestWaylandPortalAnswers)
#include "tst_wayland_portalanswers.moc"
