// SPDX-License-Identifier: MIT
#include "colourpatch.h"
#include "commandclient.h"
#include "commandserver.h"
#include "desktopdriver.h"
#include "fakeinput.h"
#include "hotkeycombinations.h"
#include "mainwindow.h"
#include "otherxclient.h"
#include "privatexserver.h"
#include "testpaths.h"
#include "version.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <csignal>
#include <future>
#include <memory>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace desktopdriver;

namespace {

// Runs the built binary with arguments and checks its exit status, its output and what a window
// did in answer. That window is a MainWindow in this process, whose event loop must run while the
// child waits, or a whole Huesnap process in a private session. The child's environment picks the
// target, since the socket's place follows from XDG_RUNTIME_DIR and the display name. Pointer,
// clipboard and three colour patches are shared by the tests. Status 0 means done, 1 that no
// window took the command, 2 bad arguments, 3 taken but not done.
const QColor kPatchColours[3] = {QColor(255, 128, 0), QColor(0x12, 0x34, 0xab), QColor(0, 200, 100)};
// The background of the row a command acted on; the other rows stay white.
const QColor kGreen(191, 255, 191);
const QColor kWhite(255, 255, 255);
// Put on the clipboard before a command. If it is still there afterwards, the command wrote
// nothing.
const QString kElsewhere = QStringLiteral("copied elsewhere");
// Compared with all of standard error, newline included, so an additional line makes the check
// fail too.
const QString kNoInstanceLine = QStringLiteral("huesnap: no Huesnap is running in this session; start Huesnap first\n");
const QString kHandedOverLine =
    QStringLiteral("huesnap: Huesnap already runs in this session; its window was brought to the front\n");
// Another local user, for folders that are not the test user's own.
const char kOtherUser[] = "huesnap-wayland";

// Runs the real binary with arguments to its end while this process's event
// loop keeps running, so that a window of this process can answer it.
ServedRun runHuesnap(const QStringList &arguments,
                     const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    return runServingEvents(testPath(HUESNAP_BINARY), arguments, environment);
}

// The environment of a session of its own: a private runtime folder, so that
// no Huesnap of the test's own session is found there.
QProcessEnvironment sessionWithRuntimeDir(const QString &runtimeDir)
{
    // Only the runtime folder changes. DISPLAY stays as it is, so the started program shows its
    // window on the same X server as the patches.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    return environment;
}

// A session of its own: a private runtime folder, so that no Huesnap of the
// test's own session is found there and none of this one is in its way.
struct PrivateSession {
    // Sets the folder to mode 0700, since Huesnap takes no commands in one that is open to others.
    // A constructor cannot end the test, so each test checks valid first. Declare the session
    // before the Huesnap that uses it: the folder is then deleted after that object is gone.
    PrivateSession()
    {
        valid = folder.isValid()
                && QFile::setPermissions(folder.path(),
                                         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment = sessionWithRuntimeDir(folder.path());
    }
    QTemporaryDir folder;
    QProcessEnvironment environment;
    bool valid = false;
};

// Waits until the Huesnap of a session takes commands: a copy of an empty row
// is answered, and answered "not done".
bool answersCommands(const QProcessEnvironment &session)
{
    // Row 3 has to be empty. Status 1 means that nobody listens yet and the wait goes on; 3 means
    // the window answered that there is nothing to copy. An empty row leaves rows and clipboard
    // alone, so asking repeatedly does no harm. With text in row 3 the copy would end with 0 and
    // this would wait its full 20 seconds.
    return waitFor([&] { return runHuesnap({"--copy", "3"}, session).exitCode == 3; }, 20000);
}

// The X window that has the keyboard focus, as xdotool names windows.
QString focusedWindow()
{
    // xdotool prints the id in decimal with a newline. Trimmed, it can be compared with
    // QString::number(winId()).
    return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).out.trimmed();
}

uint userId(const char *name)
{
    // getpwnam() gives null for an unknown name. The 0 returned then is root's id as well, so
    // callers take 0 to mean that there is no such other user.
    const passwd *entry = ::getpwnam(name);
    return entry ? entry->pw_uid : 0;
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
    // Without a connection the result keeps closed at false, so the caller's check on closed
    // fails.
    if (!socket.waitForConnected(5000))
        return exchange;
    socket.write(bytes);
    socket.flush();
    if (closeAfterSending)
        socket.disconnectFromServer();
    // The server lives in this same thread, so the wait has to process events or the server would
    // never read the request. Replies are collected in each turn because they may arrive in
    // pieces.
    exchange.closed = QTest::qWaitFor(
        [&] {
            exchange.reply += socket.readAll();
            return socket.state() == QLocalSocket::UnconnectedState;
        },
        10000);
    // Picks up bytes that came in together with the close.
    exchange.reply += socket.readAll();
    return exchange;
}

// A peer at a socket of the test's own, in a thread of its own, that takes
// one request and answers it with lines, pauseMs apart; then it closes the
// connection, or holds it without a word until it is let go.
class ScriptedPeer
{
public:
    ScriptedPeer(const QString &path, const QList<QByteArray> &lines, int pauseMs, bool closeAtEnd)
    {
        // Carries the result of listen() from the peer's thread back to the constructor.
        std::promise<bool> listening;
        std::future<bool> listens = listening.get_future();
        thread.reset(QThread::create([this, path, lines, pauseMs, closeAtEnd, &listening] {
            // Made inside the thread, because a Qt socket object belongs to the thread that
            // creates it.
            QLocalServer server;
            const bool ok = server.listen(path);
            listening.set_value(ok);
            if (!ok || !server.waitForNewConnection(10000))
                return;
            QLocalSocket *client = server.nextPendingConnection();
            // Goes on until a whole line has arrived, and gives up when five seconds pass without
            // new data.
            while (!client->canReadLine() && client->waitForReadyRead(5000)) {
            }
            for (int i = 0; i < lines.size(); ++i) {
                // The first line goes out at once and the pause comes before each later one. With
                // two lines and 1000 ms, the second follows a second after the first.
                if (i > 0)
                    QThread::msleep(ulong(pauseMs));
                client->write(lines.at(i));
                client->waitForBytesWritten(1000);
            }
            if (closeAtEnd) {
                client->disconnectFromServer();
                return;
            }
            // Returning would destroy the server together with its client socket and so close the
            // connection. Staying here keeps a silent peer different from one that has gone.
            while (!letGo)
                QThread::msleep(10);
        }));
        thread->start();
        // Blocks until the thread has tried to listen, so a test may connect as soon as the
        // constructor returns.
        listeningOk = listens.get();
    }
    ~ScriptedPeer()
    {
        // The flag comes first: a peer that holds its connection leaves its loop only when it sees
        // it, and wait() would otherwise never return.
        letGo = true;
        thread->wait();
    }
    ScriptedPeer(const ScriptedPeer &) = delete;
    ScriptedPeer &operator=(const ScriptedPeer &) = delete;

    bool listeningOk = false;

private:
    // Written by the test's thread and read by the peer's, hence atomic.
    std::atomic<bool> letGo{false};
    // A QThread: the sockets' notifiers want one.
    std::unique_ptr<QThread> thread;
};

} // namespace

Q_DECLARE_METATYPE(Command::Action)
Q_DECLARE_METATYPE(Delivery::Result)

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
    void secondStartBringsTheFirstToTheFront();
    void secondStartGivesUpOnASilentHolder();
    void waitOnAPickHasNoDeadline_data();
    void waitOnAPickHasNoDeadline();
    void simultaneousStartsLeaveOne();
    void argumentsAreAnswered_data();
    void argumentsAreAnswered();
    void exitStatusTellsTheOutcome_data();
    void exitStatusTellsTheOutcome();
    void onlyAPrivateRuntimeFolderTakesCommands_data();
    void onlyAPrivateRuntimeFolderTakesCommands();
    void anotherUsersListenerGetsNothing();
    void aLinkInPlaceOfTheFolderIsRefused();
    void displaySpellingsNameOneSession_data();
    void displaySpellingsNameOneSession();
    void connectionFloodLeavesCommandsAndHotkeys();
    void sampleRightAfterAnotherClientsClaim();

private:
    // Finds the field by its object name, lineEdit1 to lineEdit3. Another number gives null, which
    // the callers do not check for.
    QLineEdit *row(MainWindow &window, int n) const
    {
        return window.findChild<QLineEdit *>(QStringLiteral("lineEdit%1").arg(n));
    }
    QColor highlight(MainWindow &window, int n) const { return row(window, n)->palette().color(QPalette::Base); }

    // Null until initTestCase() fills them. Deleting null does nothing, so cleanupTestCase() also
    // copes with a start that stopped halfway.
    ColourPatch *patches[3] = {};
};

void TestE2eCommand::initTestCase()
{
    for (int i = 0; i < 3; ++i) {
        // The patches stand side by side at x = 500, 620 and 740. Each is 100 wide, which leaves a
        // gap of 20, so the centre of one never lies on another.
        patches[i] = new ColourPatch(kPatchColours[i], QRect(500 + 120 * i, 500, 100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(patches[i]));
    }
    // An exposed window need not be painted yet. Sampling before the colours are there would read
    // whatever was on the screen earlier.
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
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");

    // The expected texts are the patch colours in hex: 255, 128, 0 is ff8000, and 0, 200, 100 is
    // 00c864.
    QTest::newRow("sample 1") << QStringList{"--sample", "1"} << QString() << 1 << 1 << "ff8000" << 1 << "ff8000" << 0
                              << QString();
    QTest::newRow("sample 2") << QStringList{"--sample", "2"} << QString() << 2 << 2 << "1234ab" << 2 << "1234ab" << 0
                              << QString();
    QTest::newRow("sample 3") << QStringList{"--sample", "3"} << QString() << 3 << 3 << "00c864" << 3 << "00c864" << 0
                              << QString();
    // The pointer rests on patch 1 for a copy too: if the copy sampled by mistake, ff8000 would
    // turn up in a row or on the clipboard.
    QTest::newRow("copy 2, typed text") << QStringList{"--copy", "2"} << "my own text" << 1 << 0 << QString() << 2
                                        << "my own text" << 0 << QString();
    // Row 2 holds text while row 1 is empty, so a copy that took the wrong row would change the
    // clipboard.
    QTest::newRow("copy 1, empty row") << QStringList{"--copy", "1"} << "my own text" << 1 << 0 << QString() << 0
                                       << kElsewhere << 3 << "huesnap: row 1 is empty\n";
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
    QFETCH(int, status);
    QFETCH(QString, line);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The text and the clipboard are set before the command runs, so what is checked afterwards
    // can only have been left or changed by the command.
    row(window, 2)->setText(typedRow2);
    patches[pointAtPatch - 1]->pointAtCentre();
    QGuiApplication::clipboard()->setText(kElsewhere);

    const ServedRun run = runHuesnap(arguments);
    QCOMPARE(run.err, line);
    QCOMPARE(run.exitCode, status);

    for (int n = 1; n <= 3; ++n) {
        // The sampled row shows the sample, row 2 otherwise keeps its typed text, and the rest
        // stay empty. For sample 2 the first case wins, so row 2 is expected to read 1234ab.
        const QString expected = n == changedRow ? rowText : n == 2 ? typedRow2 : QString();
        QCOMPARE(row(window, n)->text(), expected);
        QCOMPARE(highlight(window, n), n == greenRow ? kGreen : kWhite);
    }
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
}

void TestE2eCommand::socketIsPrivateToTheUser()
{
    // The window is never shown: constructing it is enough to create the socket. The socket's file
    // name must hold the display number, so a DISPLAY of :82 is looked for as 82.
    MainWindow window;
    const QFileInfo socket(commandSocketName());
    QVERIFY2(socket.exists(), qPrintable(socket.filePath()));
    // Per display: two sessions of one user each get their own.
    QVERIFY(socket.fileName().contains(QString::fromLocal8Bit(qgetenv("DISPLAY")).mid(1)));
    // Masks out the owner's bits; what is left for group and others must be nothing.
    QCOMPARE(socket.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                     | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
             QFileDevice::Permissions());
    // The socket's own mode is not enough, since whoever may write to a folder can replace the
    // files in it. The folder must therefore have the same owner and be writable by nobody else.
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
    // Both lines would be proper requests by themselves. Sent together they are dropped together,
    // and row 1 stays empty too.
    QTest::newRow("two requests at once") << QByteArray("sample 1\nsample 2\n") << false << true;
    // The length is given because the text holds a zero byte, where the constructor would
    // otherwise stop. The 10 bytes are sample, the zero, a space, 1 and the newline.
    QTest::newRow("NUL inside") << QByteArray("sample\0 1\n", 10) << false << true;
    QTest::newRow("empty line") << QByteArray("\n") << false << true;
    // There is no newline in these 4096 bytes, so the request never becomes complete, and the
    // server must still close the connection.
    QTest::newRow("long line") << QByteArray(4096, 'x') << false << true;
    // The client leaves before the newline. The unfinished line must not be carried out, although
    // its text is a valid request, and no warning is expected.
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

    // Has to be announced before the request is sent. QTest fails the row when an announced
    // message does not come, so this also checks that the server logs the drop.
    if (logged)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Dropped .*command request")));
    const Exchange exchange = sendRaw(bytes, closeAfterSending);
    // The server has to end the connection itself, without a word; in all rows but the last the
    // client leaves it open.
    QVERIFY(exchange.closed);
    QCOMPARE(exchange.reply, QByteArray());
    // The pointer is on a patch, so a request that was carried out after all would have filled a
    // row and replaced the clipboard text.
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

    // Connected before the command and kept to the end, so the command has to be served beside it.
    QLocalSocket silent;
    silent.connectToServer(commandSocketName());
    QVERIFY(silent.waitForConnected(5000));
    // A client that holds its connection open does not keep others out.
    QCOMPARE(runHuesnap({"--sample", "2"}).exitCode, 0);
    QCOMPARE(row(window, 2)->text(), QStringLiteral("1234ab"));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("sent no complete request in time")));
    // The retries process events, which the server in this process needs to notice that the
    // client's time is up.
    QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QLocalSocket::UnconnectedState, 10000);
}

void TestE2eCommand::runningProgramSamplesOntoTheClipboard()
{
    // Without a MainWindow in this process, the default session belongs to the started program,
    // and runHuesnap() reaches it with the unchanged environment.
    Huesnap huesnap;
    QVERIFY2(!huesnap.window().isEmpty(), "the Huesnap window did not appear");

    // The window may show before its socket listens: a command that finds no
    // listener yet exits with 1.
    patches[2]->pointAtCentre();
    // Retried until the socket listens. Once a command has ended with 0 the later ones need no
    // retry, so they are run once and must succeed.
    QVERIFY(waitFor([] { return runHuesnap({"--sample", "3"}).exitCode == 0; }));
    QTRY_COMPARE(clipboardText(), QStringLiteral("00c864"));

    // A different patch and row from before, so that the clipboard text has to change for the
    // check to pass.
    patches[0]->pointAtCentre();
    QCOMPARE(runHuesnap({"--sample", "1"}).exitCode, 0);
    QTRY_COMPARE(clipboardText(), QStringLiteral("ff8000"));

    // --copy N puts row N's text back after another client took the clipboard.
    QVERIFY(putOnClipboard(kElsewhere));
    // Row 3 still holds 00c864 from the first sample, and row 1 holds ff8000 from the second. The
    // two copies show that each row kept its own text.
    QCOMPARE(runHuesnap({"--copy", "3"}).exitCode, 0);
    QTRY_COMPARE(clipboardText(), QStringLiteral("00c864"));
    QVERIFY(putOnClipboard(kElsewhere));
    QCOMPARE(runHuesnap({"--copy", "1"}).exitCode, 0);
    QTRY_COMPARE(clipboardText(), QStringLiteral("ff8000"));
}

void TestE2eCommand::noRunningInstance()
{
    PrivateSession session;
    QVERIFY(session.valid);
    // A sample and a copy must fail alike: with status 1 and the same line.
    for (const QStringList &arguments : {QStringList{"--sample", "1"}, QStringList{"--copy", "3"}}) {
        const ServedRun run = runHuesnap(arguments, session.environment);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, kNoInstanceLine);
    }
}

void TestE2eCommand::leftoverSocketOfACrashedInstance()
{
    PrivateSession privateSession;
    QVERIFY(privateSession.valid);
    const QTemporaryDir &runtimeDir = privateSession.folder;
    const QProcessEnvironment session = privateSession.environment;
    {
        // In a block of its own, so that this object is gone before the next Huesnap starts in the
        // same session.
        Huesnap crashing(session);
        QVERIFY(!crashing.window().isEmpty());
        // The program must be listening before it is killed, or there would be no socket file to
        // leave behind. SIGKILL cannot be caught, so the program gets no chance to remove it.
        QVERIFY(answersCommands(session));
        ::kill(pid_t(crashing.process.processId()), SIGKILL);
        QVERIFY(crashing.process.waitForFinished());
    }
    // Its socket file stays behind with nobody listening.
    QCOMPARE(QDir(runtimeDir.path()).entryList({"huesnap-*.socket"}, QDir::System).size(), 1);
    // A socket file that nobody listens on counts as no Huesnap, with the same status and line as
    // a missing one.
    const ServedRun run = runHuesnap({"--sample", "1"}, session);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, kNoInstanceLine);

    // The next Huesnap takes the place over.
    Huesnap next(session);
    QVERIFY(!next.window().isEmpty());
    // An answer here shows that the new program listens at the address where the old file lay.
    QVERIFY(answersCommands(session));
}

void TestE2eCommand::secondStartBringsTheFirstToTheFront()
{
    PrivateSession session;
    QVERIFY(session.valid);
    Huesnap first(session.environment, Huesnap::ErrorOutput::Captured);
    const QString firstWindow = first.window();
    QVERIFY(!firstWindow.isEmpty());
    QVERIFY(answersCommands(session.environment));
    // Another window has the focus, as when the user works elsewhere.
    QVERIFY(xdotool({QStringLiteral("windowfocus"), QString::number(patches[0]->winId())}));
    // Waits until the focus has really moved away. If the first window still had it, the check
    // further down would pass without any raise.
    QTRY_COMPARE(focusedWindow(), QString::number(patches[0]->winId()));

    // Started without arguments, the second program would open a window of its own. Finding the
    // session taken, it asks the first to come forward and ends with 0.
    const ServedRun second = runHuesnap({}, session.environment);
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(second.err, kHandedOverLine);
    QTRY_COMPARE_WITH_TIMEOUT(focusedWindow(), firstWindow, 10000);
    // The first one keeps everything: its hotkeys and its commands.
    QCOMPARE(first.registeredHotKeys(), kHotKeyCount);
    // The second start must not have taken a key away from the first, not even for a moment that
    // made it give one up.
    QCOMPARE(first.unregisteredHotKeys(), 0);
    patches[1]->pointAtCentre();
    QCOMPARE(runHuesnap({"--sample", "2"}, session.environment).exitCode, 0);
    QTRY_COMPARE(clipboardText(), QStringLiteral("1234ab"));
    QCOMPARE(first.process.state(), QProcess::Running);
}

// A Huesnap that holds the session and takes the raise request but never
// answers it (hung, or not ours): a second start gives up within its own ten
// seconds, says why and ends with status 1, where a request could wait a
// minute otherwise.
void TestE2eCommand::secondStartGivesUpOnASilentHolder()
{
    PrivateSession session;
    QVERIFY(session.valid);
    const QDir folder(session.folder.path());
    // The file names have to be those that the program works out for itself. With a DISPLAY of :82
    // they are huesnap-x11-82.lock and huesnap-x11-82.socket.
    const QString key = sessionKey(QByteArray(), qgetenv("DISPLAY"));
    QLockFile claim(folder.filePath(QStringLiteral("huesnap-%1.lock").arg(key)));
    // Holding the lock makes this test look like the Huesnap that owns the session. The folder is
    // fresh, so the lock must be had at once, without waiting.
    QVERIFY(claim.tryLock(0));
    // Listens, so connections are taken, and never reads or writes a byte.
    QLocalServer silent;
    QVERIFY(silent.listen(folder.filePath(QStringLiteral("huesnap-%1.socket").arg(key))));

    // Thirty seconds for a program that should give up after ten: a run that waited for the full
    // minute would be stopped and fail.
    const ServedRun second = runServingEvents(testPath(HUESNAP_BINARY), {}, session.environment, 30000);
    QCOMPARE(second.exitCode, 1);
    QCOMPARE(second.err, QStringLiteral("huesnap: another Huesnap holds this session but does not answer; not "
                                        "starting a second one\n"));
    // Shows that the second start did connect and then gave up for want of an answer, and did not
    // end at the lock alone.
    QVERIFY(silent.hasPendingConnections());
}

// The running window says that a sample or a copy waits on the user's pick:
// the command then waits as long as that takes, past its own deadline,
// until the answer comes or the connection closes. A raise does not wait on
// a pick, whatever the peer says.
void TestE2eCommand::waitOnAPickHasNoDeadline_data()
{
    QTest::addColumn<Command::Action>("action");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<bool>("closeAtEnd");
    QTest::addColumn<Delivery::Result>("result");
    QTest::addColumn<QString>("reason");

    const QByteArray picking = QByteArrayLiteral("picking\n");
    // The peer says picking at once and ok a second later. The deadline of 300 ms has passed by
    // then, so only a client that stopped counting gets the result.
    QTest::newRow("sample: the answer comes after the deadline")
        << Command::Action::Sample << QList<QByteArray>{picking, "ok\n"} << false << Delivery::Result::Done
        << QString();
    QTest::newRow("copy: the answer comes after the deadline")
        << Command::Action::Copy << QList<QByteArray>{picking, "ok\n"} << false << Delivery::Result::Done << QString();
    // The text behind the word cancelled becomes the reason, without the newline.
    QTest::newRow("sample: its pick taken over")
        << Command::Action::Sample
        << QList<QByteArray>{picking, "cancelled nothing was sampled into row 1: a newer sample took its pick over\n"}
        << false << Delivery::Result::Cancelled
        << QStringLiteral("nothing was sampled into row 1: a newer sample took its pick over");
    // The connection closes after picking with no answer, which is reported as Ended and not as
    // NoAnswer.
    QTest::newRow("sample: the window ends during the pick")
        << Command::Action::Sample << QList<QByteArray>{picking} << true << Delivery::Result::Ended << QString();
    // The peer holds the connection open and says nothing more, so the only thing that can end
    // this delivery is the deadline.
    QTest::newRow("raise: no wait on a pick")
        << Command::Action::Raise << QList<QByteArray>{picking} << false << Delivery::Result::NoAnswer << QString();
}

void TestE2eCommand::waitOnAPickHasNoDeadline()
{
    QFETCH(Command::Action, action);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(bool, closeAtEnd);
    QFETCH(Delivery::Result, result);
    QFETCH(QString, reason);

    constexpr int kDeadlineMs = 300;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A raise concerns no row, so its row number is 0.
    const Command command{action, action == Command::Action::Raise ? 0u : 1u};
    // The lines a second apart, each past the command's deadline.
    ScriptedPeer peer(folder.filePath(QStringLiteral("peer.socket")), lines, 1000, closeAtEnd);
    QVERIFY(peer.listeningOk);
    // Blocks this thread until there is a result, which is why the peer has a thread to itself.
    const Delivery delivery = deliverCommandAt(folder.filePath(QStringLiteral("peer.socket")), command, kDeadlineMs);
    QCOMPARE(delivery.result, result);
    QCOMPARE(delivery.reason, reason);
}

void TestE2eCommand::simultaneousStartsLeaveOne()
{
    // Each round starts two at the same moment; the race must go one way
    // every time, whichever way it is.
    for (int round = 0; round < 5; ++round) {
        // A new session for each round, so that no lock or socket from the round before decides
        // the race.
        PrivateSession session;
        QVERIFY(session.valid);
        Huesnap a(session.environment, Huesnap::ErrorOutput::Captured);
        Huesnap b(session.environment, Huesnap::ErrorOutput::Captured);
        // waitForFinished lets each QProcess learn that its process ended.
        QVERIFY2(waitFor([&] { return a.process.waitForFinished(20) || b.process.waitForFinished(20); }, 30000),
                 qPrintable(QStringLiteral("round %1: both are still running").arg(round)));
        // Either program may win. The one that has ended is the loser, and the comparison of
        // addresses below gives the other one.
        Huesnap &ended = a.process.state() == QProcess::NotRunning ? a : b;
        Huesnap &kept = &ended == &a ? b : a;
        // The loser has to leave in the ordinary way and say the same line as any second start,
        // not crash or report an error.
        QCOMPARE(ended.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(ended.process.exitCode(), 0);
        QCOMPARE(ended.errorOutput(), kHandedOverLine);
        QCOMPARE(kept.process.state(), QProcess::Running);
        QVERIFY(answersCommands(session.environment));
        // Registration may still be under way when the other has ended, so the count is waited
        // for.
        QTRY_COMPARE_WITH_TIMEOUT(kept.registeredHotKeys(), kHotKeyCount, 10000);
        // A failed registration would mean that the loser had grabbed keys before it learned that
        // the session was taken.
        QCOMPARE(kept.countInErrorOutput(QStringLiteral("could not be registered")), 0);
    }
}

void TestE2eCommand::argumentsAreAnswered_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    // Where the answer goes; the other stream stays empty.
    QTest::addColumn<bool>("onStandardOutput");
    // The answer whole, or its first line for the usage.
    QTest::addColumn<QString>("answer");

    const QString usage = QStringLiteral("Usage: huesnap [OPTION]\n");
    const QString version = QStringLiteral("Huesnap " HUESNAP_VERSION "\n");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << true << usage;
    QTest::newRow("-h") << QStringList{"-h"} << 0 << true << usage;
    QTest::newRow("--version") << QStringList{"--version"} << 0 << true << version;

    // Every bad command line gets the same treatment: status 2, the usage on standard error and
    // nothing on standard output.
    const auto bad = [&usage](const char *name, const QStringList &arguments) {
        QTest::newRow(name) << arguments << 2 << false << usage;
    };
    bad("--sample without a row", {"--sample"});
    bad("--copy without a row", {"--copy"});
    bad("row 0", {"--sample", "0"});
    bad("row 4", {"--copy", "4"});
    bad("row -1", {"--sample", "-1"});
    bad("row 01", {"--sample", "01"});
    bad("row with a space", {"--sample", " 1"});
    bad("empty row", {"--copy", ""});
    // Unicode counts this character and the fullwidth one below as the digit 1. A row is accepted
    // only as a plain ASCII digit, so a parser that knows other digits would show up here.
    bad("Arabic-Indic digit", {"--sample", QString(QChar(0x0661))});
    bad("fullwidth digit", {"--sample", QString(QChar(0xff11))});
    bad("row as a word", {"--copy", "one"});
    bad("--sample=1", {"--sample=1"});
    bad("single dash", {"-sample", "1"});
    bad("no dashes", {"sample", "1"});
    bad("two requests", {"--sample", "1", "--copy", "2"});
    bad("extra argument", {"--sample", "1", "2"});
    bad("--help with a row", {"--help", "1"});
    // The help option counts only by itself. Behind a valid request it makes the whole line wrong,
    // and the request is not sent.
    bad("-h after a request", {"--sample", "1", "-h"});
    bad("--help and --version", {"--help", "--version"});
    bad("--version with a value", {"--version=1"});
    bad("-v", {"-v"});
    bad("-help", {"-help"});
    bad("--HELP", {"--HELP"});
    bad("--bind-shortcuts with a row", {"--bind-shortcuts", "1"});
    bad("--bind-shortcuts and --unbind-shortcuts", {"--bind-shortcuts", "--unbind-shortcuts"});
    bad("--bind-shortcuts=yes", {"--bind-shortcuts=yes"});
    bad("empty argument", {""});
}

void TestE2eCommand::argumentsAreAnswered()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(bool, onStandardOutput);
    QFETCH(QString, answer);

    // A running window must not be reached by any of them.
    MainWindow window;
    // With the pointer on a patch, a sample that got through by mistake would leave ff8000 in a
    // row.
    patches[0]->pointAtCentre();
    const ServedRun run = runHuesnap(arguments);
    QCOMPARE(run.exitCode, status);
    const QString &written = onStandardOutput ? run.out : run.err;
    QCOMPARE(onStandardOutput ? run.err : run.out, QString());
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(row(window, n)->text(), QString());
    // The version is one line and is compared whole. The usage text is longer, so its first line
    // is compared and its layout is checked below.
    if (!answer.startsWith(QStringLiteral("Usage: "))) {
        QCOMPARE(written, answer);
        return;
    }
    QVERIFY2(written.startsWith(answer), qPrintable(written));
    // Every option, and its description in one column with the other
    // options' and their continuation lines.
    const QStringList lines = written.split(QLatin1Char('\n'));
    // Two spaces, an option that starts with a dash, a gap of at least two spaces, then the
    // description. A single space does not end the option, so --sample N and -h, --help are
    // captured whole.
    const QRegularExpression optionLine(QStringLiteral("^  (-\\S.*?)  +(\\S.*)$"));
    QStringList options;
    // Taken from the first option line; all later descriptions have to start in the same column.
    int column = -1;
    bool inOptions = false;
    for (const QString &line : lines) {
        QVERIFY2(line.size() <= 80, qPrintable(line));
        const QRegularExpressionMatch match = optionLine.match(line);
        if (match.hasMatch()) {
            options << match.captured(1);
            if (column < 0)
                column = match.capturedStart(2);
            QVERIFY2(match.capturedStart(2) == column, qPrintable(line));
            inOptions = true;
        } else if (inOptions && line.startsWith(QStringLiteral("   "))) {
            // A line indented by at least three spaces after an option continues its description,
            // so its first visible character must stand in that column too.
            QVERIFY2(line.indexOf(QRegularExpression(QStringLiteral("\\S"))) == column, qPrintable(line));
        } else {
            // Any other line, an empty one included, ends the block, and indented text after it is
            // not held to the column.
            inOptions = false;
        }
    }
    // The list is compared in order, so an option that is added, removed or moved in the usage has
    // to be changed here as well.
    QCOMPARE(options, (QStringList{"--sample N", "--copy N", "--bind-shortcuts", "--unbind-shortcuts",
                                   "-h, --help", "--version"}));
}

void TestE2eCommand::exitStatusTellsTheOutcome_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("huesnapRuns");
    // The pointer on another X screen than Huesnap's, where it has no pixel.
    QTest::addColumn<bool>("pointerOnAnotherScreen");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");

    QTest::newRow("sampled") << QStringList{"--sample", "1"} << true << false << 0 << QString();
    QTest::newRow("nothing under the pointer")
        << QStringList{"--sample", "1"} << true << true << 3
        << "huesnap: nothing was sampled into row 1: no colour can be read under the pointer\n";
    QTest::newRow("row empty") << QStringList{"--copy", "2"} << true << false << 3
                               << "huesnap: row 2 is empty\n";
    QTest::newRow("clipboard refused") << QStringList{"--sample", "1"} << true << false << 3 << QString();
    QTest::newRow("no Huesnap") << QStringList{"--sample", "1"} << false << false << 1 << kNoInstanceLine;
    // The line is left empty because status 2 is checked by the start of the usage text instead.
    QTest::newRow("bad arguments") << QStringList{"--sample", "4"} << true << false << 2 << QString();
}

void TestE2eCommand::exitStatusTellsTheOutcome()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, huesnapRuns);
    QFETCH(bool, pointerOnAnotherScreen);
    QFETCH(int, status);
    QFETCH(QString, line);

    // Compared as a QByteArray, so the text of the tag counts and not its address. The row is
    // skipped before any program is started.
    if (QByteArray(QTest::currentDataTag()) == "clipboard refused")
        QSKIP("An X server refuses a clipboard claim only when it is stamped earlier than the last one, and "
              "Huesnap claims again with the server's time of now when that happens: no client here can make it "
              "refuse for good (sampleRightAfterAnotherClientsClaim covers the refusal that is mended)");

    PrivateSession session;
    QVERIFY(session.valid);
    // Declared before the Huesnap that runs on it, so that the program's object is destroyed first
    // and the server after it.
    std::unique_ptr<PrivateXServer> twoScreens;
    if (pointerOnAnotherScreen) {
        twoScreens = std::make_unique<PrivateXServer>(24, 320, 240, 2);
        QVERIFY(twoScreens->isRunning());
        // From here on the program, the command and xdotool all work on the private server, while
        // this test process stays on its own display.
        session.environment.insert(QStringLiteral("DISPLAY"), twoScreens->display());
        QProcess pointer;
        pointer.setProcessEnvironment(session.environment);
        // The pointer is moved to screen 1 before Huesnap starts on the server's default screen,
        // so there is never a pixel under it that could be sampled.
        pointer.start(QStringLiteral("xdotool"), {"mousemove", "--screen", "1", "10", "10"});
        QVERIFY(pointer.waitForFinished(15000) && pointer.exitCode() == 0);
    } else {
        patches[0]->pointAtCentre();
    }
    std::unique_ptr<Huesnap> huesnap;
    if (huesnapRuns) {
        huesnap = std::make_unique<Huesnap>(session.environment);
        // Makes sure that the command meets a listening window; otherwise a slow start would give
        // status 1 in rows that expect something else.
        QVERIFY(answersCommands(session.environment));
    }

    const ServedRun run = runHuesnap(arguments, session.environment);
    QCOMPARE(run.exitCode, status);
    if (status == 2)
        QVERIFY2(run.err.startsWith(QStringLiteral("Usage: huesnap ")), qPrintable(run.err));
    else
        QCOMPARE(run.err, line);
    // The clipboard is read only after a success. It is the display's, where patch 1 gave ff8000.
    if (status == 0)
        QCOMPARE(clipboardText(), QStringLiteral("ff8000"));
}

void TestE2eCommand::onlyAPrivateRuntimeFolderTakesCommands_data()
{
    QTest::addColumn<QString>("runtimeDir"); // in a fresh folder; empty: unset
    QTest::addColumn<bool>("relative"); // XDG_RUNTIME_DIR is runtimeDir as it stands
    QTest::addColumn<int>("permissions"); // of that folder, when the test makes it
    QTest::addColumn<bool>("ownedByAnotherUser");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("refusal"); // what the line and Huesnap's warning say

    QTest::newRow("owned and private") << "run" << false << 0700 << false << 0 << QString();
    // With no folder name the mode is not used: the program makes its own folder below TMPDIR.
    QTest::newRow("unset: a private folder in TMPDIR") << QString() << false << 0 << false << 0 << QString();
    QTest::newRow("relative") << "relative/run" << true << 0700 << false << 1
                              << "XDG_RUNTIME_DIR is not an absolute path (relative/run)";
    // A mode of -1 keeps the test from making the folder, so the program has to do it.
    QTest::newRow("missing: made, private") << "gone" << false << -1 << false << 0 << QString();
    // The text stops after the mode because it is searched for within a longer line.
    QTest::newRow("open to the group") << "run" << false << 0750 << false << 1 << "is open to other users (mode 0750";
    QTest::newRow("open to everyone") << "run" << false << 0777 << false << 1 << "is open to other users (mode 0777";
    QTest::newRow("shared, sticky") << "run" << false << 01777 << false << 1 << "is open to other users (mode 1777";
    QTest::newRow("another user's") << "run" << false << 0700 << true << 1 << "belongs to another user";
}

void TestE2eCommand::onlyAPrivateRuntimeFolderTakesCommands()
{
    QFETCH(QString, runtimeDir);
    QFETCH(bool, relative);
    QFETCH(int, permissions);
    QFETCH(bool, ownedByAnotherUser);
    QFETCH(int, status);
    QFETCH(QString, refusal);

    // Only root may give a folder away, and userId() returns 0 when the user does not exist.
    // Either way the row cannot be set up.
    if (ownedByAnotherUser && (::geteuid() != 0 || userId(kOtherUser) == 0))
        QSKIP("Giving a folder to another user needs root and the user huesnap-wayland");
    QTemporaryDir base;
    QVERIFY(base.isValid());
    QProcessEnvironment session = QProcessEnvironment::systemEnvironment();
    // Points the fallback at the fresh folder, so that a run without XDG_RUNTIME_DIR leaves
    // nothing in the system's own temporary folder.
    session.insert(QStringLiteral("TMPDIR"), base.path());
    if (runtimeDir.isEmpty()) {
        session.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    } else if (relative) {
        // Whatever folder the program runs in: never a place for the socket.
        session.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    } else {
        session.insert(QStringLiteral("XDG_RUNTIME_DIR"), base.filePath(runtimeDir));
    }
    if (permissions >= 0 && !runtimeDir.isEmpty() && !relative) {
        const QByteArray path = QFile::encodeName(base.filePath(runtimeDir));
        // Made first and given its mode afterwards: chmod() sets the bits exactly, while those of
        // a new folder are narrowed by the umask.
        QVERIFY(QDir(base.path()).mkpath(runtimeDir));
        QCOMPARE(::chmod(path.constData(), mode_t(permissions)), 0);
        if (ownedByAnotherUser)
            QCOMPARE(::chown(path.constData(), userId(kOtherUser), gid_t(-1)), 0);
    }
    Huesnap huesnap(session, Huesnap::ErrorOutput::Captured);
    // The window has to appear in the refused rows too; only the commands are switched off.
    QVERIFY(!huesnap.window().isEmpty());
    patches[0]->pointAtCentre();
    if (status == 0) {
        QVERIFY(answersCommands(session));
        const ServedRun run = runHuesnap({"--sample", "1"}, session);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QString());
        QCOMPARE(clipboardText(), QStringLiteral("ff8000"));
        // The fallback folder is named after the login name of the user the test runs as, for
        // example runtime-name.
        const QString folder = runtimeDir.isEmpty() ? base.filePath(QStringLiteral("runtime-%1")
                                                                         .arg(QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name)))
                                                    : base.filePath(runtimeDir);
        // Also holds for folders the program made itself: they must come out closed to group and
        // others.
        QCOMPARE(QFileInfo(folder).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                                     | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
        QCOMPARE(QDir(folder).entryList({"huesnap-*.socket"}, QDir::System).size(), 1);
        return;
    }
    // The window can be up before the warning is written, so the text is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(huesnap.errorOutput().contains(QStringLiteral("Taking no commands: ")), 15000);
    QVERIFY2(huesnap.errorOutput().contains(refusal), qPrintable(huesnap.errorOutput()));
    // The sender judges the folder for itself and names the same reason as the window, in one line
    // of output.
    const ServedRun run = runHuesnap({"--sample", "1"}, session);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.startsWith(QStringLiteral("huesnap: Huesnap takes no commands in this session: ")),
             qPrintable(run.err));
    QVERIFY2(run.err.contains(refusal), qPrintable(run.err));
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
    // Nothing was put anywhere else: no socket in the shared folders.
    QCOMPARE(QDir(base.path()).entryList({"huesnap-*"}, QDir::System | QDir::Files).size(), 0);
}

void TestE2eCommand::anotherUsersListenerGetsNothing()
{
    if (::geteuid() != 0 || userId(kOtherUser) == 0)
        QSKIP("Another user's folder needs root and the user huesnap-wayland");
    // Another user made the fallback folder first and listens in it.
    QTemporaryDir base;
    QVERIFY(base.isValid());
    // Opened to others, so that the other user can reach the folder inside it.
    QVERIFY(QFile::setPermissions(base.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                   | QFileDevice::ReadOther | QFileDevice::WriteOther
                                                   | QFileDevice::ExeOther));
    QProcessEnvironment session = QProcessEnvironment::systemEnvironment();
    session.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    session.insert(QStringLiteral("TMPDIR"), base.path());
    const QString folder = base.filePath(QStringLiteral("runtime-%1").arg(QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name)));
    QVERIFY(QDir().mkpath(folder));
    // This test plays the other user's program: it listens at the very path that Huesnap would
    // use.
    QLocalServer listener;
    const QString socketName =
        QDir(folder).filePath(QStringLiteral("huesnap-%1.socket").arg(sessionKey(QByteArray(), qgetenv("DISPLAY"))));
    QVERIFY(listener.listen(socketName));
    // Given away only after the socket is in place. A group of -1 leaves the group unchanged.
    QCOMPARE(::chown(QFile::encodeName(folder).constData(), userId(kOtherUser), gid_t(-1)), 0);

    // The commands have to look at the folder's owner before they connect, although somebody is
    // listening there.
    for (const QStringList &arguments : {QStringList{"--sample", "1"}, QStringList{"--copy", "3"}}) {
        const ServedRun run = runHuesnap(arguments, session);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("belongs to another user")), qPrintable(run.err));
    }
    {
        Huesnap huesnap(session, Huesnap::ErrorOutput::Captured);
        QVERIFY(!huesnap.window().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(huesnap.errorOutput().contains(QStringLiteral("belongs to another user")), 15000);
        // The window goes on without its socket; only the commands are gone.
        QCOMPARE(huesnap.process.state(), QProcess::Running);
    }
    // Lets the listener take in a connection that may be waiting. Without this the check below
    // could miss one and pass wrongly.
    QCoreApplication::processEvents();
    QVERIFY(!listener.hasPendingConnections());
}

// A link planted under the fallback folder's name: it leads to a private
// folder of this user's now, but whoever planted it can point it elsewhere
// once Huesnap has looked, so the link itself is refused.
void TestE2eCommand::aLinkInPlaceOfTheFolderIsRefused()
{
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString target = base.filePath(QStringLiteral("ours"));
    QVERIFY(QDir(base.path()).mkdir(QStringLiteral("ours")));
    // The target by itself would be accepted: it belongs to this user and has mode 0700. The link
    // is thus the only thing left to refuse.
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0700), 0);
    const QString folder =
        base.filePath(QStringLiteral("runtime-%1").arg(QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name)));
    QVERIFY(QFile::link(target, folder));
    QProcessEnvironment session = QProcessEnvironment::systemEnvironment();
    session.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    session.insert(QStringLiteral("TMPDIR"), base.path());

    {
        Huesnap huesnap(session, Huesnap::ErrorOutput::Captured);
        QVERIFY(!huesnap.window().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(huesnap.errorOutput().contains(QStringLiteral("Taking no commands: ")), 15000);
        QVERIFY2(huesnap.errorOutput().contains(QStringLiteral("is a symbolic link")), qPrintable(huesnap.errorOutput()));
        // The command has to refuse the link as well as the window, and for the same reason.
        const ServedRun run = runHuesnap({"--sample", "1"}, session);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("is a symbolic link")), qPrintable(run.err));
    }
    // Nothing went through the link.
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(), 0);
}

void TestE2eCommand::displaySpellingsNameOneSession_data()
{
    QTest::addColumn<QString>("display"); // %1: the number of the display the window runs on
    QTest::addColumn<bool>("sameSession");

    QTest::newRow(":N") << ":%1" << true;
    QTest::newRow(":N.0") << ":%1.0" << true;
    QTest::newRow(":N.1, another screen") << ":%1.1" << true;
    QTest::newRow("unix:N") << "unix:%1" << true;
    QTest::newRow("unix:N.0") << "unix:%1.0" << true;
    // Both places of %1 are filled. With display 82 this reads /tmp/.X11-unix/X82:82.
    QTest::newRow("the socket's path:N") << "/tmp/.X11-unix/X%1:%1" << true;
    QTest::newRow(":0N, a leading zero") << ":0%1" << true;
    // A digit in front makes another number: 82 becomes 182, while a zero in front in the row
    // above changes nothing.
    QTest::newRow("another display") << ":1%1" << false;
    QTest::newRow("another host") << "elsewhere:%1" << false;
    // The host name stays part of the key, so this counts as another session even if it leads to
    // the same server.
    QTest::newRow("over TCP to this machine") << "localhost:%1" << false;
}

void TestE2eCommand::displaySpellingsNameOneSession()
{
    QFETCH(QString, display);
    QFETCH(bool, sameSession);

    // Takes what follows the last colon and cuts the screen off: :82.0 gives 82.0 and then 82.
    const QString number = QString::fromLocal8Bit(qgetenv("DISPLAY")).section(QLatin1Char(':'), -1).section(QLatin1Char('.'), 0, 0);
    QVERIFY(!number.isEmpty());
    MainWindow window;
    // If the command reaches this window, the text goes to the clipboard; if not, the clipboard
    // keeps its old text. The two cases cannot be mixed up.
    row(window, 2)->setText(QStringLiteral("kept"));
    QGuiApplication::clipboard()->setText(kElsewhere);

    QProcessEnvironment session = QProcessEnvironment::systemEnvironment();
    session.insert(QStringLiteral("DISPLAY"), display.arg(number));
    // A Wayland name would take precedence over DISPLAY in the key, and all the spellings would
    // then look alike.
    session.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const ServedRun run = runHuesnap({"--copy", "2"}, session);
    QCOMPARE(run.exitCode, sameSession ? 0 : 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), sameSession ? QStringLiteral("kept") : kElsewhere);
}

void TestE2eCommand::connectionFloodLeavesCommandsAndHotkeys()
{
    PrivateSession session;
    QVERIFY(session.valid);
    Huesnap huesnap(session.environment, Huesnap::ErrorOutput::Captured);
    QVERIFY(!huesnap.window().isEmpty());
    QVERIFY(answersCommands(session.environment));
    // All keys must be registered before descriptors run short, since the hotkey is used again
    // after the flood.
    QTRY_COMPARE_WITH_TIMEOUT(huesnap.registeredHotKeys(), kHotKeyCount, 10000);

    // Only a few descriptors left to the running program, as at a desktop's
    // usual limit after many idle connections.
    const QString pid = QString::number(huesnap.process.processId());
    // Each entry in this folder is one open descriptor. Many are links to things that are no
    // files, such as sockets, and QDir lists those only with the System filter.
    const int open = QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
    QVERIFY(open > 0);
    // Leaves room for about four more: with 40 open the limit becomes 44.
    const QString limit = QString::number(open + 4);
    // Sets the soft and the hard limit of the running process to the same value.
    QCOMPARE(run(QStringLiteral("prlimit"), {"--pid", pid, QStringLiteral("--nofile=%1:%1").arg(limit)}).exitCode, 0);

    QElapsedTimer flooding;
    flooding.start();
    {
        const QString name = QDir(session.folder.path()).filePath(
            QStringLiteral("huesnap-%1.socket").arg(sessionKey(QByteArray(), qgetenv("DISPLAY"))));
        // Keeps the sockets alive, so that the connections pile up until the block ends and closes
        // them together.
        std::vector<std::unique_ptr<QLocalSocket>> flood;
        for (int i = 0; i < 1000; ++i) {
            flood.push_back(std::make_unique<QLocalSocket>());
            flood.back()->connectToServer(name);
            QCoreApplication::processEvents();
        }
    }
    // The flood is over: the command and the hotkey work again.
    patches[0]->pointAtCentre();
    ServedRun last;
    QVERIFY2(waitFor(
                 [&] {
                     // Retried because the program may need a moment to get rid of the closed
                     // connections. The last run is kept for the failure message.
                     last = runHuesnap({"--sample", "1"}, session.environment);
                     return last.exitCode == 0;
                 },
                 20000),
             qPrintable(QStringLiteral("status %1: %2").arg(last.exitCode).arg(last.err + huesnap.errorOutput())));
    QTRY_COMPARE(clipboardText(), QStringLiteral("ff8000"));
    // Another patch than the command sampled, so the new clipboard text can only have come from
    // the hotkey.
    patches[1]->pointAtCentre();
    FakeInput input;
    QVERIFY(input.isOpen());
    input.pressDigitWith(1, false);
    input.sync();
    QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), QStringLiteral("1234ab"), 10000);
    QCOMPARE(huesnap.process.state(), QProcess::Running);

    // A short log: a line a second at most, not one per connection.
    const qint64 seconds = flooding.elapsed() / 1000 + 1;
    const QStringList commandLines = huesnap.errorOutput().split(QLatin1Char('\n')).filter(QStringLiteral("huesnap.command:")).filter(QRegularExpression(QStringLiteral("Dropped|Stopped|again")));
    QVERIFY2(commandLines.size() <= 2 * seconds + 2, qPrintable(commandLines.join(QLatin1Char('\n'))));
}

void TestE2eCommand::sampleRightAfterAnotherClientsClaim()
{
    PrivateSession session;
    QVERIFY(session.valid);
    Huesnap huesnap(session.environment);
    QVERIFY(!huesnap.window().isEmpty());
    QVERIFY(answersCommands(session.environment));
    FakeInput input;
    QVERIFY(input.isOpen());
    OtherXClient other;
    const QString expected[3] = {QStringLiteral("ff8000"), QStringLiteral("1234ab"), QStringLiteral("00c864")};

    // Another program copies, and the very next moment Ctrl+1 samples: the
    // sample's claim must not lose to the older one.
    for (int round = 0; round < 30; ++round) {
        // Each round expects another colour than the round before, so text left over from the last
        // sample cannot pass for the new one.
        const int patch = round % 3;
        patches[patch]->pointAtCentre();
        // The claim has to be in place before the key is pressed, and no wait stands between the
        // two, so that they come as close together as possible.
        QVERIFY(other.claimClipboard());
        input.pressDigitWith(1, false);
        input.flush();
        // Huesnap has taken the clipboard once the other client no longer owns it. Reading the
        // text earlier could still ask the other client.
        QVERIFY2(waitFor([&] { return !other.ownsClipboard(); }, 10000),
                 qPrintable(QStringLiteral("round %1: the other client kept the clipboard").arg(round)));
        QCOMPARE(clipboardText(), expected[patch]);
    }
}

// Windows, the clipboard and the event loop need an application object, so this test has the full
// main function.
QTEST_MAIN(TestE2eCommand)
#include "tst_e2e_command.moc"
