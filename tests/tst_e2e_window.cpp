// SPDX-License-Identifier: MIT
#include "desktopdriver.h"
#include "desktopservices.h"
#include "formpoints.h"

#include <QTest>

using namespace desktopdriver;

// The built program on the virtual X server, driven from outside.
class TestE2eWindow : public QObject
{
    Q_OBJECT

private slots:
    void clickSwatchTogglesHeight();
    void rightClickOpensAbout();
    void otherQtPlatformLeavesTheScreenAlone();
};

void TestE2eWindow::clickSwatchTogglesHeight()
{
    Huesnap huesnap;
    const QString id = huesnap.window();
    QVERIFY2(!id.isEmpty(), "the Huesnap window did not appear");
    QTRY_COMPARE(windowGeometry(id).size(), QSize(231, 261));

    const QPoint swatch = FormPoints().centreOf("widget");
    QVERIFY(clickInWindow(id, swatch));
    QTRY_COMPARE(windowGeometry(id).height(), 102);
    QVERIFY(xdotool({"click", "1"}));
    QTRY_COMPARE(windowGeometry(id).height(), 261);
}

void TestE2eWindow::rightClickOpensAbout()
{
    Huesnap huesnap;
    const QString id = huesnap.window();
    QVERIFY(!id.isEmpty());

    const QPoint swatch = FormPoints().centreOf("widget");
    QVERIFY(clickInWindow(id, swatch, 3));
    const QString about = findWindow(exactTitlePattern(aboutBoxTitle()));
    QVERIFY2(!about.isEmpty(), "the About box did not appear");

    // Behind the modal box the hotkeys go on working.
    const QRect geometry = windowGeometry(id);
    const QPoint background = geometry.topLeft() + QPoint(5, 100);
    const auto pixel = desktop::Screen().pixelAt(background.x(), background.y());
    QVERIFY(pixel);
    QVERIFY(pointAt(background, Motion::Seen));
    QVERIFY(xdotool({"key", "ctrl+3"}));
    QTRY_COMPARE(clipboardText(), QString::asprintf("%02x%02x%02x", pixel->red, pixel->green, pixel->blue));

    // The box has the keyboard focus: Escape closes it.
    QVERIFY(xdotool({"key", "Escape"}));
    QTRY_VERIFY(findWindow(exactTitlePattern(aboutBoxTitle()), 0).isEmpty());
    QCOMPARE(windowGeometry(id).height(), 261);
}

void TestE2eWindow::otherQtPlatformLeavesTheScreenAlone()
{
    // Under another platform plugin the X screen is not what the user sees:
    // reading it would give wrong colours, so the program says so and reads
    // nothing.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Huesnap huesnap(environment, Huesnap::ErrorOutput::Captured);
    QTRY_VERIFY(huesnap.errorOutput().contains(
        QStringLiteral("Cannot open the screen for pixel reads (Qt platform \"offscreen\")")));
    QCOMPARE(huesnap.process.state(), QProcess::Running);
}

QTEST_MAIN(TestE2eWindow)
#include "tst_e2e_window.moc"
