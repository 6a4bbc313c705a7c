/*
 * Checks a binding that loads a crash-reporting library at run time and forwards calls to it. Each
 * binding test starts from a different library path: one with all the exports, one lacking some,
 * and one where no file exists. The calls that get through are read back from a log file, whose
 * path init() places in the environment before each test. An empty log therefore means that
 * nothing reached the library.
 */
#include "CrashReportBinding.h"

#include "AppUtils.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestCrashReportBinding : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void allExportsGiveTheCallsInOrder();
    void failedInitialisationPassesNothing();
    void missingExportDisablesReporting();
    void missingLibraryDisablesReporting();
    void plainNames_data();
    void plainNames();
    void fileVersionIsCompiledIn();

private:
    QStringList calls() const;

    QTemporaryDir m_dir;
    QString m_log;
};

void TestCrashReportBinding::init()
{
    QVERIFY(m_dir.isValid());
    // The log carries the test function's name, so tests sharing the directory don't read each
    // other's calls. Data rows run under the same function name, which is why any earlier log is
    // removed as well.
    m_log = m_dir.filePath(QStringLiteral("calls-%1.log").arg(QTest::currentTestFunction()));
    QFile::remove(m_log);
    qputenv("FAKE_FALLNOTE_LOG", m_log.toLocal8Bit());
    // failedInitialisationPassesNothing() sets this for the whole process, so it would otherwise
    // last into the tests after it.
    qunsetenv("FAKE_FALLNOTE_INIT");
    qputenv("XDG_DATA_HOME", m_dir.path().toLocal8Bit());
}

QStringList TestCrashReportBinding::calls() const
{
    QFile file(m_log);
    // A log that was never created counts as no calls; the tests without a usable library rely on
    // this.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestCrashReportBinding::allExportsGiveTheCallsInOrder()
{
    CrashReportBinding binding(QStringLiteral(FALLNOTE_FULL));
    InitCrashReporter(binding, QStringLiteral("Parlane"));
    QVERIFY(binding.IsBound());

    const QString version = QStringLiteral("9.8.7.6");
    const QStringList expected = {
        "InitializeWithDefaultSettingsWithVersion " + version,
        "SetMonitorPath " + GetApplicationFolder(),
        QStringLiteral("SetVendor unknown"),
        "SetUserId " + GetDeviceId(),
        QStringLiteral("SetExeName Parlane"),
        "SetVersion " + version,
        "MessagePrintWithOptions Product: Brevel; appVer: " + version + " 3",
    };
    QCOMPARE(calls(), expected);

    // Binding again is immediate and keeps the library.
    QVERIFY(binding.Load());
}

void TestCrashReportBinding::failedInitialisationPassesNothing()
{
    // Initialisation now fails although the library is bound. Only the first of the seven usual
    // calls may appear in the log, and IsBound() still holds.
    qputenv("FAKE_FALLNOTE_INIT", "0");
    CrashReportBinding binding(QStringLiteral(FALLNOTE_FULL));
    InitCrashReporter(binding, QStringLiteral("Parlane"));
    QVERIFY(binding.IsBound());
    QCOMPARE(calls(), QStringList{QStringLiteral("InitializeWithDefaultSettingsWithVersion 9.8.7.6")});
}

void TestCrashReportBinding::missingExportDisablesReporting()
{
    CrashReportBinding binding(QStringLiteral(FALLNOTE_PARTIAL));
    // One missing export fails the whole load. Later calls must then do nothing or return 0,
    // without reaching even the exports that are present.
    QVERIFY(!binding.Load());
    InitCrashReporter(binding, QStringLiteral("Parlane"));
    QCOMPARE(binding.Initialize(QStringLiteral("1")), 0);
    binding.SetVendor(QStringLiteral("x"));
    QCOMPARE(binding.Message(QStringLiteral("m"), 3), 0);
    QVERIFY(!binding.IsBound());
    QCOMPARE(calls(), QStringList());
}

void TestCrashReportBinding::missingLibraryDisablesReporting()
{
    CrashReportBinding binding(m_dir.filePath(QStringLiteral("libFallnote.so")));
    QVERIFY(!binding.Load());
    InitCrashReporter(binding, QStringLiteral("Parlane"));
    QCOMPARE(calls(), QStringList());

    // The program's own binding looks beside the executable, where the
    // tests put no library.
    QVERIFY(!LoadCrashReporter());
    QCOMPARE(CrashReportInitialize(QStringLiteral("1")), 0);
}

void TestCrashReportBinding::plainNames_data()
{
    QTest::addColumn<QString>("decorated");
    QTest::addColumn<QString>("plain");
    // In this stdcall form the number counts argument bytes, 4 for each 32-bit argument. The
    // leading underscore and everything from the @ on must go.
    QTest::newRow("with arguments") << "_FlnSetVendor@4" << "FlnSetVendor";
    QTest::newRow("no arguments") << "_FlnCleanup@0" << "FlnCleanup";
    QTest::newRow("two arguments") << "_FlnMessagePrintWithOptions@8" << "FlnMessagePrintWithOptions";
}

void TestCrashReportBinding::plainNames()
{
    QFETCH(QString, decorated);
    QFETCH(QString, plain);
    QCOMPARE(CrashReportBinding::PlainName(decorated), plain);
    QVERIFY(CrashReportBinding::ExportNames().size() == 10);
}

void TestCrashReportBinding::fileVersionIsCompiledIn()
{
    QCOMPARE(GetFileVersion(), QStringLiteral("9.8.7.6"));
}

QTEST_GUILESS_MAIN(TestCrashReportBinding)
#include "tst_crashreportbinding.moc"
