// SPDX-License-Identifier: MIT
#include "gnomesettings.h"
#include "testpaths.h"

#include "desktopdriver.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using desktopdriver::ServedRun;
using namespace gnomesettings;

namespace {

const QStringList kOwnActions{QStringLiteral("sample-1"), QStringLiteral("sample-2"), QStringLiteral("sample-3"),
                              QStringLiteral("copy-1"),   QStringLiteral("copy-2"),   QStringLiteral("copy-3")};

// A user's GNOME settings of their own: GSettings' key file back end in a
// private folder, with the schemas installed on this machine. The real
// program binds into it, and gsettings reads it back as GNOME would.
class SettingsHome
{
public:
    SettingsHome()
    {
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
        // The program as installed in a folder whose name needs quoting.
        QDir().mkpath(folder.filePath(QStringLiteral("my 'programs'")));
        program = folder.filePath(QStringLiteral("my 'programs'/huesnap"));
        QFile::copy(testPath(HUESNAP_BINARY), program);
    }

    ServedRun huesnap(const QString &option) const
    {
        return desktopdriver::runServingEvents(program, {option}, environment);
    }

    // The whole key file, as text: what "changes nothing"
    // is checked against.
    QString keyFile() const
    {
        QFile file(folder.filePath(QStringLiteral("config/glib-2.0/settings/keyfile")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir folder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString program;
};

} // namespace

// `huesnap --bind-shortcuts` and `--unbind-shortcuts` against GSettings'
// key file back end: the same GSettings calls that reach dconf on a GNOME
// desktop, without one. tst_wayland_gnome_shortcuts presses the bound keys
// on the real GNOME Shell.
class TestGnomeShortcuts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bindAndUnbindLeaveTheUsersOwn();
    void takenCombinationsAreLeftAndReported_data();
    void takenCombinationsAreLeftAndReported();
    void aMalformedEntryIsKeptAndSkipped();
    void aHandMadeHuesnapShortcutCounts();
    void withoutGnomeSettingsNothingIsWritten();
};

void TestGnomeShortcuts::initTestCase()
{
    if (!schemaInstalled(kMediaKeysSchema) || !schemaInstalled(kCustomSchema))
        QSKIP("GNOME's media keys schemas are not installed (Debian package gnome-settings-daemon-common)");
    if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
        QSKIP("gsettings is not installed (Debian package libglib2.0-bin)");
}

void TestGnomeShortcuts::bindAndUnbindLeaveTheUsersOwn()
{
    SettingsHome home;
    QVERIFY(home.folder.isValid());
    const CustomShortcut own{kCustomFolder + QStringLiteral("custom0/"), QStringLiteral("Terminal"),
                             QStringLiteral("x-terminal-emulator"), QStringLiteral("<Control><Alt>t")};
    QVERIFY(addCustomShortcut(own, home.environment));

    const ServedRun bound = home.huesnap(QStringLiteral("--bind-shortcuts"));
    QCOMPARE(bound.exitCode, 0);
    QCOMPARE(bound.err, QString());
    QCOMPARE(reportLines(bound.out).size(), 6);
    // Appended after the user's own, which is unchanged.
    QStringList expected{own.path};
    for (const QString &action : kOwnActions)
        expected.append(kOwnPathStem + action + QLatin1Char('/'));
    QCOMPARE(customPaths(home.environment), expected);
    const CustomShortcut kept = customShortcut(own.path, home.environment);
    QCOMPARE(kept.command, own.command);
    QCOMPARE(kept.binding, own.binding);
    // What GNOME runs: this program's path as one word, spaces and quotes
    // and all, then the action.
    const struct {
        const char *action;
        const char *binding;
        QStringList arguments;
    } kBound[] = {
        {"sample-1", "<Control>1", {"--sample", "1"}}, {"sample-2", "<Control>2", {"--sample", "2"}},
        {"sample-3", "<Control>3", {"--sample", "3"}}, {"copy-1", "<Shift><Control>1", {"--copy", "1"}},
        {"copy-2", "<Shift><Control>2", {"--copy", "2"}}, {"copy-3", "<Shift><Control>3", {"--copy", "3"}},
    };
    for (const auto &row : kBound) {
        const CustomShortcut shortcut =
            customShortcut(kOwnPathStem + QLatin1String(row.action) + QLatin1Char('/'), home.environment);
        QCOMPARE(shortcut.binding, QLatin1String(row.binding));
        QCOMPARE(commandWords(shortcut.command), QStringList{home.program} + row.arguments);
        QVERIFY(shortcut.name.startsWith(QStringLiteral("Huesnap ")));
    }

    // Twice changes nothing.
    const QString once = home.keyFile();
    const ServedRun again = home.huesnap(QStringLiteral("--bind-shortcuts"));
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(reportLines(again.out).size(), 6);
    QCOMPARE(home.keyFile(), once);

    // A program moved elsewhere binds its new path in the same places.
    const QString moved = home.folder.filePath(QStringLiteral("moved/huesnap"));
    QVERIFY(QDir().mkpath(home.folder.filePath(QStringLiteral("moved"))) && QFile::copy(home.program, moved));
    const ServedRun rebound = desktopdriver::runServingEvents(moved, {QStringLiteral("--bind-shortcuts")},
                                                              home.environment);
    QCOMPARE(rebound.exitCode, 0);
    QCOMPARE(customPaths(home.environment), expected);
    QCOMPARE(commandWords(customShortcut(expected.last(), home.environment).command),
             (QStringList{moved, QStringLiteral("--copy"), QStringLiteral("3")}));
    QCOMPARE(desktopdriver::runServingEvents(moved, {QStringLiteral("--bind-shortcuts")}, home.environment).exitCode, 0);

    const ServedRun unbound = home.huesnap(QStringLiteral("--unbind-shortcuts"));
    QCOMPARE(unbound.exitCode, 0);
    QCOMPARE(reportLines(unbound.out).size(), 6);
    QCOMPARE(customPaths(home.environment), QStringList{own.path});
    QCOMPARE(customShortcut(own.path, home.environment).command, own.command);
    for (const QString &action : kOwnActions)
        QCOMPARE(customShortcut(kOwnPathStem + action + QLatin1Char('/'), home.environment).command, QString());

    // With nothing of its own left, unbinding again is done at once.
    const ServedRun nothing = home.huesnap(QStringLiteral("--unbind-shortcuts"));
    QCOMPARE(nothing.exitCode, 0);
    QCOMPARE(reportLines(nothing.out).size(), 1);
    QCOMPARE(customPaths(home.environment), QStringList{own.path});
}

void TestGnomeShortcuts::takenCombinationsAreLeftAndReported_data()
{
    QTest::addColumn<QString>("schema"); // empty: a custom shortcut of the user's own
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("binding");
    QTest::addColumn<QString>("taken"); // the combination reported, empty for none

    const QString custom;
    QTest::newRow("custom Ctrl+2") << custom << QString() << "<Control>2" << "Ctrl+2";
    QTest::newRow("custom Ctrl+2 spelled <Primary>") << custom << QString() << "<Primary>2" << "Ctrl+2";
    QTest::newRow("custom Ctrl+Shift+1 as the shifted symbol")
        << custom << QString() << "<Primary><Shift>exclam" << "Ctrl+Shift+1";
    QTest::newRow("custom Ctrl+Shift+3, modifiers the other way round")
        << custom << QString() << "<Control><Shift>3" << "Ctrl+Shift+3";
    QTest::newRow("custom Ctrl+Alt+2 is another combination") << custom << QString() << "<Control><Alt>2" << "";
    QTest::newRow("custom Ctrl+keypad 1 is another key") << custom << QString() << "<Control>KP_1" << "";
    QTest::newRow("GNOME's window manager on Ctrl+3")
        << "org.gnome.desktop.wm.keybindings" << "switch-to-workspace-1" << "<Control>3" << "Ctrl+3";
}

void TestGnomeShortcuts::takenCombinationsAreLeftAndReported()
{
    QFETCH(QString, schema);
    QFETCH(QString, key);
    QFETCH(QString, binding);
    QFETCH(QString, taken);

    SettingsHome home;
    const CustomShortcut other{kCustomFolder + QStringLiteral("custom0/"), QStringLiteral("Screenshot"),
                               QStringLiteral("gnome-screenshot"), binding};
    if (schema.isEmpty()) {
        QVERIFY(addCustomShortcut(other, home.environment));
    } else {
        if (!schemaInstalled(schema))
            QSKIP("that GNOME schema is not installed here");
        bool set = false;
        gsettingsRun({QStringLiteral("set"), schema, key, variantText(QStringList{binding})}, home.environment, &set);
        QVERIFY(set);
    }

    const ServedRun bound = home.huesnap(QStringLiteral("--bind-shortcuts"));
    const QStringList paths = customPaths(home.environment);
    if (taken.isEmpty()) {
        QCOMPARE(bound.exitCode, 0);
        QCOMPARE(bound.err, QString());
        QCOMPARE(paths.size(), 6 + (schema.isEmpty() ? 1 : 0));
        return;
    }
    QCOMPARE(bound.exitCode, 3);
    // One line for the taken one, naming it and what holds it; the other five bound.
    const QStringList problems = reportLines(bound.err);
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems[0].startsWith(QStringLiteral("huesnap: %1 is taken by ").arg(taken)), qPrintable(problems[0]));
    QVERIFY2(problems[0].contains(schema.isEmpty() ? other.name : key), qPrintable(problems[0]));
    QCOMPARE(reportLines(bound.out).size(), 5);
    QCOMPARE(paths.size(), 5 + (schema.isEmpty() ? 1 : 0));
    if (schema.isEmpty()) {
        QCOMPARE(paths.first(), other.path);
        QCOMPARE(customShortcut(other.path, home.environment).binding, binding);
    }

    // Twice: the same report, nothing changed.
    const QString once = home.keyFile();
    const ServedRun again = home.huesnap(QStringLiteral("--bind-shortcuts"));
    QCOMPARE(again.exitCode, 3);
    QCOMPARE(again.err, bound.err);
    QCOMPARE(home.keyFile(), once);
}

void TestGnomeShortcuts::aMalformedEntryIsKeptAndSkipped()
{
    // An entry that is no settings path at all (GSettings would abort on it).
    SettingsHome home;
    const QStringList malformed{QStringLiteral("not-a-path"), QStringLiteral("/double//slash/")};
    bool set = false;
    gsettingsRun({QStringLiteral("set"), kMediaKeysSchema, QStringLiteral("custom-keybindings"), variantText(malformed)},
                 home.environment, &set);
    QVERIFY(set);
    const ServedRun bound = home.huesnap(QStringLiteral("--bind-shortcuts"));
    QVERIFY2(bound.exitCode == 0, qPrintable(bound.err));
    QCOMPARE(customPaths(home.environment).mid(0, 2), malformed);
    QCOMPARE(customPaths(home.environment).size(), 2 + 6);
}

void TestGnomeShortcuts::aHandMadeHuesnapShortcutCounts()
{
    // Bound by hand as docs/wayland.md says: the combination already does
    // what Huesnap would bind it to.
    SettingsHome home;
    const CustomShortcut byHand{kCustomFolder + QStringLiteral("custom0/"), QStringLiteral("Huesnap sample 1"),
                                QStringLiteral("huesnap --sample 1"), QStringLiteral("<Control>1")};
    QVERIFY(addCustomShortcut(byHand, home.environment));
    const ServedRun bound = home.huesnap(QStringLiteral("--bind-shortcuts"));
    QCOMPARE(bound.exitCode, 0);
    QCOMPARE(bound.err, QString());
    QVERIFY2(bound.out.startsWith(QStringLiteral("Ctrl+1 already runs huesnap --sample 1")), qPrintable(bound.out));
    QCOMPARE(customPaths(home.environment).size(), 6);
    QCOMPARE(customPaths(home.environment).first(), byHand.path);
}

void TestGnomeShortcuts::withoutGnomeSettingsNothingIsWritten()
{
    SettingsHome home;
    // Schemas are looked up below XDG_DATA_DIRS: none there.
    home.environment.insert(QStringLiteral("XDG_DATA_DIRS"), home.folder.filePath(QStringLiteral("empty")));
    home.environment.remove(QStringLiteral("GSETTINGS_SCHEMA_DIR"));
    for (const QString &option : {QStringLiteral("--bind-shortcuts"), QStringLiteral("--unbind-shortcuts")}) {
        const ServedRun run = home.huesnap(option);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        QCOMPARE(reportLines(run.err).size(), 1);
        QVERIFY2(run.err.startsWith(QStringLiteral("huesnap: GNOME's keyboard shortcut settings")), qPrintable(run.err));
    }
    QCOMPARE(home.keyFile(), QString());
}

QTEST_GUILESS_MAIN(TestGnomeShortcuts)
#include "tst_gnomeshortcuts.moc"
