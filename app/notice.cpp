// SPDX-License-Identifier: MIT
#include "notice.h"

#include <QtGlobal>

#include <utility>

namespace {

// The two routes that pick instead of previewing start their log lines alike.
constexpr char kNoPointerLine[] = "No live preview: this desktop does not tell Huesnap where the pointer is. Sampling "
                                  "into a row asks you to click the pixel instead";

} // namespace

// Private, so code outside the class gets a notice from one of the named factories or as the empty
// default. The line and the text are independent: either may be empty, and log() and toolTip()
// each look at their own part only.
Notice::Notice(QtMsgType level, QByteArray logLine, QString text)
    : level(level)
    , logLine(std::move(logLine))
    , text(std::move(text))
{
}

Notice Notice::underXWayland()
{
    // Chosen by the Qt major version Huesnap is compiled against, not by a look at the system: a
    // Qt 6 build names qt6-wayland, a Qt 5 build qtwayland5. The log line and the tool tip both
    // take the name from here.
    const char *package = QT_VERSION_MAJOR >= 6 ? "qt6-wayland" : "qtwayland5";
    return {QtWarningMsg,
            QByteArray("Huesnap runs through XWayland in this Wayland session, where no screen pixel can be read and "
                       "key grabs see only X programs' keys: install Qt's Wayland platform plugin (Debian package ")
                + package + ") and start Huesnap again",
            tr("Huesnap runs through XWayland here, where no screen pixel can be read: no live preview "
               "and no sampling.\nInstall Qt's Wayland platform plugin (package %1) and start Huesnap "
               "again.")
                .arg(QLatin1String(package))};
}

// The platform name goes only into the log line for None; the other routes ignore it.
Notice Notice::screenRoute(desktop::ScreenRoute route, const std::string &qtPlatform)
{
    // There is no default case: Live leaves the switch for the empty notice at the end, and a
    // route added without a case here would silently say nothing too.
    switch (route) {
    case desktop::ScreenRoute::Live:
        break;
    case desktop::ScreenRoute::PickOnly:
        return {QtWarningMsg, kNoPointerLine,
                tr("No live preview on this desktop: it does not tell Huesnap where the pointer is.\n"
                   "Sampling into a row freezes the screen and asks you to click the pixel instead; the "
                   "swatch follows the pointer meanwhile.")};
    case desktop::ScreenRoute::DesktopPick:
        // The QByteArray makes + join the two pieces; two plain character arrays cannot be added.
        return {QtWarningMsg, QByteArray(kNoPointerLine) + ", in the desktop's own colour pick",
                tr("No live preview on this desktop: it does not tell Huesnap where the pointer is.\n"
                   "Sampling into a row asks you to click the pixel instead. The desktop's own colour "
                   "pick is used, and its colour may not be exact.")};
    case desktop::ScreenRoute::None:
        return {QtWarningMsg,
                "Cannot open the screen for pixel reads (Qt platform \"" + QByteArray::fromStdString(qtPlatform)
                    + "\"): the preview and sampling stay off",
                tr("Huesnap cannot read the screen on this desktop: no live preview and no sampling.")};
    }
    return {};
}

Notice Notice::interruption(const desktop::Interruption &interruption)
{
    const QString reason = QString::fromStdString(interruption.reason);
    QString text;
    switch (interruption.kind) {
    case desktop::Interruption::Kind::None:
        // Has to return before the shared ending, which would otherwise log its prefix with
        // nothing after it.
        return {};
    case desktop::Interruption::Kind::CastStopped:
        text = tr("The screen cast stopped: %1. The preview and samples have no colour until Huesnap has "
                  "opened it again, which it does by itself.")
                   .arg(reason);
        break;
    case desktop::Interruption::Kind::CastNotOpened:
        text = tr("The screen cast did not open: %1. The preview and samples have no colour until "
                  "Huesnap has opened it, which it does by itself.")
                   .arg(reason);
        break;
    // The reason is left out here, and the text promises no reopening by itself: the next sample
    // has to ask the user again.
    case desktop::Interruption::Kind::SharingStopped:
        text = tr("The desktop stopped sharing the screen with Huesnap: the preview and samples have no "
                  "colour. The next sample asks to share it again.");
        break;
    }
    // The log line carries the translated text in the local 8-bit encoding, so it follows the
    // user's language, unlike the fixed English lines of the other notices.
    return {QtWarningMsg, "No colour under the pointer: " + text.toLocal8Bit(), text};
}

// The second flag counts only on GNOME: false with true still gives the warning, without the GNOME
// hint.
Notice Notice::commandOnlyHotKeys(bool onGnome, bool gnomeShortcutsBound)
{
    if (onGnome && gnomeShortcutsBound) {
        // The keys work in this case, so the level is info and the tool tip text stays empty.
        return {QtInfoMsg,
                "The hotkeys are GNOME's custom shortcuts that run \"huesnap --sample N\" and \"huesnap --copy N\" "
                "(bound with \"huesnap --bind-shortcuts\")",
                QString()};
    }
    QByteArray line("No global hotkeys on this desktop: neither the desktop portal's GlobalShortcuts nor KDE's "
                    "global shortcut service is available. Bind keys to \"huesnap --sample N\" and \"huesnap "
                    "--copy N\" (N = 1 to 3) in the desktop's keyboard settings instead.");
    QString text = tr("No global hotkeys on this desktop: Ctrl+1 to Ctrl+3 and Ctrl+Shift+1 to Ctrl+Shift+3 do "
                      "nothing here.\nBind keys to \"huesnap --sample N\" and \"huesnap --copy N\" (N = 1 to 3) "
                      "in the desktop's keyboard settings instead.");
    // On GNOME one command binds them; elsewhere the desktop's settings do.
    if (onGnome) {
        // Both additions bring their own separator, a space here and a line break below, because
        // the texts before them end right at the full stop.
        line += " On GNOME, \"huesnap --bind-shortcuts\" does that for all six";
        text += tr("\nOn GNOME, run \"huesnap --bind-shortcuts\" once to bind all six.");
    }
    return {QtWarningMsg, line, text};
}

Notice Notice::clipboardNeedsFocus()
{
    return {QtWarningMsg,
            "This desktop lets only the program with the keyboard focus set the clipboard, and its compositor "
            "offers neither the data-control protocol nor the window Huesnap would take the focus with for a "
            "moment: samples and copies reach the clipboard only while Huesnap has the focus",
            tr("This desktop lets only the program with the focus set the clipboard: a sample "
               "taken while another program has the focus stays in its row.\nClick the row's copy "
               "button to put it on the clipboard.")};
}

void Notice::log() const
{
    // An empty notice still has the warning level, so without this check it would log a blank
    // warning.
    if (logLine.isEmpty())
        return;
    // Each level other than info is logged as a warning. The line is passed as an argument to "%s"
    // because it can hold outside text, such as an interruption's reason, where a percent sign
    // would otherwise be read as a format.
    if (level == QtInfoMsg)
        qInfo("%s", logLine.constData());
    else
        qWarning("%s", logLine.constData());
}
