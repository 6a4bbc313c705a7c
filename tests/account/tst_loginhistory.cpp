/*
 * Tests the login history from a single tab-separated line up to the scrambled hexadecimal file
 * and the key file that seals its tokens. Many tests save through one LoginHistory and load
 * through a second, so that the file and not the memory is checked; others plant or read the raw
 * text with WriteRawLines and ReadRawText. The tests share one temporary home and one history
 * path, which initTestCase sets. Both the history and the key file are removed before each test,
 * so no test relies on what another left behind.
 */
#include "TestHome.h"
#include "LoginHistory.h"
#include "LoginRecord.h"
#include "TokenProtection.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class TestLoginHistory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void parse_data();
    void parse();
    void serializeWritesStandIns();
    void scrambleRoundTrip();
    void fileRoundTrip();
    void fileIsHexOfScrambledLines();
    void fileKeepsOrderAndSkipsBadLines();
    void oddHexDigitIsDropped();
    void missingFileIsEmptyHistory();
    void addMovesUserToFront();
    void addKeepsRecordsWrittenByAnotherRun();
    void clearNewestAutoLogin();
    void clearNewestAutoLoginWithoutFile();
    void tokenIsNeverStoredInClear();
    void plainTokenIsReadAndSealedOnSave();
    void tokenUnreadableWithoutKeyFile();
    void unusableKeyFileIsKept_data();
    void unusableKeyFileIsKept();
    void tamperedTokenIsDropped();
    void filesArePrivate();
    void failedWriteIsReported();

private:
    // Builds a record with just the fields most tests vary; number is 0, and the spare texts and
    // session part stay empty.
    static LoginRecord Record(const QString &id, const QString &name, bool autoLogin, const QString &token);
    void WriteRawLines(const QStringList &lines);
    QString ReadRawText() const;

    TestHome m_home;
    // Set once by initTestCase; the same path a LoginHistory without an argument is expected to
    // use.
    QString m_path;
};

LoginRecord TestLoginHistory::Record(const QString &id, const QString &name, bool autoLogin, const QString &token)
{
    LoginRecord record;
    record.Set(name, QString(), autoLogin, id, token, 0, QString(), QString(), false);
    return record;
}

// Writes the file without going through LoginHistory, so a test can plant lines that a save would
// not produce, such as broken ones or plain tokens. A failed QVERIFY here marks the test as failed
// but returns only from this helper.
void TestLoginHistory::WriteRawLines(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QLatin1Char('\n');
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(ScrambleHistory(text.toUtf8()).toHex());
}

// Undoes the two layers in reverse order, hexadecimal first and then the scrambling. Tokens stay
// as stored, so sealed ones are seen sealed. A file that cannot be opened gives an empty string.
QString TestLoginHistory::ReadRawText() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(UnscrambleHistory(QByteArray::fromHex(file.readAll())));
}

void TestLoginHistory::initTestCase()
{
    QVERIFY(m_home.isValid());
    m_path = LoginHistory::DefaultFilePath();
    // These checks matter because init() deletes both files before each test: a path outside the
    // temporary home would cost the user a real history. When initTestCase fails, Qt Test runs
    // none of the tests.
    QVERIFY(m_path.startsWith(m_home.path()));
    QVERIFY(m_path.endsWith(QStringLiteral("/Vesker/Parlane/loginhistory.dat")));
    QVERIFY(TokenKeyFile().startsWith(m_home.filePath(QStringLiteral("config/Vesker/Parlane/"))));
}

// With the key gone too, a test that seals a token starts by having a new key made.
void TestLoginHistory::init()
{
    QFile::remove(m_path);
    QFile::remove(TokenKeyFile());
}

// A line holds seven fields in this order: user id, first spare text, auto-login, token, number,
// second spare text, user name. Rows that must be refused expect "keep" as id and name, the values
// parse() puts there beforehand.
void TestLoginHistory::parse_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("spare1");
    QTest::addColumn<QString>("spare2");
    QTest::addColumn<bool>("autoLogin");
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("number");

    QTest::newRow("full") << "u1\ts1\t1\ttok\t7\ts2\tAlice" << true << "u1" << "Alice" << "s1" << "s2" << true
                          << "tok" << 7;
    // "a" and "b" in the spare fields stand for empty texts, so they read back as empty.
    QTest::newRow("stand-ins") << "u1\ta\t0\ttok\t0\tb\tAlice" << true << "u1" << "Alice" << "" << "" << false
                               << "tok" << 0;
    QTest::newRow("empty spares") << "u1\t\t0\t\t0\t\tAlice" << true << "u1" << "Alice" << "" << "" << false << ""
                                  << 0;
    // A record without a name takes the user id as its name.
    QTest::newRow("empty name") << "u1\ta\t1\ttok\t0\tb\t" << true << "u1" << "u1" << "" << "" << true << "tok"
                                << 0;
    QTest::newRow("only 1 sets auto") << "u1\ta\ttrue\ttok\t0\tb\tn" << true << "u1" << "n" << "" << "" << false
                                      << "tok" << 0;
    // A number that does not parse becomes 0 and does not cost the line.
    QTest::newRow("bad number") << "u1\ta\t1\ttok\tx9\tb\tn" << true << "u1" << "n" << "" << "" << true << "tok"
                                << 0;
    QTest::newRow("empty line") << "" << false << "keep" << "keep" << "" << "" << false << "" << 0;
    // One field too few or too many refuses the whole line, and nothing of it reaches the record.
    QTest::newRow("6 fields") << "u1\ta\t1\ttok\t0\tb" << false << "keep" << "keep" << "" << "" << false << ""
                              << 0;
    QTest::newRow("8 fields") << "u1\ta\t1\ttok\t0\tb\tn\textra" << false << "keep" << "keep" << "" << "" << false
                              << "" << 0;
}

void TestLoginHistory::parse()
{
    QFETCH(QString, line);
    QFETCH(bool, accepted);

    LoginRecord record;
    // Filled in before parsing, to show that a refused line leaves id and name alone.
    record.userId = QStringLiteral("keep");
    record.userName = QStringLiteral("keep");
    QCOMPARE(record.Parse(line), accepted);
    QTEST(record.userId, "userId");
    QTEST(record.userName, "userName");
    QTEST(record.spareText1, "spare1");
    QTEST(record.spareText2, "spare2");
    QTEST(record.autoLogin, "autoLogin");
    QTEST(record.token, "token");
    QTEST(record.number, "number");
}

// Set takes the name first and the id fourth, while the line starts with the id and ends with the
// name. The cookie text "a:1" and the logged-in flag, passed last, do not appear in the line.
void TestLoginHistory::serializeWritesStandIns()
{
    LoginRecord record;
    record.Set(QStringLiteral("Bob"), QString(), true, QStringLiteral("u2"), QStringLiteral("t"), 3, QString(),
               QStringLiteral("a:1"), true);
    QCOMPARE(record.Serialize(), QStringLiteral("u2\ta\t1\tt\t3\tb\tBob"));

    // A spare text that is exactly the stand-in reads back empty.
    record.spareText1 = QStringLiteral("a");
    record.spareText2 = QStringLiteral("b");
    LoginRecord back;
    QVERIFY(back.Parse(record.Serialize()));
    QVERIFY(back.spareText1.isEmpty());
    QVERIFY(back.spareText2.isEmpty());
}

// Runs every byte value through, zero included, since the scrambled data is binary. The length
// must not change, and the result must differ from the input, or a function that does nothing
// would pass.
void TestLoginHistory::scrambleRoundTrip()
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    const QByteArray scrambled = ScrambleHistory(all);
    QCOMPARE(scrambled.size(), all.size());
    QVERIFY(scrambled != all);
    QCOMPARE(UnscrambleHistory(scrambled), all);
}

// The Chinese name checks that text beyond ASCII survives the trip. The token is sealed on saving
// and opened again on loading, both with the key file made during this test.
void TestLoginHistory::fileRoundTrip()
{
    LoginHistory history;
    LoginRecord record;
    record.Set(QStringLiteral("张三"), QStringLiteral("x"), true, QStringLiteral("u1"), QStringLiteral("tok-1"), 0,
               QStringLiteral("y"), QStringLiteral("a:1"), true);
    QVERIFY(history.Add(record));

    LoginHistory reloaded;
    reloaded.Load();
    QCOMPARE(reloaded.Records().size(), 1);
    LoginRecord newest;
    QVERIFY(reloaded.GetNewest(newest));
    QCOMPARE(newest.userId, QStringLiteral("u1"));
    QCOMPARE(newest.userName, QStringLiteral("张三"));
    QCOMPARE(newest.spareText1, QStringLiteral("x"));
    QCOMPARE(newest.spareText2, QStringLiteral("y"));
    QCOMPARE(newest.token, QStringLiteral("tok-1"));
    QVERIFY(newest.autoLogin);
    // The session part is never written.
    QVERIFY(newest.cookieString.isEmpty());
    QVERIFY(!newest.loggedIn);
}

// Fixes the file format itself, which a round trip cannot do: a change made to both the writer and
// the reader would still pass there, yet leave existing files unreadable.
void TestLoginHistory::fileIsHexOfScrambledLines()
{
    LoginHistory history;
    QVERIFY(history.Add(Record(QStringLiteral("u1"), QStringLiteral("A"), false, QString())));

    QFile file(m_path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(!content.isEmpty());
    QCOMPARE(content.size() % 2, 0);
    for (const char c : content)
        QVERIFY2((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'), "not lowercase hexadecimal");
    // An empty token is stored as an empty field, not as a sealed empty text.
    QCOMPARE(ReadRawText(), QStringLiteral("u1\ta\t0\t\t0\tb\tA\n"));
}

// The empty line and the line with two fields are passed over without ending the load, so the
// record after them is still found. The first line of the file is the first record.
void TestLoginHistory::fileKeepsOrderAndSkipsBadLines()
{
    WriteRawLines({QStringLiteral("u1\ta\t1\tt1\t0\tb\tOne"), QString(), QStringLiteral("broken\tline"),
                   QStringLiteral("u2\ta\t0\tt2\t0\tb\tTwo")});
    LoginHistory history;
    history.Load();
    QCOMPARE(history.Records().size(), 2);
    QCOMPARE(history.Records().at(0).userId, QStringLiteral("u1"));
    QCOMPARE(history.Records().at(1).userId, QStringLiteral("u2"));
}

// The extra digit makes the length odd. The pairs must still be counted from the start, because a
// shift by one digit would garble every byte.
void TestLoginHistory::oddHexDigitIsDropped()
{
    const QByteArray hex = ScrambleHistory(QByteArrayLiteral("u1\ta\t0\tt\t0\tb\tOne\n")).toHex();
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(hex + "7");
    file.close();

    LoginHistory history;
    history.Load();
    QCOMPARE(history.Records().size(), 1);
    QCOMPARE(history.Records().first().userName, QStringLiteral("One"));
}

// A first start has no file; that gives no records, and GetNewest reports that there is none.
void TestLoginHistory::missingFileIsEmptyHistory()
{
    LoginHistory history;
    history.Load();
    QVERIFY(history.Records().isEmpty());
    LoginRecord out;
    QVERIFY(!history.GetNewest(out));
}

// Adding c, b and a gives the order a, b, c. Adding b again must give b, a, c: the old entry is
// replaced by the new data, not kept as a second one, and the others keep their order.
void TestLoginHistory::addMovesUserToFront()
{
    LoginHistory history;
    QVERIFY(history.Add(Record(QStringLiteral("c"), QStringLiteral("C"), false, QStringLiteral("tc"))));
    QVERIFY(history.Add(Record(QStringLiteral("b"), QStringLiteral("B"), false, QStringLiteral("tb"))));
    QVERIFY(history.Add(Record(QStringLiteral("a"), QStringLiteral("A"), false, QStringLiteral("ta"))));
    QVERIFY(history.Add(Record(QStringLiteral("b"), QStringLiteral("B2"), true, QStringLiteral("tb2"))));

    LoginHistory reloaded;
    reloaded.Load();
    // The same checks run on the memory of the saving object and on what a fresh one reads from
    // disk.
    for (const LoginHistory *h : {&history, &reloaded}) {
        QCOMPARE(h->Records().size(), 3);
        QCOMPARE(h->Records().at(0).userId, QStringLiteral("b"));
        QCOMPARE(h->Records().at(0).userName, QStringLiteral("B2"));
        QCOMPARE(h->Records().at(0).token, QStringLiteral("tb2"));
        QVERIFY(h->Records().at(0).autoLogin);
        QCOMPARE(h->Records().at(1).userId, QStringLiteral("a"));
        QCOMPARE(h->Records().at(2).userId, QStringLiteral("c"));
    }
}

// The first object loads before the second one writes, so it knows nothing of x. Its own Add must
// pick x up from the file before saving; writing only what it had in memory would lose that user.
void TestLoginHistory::addKeepsRecordsWrittenByAnotherRun()
{
    LoginHistory mine;
    mine.Load();
    LoginHistory other;
    QVERIFY(other.Add(Record(QStringLiteral("x"), QStringLiteral("X"), false, QString())));

    QVERIFY(mine.Add(Record(QStringLiteral("y"), QStringLiteral("Y"), false, QString())));
    QCOMPARE(mine.Records().size(), 2);
    QCOMPARE(mine.Records().at(0).userId, QStringLiteral("y"));
    QCOMPARE(mine.Records().at(1).userId, QStringLiteral("x"));
}

// The user added last, a, is at the front and is the only one to lose auto-login. Its token stays,
// and b keeps its flag.
void TestLoginHistory::clearNewestAutoLogin()
{
    LoginHistory history;
    QVERIFY(history.Add(Record(QStringLiteral("b"), QStringLiteral("B"), true, QStringLiteral("tb"))));
    QVERIFY(history.Add(Record(QStringLiteral("a"), QStringLiteral("A"), true, QStringLiteral("ta"))));

    QVERIFY(history.ClearNewestAutoLogin());
    LoginHistory reloaded;
    reloaded.Load();
    for (const LoginHistory *h : {&history, &reloaded}) {
        QCOMPARE(h->Records().size(), 2);
        QVERIFY(!h->Records().at(0).autoLogin);
        QVERIFY(h->Records().at(1).autoLogin);
        QCOMPARE(h->Records().at(0).token, QStringLiteral("ta"));
    }
}

// With no record to change, the call reports false and must not create a file.
void TestLoginHistory::clearNewestAutoLoginWithoutFile()
{
    LoginHistory history;
    QVERIFY(!history.ClearNewestAutoLogin());
    QVERIFY(!QFile::exists(m_path));
}

void TestLoginHistory::tokenIsNeverStoredInClear()
{
    LoginHistory history;
    QVERIFY(history.Add(Record(QStringLiteral("u1"), QStringLiteral("A"), true, QStringLiteral("secret-token"))));

    const QString text = ReadRawText();
    QVERIFY(!text.contains(QStringLiteral("secret-token")));
    const QStringList fields = text.split(QLatin1Char('\n')).first().split(QLatin1Char('\t'));
    // Seven fields also show that the sealed text brings no tab of its own, which would break the
    // line apart.
    QCOMPARE(fields.size(), 7);
    QVERIFY(fields.at(3).startsWith(QStringLiteral("p1:")));
    QVERIFY(QFile::exists(TokenKeyFile()));

    // Each save seals afresh, under a new nonce.
    QVERIFY(history.Add(Record(QStringLiteral("u1"), QStringLiteral("A"), true, QStringLiteral("secret-token"))));
    // The user is the same, so the file still holds one record and the fourth piece of the text is
    // its token.
    QVERIFY(ReadRawText().split(QLatin1Char('\t')).at(3) != fields.at(3));
}

// A token without the "p1:" prefix is taken as it stands. Adding another user rewrites the whole
// file, which seals the old token as well; that record has then moved to second place.
void TestLoginHistory::plainTokenIsReadAndSealedOnSave()
{
    WriteRawLines({QStringLiteral("u1\ta\t1\tplain-token\t0\tb\tOne")});
    LoginHistory history;
    history.Load();
    QCOMPARE(history.Records().first().token, QStringLiteral("plain-token"));

    QVERIFY(history.Add(Record(QStringLiteral("u2"), QStringLiteral("Two"), false, QString())));
    QVERIFY(!ReadRawText().contains(QStringLiteral("plain-token")));
    LoginHistory reloaded;
    reloaded.Load();
    QCOMPARE(reloaded.Records().at(1).token, QStringLiteral("plain-token"));
}

// Stands for a history file that was copied without its key. The user stays in the list, and just
// the token comes back empty.
void TestLoginHistory::tokenUnreadableWithoutKeyFile()
{
    LoginHistory history;
    QVERIFY(history.Add(Record(QStringLiteral("u1"), QStringLiteral("A"), true, QStringLiteral("secret-token"))));
    QVERIFY(QFile::remove(TokenKeyFile()));

    LoginHistory copied;
    copied.Load();
    QCOMPARE(copied.Records().size(), 1);
    QCOMPARE(copied.Records().first().userId, QStringLiteral("u1"));
    QVERIFY(copied.Records().first().token.isEmpty());
}

// The ways in which a key file can exist and yet give no key. A missing key file is a different
// case: there a new key is made.
void TestLoginHistory::unusableKeyFileIsKept_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("mode 000") << "mode000";
    QTest::newRow("too short") << "short";
    QTest::newRow("empty") << "empty";
    QTest::newRow("a folder") << "folder";
}

void TestLoginHistory::unusableKeyFileIsKept()
{
    QFETCH(QString, kind);

    // Saves one token under a good key first; the text and the key are kept to compare with and to
    // restore later.
    LoginHistory history;
    QVERIFY(history.Add(Record(QStringLiteral("u1"), QStringLiteral("A"), true, QStringLiteral("secret-token"))));
    const QString savedText = ReadRawText();
    const QString keyFile = TokenKeyFile();
    QFile key(keyFile);
    QVERIFY(key.open(QIODevice::ReadOnly));
    const QByteArray goodKey = key.readAll();
    key.close();

    QByteArray unusable = goodKey;
    if (kind == QLatin1String("mode000")) {
        // Permissions do not stop the superuser from reading, so the key would still be usable.
        // The skip comes before anything has been changed.
        if (::geteuid() == 0)
            QSKIP("the superuser reads a file of mode 000");
        QVERIFY(QFile::setPermissions(keyFile, QFileDevice::Permissions()));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QFile::remove(keyFile));
        QVERIFY(QDir().mkdir(keyFile));
    } else {
        // Five bytes of the key, or none, in place of the 32 a key file holds.
        unusable = kind == QLatin1String("short") ? goodKey.left(5) : QByteArray();
        QVERIFY(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(key.write(unusable), qint64(unusable.size()));
        key.close();
    }

    QString sealed;
    // Must be set before the call that logs the warning. It also acts as a check: Qt Test fails
    // the test if the expected message does not appear.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("key file .* cannot be read")));
    QVERIFY(!ProtectToken(QStringLiteral("other"), &sealed));
    QVERIFY(sealed.isEmpty());
    QVERIFY(TokenKeyUnusable());

    // A save would drop every sealed token: the history stays as it was.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not saved")));
    QVERIFY(!history.Add(Record(QStringLiteral("u2"), QStringLiteral("B"), true, QStringLiteral("token-b"))));
    QCOMPARE(ReadRawText(), savedText);

    // The key is still what it was, and opens the stored token once readable.
    if (kind == QLatin1String("folder")) {
        // Still a folder, so it was not replaced by a new key file. The rmdir that follows
        // succeeds only on an empty folder, which shows that nothing was written into it either.
        QVERIFY(QFileInfo(keyFile).isDir());
        QVERIFY(QDir().rmdir(keyFile));
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write(goodKey);
        key.close();
    } else if (kind == QLatin1String("mode000")) {
        QVERIFY(QFile::setPermissions(keyFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    } else {
        QVERIFY(key.open(QIODevice::ReadOnly));
        // The short or empty content is unchanged: overwriting it with a new key would make the
        // tokens sealed earlier unreadable for good.
        QCOMPARE(key.readAll(), unusable);
        key.close();
        QVERIFY(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
        key.write(goodKey);
        key.close();
    }
    // With the good key back, the token saved at the start opens again, so the refused save did no
    // harm to the file.
    LoginHistory reloaded;
    reloaded.Load();
    QCOMPARE(reloaded.Records().first().token, QStringLiteral("secret-token"));
}

void TestLoginHistory::tamperedTokenIsDropped()
{
    QString sealed;
    QVERIFY(ProtectToken(QStringLiteral("secret"), &sealed));
    QString token;
    QVERIFY(UnprotectToken(sealed, &token));
    QCOMPARE(token, QStringLiteral("secret"));

    // Skips the three characters of "p1:" to reach the base64 part.
    QByteArray raw = QByteArray::fromBase64(sealed.mid(3).toLatin1());
    // Flips a single bit; the sealed text must then be refused as a whole, not opened to a
    // slightly different token.
    raw[14] = char(raw.at(14) ^ 0x01);
    const QString tampered = QStringLiteral("p1:") + QString::fromLatin1(raw.toBase64());
    QVERIFY(!UnprotectToken(tampered, &token));
    // The variable still held "secret" from the successful call above, so this shows that a failed
    // one clears its output.
    QVERIFY(token.isEmpty());
    QVERIFY(!UnprotectToken(QStringLiteral("p1:not base64!"), &token));
    QVERIFY(!UnprotectToken(QStringLiteral("p1:"), &token));

    // In a file, the same damage costs the record its token but not its place in the history.
    WriteRawLines({QStringLiteral("u1\ta\t1\t") + tampered + QStringLiteral("\t0\tb\tOne")});
    LoginHistory history;
    history.Load();
    QCOMPARE(history.Records().size(), 1);
    QVERIFY(history.Records().first().token.isEmpty());
}

void TestLoginHistory::filesArePrivate()
{
    // An existing file with loose permissions is replaced by a private one.
    QFile loose(m_path);
    QVERIFY(loose.open(QIODevice::WriteOnly));
    loose.close();
    QVERIFY(loose.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                 | QFileDevice::ReadOther));

    LoginHistory history;
    QVERIFY(history.Add(Record(QStringLiteral("u1"), QStringLiteral("A"), true, QStringLiteral("t"))));
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Covers the owner, user, group and other bits. Qt also reports the current user's rights,
    // which for one's own file repeat the owner's, so they are masked out: 0x6600 becomes 0x6000,
    // which is owner read and write. Any group or other bit would remain and fail the comparison.
    const auto all = QFileDevice::Permissions(0x7777);
    QCOMPARE(QFileInfo(m_path).permissions() & all & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), ownerOnly);
    QCOMPARE(QFileInfo(TokenKeyFile()).permissions() & all & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             ownerOnly);
    QCOMPARE(QFileInfo(TokenKeyFile()).size(), qint64(32));
}

void TestLoginHistory::failedWriteIsReported()
{
    // A file where the history's folder should be: nothing can be written.
    QTemporaryDir dir;
    // The history's path runs through a plain file, so its folder can neither exist nor be
    // created. Unlike file permissions, this stops the superuser too.
    const QString notAFolder = dir.filePath(QStringLiteral("plain-file"));
    QFile blocker(notAFolder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    LoginHistory history(notAFolder + QStringLiteral("/loginhistory.dat"));
    QVERIFY(!history.Add(Record(QStringLiteral("u1"), QStringLiteral("A"), true, QStringLiteral("t"))));
    // The run goes on with the user in memory.
    QCOMPARE(history.Records().size(), 1);
}

// The guiless main sets up a QCoreApplication, so the tests need no display. The moc file is
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestLoginHistory)
#include "tst_loginhistory.moc"
