// SPDX-License-Identifier: MIT
#include "mainwindow.h"

#include "colortext.h"
#include "formfont.h"
#include "formrows.h"
#include "gnomeshortcuts.h"
#include "hotkeycombinations.h"
#include "notice.h"
#include "pixelprobe.h"
#include "samplescheduler.h"
#include "swatchtooltip.h"
#include "ui_mainwindow.h"
#include "version.h"

#include <QClipboard>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include <array>
#include <cstdlib>

namespace {

constexpr int kTallHeight = 261;
constexpr int kCompactHeight = 102;

// Where the About box sends mail.
const QString kContactAddress = QStringLiteral("huesnap@example.org");

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , pressPosition(0, 0)
    , ui(new Ui_MainWindow)
    , sampleHotKey1(kSampleHotKeyModifiers, hotKeyOfRow(1), 1, this)
    , sampleHotKey2(kSampleHotKeyModifiers, hotKeyOfRow(2), 2, this)
    , sampleHotKey3(kSampleHotKeyModifiers, hotKeyOfRow(3), 3, this)
    , copyHotKey1(kCopyHotKeyModifiers, hotKeyOfRow(1), 1, this)
    , copyHotKey2(kCopyHotKeyModifiers, hotKeyOfRow(2), 2, this)
    , copyHotKey3(kCopyHotKeyModifiers, hotKeyOfRow(3), 3, this)
    , previewTimer(this)
    , commandServer(this)
    , desktopHotKeys(this)
    , profile(desktop::currentDesktop())
    , serverTime(profile.clipboard == desktop::ClipboardRoute::X11Claim, this)
    , clipboardWriter(profile.clipboard, &serverTime, this)
{
    ui->setupUi(this);
    fitFormFont(ui->centralWidget);
    nameRowsForScreenReaders(*ui);
    mousePressed = false;

    setWindowTitle(QStringLiteral("%1 %2").arg(windowTitle(), QStringLiteral(HUESNAP_VERSION_TEXT)));
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    setFixedHeight(kTallHeight);

    // Until the user clicks or tabs into a row, none has the keyboard focus:
    // a focused row blinks its text cursor, and on Wayland each blink makes
    // the compositor record a frame of the whole screen for the preview. The
    // window holds the focus itself (Qt gives an activated window's focus to
    // its first row otherwise) and Tab leads from it to row 1. After the
    // window flags, whose change takes the focus back.
    setFocus();

    // XWayland's screen holds only X programs' windows: every pixel read
    // there would be wrong, so none is made.
    if (profile.server == desktop::DisplayServer::XWayland) {
        shownRoute = desktop::ScreenRoute::None;
        showNotice(Notice::underXWayland(), screenNotice);
    } else {
        screenDC = desktop::openScreen(profile.screen);
        showScreenRoute();
    }
    // The waits and the order of samples and copies; the rows stay here. A
    // pick may show a colour's text beside the pointer, as its row would get it.
    sampleScheduler = new SampleScheduler(
        screenDC.get(), [this](int x, int y) { return pixelColorAt(x, y); },
        [this](desktop::Rgb pixel) { return checkedColorText(*ui, opaqueColour(pixel)).toStdString(); }, this);
    connect(sampleScheduler, &SampleScheduler::colourSampled, this, &MainWindow::writeSample);
    connect(sampleScheduler, &SampleScheduler::copyDue, this, &MainWindow::copyRow);

    previewTimer.setInterval(desktop::kPreviewIntervalMs);
    previewTimer.setSingleShot(false);
    connect(&previewTimer, &QTimer::timeout, this, &MainWindow::sampleColorPointerDevice);
    previewTimer.start();

    connect(&sampleHotKey1, &HotKeyDetector::hotKeyDetected, this, &MainWindow::sampleColorToTextEdit);
    connect(&sampleHotKey2, &HotKeyDetector::hotKeyDetected, this, &MainWindow::sampleColorToTextEdit);
    connect(&sampleHotKey3, &HotKeyDetector::hotKeyDetected, this, &MainWindow::sampleColorToTextEdit);
    connect(&copyHotKey1, &HotKeyDetector::hotKeyDetected, this, &MainWindow::copyColorFromTextEdit);
    connect(&copyHotKey2, &HotKeyDetector::hotKeyDetected, this, &MainWindow::copyColorFromTextEdit);
    connect(&copyHotKey3, &HotKeyDetector::hotKeyDetected, this, &MainWindow::copyColorFromTextEdit);
    connect(this, &MainWindow::sampleColor, ui->widget, &MouseDetectWidget::setFillColor);
    // The swatch's description tells a screen reader the colour it shows.
    connect(this, &MainWindow::sampleColor, ui->widget,
            [this](const QColor &color) {
                ui->widget->setAccessibleDescription(color.isValid() ? color.name() : tr("no colour"));
            });
    connect(ui->pushButton1, &QPushButton::clicked, this, &MainWindow::copyColorFromTextEdit1);
    connect(ui->pushButton2, &QPushButton::clicked, this, &MainWindow::copyColorFromTextEdit2);
    connect(ui->pushButton3, &QPushButton::clicked, this, &MainWindow::copyColorFromTextEdit3);
    connect(ui->lineEdit1, &QLineEdit::textChanged, this, &MainWindow::enableCopyButton1);
    connect(ui->lineEdit2, &QLineEdit::textChanged, this, &MainWindow::enableCopyButton2);
    connect(ui->lineEdit3, &QLineEdit::textChanged, this, &MainWindow::enableCopyButton3);
    connect(ui->widget, &MouseDetectWidget::mouseClickedLeft, this, &MainWindow::toggleSize);
    connect(ui->widget, &MouseDetectWidget::mouseClickedRight, this, &MainWindow::about);
    connect(this, &MainWindow::mouseClicked, this, &MainWindow::toggleSize);

    commandServer.setHandler([this](const Command &command, Settle settle) { carryOut(command, std::move(settle)); });
    commandServer.listen();

    if (!clipboardWriter.worksFromBackground())
        showNotice(Notice::clipboardNeedsFocus(), clipboardNotice);

    // On Wayland, XWayland too, the detectors' key grabs reach no other
    // program's keys.
    if (profile.hotKeys == desktop::HotKeyRoute::DesktopService) {
        connect(&desktopHotKeys, &DesktopHotKeys::sampleRequested, this, &MainWindow::sampleColorToTextEdit);
        connect(&desktopHotKeys, &DesktopHotKeys::copyRequested, this, &MainWindow::copyColorFromTextEdit);
        connect(&desktopHotKeys, &DesktopHotKeys::routeChosen, this, &MainWindow::showHotKeyRoute);
        desktopHotKeys.start();
    }
}

MainWindow::~MainWindow()
{
    previewTimer.stop();
    delete ui;
    delete sampleScheduler;
    screenDC.reset();
}

QColor MainWindow::pixelColorAt(int x, int y) const
{
    return probePixel(screenDC.get(), x, y);
}

std::optional<QPoint> MainWindow::pointerPosition() const
{
    return probePointer(screenDC.get());
}

void MainWindow::showScreenRoute()
{
    const Notice interruption = screenDC ? Notice::interruption(screenDC->interruption()) : Notice();
    if (interruption.toolTip() != shownInterruption) {
        shownInterruption = interruption.toolTip();
        showNotice(interruption, screenNotice);
        if (!shownInterruption.isEmpty())
            return;
        // Back to what the route says.
        shownRoute.reset();
    }
    if (!shownInterruption.isEmpty())
        return;
    const desktop::ScreenRoute route = screenDC ? screenDC->route() : desktop::ScreenRoute::None;
    if (shownRoute == route)
        return;
    shownRoute = route;
    showNotice(Notice::screenRoute(route, profile.qtPlatform), screenNotice);
}

void MainWindow::showNotice(const Notice &notice, QString &shownIn)
{
    notice.log();
    shownIn = notice.toolTip();
    updateSwatchToolTip();
}

void MainWindow::updateSwatchToolTip()
{
    // The swatch has no tool tip of its own; the form keeps its geometry.
    ui->widget->setToolTip(swatchToolTip({screenNotice, hotKeyNotice, clipboardNotice}));
}

void MainWindow::sampleColorPointerDevice()
{
    static QPoint lastPosition(-1, -1);
    static QColor lastColor(255, 255, 255, 255);

    showScreenRoute();
    steadyCursor.follow(screenDC && screenDC->recordsScreen());

    const std::optional<QPoint> pointer = pointerPosition();
    if (pointer && *pointer == lastPosition)
        return;
    const QColor color = pointer ? pixelColorAt(pointer->x(), pointer->y()) : QColor();
    if (!color.isValid()) {
        // No colour rather than one that may no longer be on the screen
        // (the screen cast ended); the place is not remembered as seen, so
        // that the swatch fills as soon as a frame is there.
        if (lastColor.isValid())
            emit sampleColor(QColor());
        lastColor = QColor();
        lastPosition = QPoint(-1, -1);
        return;
    }
    if (color != lastColor) {
        emit sampleColor(color);
        lastColor = color;
    }
    lastPosition = *pointer;
}

// A hotkey has nobody to answer: a failure is one warning line.
void MainWindow::sampleColorToTextEdit(uint id)
{
    sample(id, [](const RequestOutcome &outcome) {
        if (!outcome.done)
            qWarning("%s", qPrintable(outcome.reason));
    });
}

void MainWindow::copyColorFromTextEdit(uint id)
{
    copy(id, [](const RequestOutcome &outcome) {
        if (!outcome.done)
            qWarning("%s", qPrintable(outcome.reason));
    });
}

void MainWindow::carryOut(const Command &command, Settle settle)
{
    switch (command.action) {
    case Command::Action::Sample:
        sample(command.row, std::move(settle));
        return;
    case Command::Action::Copy:
        copy(command.row, std::move(settle));
        return;
    case Command::Action::Raise:
        bringToFront();
        settle(RequestOutcome::success());
        return;
    }
}

void MainWindow::bringToFront()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    // The server ignores a focus change stamped earlier than the last one.
    const QPointer<MainWindow> self(this);
    serverTime.whenFresh([self] {
        if (self)
            self->activateWindow();
    });
}

void MainWindow::sample(uint id, Settle settle)
{
    sampleScheduler->sample(id, std::move(settle));
}

void MainWindow::writeSample(uint id, const QColor &color, Settle settle)
{
    const QString text = checkedColorText(*ui, color);

    const auto rows = rowEdits(*ui);
    for (uint row = 1; row <= rows.size(); ++row)
        setRowHighlight(rows[row - 1], row == id);
    if (id >= 1 && id <= rows.size())
        rows[id - 1]->setText(text);
    copyText(text, std::move(settle));
}

void MainWindow::copy(uint id, Settle settle)
{
    sampleScheduler->copy(id, std::move(settle));
}

void MainWindow::copyRow(uint id, Settle settle)
{
    const auto rows = rowEdits(*ui);
    for (uint row = 1; row <= rows.size(); ++row)
        setRowHighlight(rows[row - 1], row == id && !rows[row - 1]->text().isEmpty());
    if (id < 1 || id > rows.size() || rows[id - 1]->text().isEmpty()) {
        settle(RequestOutcome::failure(tr("row %1 is empty").arg(id)));
        return;
    }
    copyText(rows[id - 1]->text(), std::move(settle));
}

void MainWindow::copyText(const QString &text, Settle settle)
{
    clipboardWriter.setText(text, [settle](bool taken) {
        settle(taken ? RequestOutcome::success() : RequestOutcome::failure(tr("the clipboard did not take the text")));
    });
}

void MainWindow::copyColorFromTextEdit1()
{
    copyColorFromTextEdit(1);
}

void MainWindow::copyColorFromTextEdit2()
{
    copyColorFromTextEdit(2);
}

void MainWindow::copyColorFromTextEdit3()
{
    copyColorFromTextEdit(3);
}

void MainWindow::enableCopyButton1(QString text)
{
    ui->pushButton1->setEnabled(!text.isEmpty());
}

void MainWindow::enableCopyButton2(QString text)
{
    ui->pushButton2->setEnabled(!text.isEmpty());
}

void MainWindow::enableCopyButton3(QString text)
{
    ui->pushButton3->setEnabled(!text.isEmpty());
}

void MainWindow::toggleSize()
{
    const int h = height();
    const bool compact = std::abs(h - kCompactHeight) < std::abs(h - kTallHeight);
    setFixedHeight(compact ? kTallHeight : kCompactHeight);
}

void MainWindow::showHotKeyRoute(DesktopHotKeys::Route route)
{
    if (route != DesktopHotKeys::Route::CommandOnly)
        return;
    // GIO is asked only on GNOME.
    const bool onGnome = profile.family == desktop::CompositorFamily::Gnome;
    showNotice(Notice::commandOnlyHotKeys(onGnome, onGnome && gnomeShortcutsBound()), hotKeyNotice);
}

void MainWindow::about()
{
    const QString text =
        tr("<p><b>Huesnap version 1.1 (Build 023) by Quennald.</b><br><br>"
           "A simple Qt5 based Huesnap application with hotkey triggers.<br><br>"
           "E-mail: <a href=\"mailto:%1?subject=Huesnap1.1\">%1</a> </p>")
            .arg(kContactAddress);
    const QString title = tr("About Huesnap V%1").arg(QStringLiteral(HUESNAP_VERSION_TEXT));
    QMessageBox::about(this, title, text);
}

// Plain clicks on the window background (the swatch and most other widgets
// keep their own clicks) toggle the height like a click on the swatch.
void MainWindow::mousePressEvent(QMouseEvent *event)
{
    pressPosition = event->pos();
    mousePressed = true;
}

void MainWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (mousePressed && event->pos() == pressPosition)
        emit mouseClicked();
}
