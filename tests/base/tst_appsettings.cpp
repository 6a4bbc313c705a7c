/*
 * Checks settings lookups against two INI files, a defaults file in the application folder and an
 * override whose path goes into PARLANE_SETTINGS. init() writes both files, sets the variable and
 * then calls Reload(), so a test starts from the same values whatever the one before it changed or
 * deleted. The tests then alter a file or the variable and compare lookups before and after
 * another Reload(). The last test mixes lookups and reloads from several threads.
 */
#include "AppSettings.h"

#include "AppUtils.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A short write gives false just as a failed open does. The file is closed, and so flushed, when
// it goes out of scope, before a caller can reload.
bool WriteFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// The keys serve different cases: "both" is also in kOverride, "defaults_only" is not, "list" has
// commas without quotes, and "word" cannot be read as a number.
const QByteArray kDefaults = "[net]\n"
                             "both=from-defaults\n"
                             "defaults_only=kept\n"
                             "list=a,b,c\n"
                             "number=42\n"
                             "word=forty\n";
const QByteArray kOverride = "[net]\n"
                             "both=from-override\n"
                             "override_only=\"quoted, with comma\"\n";

} // namespace

// The settings are read once per process, the defaults beside the executable
// (this test runs from a folder of its own) under the file PARLANE_SETTINGS
// names when the first lookup is made.
class TestAppSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void lookup_data();
    void lookup();
    void numbers();
    void readOnceAndKept();
    void overrideNamedAtTheFirstLookup();
    void missingOverrideLeavesTheDefaults();
    void lookupsFromManyThreads();

private:
    // Lies in the application folder, outside m_dir, so the temporary directory does not take it
    // away and cleanupTestCase() has to.
    QString m_defaults;
    QTemporaryDir m_dir;
    QString m_override;
    QByteArray m_previousEnvironment;
};

void TestAppSettings::initTestCase()
{
    m_previousEnvironment = qgetenv("PARLANE_SETTINGS");
    m_defaults = AppSettings::DefaultsFile();
    QCOMPARE(m_defaults, GetApplicationFolder() + QStringLiteral("services.ini"));
    m_override = m_dir.filePath(QStringLiteral("override.ini"));
}

void TestAppSettings::cleanupTestCase()
{
    QFile::remove(m_defaults);
    qputenv("PARLANE_SETTINGS", m_previousEnvironment);
    // Comes after the file is removed and the variable put back, so no value of the test files
    // stays loaded.
    AppSettings::Reload();
}

void TestAppSettings::init()
{
    QVERIFY(WriteFile(m_defaults, kDefaults));
    QVERIFY(WriteFile(m_override, kOverride));
    qputenv("PARLANE_SETTINGS", m_override.toLocal8Bit());
    // Must come last: lookups keep the values already read, so files and variable changed without
    // a reload would go unseen.
    AppSettings::Reload();
}

void TestAppSettings::lookup_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("override wins") << QStringLiteral("net/both") << QStringLiteral("from-override");
    QTest::newRow("defaults only") << QStringLiteral("net/defaults_only") << QStringLiteral("kept");
    QTest::newRow("override only") << QStringLiteral("net/override_only") << QStringLiteral("quoted, with comma");
    QTest::newRow("unquoted commas") << QStringLiteral("net/list") << QStringLiteral("a,b,c");
    QTest::newRow("nowhere") << QStringLiteral("net/missing") << QStringLiteral("fallback");
    // "both" exists in group "net", so a lookup that ignored the group would give "from-override"
    // here.
    QTest::newRow("other group") << QStringLiteral("other/both") << QStringLiteral("fallback");
}

void TestAppSettings::lookup()
{
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QCOMPARE(AppSettings::String(key, QStringLiteral("fallback")), expected);
}

// The default 7 comes back for text that is no number as well as for a missing key. Value()
// without a default shows a missing key as an invalid value.
void TestAppSettings::numbers()
{
    QCOMPARE(AppSettings::Int(QStringLiteral("net/number"), 7), 42);
    QCOMPARE(AppSettings::Int(QStringLiteral("net/word"), 7), 7);
    QCOMPARE(AppSettings::Int(QStringLiteral("net/missing"), 7), 7);
    QVERIFY(!AppSettings::Value(QStringLiteral("net/missing")).isValid());
}

void TestAppSettings::readOnceAndKept()
{
    QCOMPARE(AppSettings::String(QStringLiteral("net/both")), QStringLiteral("from-override"));

    // Both files change, and one goes: the values read stay.
    QVERIFY(WriteFile(m_override, "[net]\nboth=changed\n"));
    QVERIFY(QFile::remove(m_defaults));
    QCOMPARE(AppSettings::String(QStringLiteral("net/both")), QStringLiteral("from-override"));
    QCOMPARE(AppSettings::String(QStringLiteral("net/defaults_only")), QStringLiteral("kept"));

    // After this the defaults file is gone and the override has one key left, so "defaults_only"
    // must vanish and not linger from the first read.
    AppSettings::Reload();
    QCOMPARE(AppSettings::String(QStringLiteral("net/both")), QStringLiteral("changed"));
    QVERIFY(!AppSettings::Value(QStringLiteral("net/defaults_only")).isValid());
}

void TestAppSettings::overrideNamedAtTheFirstLookup()
{
    const QString other = m_dir.filePath(QStringLiteral("other.ini"));
    QVERIFY(WriteFile(other, "[net]\nboth=from-other\n"));

    QCOMPARE(AppSettings::String(QStringLiteral("net/both")), QStringLiteral("from-override"));
    // Changing the variable alone has no effect. The new name counts from the next Reload(), and
    // the defaults still lie under the new override.
    qputenv("PARLANE_SETTINGS", other.toLocal8Bit());
    QCOMPARE(AppSettings::String(QStringLiteral("net/both")), QStringLiteral("from-override"));

    AppSettings::Reload();
    QCOMPARE(AppSettings::String(QStringLiteral("net/both")), QStringLiteral("from-other"));
    QCOMPARE(AppSettings::String(QStringLiteral("net/defaults_only")), QStringLiteral("kept"));
}

void TestAppSettings::missingOverrideLeavesTheDefaults()
{
    // A name that is not a regular file is no override: not opened at all.
    for (const QString& name : {m_dir.filePath(QStringLiteral("absent.ini")), m_dir.path(), QString()}) {
        // The names are a path with nothing there, a directory and an empty string.
        // "from-defaults" also proves that the override init() loaded is dropped.
        qputenv("PARLANE_SETTINGS", name.toLocal8Bit());
        AppSettings::Reload();
        QCOMPARE(AppSettings::String(QStringLiteral("net/both")), QStringLiteral("from-defaults"));
    }
}

void TestAppSettings::lookupsFromManyThreads()
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 2000; ++i) {
                // Thread 0 alone reloads, at i = 0, 500, 1000 and 1500. The files do not change
                // meanwhile, so a lookup has one right answer even during a reload. One key comes
                // from the override and the other from the defaults, so a half-loaded state of
                // either shows.
                if (t == 0 && i % 500 == 0)
                    AppSettings::Reload();
                if (AppSettings::String(QStringLiteral("net/both")) != QLatin1String("from-override")
                    || AppSettings::Int(QStringLiteral("net/number"), 0) != 42)
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Compared here and not in the threads, since a failing QCOMPARE returns just from the
    // function it stands in, which would be the lambda.
    QCOMPARE(wrong.load(), 0);
}

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
