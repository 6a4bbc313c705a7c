/*
 * Exercises PulseSourceList and SoundSourceWatch against a running PulseAudio server, the one that
 * PULSE_SERVER names. Tests change the server from outside with pactl: loading a null sink adds
 * its monitor as a source, unloading the module removes it again. They then compare snapshots, or
 * wait until a watch reports the change. For the cases without a server, PulseServerOverride
 * points the variable at a socket that does not exist. All tests share one server, so each has to
 * unload what it loaded.
 */
#include "PulseSourceList.h"
#include "SoundSourceWatch.h"
#include "SoundSources.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using ZRASR::PulseSourceList;
using ZRASR::SoundSourceWatch;

namespace {

// Runs pactl against the test server; false when it fails.
bool Pactl(const QStringList &arguments, QString *output = nullptr)
{
    // The child process inherits the environment, so pactl talks to the same server as the code
    // under test. A pactl that cannot be started also ends up as false, through waitForFinished.
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), arguments);
    if (!pactl.waitForFinished(10000) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0)
        return false;
    // Trimming matters for load-module: it prints the index of the new module, which the tests
    // pass back to unload-module as an argument.
    if (output)
        *output = QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
    return true;
}

QList<QByteArray> Names(const PulseSourceList::Snapshot &snapshot)
{
    QList<QByteArray> names;
    // The server's order is kept, since the list test compares order as well as content.
    for (const PulseSourceList::Source &source : snapshot.sources)
        names.append(source.name);
    return names;
}

class PulseServerOverride
{
public:
    // The initialiser list runs before the body, so the old value is saved before it is
    // overwritten.
    explicit PulseServerOverride(const QByteArray &server)
        : previous(qgetenv("PULSE_SERVER"))
    {
        qputenv("PULSE_SERVER", server);
    }
    // A failed QVERIFY returns from the test early; restoring in the destructor keeps the
    // following tests on the real server even then.
    ~PulseServerOverride() { qputenv("PULSE_SERVER", previous); }

private:
    QByteArray previous;
};

} // namespace

// The sound server's source list against the private PulseAudio server of
// the test command (a pipe source as default input, a null sink as default
// output).
class TestPulseSourceList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listsTheServersSourcesAndDefaults();
    void aSourceThatComesOrGoesChangesTheList();
    void noServerGivesAnInvalidListInTime();
    void watchCountsComingAndGoing();
    void watchWithoutServerIsNotWatching();
    void sourceWatchReadsOnlyAfterNews();
    void sourceWatchWithoutServerAsksQt();
};

void TestPulseSourceList::initTestCase()
{
    // When initTestCase fails, Qt Test runs none of the other tests, so they can rely on the
    // variable being set.
    QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"), "needs the PulseAudio test server of scripts/test-services.sh");
}

void TestPulseSourceList::listsTheServersSourcesAndDefaults()
{
    const PulseSourceList::Snapshot snapshot = PulseSourceList::Query(5000);
    QVERIFY(snapshot.valid);

    // The same sources, in the same order, as the server's own tool lists.
    QString listed;
    QVERIFY(Pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}, &listed));
    QList<QByteArray> expected;
    // The short listing has one source per line with tab-separated fields: the index first, the
    // name second. Section 1 to 1 picks the name.
    for (const QString &line : listed.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        expected.append(line.section(QLatin1Char('\t'), 1, 1).toUtf8());
    QCOMPARE(Names(snapshot), expected);

    const QByteArray sink = qgetenv("PARLANE_TEST_AUDIO_SINK");
    const QByteArray mic = qgetenv("PARLANE_TEST_AUDIO_SOURCE");
    QCOMPARE(snapshot.defaultSink, sink);
    QCOMPARE(snapshot.defaultSource, mic);
    for (const PulseSourceList::Source &source : snapshot.sources) {
        // PulseAudio names the monitor of a sink after the sink plus ".monitor". The comparison
        // works both ways: that source must be flagged, and any other must not be.
        QCOMPARE(source.isMonitor, source.name == sink + ".monitor");
        QVERIFY(!source.description.isEmpty());
    }

    // Nothing changed, nothing differs.
    QVERIFY(PulseSourceList::Query(5000) == snapshot);
}

void TestPulseSourceList::aSourceThatComesOrGoesChangesTheList()
{
    const PulseSourceList::Snapshot before = PulseSourceList::Query(5000);
    QVERIFY(before.valid);

    // The process id keeps the sink names of test runs on the same server apart.
    const QString sink = QStringLiteral("parlane_list_%1").arg(QCoreApplication::applicationPid());
    QString module;
    QVERIFY(Pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                   QStringLiteral("sink_name=") + sink},
                  &module));
    const PulseSourceList::Snapshot with = PulseSourceList::Query(5000);
    // Unloads before the snapshot is judged: a failed check returns at once and would leave the
    // extra sink behind for the tests that follow.
    QVERIFY(Pactl({QStringLiteral("unload-module"), module}));
    QVERIFY(with.valid);
    QVERIFY(with != before);
    QVERIFY(Names(with).contains((sink + QStringLiteral(".monitor")).toUtf8()));

    // Polls, since the server may still list the source for a moment after the unload. The list
    // must become equal to the first one, not merely lose the name.
    QTRY_VERIFY_WITH_TIMEOUT(PulseSourceList::Query(5000) == before, 5000);
}

void TestPulseSourceList::noServerGivesAnInvalidListInTime()
{
    QTemporaryDir dir;
    // The directory is new and empty, so nothing can be listening at this path.
    const PulseServerOverride none("unix:" + dir.filePath(QStringLiteral("no-server")).toLocal8Bit());
    QElapsedTimer timer;
    timer.start();
    const PulseSourceList::Snapshot snapshot = PulseSourceList::Query(2000);
    // Allows 500 ms on top of the query's own limit of 2000 ms for scheduling.
    QVERIFY(timer.elapsed() < 2000 + 500);
    QVERIFY(!snapshot.valid);
    QVERIFY(snapshot.sources.isEmpty());
    // A failed query equals a default snapshot, so two failures in a row do not look like a
    // change.
    QVERIFY(snapshot == PulseSourceList::Snapshot());
}

// The watch stays quiet while nothing changes and counts a device that comes
// and goes.
void TestPulseSourceList::watchCountsComingAndGoing()
{
    PulseSourceList watch;
    QTRY_VERIFY_WITH_TIMEOUT(watch.IsWatching(), 5000);
    // Lets news from the connection phase arrive before the count is taken as the baseline.
    QTest::qWait(200);
    const quint64 quiet = watch.ChangeCount();
    // Reading the list is no change.
    QVERIFY(PulseSourceList::Query(5000).valid);
    // Time for a late notification to show up; comparing at once could miss one caused by the
    // query.
    QTest::qWait(300);
    QCOMPARE(watch.ChangeCount(), quiet);

    const QString sink = QStringLiteral("parlane_watch_list_%1").arg(QCoreApplication::applicationPid());
    QString module;
    QVERIFY(Pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                   QStringLiteral("sink_name=") + sink},
                  &module));
    // Only growth is checked, not a step of one, because one module may cause several
    // notifications.
    QTRY_VERIFY_WITH_TIMEOUT(watch.ChangeCount() > quiet, 5000);
    const quint64 added = watch.ChangeCount();
    QVERIFY(Pactl({QStringLiteral("unload-module"), module}));
    QTRY_VERIFY_WITH_TIMEOUT(watch.ChangeCount() > added, 5000);
    QVERIFY(watch.IsWatching());
}

void TestPulseSourceList::watchWithoutServerIsNotWatching()
{
    QTemporaryDir dir;
    const PulseServerOverride none("unix:" + dir.filePath(QStringLiteral("no-server")).toLocal8Bit());
    PulseSourceList watch;
    // Gives the watch time to try to connect, so that the result is not just its state right after
    // construction.
    QTest::qWait(300);
    QVERIFY(!watch.IsWatching());
}

// A page's watch: quiet checks cost no reading and never Qt's enumeration;
// a source that comes or goes is a change.
void TestPulseSourceList::sourceWatchReadsOnlyAfterNews()
{
    SoundSourceWatch watch;
    QTRY_VERIFY_WITH_TIMEOUT(watch.IsWatching(), 5000);
    // Remember sets the baseline that Changed compares with. Three checks in a row must all be
    // negative, so asking has no effect on the answer.
    watch.Remember(watch.Read(), ZRASR::SoundSources());
    for (int i = 0; i < 3; ++i)
        QVERIFY(!watch.Changed());

    const QString sink = QStringLiteral("parlane_source_watch_%1").arg(QCoreApplication::applicationPid());
    QString module;
    QVERIFY(Pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                   QStringLiteral("sink_name=") + sink},
                  &module));
    QTRY_VERIFY_WITH_TIMEOUT(watch.Changed(), 5000);
    // The new state becomes the baseline; from here on only the removal may count as a change.
    watch.Remember(watch.Read(), ZRASR::SoundSources());
    QVERIFY(!watch.Changed());

    QVERIFY(Pactl({QStringLiteral("unload-module"), module}));
    QTRY_VERIFY_WITH_TIMEOUT(watch.Changed(), 5000);
    // Across all checks, including the polling ones, Changed never fell back to Qt's enumeration.
    // The direct calls of SoundSources in this test do not count as walks.
    QCOMPARE(watch.Walks(), 0);
}

// Without a sound server Qt's enumeration decides.
void TestPulseSourceList::sourceWatchWithoutServerAsksQt()
{
    QTemporaryDir dir;
    const PulseServerOverride none("unix:" + dir.filePath(QStringLiteral("no-server")).toLocal8Bit());
    SoundSourceWatch watch;
    const SoundSourceWatch::Reading reading = watch.Read();
    QVERIFY(!reading.sources.valid);
    watch.Remember(reading, ZRASR::SoundSources());
    QVERIFY(!watch.Changed());
    // Exactly one walk, made by Changed: neither Read nor Remember adds to the count.
    QCOMPARE(watch.Walks(), 1);

    // An empty baseline must differ from what Qt enumerates. This relies on SoundSources returning
    // at least one entry even without a sound server.
    watch.Remember(reading, {});
    QVERIFY(watch.Changed());
    QCOMPARE(watch.Walks(), 2);
}

// Provides a QCoreApplication without a GUI, whose event loop serves the qWait and QTRY waits.
QTEST_GUILESS_MAIN(TestPulseSourceList)
#include "tst_pulsesourcelist.moc"
