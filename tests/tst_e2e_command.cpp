// SPDX-License-Identifier: MIT
#include "colourpatch.h"
#include "commandserver.h"
#include "desktopdriver.h"
#include "mainwindow.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace desktopdriver;

namespace {

const QColor kPatchColours[3] = {QColor(255, 128, 0), QColor(0x12, 0x34, 0xab), QColor(0, 200, 100)};
const QColor kGreen(191, 255, 191);
const QColor kWhite(255, 255, 255);
const QString kElsewhere = QStringLiteral("copied elsewhere");
const QString kNoInstanceLine = QStringLiteral("huesnap: no Huesnap is running in this session; start Huesnap first\n");

// Runs the real binary with arguments to its end while this process's event
// loop keeps running, so that a window of this process can answer it.
ServedRun runHuesnap(const QStringList &arguments,
                     const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    return runServingEvents(QStringLiteral(HUESNAP_BINARY), arguments, environment);
}

// The environment of a session of its own: a private runtime folder, so that
// no Huesnap of the test's own session is found there.
QProcessEnvironment sessionWithRuntimeDir(const QString &runtimeDir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    return environment;
}

// What a client of the socket hears back after sending raw bytes: the reply,
// and whether the server closed the connection.
struct Exchange {
    QByteArray reply;
    bool closed = false;
};

Exchange sendRaw(const QByteArray &bytes, bool closeAfterSending)
{
    QLocalSocket socket;
    socket.connectToServer(commandSocketName());
    Exchange exchange;
    if (!socket.waitForConnected(5000))
        return exchange;
    socket.write(bytes);
    socket.flush();
    if (closeAfterSending)
        socket.disconnectFromServer();
    exchange.closed = QTest::qWaitFor(
        [&] {
            exchange.reply += socket.readAll();
            return socket.state() == QLocalSocket::UnconnectedState;
        },
        10000);
    exchange.reply += socket.readAll();
    return exchange;
}

} // namespace

// `huesnap --sample N` and `huesnap --copy N`: the real binary hands its
// request to a running window over the local socket, which acts as the
// hotkey would; the window's socket takes nothing else.
class TestE2eCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void commandActsAsTheHotkey_data();
    void commandActsAsTheHotkey();
    void socketIsPrivateToTheUser();
    void unknownRequestsDoNothing_data();
    void unknownRequestsDoNothing();
    void silentClientIsDroppedAndOthersServed();
    void runningProgramSamplesOntoTheClipboard();
    void noRunningInstance();
    void leftoverSocketOfACrashedInstance();
    void secondInstanceLeavesTheFirstItsCommands();
    void badArgumentsPrintTheUsage_data();
    void badArgumentsPrintTheUsage();

private:
    QLineEdit *row(MainWindow &window, int n) const
    {
        return window.findChild<QLineEdit *>(QStringLiteral("lineEdit%1").arg(n));
    }
    QColor highlight(MainWindow &window, int n) const { return row(window, n)->palette().color(QPalette::Base); }

    ColourPatch *patches[3] = {};
};

void TestE2eCommand::initTestCase()
{
    for (int i = 0; i < 3; ++i) {
        patches[i] = new ColourPatch(kPatchColours[i], QRect(500 + 120 * i, 500, 100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(patches[i]));
    }
    for (int i = 0; i < 3; ++i)
        QTRY_VERIFY(patches[i]->shows(kPatchColours[i]));
}

void TestE2eCommand::cleanupTestCase()
{
    for (ColourPatch *patch : patches)
        delete patch;
}

void TestE2eCommand::commandActsAsTheHotkey_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("typedRow2"); // typed into row 2 before the command
    QTest::addColumn<int>("pointAtPatch");
    QTest::addColumn<int>("changedRow"); // the row that gets the sample, 0 for none
    QTest::addColumn<QString>("rowText");
    QTest::addColumn<int>("greenRow"); // 0: no row is green
    QTest::addColumn<QString>("clipboard");

    QTest::newRow("sample 1") << QStringList{"--sample", "1"} << QString() << 1 << 1 << "ff8000" << 1 << "ff8000";
    QTest::newRow("sample 2") << QStringList{"--sample", "2"} << QString() << 2 << 2 << "1234ab" << 2 << "1234ab";
    QTest::newRow("sample 3") << QStringList{"--sample", "3"} << QString() << 3 << 3 << "00c864" << 3 << "00c864";
    QTest::newRow("copy 2, typed text") << QStringList{"--copy", "2"} << "my own text" << 1 << 0 << QString() << 2
                                        << "my own text";
    QTest::newRow("copy 1, empty row") << QStringList{"--copy", "1"} << "my own text" << 1 << 0 << QString() << 0
                                       << kElsewhere;
}

void TestE2eCommand::commandActsAsTheHotkey()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, typedRow2);
    QFETCH(int, pointAtPatch);
    QFETCH(int, changedRow);
    QFETCH(QString, rowText);
    QFETCH(int, greenRow);
    QFETCH(QString, clipboard);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    row(window, 2)->setText(typedRow2);
    patches[pointAtPatch - 1]->pointAtCentre();
    QGuiApplication::clipboard()->setText(kElsewhere);

    const ServedRun run = runHuesnap(arguments);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);

    for (int n = 1; n <= 3; ++n) {
        const QString expected = n == changedRow ? rowText : n == 2 ? typedRow2 : QString();
        QCOMPARE(row(window, n)->text(), expected);
        QCOMPARE(highlight(window, n), n == greenRow ? kGreen : kWhite);
    }
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
}

void TestE2eCommand::socketIsPrivateToTheUser()
{
    MainWindow window;
    const QFileInfo socket(commandSocketName());
    QVERIFY2(socket.exists(), qPrintable(socket.filePath()));
    // Per display: two sessions of one user each get their own.
    QVERIFY(socket.fileName().contains(QString::fromLocal8Bit(qgetenv("DISPLAY")).mid(1)));
    QCOMPARE(socket.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                     | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
             QFileDevice::Permissions());
    const QFileInfo folder(socket.path());
    QCOMPARE(folder.ownerId(), socket.ownerId());
    QCOMPARE(folder.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther), QFileDevice::Permissions());
}

void TestE2eCommand::unknownRequestsDoNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("closeAfterSending");
    QTest::addColumn<bool>("logged");

    QTest::newRow("row 0") << QByteArray("sample 0\n") << false << true;
    QTest::newRow("row 4") << QByteArray("sample 4\n") << false << true;
    QTest::newRow("two digits") << QByteArray("sample 01\n") << false << true;
    QTest::newRow("upper case") << QByteArray("Sample 1\n") << false << true;
    QTest::newRow("two spaces") << QByteArray("sample  1\n") << false << true;
    QTest::newRow("CR LF") << QByteArray("copy 1\r\n") << false << true;
    QTest::newRow("trailing word") << QByteArray("sample 1 2\n") << false << true;
    QTest::newRow("two requests at once") << QByteArray("sample 1\nsample 2\n") << false << true;
    QTest::newRow("NUL inside") << QByteArray("sample\0 1\n", 10) << false << true;
    QTest::newRow("empty line") << QByteArray("\n") << false << true;
    QTest::newRow("long line") << QByteArray(4096, 'x') << false << true;
    QTest::newRow("no newline, then gone") << QByteArray("sample 1") << true << false;
}

void TestE2eCommand::unknownRequestsDoNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, closeAfterSending);
    QFETCH(bool, logged);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    patches[0]->pointAtCentre();
    QGuiApplication::clipboard()->setText(kElsewhere);

    if (logged)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Dropped .*command request")));
    const Exchange exchange = sendRaw(bytes, closeAfterSending);
    QVERIFY(exchange.closed);
    QCOMPARE(exchange.reply, QByteArray());
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(row(window, n)->text(), QString());
    QCOMPARE(QGuiApplication::clipboard()->text(), kElsewhere);

    // The server is still there for the next, proper request.
    QCOMPARE(runHuesnap({"--sample", "1"}).exitCode, 0);
    QCOMPARE(row(window, 1)->text(), QStringLiteral("ff8000"));
}

void TestE2eCommand::silentClientIsDroppedAndOthersServed()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    patches[1]->pointAtCentre();

    QLocalSocket silent;
    silent.connectToServer(commandSocketName());
    QVERIFY(silent.waitForConnected(5000));
    // A client that holds its connection open does not keep others out.
    QCOMPARE(runHuesnap({"--sample", "2"}).exitCode, 0);
    QCOMPARE(row(window, 2)->text(), QStringLiteral("1234ab"));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("sent no complete request in time")));
    QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QLocalSocket::UnconnectedState, 10000);
}

void TestE2eCommand::runningProgramSamplesOntoTheClipboard()
{
    Huesnap huesnap;
    QVERIFY2(!huesnap.window().isEmpty(), "the Huesnap window did not appear");

    // The window may show before its socket listens: a command that finds no
    // listener yet exits with 1.
    patches[2]->pointAtCentre();
    QVERIFY(waitFor([] { return runHuesnap({"--sample", "3"}).exitCode == 0; }));
    QTRY_COMPARE(clipboardText(), QStringLiteral("00c864"));

    patches[0]->pointAtCentre();
    QCOMPARE(runHuesnap({"--sample", "1"}).exitCode, 0);
    QTRY_COMPARE(clipboardText(), QStringLiteral("ff8000"));

    // --copy N puts row N's text back after another client took the clipboard.
    QVERIFY(putOnClipboard(kElsewhere));
    QCOMPARE(runHuesnap({"--copy", "3"}).exitCode, 0);
    QTRY_COMPARE(clipboardText(), QStringLiteral("00c864"));
    QVERIFY(putOnClipboard(kElsewhere));
    QCOMPARE(runHuesnap({"--copy", "1"}).exitCode, 0);
    QTRY_COMPARE(clipboardText(), QStringLiteral("ff8000"));
}

void TestE2eCommand::noRunningInstance()
{
    QTemporaryDir runtimeDir;
    QVERIFY(runtimeDir.isValid());
    QVERIFY(QFile::setPermissions(runtimeDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                         | QFileDevice::ExeOwner));
    for (const QStringList &arguments : {QStringList{"--sample", "1"}, QStringList{"--copy", "3"}}) {
        const ServedRun run = runHuesnap(arguments, sessionWithRuntimeDir(runtimeDir.path()));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, kNoInstanceLine);
    }
}

void TestE2eCommand::leftoverSocketOfACrashedInstance()
{
    QTemporaryDir runtimeDir;
    QVERIFY(QFile::setPermissions(runtimeDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                         | QFileDevice::ExeOwner));
    const QProcessEnvironment session = sessionWithRuntimeDir(runtimeDir.path());
    {
        Huesnap crashing(session);
        QVERIFY(!crashing.window().isEmpty());
        QVERIFY(waitFor([&] { return runHuesnap({"--copy", "1"}, session).exitCode == 0; }));
        ::kill(pid_t(crashing.process.processId()), SIGKILL);
        QVERIFY(crashing.process.waitForFinished());
    }
    // Its socket file stays behind with nobody listening.
    QCOMPARE(QDir(runtimeDir.path()).entryList({"huesnap-*.socket"}, QDir::System).size(), 1);
    const ServedRun run = runHuesnap({"--sample", "1"}, session);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, kNoInstanceLine);

    // The next Huesnap takes the place over.
    Huesnap next(session);
    QVERIFY(!next.window().isEmpty());
    QVERIFY(waitFor([&] { return runHuesnap({"--copy", "1"}, session).exitCode == 0; }));
}

void TestE2eCommand::secondInstanceLeavesTheFirstItsCommands()
{
    QTemporaryDir runtimeDir;
    QVERIFY(QFile::setPermissions(runtimeDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                         | QFileDevice::ExeOwner));
    const QProcessEnvironment session = sessionWithRuntimeDir(runtimeDir.path());
    Huesnap first(session);
    QVERIFY(!first.window().isEmpty());
    QVERIFY(waitFor([&] { return runHuesnap({"--copy", "1"}, session).exitCode == 0; }));
    {
        Huesnap second(session, Huesnap::ErrorOutput::Captured);
        QTRY_VERIFY_WITH_TIMEOUT(second.errorOutput().contains(QStringLiteral(
                                     "Another Huesnap already takes the commands of this session")),
                                 15000);
    }
    // The second one's end took nothing of the first one's with it.
    QCOMPARE(runHuesnap({"--copy", "1"}, session).exitCode, 0);
}

void TestE2eCommand::badArgumentsPrintTheUsage_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("--sample without a row") << QStringList{"--sample"};
    QTest::newRow("--copy without a row") << QStringList{"--copy"};
    QTest::newRow("row 0") << QStringList{"--sample", "0"};
    QTest::newRow("row 4") << QStringList{"--copy", "4"};
    QTest::newRow("row -1") << QStringList{"--sample", "-1"};
    QTest::newRow("row 01") << QStringList{"--sample", "01"};
    QTest::newRow("row with a space") << QStringList{"--sample", " 1"};
    QTest::newRow("empty row") << QStringList{"--copy", ""};
    QTest::newRow("Arabic-Indic digit") << QStringList{"--sample", QString(QChar(0x0661))};
    QTest::newRow("fullwidth digit") << QStringList{"--sample", QString(QChar(0xff11))};
    QTest::newRow("row as a word") << QStringList{"--copy", "one"};
    QTest::newRow("--sample=1") << QStringList{"--sample=1"};
    QTest::newRow("single dash") << QStringList{"-sample", "1"};
    QTest::newRow("no dashes") << QStringList{"sample", "1"};
    QTest::newRow("two requests") << QStringList{"--sample", "1", "--copy", "2"};
    QTest::newRow("extra argument") << QStringList{"--sample", "1", "2"};
    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("empty argument") << QStringList{""};
}

void TestE2eCommand::badArgumentsPrintTheUsage()
{
    QFETCH(QStringList, arguments);

    // A running window must not be reached by any of them.
    MainWindow window;
    patches[0]->pointAtCentre();
    const ServedRun run = runHuesnap(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith(QStringLiteral("Usage: huesnap ")), qPrintable(run.err));
    QVERIFY(run.err.contains(QStringLiteral("--sample N")));
    QVERIFY(run.err.contains(QStringLiteral("--copy N")));
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(row(window, n)->text(), QString());
}

QTEST_MAIN(TestE2eCommand)
#include "tst_e2e_command.moc"
