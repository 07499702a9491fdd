// SPDX-License-Identifier: MIT
#include "mainwindow.h"

#include "colortext.h"
#include "formfont.h"
#include "formrows.h"
#include "gnomeshortcuts.h"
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

constexpr uint kSampleModifiers = desktop::kModControl;
constexpr uint kCopyModifiers = desktop::kModControl | desktop::kModShift;
// Windows virtual-key codes of the digit keys.
constexpr uint kVkDigit1 = 0x31;
constexpr uint kVkDigit2 = 0x32;
constexpr uint kVkDigit3 = 0x33;

// Where the About box sends mail.
const QString kContactAddress = QStringLiteral("huesnap@example.org");

// Why the screen has no colour just now, in a sentence for the user that
// also says what happens next; empty while it has.
QString interruptionText(const desktop::Interruption &interruption)
{
    const QString reason = QString::fromStdString(interruption.reason);
    switch (interruption.kind) {
    case desktop::Interruption::Kind::None:
        break;
    case desktop::Interruption::Kind::CastStopped:
        return MainWindow::tr("The screen cast stopped: %1. The preview and samples have no colour until Huesnap has "
                              "opened it again, which it does by itself.")
            .arg(reason);
    case desktop::Interruption::Kind::CastNotOpened:
        return MainWindow::tr("The screen cast did not open: %1. The preview and samples have no colour until "
                              "Huesnap has opened it, which it does by itself.")
            .arg(reason);
    case desktop::Interruption::Kind::SharingStopped:
        return MainWindow::tr("The desktop stopped sharing the screen with Huesnap: the preview and samples have no "
                              "colour. The next sample asks to share it again.");
    }
    return QString();
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , pressPosition(0, 0)
    , ui(new Ui_MainWindow)
    , sampleHotKey1(kSampleModifiers, kVkDigit1, 1, this)
    , sampleHotKey2(kSampleModifiers, kVkDigit2, 2, this)
    , sampleHotKey3(kSampleModifiers, kVkDigit3, 3, this)
    , copyHotKey1(kCopyModifiers, kVkDigit1, 1, this)
    , copyHotKey2(kCopyModifiers, kVkDigit2, 2, this)
    , copyHotKey3(kCopyModifiers, kVkDigit3, 3, this)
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
        const char *package = QT_VERSION_MAJOR >= 6 ? "qt6-wayland" : "qtwayland5";
        qWarning("Huesnap runs through XWayland in this Wayland session, where no screen pixel can be read and "
                 "key grabs see only X programs' keys: install Qt's Wayland platform plugin (Debian package %s) "
                 "and start Huesnap again",
                 package);
        screenNotice = tr("Huesnap runs through XWayland here, where no screen pixel can be read: no live preview "
                          "and no sampling.\nInstall Qt's Wayland platform plugin (package %1) and start Huesnap "
                          "again.")
                           .arg(QLatin1String(package));
        shownRoute = desktop::ScreenRoute::None;
        updateSwatchToolTip();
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

    if (!clipboardWriter.worksFromBackground()) {
        qWarning("This desktop lets only the program with the keyboard focus set the clipboard, and its "
                 "compositor offers neither the data-control protocol nor the window Huesnap would take the focus "
                 "with for a moment: samples and copies reach the clipboard only while Huesnap has the focus");
        clipboardNotice = tr("This desktop lets only the program with the focus set the clipboard: a sample "
                             "taken while another program has the focus stays in its row.\nClick the row's copy "
                             "button to put it on the clipboard.");
        updateSwatchToolTip();
    }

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
    const QString interruption = screenDC ? interruptionText(screenDC->interruption()) : QString();
    if (interruption != shownInterruption) {
        shownInterruption = interruption;
        if (!interruption.isEmpty())
            qWarning("No colour under the pointer: %s", qPrintable(interruption));
        screenNotice = interruption;
        updateSwatchToolTip();
        if (!interruption.isEmpty())
            return;
        // Back to what the route says.
        shownRoute.reset();
    }
    if (!interruption.isEmpty())
        return;
    const desktop::ScreenRoute route = screenDC ? screenDC->route() : desktop::ScreenRoute::None;
    if (shownRoute == route)
        return;
    shownRoute = route;
    QString notice;
    switch (route) {
    case desktop::ScreenRoute::Live:
        break;
    case desktop::ScreenRoute::PickOnly:
        qWarning("No live preview: this desktop does not tell Huesnap where the pointer is. Sampling "
                 "into a row asks you to click the pixel instead");
        notice = tr("No live preview on this desktop: it does not tell Huesnap where the pointer is.\n"
                    "Sampling into a row freezes the screen and asks you to click the pixel instead; the "
                    "swatch follows the pointer meanwhile.");
        break;
    case desktop::ScreenRoute::DesktopPick:
        qWarning("No live preview: this desktop does not tell Huesnap where the pointer is. Sampling "
                 "into a row asks you to click the pixel instead, in the desktop's own colour pick");
        notice = tr("No live preview on this desktop: it does not tell Huesnap where the pointer is.\n"
                    "Sampling into a row asks you to click the pixel instead. The desktop's own colour "
                    "pick is used, and its colour may not be exact.");
        break;
    case desktop::ScreenRoute::None:
        qWarning("Cannot open the screen for pixel reads (Qt platform \"%s\"): the preview and "
                 "sampling stay off",
                 profile.qtPlatform.c_str());
        notice = tr("Huesnap cannot read the screen on this desktop: no live preview and no sampling.");
        break;
    }
    screenNotice = notice;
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
    const bool onGnome = profile.family == desktop::CompositorFamily::Gnome;
    if (onGnome && gnomeShortcutsBound()) {
        qInfo("The hotkeys are GNOME's custom shortcuts that run \"huesnap --sample N\" and \"huesnap --copy N\" "
              "(bound with \"huesnap --bind-shortcuts\")");
        return;
    }
    // On GNOME one command binds them; elsewhere the desktop's settings do.
    const char *const gnomeHint = onGnome ? " On GNOME, \"huesnap --bind-shortcuts\" does that for all six" : "";
    qWarning("No global hotkeys on this desktop: neither the desktop portal's GlobalShortcuts nor KDE's global "
             "shortcut service is available. Bind keys to \"huesnap --sample N\" and \"huesnap --copy N\" "
             "(N = 1 to 3) in the desktop's keyboard settings instead.%s",
             gnomeHint);
    hotKeyNotice = tr("No global hotkeys on this desktop: Ctrl+1 to Ctrl+3 and Ctrl+Shift+1 to Ctrl+Shift+3 do "
                      "nothing here.\nBind keys to \"huesnap --sample N\" and \"huesnap --copy N\" (N = 1 to 3) "
                      "in the desktop's keyboard settings instead.");
    if (onGnome)
        hotKeyNotice += tr("\nOn GNOME, run \"huesnap --bind-shortcuts\" once to bind all six.");
    updateSwatchToolTip();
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
