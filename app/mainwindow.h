// SPDX-License-Identifier: MIT
#pragma once

#include "clipboardwriter.h"
#include "commandserver.h"
#include "desktophotkeys.h"
#include "desktopservices.h"
#include "hotkeydetector.h"
#include "outcome.h"
#include "steadycursor.h"
#include "xservertime.h"

#include <QColor>
#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class Notice;
class QMouseEvent;
class SampleScheduler;
class Ui_MainWindow;

// The one window: owns the form, the hotkey detectors and the live preview,
// and wires them together.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Samples the pixel under the pointer into row id (1 to 3) and onto the
    // clipboard, waiting a moment for a screen that cannot be read yet; settle
    // learns whether the row got a colour and the clipboard took its text.
    void sample(uint id, Settle settle);
    // Puts row id's text on the clipboard again; settle learns whether the
    // clipboard took it.
    void copy(uint id, Settle settle);

signals:
    void sampleColor(QColor rgb);
    void mouseClicked();

private slots:
    void sampleColorPointerDevice();
    void sampleColorToTextEdit(uint id);
    void copyColorFromTextEdit(uint id);
    void copyColorFromTextEdit1();
    void copyColorFromTextEdit2();
    void copyColorFromTextEdit3();
    void enableCopyButton1(QString);
    void enableCopyButton2(QString);
    void enableCopyButton3(QString);
    void toggleSize();
    void about();
    void showHotKeyRoute(DesktopHotKeys::Route route);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The opaque colour of one screen pixel, in the screen's own pixels; an
    // invalid QColor when the pixel cannot be read.
    QColor pixelColorAt(int x, int y) const;
    // The pointer in the same pixels as pixelColorAt; nothing when unknown.
    std::optional<QPoint> pointerPosition() const;
    // Writes a sampled colour into a row and onto the clipboard.
    void writeSample(uint id, const QColor &color, Settle settle);
    // Puts row id's text on the clipboard again, in its turn.
    void copyRow(uint id, Settle settle);
    // Puts text on the clipboard and settles with whether it took it.
    void copyText(const QString &text, Settle settle);
    // Carries out a request of the command route.
    void carryOut(const Command &command, Settle settle);
    // Brings the window to the front for a second start of Huesnap.
    void bringToFront();
    // Says once, in the log and in the swatch's tool tip, what the desktop
    // does not let Huesnap read; again whenever that changes.
    void showScreenRoute();
    // Logs a notice and shows it in its place in the swatch's tool tip.
    void showNotice(const Notice &notice, QString &shownIn);
    // Puts what the desktop does not offer into the swatch's tool tip.
    void updateSwatchToolTip();

    QPoint pressPosition;
    bool mousePressed;
    Ui_MainWindow *ui;
    HotKeyDetector sampleHotKey1;
    HotKeyDetector sampleHotKey2;
    HotKeyDetector sampleHotKey3;
    HotKeyDetector copyHotKey1;
    HotKeyDetector copyHotKey2;
    HotKeyDetector copyHotKey3;
    std::unique_ptr<desktop::ScreenReader> screenDC;
    std::optional<desktop::ScreenRoute> shownRoute;
    // Why the screen has no colour just now, as last said; empty while it has.
    QString shownInterruption;
    QTimer previewTimer;
    // When samples and copies are carried out; a child of the window, gone
    // before the screen it reads.
    SampleScheduler *sampleScheduler = nullptr;
    // No blinking row while the desktop records the screen for the preview.
    SteadyCursor steadyCursor;
    // `huesnap --sample N` and `--copy N`, the hotkeys of desktops that keep
    // global keys to themselves.
    CommandServer commandServer;
    // The hotkeys of desktops whose compositor owns the keyboard (Wayland).
    DesktopHotKeys desktopHotKeys;
    // The desktop this run is on and what it offers, decided once at start.
    const desktop::DesktopProfile &profile;
    // Fresh X server times for the clipboard's claims and the focus.
    XServerTime serverTime;
    ClipboardWriter clipboardWriter;
    // What the desktop does not offer, for the swatch's tool tip.
    QString screenNotice;
    QString hotKeyNotice;
    QString clipboardNotice;
};
