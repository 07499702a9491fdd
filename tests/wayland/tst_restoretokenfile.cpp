// SPDX-License-Identifier: MIT
// The screen cast's restore token file: what is read back counts only when it
// is a file of the user's own that holds a token and nothing else, and a
// token is kept where only its owner reads it. No session needed.
#include "logcapture.h"
#include "wayland/restoretokenfile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

// Puts one kind of thing at the token's path in a fresh temporary folder, lets RestoreTokenFile
// read it or keep a token over it, and then checks the result, the warnings and what is left on
// disk. Each data row names a Kind, which make() turns into a file, link, pipe or folder, and the
// log is captured only after that. The rows with another user's file need root and are skipped
// otherwise.
const QByteArray kToken = QByteArrayLiteral("0f6c2a55-9d1e-4b7a-8c3f-2e5d7a9b1c40");
const QByteArray kOtherToken = QByteArrayLiteral("7d8e9f00-1a2b-4c3d-9e4f-5a6b7c8d9e0f");
// Part of the warning for a refused file; warnedOnce() looks for it inside the whole message.
const QString kForeign = QStringLiteral("is not one the desktop gave");
// Nobody's user and group, on Debian as elsewhere.
constexpr uid_t kNobody = 65534;

// What lies where the token is kept.
enum class Kind {
    Nothing,
    File,
    // A file that only its owner may neither read nor write.
    FileWithoutPermissions,
    FileOfAnotherUser,
    FileWritableByOthers,
    LinkToFile,
    Pipe,
    Folder,
};

// One warning that contains warning, or none where it is empty.
bool warnedOnce(const LogCapture &log, const QString &warning)
{
    // Every warning counts, not just the matching ones, so an unrelated second warning fails the
    // row too.
    const QStringList warnings = log.lines(QtWarningMsg);
    if (warning.isEmpty())
        return warnings.isEmpty();
    return warnings.size() == 1 && warnings.first().contains(warning);
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestRestoreTokenFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each data row, so no row sees what an earlier one left at the path.
    void init();
    void readsOnlyATokenOfItsOwn_data();
    void readsOnlyATokenOfItsOwn();
    void keepsTheTokenPrivately_data();
    void keepsTheTokenPrivately();

private:
    // Puts a thing of that kind at path; content goes into the file (for a
    // link, into the file it points to: target).
    bool make(Kind kind, const QString &path, const QByteArray &content);
    QString path() const { return folder->filePath(QStringLiteral("data/screencast-restore-token")); }
    QString target() const { return folder->filePath(QStringLiteral("elsewhere")); }

    // Assigning a new folder destroys the previous one, and QTemporaryDir then deletes its
    // contents.
    std::unique_ptr<QTemporaryDir> folder;
};

void TestRestoreTokenFile::init()
{
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
    QVERIFY(QDir(folder->path()).mkpath(QStringLiteral("data")));
}

// Returns false as soon as one step fails. The mode is set with chmod after writing, because the
// umask would alter a mode given at creation and a file with mode 0 could not be opened for
// writing by an ordinary owner.
bool TestRestoreTokenFile::make(Kind kind, const QString &at, const QByteArray &content)
{
    const QByteArray name = QFile::encodeName(at);
    const auto write = [&content](const QString &file) {
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(content) == content.size();
    };
    switch (kind) {
    case Kind::Nothing:
        return true;
    case Kind::File:
        return write(at) && ::chmod(name.constData(), 0600) == 0;
    case Kind::FileWithoutPermissions:
        return write(at) && ::chmod(name.constData(), 0) == 0;
    case Kind::FileOfAnotherUser:
        // Mode 0644 leaves the file readable by all and writable by its owner alone, so the owner
        // is the only thing wrong with it.
        return write(at) && ::chmod(name.constData(), 0644) == 0 && ::chown(name.constData(), kNobody, kNobody) == 0;
    case Kind::FileWritableByOthers:
        return write(at) && ::chmod(name.constData(), 0666) == 0;
    case Kind::LinkToFile:
        // The content goes to the target, outside the data folder, so a test can later check it
        // separately from the path itself.
        return write(target()) && QFile::link(target(), at);
    case Kind::Pipe:
        return ::mkfifo(name.constData(), 0600) == 0;
    case Kind::Folder:
        return QDir().mkdir(at);
    }
    // Reached only by a value that is no enumerator, as each case returns.
    return false;
}

void TestRestoreTokenFile::readsOnlyATokenOfItsOwn_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QString>("warning");
    QTest::newRow("a token the desktop gave") << Kind::File << kToken + '\n' << kToken << QString();
    // A missing file is the ordinary first run: an empty token, but no warning, unlike the refused
    // files below.
    QTest::newRow("no file") << Kind::Nothing << QByteArray() << QByteArray() << QString();
    QTest::newRow("no token") << Kind::File << QByteArray("not a token; rm -rf ~\n") << QByteArray() << kForeign;
    QTest::newRow("a token and another line")
        << Kind::File << kToken + '\n' + kOtherToken + '\n' << QByteArray() << kForeign;
    // The NUL is added as a counted byte, since a C string would end at it and the row would test
    // a plain token.
    QTest::newRow("a token with a NUL byte")
        << Kind::File << kToken + QByteArray(1, '\0') + '\n' << QByteArray() << kForeign;
    QTest::newRow("bytes that are no text")
        << Kind::File << QByteArray("\xff\xfe\x80", 3) + kToken << QByteArray() << kForeign;
    // 36 characters of token and 1048576 blanks make 1048612 bytes; the blanks must not be trimmed
    // away to leave a valid token.
    QTest::newRow("a token and a megabyte of blanks")
        << Kind::File << kToken + QByteArray(1 << 20, ' ') << QByteArray() << kForeign;
    QTest::newRow("a link to a token") << Kind::LinkToFile << kToken + '\n' << QByteArray() << kForeign;
    QTest::newRow("a pipe that nobody writes") << Kind::Pipe << QByteArray() << QByteArray() << kForeign;
    QTest::newRow("a folder") << Kind::Folder << QByteArray() << QByteArray() << kForeign;
    QTest::newRow("another user's token") << Kind::FileOfAnotherUser << kToken + '\n' << QByteArray() << kForeign;
    QTest::newRow("a token that others may write")
        << Kind::FileWritableByOthers << kToken + '\n' << QByteArray() << kForeign;
}

void TestRestoreTokenFile::readsOnlyATokenOfItsOwn()
{
    QFETCH(Kind, kind);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, token);
    QFETCH(QString, warning);
    // This has to come before make(), whose chown fails without root and would turn the skip into
    // a failure.
    if (kind == Kind::FileOfAnotherUser && ::geteuid() != 0)
        QSKIP("Only root can give a file to another user");
    QVERIFY(make(kind, path(), content));

    const LogCapture log;
    std::atomic<bool> done{false};
    QString read;
    // Opening a pipe for reading can block until a writer appears, so the read gets its own thread
    // and this one stays free to time out. The string read needs no lock: it is looked at only
    // after join().
    std::thread reader([&] {
        read = RestoreTokenFile(path()).read();
        done = true;
    });
    const bool returned = QTest::qWaitFor([&done] { return done.load(); }, 5000);
    if (!returned) {
        // The read waits for a writer: one comes and goes, so that it ends.
        const int writer = ::open(QFile::encodeName(path()).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // With O_NONBLOCK the open fails at once if no reader has the pipe open, so this cannot
        // hang if the read ended in the meantime.
        if (writer >= 0)
            ::close(writer);
    }
    // Joined before the first check, because a failing QVERIFY returns from the function and
    // destroying a thread that is still joinable ends the program.
    reader.join();
    QVERIFY2(returned, "the read waited on the file");
    QCOMPARE(read, QString::fromLatin1(token));
    QVERIFY2(warnedOnce(log, warning), qPrintable(log.lines(QtWarningMsg).join(QLatin1Char('\n'))));
}

void TestRestoreTokenFile::keepsTheTokenPrivately_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("token");
    // Whether the file holds the token afterwards.
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("warning");
    QTest::newRow("the first token") << Kind::Nothing << kToken << true << QString();
    QTest::newRow("over the last token") << Kind::File << kToken << true << QString();
    // Its owner, unless root, cannot open this file for writing, so keep() has to put a new one in
    // its place.
    QTest::newRow("over a file without permissions") << Kind::FileWithoutPermissions << kToken << true << QString();
    QTest::newRow("over another user's file") << Kind::FileOfAnotherUser << kToken << true << QString();
    QTest::newRow("over a link") << Kind::LinkToFile << kToken << true << QString();
    // An empty token removes the file without a warning, while the malformed one below leaves the
    // old file alone and warns. Both return false.
    QTest::newRow("no token given") << Kind::File << QByteArray() << false << QString();
    QTest::newRow("a token that is no UUID")
        << Kind::File << QByteArray("../../.bashrc") << false << QStringLiteral("not a UUID: not kept");
}

void TestRestoreTokenFile::keepsTheTokenPrivately()
{
    QFETCH(Kind, kind);
    QFETCH(QByteArray, token);
    QFETCH(bool, kept);
    QFETCH(QString, warning);
    if (kind == Kind::FileOfAnotherUser && ::geteuid() != 0)
        QSKIP("Only root can give a file to another user");
    // A different valid token, so that old content cannot be mistaken for the new.
    const QByteArray before = kOtherToken + '\n';
    QVERIFY(make(kind, path(), before));

    const LogCapture log;
    QCOMPARE(RestoreTokenFile(path()).keep(QString::fromLatin1(token)), kept);
    QVERIFY2(warnedOnce(log, warning), qPrintable(log.lines(QtWarningMsg).join(QLatin1Char('\n'))));

    // Where a link pointed stays as it was: the token goes nowhere else.
    if (kind == Kind::LinkToFile) {
        QFile elsewhere(target());
        QVERIFY(elsewhere.open(QIODevice::ReadOnly));
        QCOMPARE(elsewhere.readAll(), before);
    }
    struct stat info {};
    if (!kept) {
        if (token.isEmpty()) {
            // The old token must be gone from the path. lstat does not follow links, so even a
            // dangling link left there would be noticed.
            QCOMPARE(::lstat(QFile::encodeName(path()).constData(), &info), -1);
        } else {
            QFile left(path());
            QVERIFY(left.open(QIODevice::ReadOnly));
            QCOMPARE(left.readAll(), before);
        }
        return;
    }
    QCOMPARE(::lstat(QFile::encodeName(path()).constData(), &info), 0);
    // In the link row this shows that the link itself was replaced: lstat would report a link
    // here, not a regular file.
    QVERIFY(S_ISREG(info.st_mode));
    QCOMPARE(info.st_uid, ::geteuid());
    // The mask takes in the setuid, setgid and sticky bits as well, so the mode has to be exactly
    // 0600.
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
    // What keep() writes has to pass the checks of read(), here through a second object on the
    // same path.
    QCOMPARE(RestoreTokenFile(path()).read(), QString::fromLatin1(token));
}

QTEST_GUILESS_MAIN(TestRestoreTokenFile)
#include "tst_restoretokenfile.moc"
