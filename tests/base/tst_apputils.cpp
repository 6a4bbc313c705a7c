/*
 * Tests free helper functions with tables of inputs and exact outputs, and the folder and device
 * id functions with real files. initTestCase() points XDG_DATA_HOME at a temporary directory
 * before a test asks for the user data folder, so the files go there. cleanup() removes both
 * places of guid.dat after each test, because a leftover id would be returned to the next test in
 * place of a new one.
 */
#include "AppUtils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestAppUtils : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void ensureTrailingSlash_data();
    void ensureTrailingSlash();
    void checkDigit_data();
    void checkDigit();
    void md5Hex_data();
    void md5Hex();
    void hexToBytes_data();
    void hexToBytes();
    void hmacSha1_data();
    void hmacSha1();
    void hmacSha1LongKey();
    void percentEncode_data();
    void percentEncode();
    void folders();
    void deviceIdCreatedOnceAndKept();
    void deviceIdReturnedAsStored();
    void deviceIdFallsBackToUserFolder();
    void fileVersionWithoutResourceIsEmpty();

private:
    // The two places where GetDeviceId() may keep its id: the application folder first, the user
    // folder when the first cannot be written.
    QString appGuid() const { return GetApplicationFolder() + QStringLiteral("guid.dat"); }
    QString userGuid() const { return GetUserDataFolder() + QStringLiteral("guid.dat"); }

    QTemporaryDir m_home;
};

void TestAppUtils::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("XDG_DATA_HOME", m_home.path().toLocal8Bit());
}

void TestAppUtils::cleanup()
{
    // QFile::remove() fails on a directory and removeRecursively() accepts a missing path, so the
    // pair copes with a file, with the folder deviceIdFallsBackToUserFolder() makes, and with
    // nothing at all.
    QFile::remove(appGuid());
    QDir(appGuid()).removeRecursively();
    QFile::remove(userGuid());
}

void TestAppUtils::ensureTrailingSlash_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // An empty path stays empty: a slash added to it would turn it into the root folder.
    QTest::newRow("empty") << "" << "";
    QTest::newRow("slash") << "/a/b/" << "/a/b/";
    QTest::newRow("backslash") << "C:\\a\\" << "C:\\a\\";
    QTest::newRow("plain") << "/a/b" << "/a/b/";
    QTest::newRow("root") << "/" << "/";
}

void TestAppUtils::ensureTrailingSlash()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // Changes its argument in place, so the fetched copy of the row is what gets compared.
    EnsureTrailingSlash(path);
    QCOMPARE(path, expected);
}

// The expected digits fit the sum of the character codes, not of the digit values, modulo 16 and
// written in hexadecimal. For "0123456789abcdef" the codes add up to 525 + 597 = 1122, and 1122
// mod 16 = 2. The empty text has sum 0 and gives '0'.
void TestAppUtils::checkDigit_data()
{
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QChar>("expected");
    QTest::newRow("sixteen zeros") << "0000000000000000" << QChar('0');
    QTest::newRow("0 to f") << "0123456789abcdef" << QChar('2');
    QTest::newRow("one") << "1" << QChar('1');
    QTest::newRow("remainder 15") << "o" << QChar('f'); // 'o' = 111, 111 mod 16 = 15
    QTest::newRow("empty") << "" << QChar('0');
}

void TestAppUtils::checkDigit()
{
    QFETCH(QString, digits);
    QFETCH(QChar, expected);
    QCOMPARE(ComputeCheckDigit(digits), expected);
}

void TestAppUtils::md5Hex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << "" << "d41d8cd98f00b204e9800998ecf8427e";
    QTest::newRow("abc") << "abc" << "900150983cd24fb0d6963f7d28e17f72";
    // The explicit length 7 keeps the NUL and "def" in the string, yet the digest must equal that
    // of "abc" alone.
    QTest::newRow("stops at NUL") << QString::fromUtf8("abc\0def", 7) << "900150983cd24fb0d6963f7d28e17f72";
    QTest::newRow("utf-8") << "中" << "aed1dfbc31703955e64806b799b67645";
}

void TestAppUtils::md5Hex()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(Md5Hex(text), expected);
}

void TestAppUtils::hexToBytes_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QByteArray>("expected");
    // Pairs are decoded from the left: "0a" gives 0x0a, "Ff" gives 0xff, and "z1" gives 0x01
    // because the bad digit counts as 0 and is not refused.
    QTest::newRow("mixed case, z counts 0") << QByteArray("0aFfz1") << QByteArray("\x0a\xff\x01", 3);
    QTest::newRow("odd tail ignored") << QByteArray("abc") << QByteArray("\xab", 1);
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("single") << QByteArray("7") << QByteArray();
}

void TestAppUtils::hexToBytes()
{
    QFETCH(QByteArray, hex);
    QFETCH(QByteArray, expected);
    QCOMPARE(HexToBytes(hex), expected);
}

void TestAppUtils::hmacSha1_data()
{
    // RFC 2202 test cases 1, 2 and 6.
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("rfc2202-1") << QByteArray(20, '\x0b') << QByteArray("Hi There")
                               << QByteArray("b617318655057264e28bc0b6fb378c8ef146be00");
    QTest::newRow("rfc2202-2") << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
                               << QByteArray("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    // This 80-byte key is longer than SHA-1's 64-byte block, so HMAC hashes it first. The keys
    // above, of 20 and 4 bytes, are padded instead.
    QTest::newRow("rfc2202-6") << QByteArray(80, '\xaa')
                               << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
                               << QByteArray("aa4ae5e15272d00e95705637ce8a3b55ed402112");
}

void TestAppUtils::hmacSha1()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, expected);
    // The message comes first and the key second. Both are byte arrays, so a swapped call would
    // compile and give another code.
    const QByteArray mac = HmacSha1(message, key);
    QCOMPARE(mac.size(), 20);
    QCOMPARE(mac.toHex(), expected);
}

void TestAppUtils::hmacSha1LongKey()
{
    // 65 bytes is the shortest key over the 64-byte block. HMAC then uses the key's digest in its
    // place, so passing that digest as the key must give the same result.
    const QByteArray key(65, 'k');
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha1);
    QCOMPARE(HmacSha1("message", key), HmacSha1("message", digest));
}

void TestAppUtils::percentEncode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unreserved kept") << "AZaz09-._~" << "AZaz09-._~";
    // A space becomes "%20" and not "+", while a literal "+" is escaped to "%2B", so the two stay
    // distinct after decoding.
    QTest::newRow("query syntax") << "a=b&c d+e/f?" << "a%3Db%26c%20d%2Be%2Ff%3F";
    QTest::newRow("utf-8, uppercase hex") << "中" << "%E4%B8%AD";
    QTest::newRow("empty") << "" << "";
}

void TestAppUtils::percentEncode()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(PercentEncode(text), expected);
}

void TestAppUtils::folders()
{
    const QString app = GetApplicationFolder();
    QVERIFY(app.endsWith(QLatin1Char('/')));
    // Has no trailing slash, unlike the other folders, so a file name cannot simply be appended to
    // it.
    QCOMPARE(GetModelFolder(), app + "asrmodel");
    QCOMPARE(GetSkinsFolder(), app + "skins/");
    QCOMPARE(GetStyleFolder(), app + "style/");
    const QString user = GetUserDataFolder();
    QCOMPARE(user, m_home.path() + "/Vesker/Parlane/");
    // This test does not make the folder itself, so the path has to exist once GetUserDataFolder()
    // has returned it.
    QVERIFY(QDir(user).exists());
}

void TestAppUtils::deviceIdCreatedOnceAndKept()
{
    const QString id = GetDeviceId();
    QCOMPARE(id.size(), 17);
    // An id is one check digit followed by sixteen lowercase hexadecimal digits, and the check
    // digit is computed over those sixteen.
    const QString digits = id.mid(1);
    QVERIFY(QRegExp(QStringLiteral("[0-9a-f]{16}")).exactMatch(digits));
    QCOMPARE(id.at(0), ComputeCheckDigit(digits));

    QFile file(appGuid());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), id.toUtf8());
    // The file now holds an id, so a second call has to return it and not make another.
    QCOMPARE(GetDeviceId(), id);

    // An empty file makes a new id.
    file.close();
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.close();
    const QString renewed = GetDeviceId();
    QCOMPARE(renewed.size(), 17);
    QVERIFY(renewed != id);
}

void TestAppUtils::deviceIdReturnedAsStored()
{
    QFile file(appGuid());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Stored text comes back unchecked and untrimmed: the newline stays, and the leading '0' is
    // accepted although the check digit of the sixteen digits after it would be '2'.
    file.write("0123456789abcdef0\n");
    file.close();
    QCOMPARE(GetDeviceId(), QStringLiteral("0123456789abcdef0\n"));
}

void TestAppUtils::deviceIdFallsBackToUserFolder()
{
    // A folder in the way of "guid.dat" stands for an application folder
    // that cannot be written.
    QVERIFY(QDir().mkpath(appGuid()));
    const QString id = GetDeviceId();
    QCOMPARE(id.size(), 17);
    QVERIFY(QFile::exists(userGuid()));
    // The folder still blocks the first place, so the second call has to find the id in the user
    // folder.
    QCOMPARE(GetDeviceId(), id);
}

void TestAppUtils::fileVersionWithoutResourceIsEmpty()
{
    QCOMPARE(GetFileVersion(), QString());
}

QTEST_GUILESS_MAIN(TestAppUtils)
#include "tst_apputils.moc"
