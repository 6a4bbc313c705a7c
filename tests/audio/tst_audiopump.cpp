#include "AudioStreamFormat.h"
#include "QAudioPump.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <ctime>
#include <memory>

using ZRASR::QAudioPump;

namespace {

// Stands in for the engine: records what the pump emits, in order.
class FakeEngine : public QObject
{
public:
    explicit FakeEngine(QAudioPump* pump)
    {
        connect(pump, &QAudioPump::sendAudioData, this, [this, pump](const QByteArray& data, bool first) {
            QVERIFY2(!ended, "packet after the end");
            // Every packet, the last of a stream too, has the packet size.
            QCOMPARE(quint32(data.size()), pump->PacketSize());
            packets.append(data);
            firsts.append(first);
            bytes += data.size();
        });
        connect(pump, &QAudioPump::audioEnd, this, [this] { ++ends; ended = true; });
    }

    QByteArray Payload() const { return packets.join(); }
    void Reset()
    {
        packets.clear();
        firsts.clear();
        bytes = 0;
        ends = 0;
        ended = false;
    }

    QList<QByteArray> packets;
    QList<bool> firsts;
    qint64 bytes = 0;
    int ends = 0;
    bool ended = false;
};

// What the receiver gets for a stream: every byte, the last packet filled
// up with zero samples.
QByteArray Padded(const QByteArray& stream, quint32 packetSize)
{
    const int rest = stream.size() % int(packetSize);
    return rest == 0 ? stream : stream + QByteArray(int(packetSize) - rest, '\0');
}

QByteArray Pcm(int n)
{
    QByteArray out(n, Qt::Uninitialized);
    for (char& c : out)
        c = char(QRandomGenerator::global()->bounded(256));
    return out;
}

double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

} // namespace

class TestAudioPump : public QObject
{
    Q_OBJECT

private slots:
    void stream_data();
    void stream();
    void exactlyOnePacketBufferedLeavesAtOnce();
    void restartPutsTheHeaderFirstAgain();
    void audioOfASessionThatNeverStartedIsDropped();
    void writesWhileStoppedAreDropped();
    void waitingForTheSessionIsBounded();
    void sleepsWhileThereIsNothingToSend();
    void stopFromAPacketReceiver();
    void stopNeverDeadlocks();
    void destroyedWhileRunning();
};

void TestAudioPump::stream_data()
{
    QTest::addColumn<quint32>("packetSize");
    QTest::addColumn<bool>("header");
    QTest::addColumn<bool>("waitForSession");

    QTest::newRow("second cloud engine: 1280") << 1280u << true << true;
    QTest::newRow("first cloud engine: 6400") << 6400u << true << true;
    QTest::newRow("live stream: 6400, no session wait") << 6400u << true << false;
    QTest::newRow("no header") << 1280u << false << true;
}

// The whole path of one stream: nothing before the session start, packets of
// exactly the packet size, the header first, every byte once and in order,
// the tail at the stop, then the end.
void TestAudioPump::stream()
{
    QFETCH(quint32, packetSize);
    QFETCH(bool, header);
    QFETCH(bool, waitForSession);

    QAudioPump pump;
    FakeEngine engine(&pump);
    QVERIFY(pump.Start(packetSize, header, waitForSession));
    QVERIFY(pump.IsRunning());

    QByteArray written;
    const auto write = [&](int n) {
        const QByteArray block = Pcm(n);
        written += block;
        pump.Write(block);
    };

    if (waitForSession) {
        // Far more than a packet, but the session has not started.
        for (int i = 0; i < 10; ++i)
            write(3000 + i * 517);
        QTest::qWait(100);
        QCOMPARE(engine.packets.size(), 0);
        pump.SetSessionStarted();
    }
    for (int i = 0; i < 60; ++i) {
        write(QRandomGenerator::global()->bounded(1, 4000));
        if (i % 7 == 0)
            QCoreApplication::processEvents();
    }

    const QByteArray expected = (header ? ZRASR::WavHeader() : QByteArray()) + written;
    // Everything but at most one packet goes out before the stop.
    QTRY_VERIFY(engine.bytes >= expected.size() - qint64(packetSize));
    QCOMPARE(engine.ends, 0);

    pump.Stop();
    QVERIFY(!pump.IsRunning());
    QCOMPARE(engine.ends, 1);
    QVERIFY(engine.packets.size() > 1);
    for (const QByteArray& packet : qAsConst(engine.packets))
        QCOMPARE(quint32(packet.size()), packetSize);
    // The last packet: the captured tail, then silence up to the full size.
    const int tail = expected.size() % int(packetSize);
    if (tail > 0)
        QVERIFY(engine.packets.last() == expected.right(tail) + QByteArray(int(packetSize) - tail, '\0'));
    QCOMPARE(engine.firsts.count(true), 1);
    QVERIFY(engine.firsts.first());
    QCOMPARE(engine.Payload().size(), Padded(expected, packetSize).size());
    QVERIFY(engine.Payload() == Padded(expected, packetSize));

    // Nothing more arrives from the event loop afterwards.
    QTest::qWait(50);
    QCOMPARE(engine.Payload().size(), Padded(expected, packetSize).size());
}

// The block that completes a packet releases it: no later block is needed.
void TestAudioPump::exactlyOnePacketBufferedLeavesAtOnce()
{
    QAudioPump pump;
    FakeEngine engine(&pump);
    pump.Start(1280, true, false);
    const QByteArray first = Pcm(1280 - ZRASR::kWavHeaderSize - 1);
    pump.Write(first);
    QTest::qWait(100);
    QCOMPARE(engine.packets.size(), 0);

    const QByteArray last = Pcm(1);
    pump.Write(last);
    QTRY_COMPARE(engine.packets.size(), 1);
    QVERIFY(engine.packets.first() == ZRASR::WavHeader() + first + last);
    QVERIFY(engine.firsts.first());

    // Two packets' worth in one block: both leave, nothing waits for the stop.
    const QByteArray two = Pcm(2 * 1280);
    pump.Write(two);
    QTRY_COMPARE(engine.packets.size(), 3);
    QVERIFY(engine.packets.at(1) + engine.packets.at(2) == two);

    pump.Stop();
    QCOMPARE(engine.packets.size(), 3);
    QCOMPARE(engine.ends, 1);
}

void TestAudioPump::restartPutsTheHeaderFirstAgain()
{
    QAudioPump pump;
    FakeEngine engine(&pump);
    for (int session = 0; session < 3; ++session) {
        engine.Reset();
        QVERIFY(pump.Start(1280, true, true));
        pump.SetSessionStarted();
        const QByteArray pcm = Pcm(5000 + session * 1000);
        pump.Write(pcm.left(2000));
        pump.Write(pcm.mid(2000));
        pump.Stop();
        QVERIFY(engine.firsts.value(0));
        QCOMPARE(engine.firsts.count(true), 1);
        QVERIFY(engine.Payload() == Padded(ZRASR::WavHeader() + pcm, 1280));
        QCOMPARE(engine.ends, 1);
    }
}

void TestAudioPump::audioOfASessionThatNeverStartedIsDropped()
{
    QAudioPump pump;
    FakeEngine engine(&pump);
    pump.Start(6400, true, true);
    pump.Write(Pcm(20000));
    pump.Stop();
    QCOMPARE(engine.packets.size(), 0);
    QCOMPARE(engine.ends, 1);

    // The next session's first block empties what was left.
    engine.Reset();
    pump.Start(6400, true, true);
    pump.SetSessionStarted();
    const QByteArray pcm = Pcm(7000);
    pump.Write(pcm);
    pump.Stop();
    QVERIFY(engine.Payload() == Padded(ZRASR::WavHeader() + pcm, 6400));
}

void TestAudioPump::waitingForTheSessionIsBounded()
{
    QAudioPump pump;
    FakeEngine engine(&pump);
    const quint32 limit = 64000;
    pump.SetWaitLimit(limit);
    pump.Start(6400, true, true);

    // Ten minutes of audio while the session never starts: only the first
    // two seconds (with the header) stay.
    const QByteArray pcm = Pcm(6401);
    QByteArray kept = ZRASR::WavHeader();
    for (int i = 0; i < 600 * 5; ++i) {
        const int room = qMax(0, int(limit) - kept.size()) & ~1;
        kept += pcm.left(qMin(room, pcm.size()));
        pump.Write(pcm);
    }
    QCOMPARE(pump.DroppedBeforeSessionStart(), quint64(600 * 5) * quint64(pcm.size()) + 44 - quint64(kept.size()));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("bytes .* were dropped")));
    pump.SetSessionStarted();
    const QByteArray later = Pcm(7000);
    pump.Write(later);
    pump.Stop();
    QVERIFY(engine.Payload() == Padded(kept + later, 6400));

    // A new stream starts counting afresh.
    pump.Start(6400, true, true);
    QCOMPARE(pump.DroppedBeforeSessionStart(), quint64(0));
    pump.Stop();
}

void TestAudioPump::writesWhileStoppedAreDropped()
{
    QAudioPump pump;
    FakeEngine engine(&pump);
    pump.Write(Pcm(9000));
    pump.Stop(); // nothing runs: no end either
    QCOMPARE(engine.ends, 0);

    QVERIFY(pump.Start(1280, false, false));
    QVERIFY(!pump.Start(6400, true, true)); // still running: only marks a new stream
    QCOMPARE(pump.PacketSize(), 1280u);
    const QByteArray pcm = Pcm(3000);
    pump.Write(pcm);
    pump.Stop();
    pump.Write(Pcm(5000));
    QTest::qWait(20);
    QVERIFY(engine.Payload() == Padded(pcm, 1280));
    QVERIFY(!pump.Start(0, true, true));
    QVERIFY(!pump.IsRunning());
}

void TestAudioPump::sleepsWhileThereIsNothingToSend()
{
    QAudioPump pump;
    FakeEngine engine(&pump);
    pump.Start(6400, true, true);
    pump.Write(Pcm(100000)); // buffered, the session has not started
    QTest::qWait(50);

    // A waiting pump uses no processor time; a polling one would use about
    // as much as the wall-clock time.
    const double before = ProcessCpuSeconds();
    QTest::qWait(500);
    const double used = ProcessCpuSeconds() - before;
    QVERIFY2(used < 0.1, qPrintable(QStringLiteral("%1 s of processor time while idle").arg(used)));

    pump.SetSessionStarted();
    pump.Write(Pcm(10));
    QTRY_VERIFY(engine.packets.size() >= 15);
    pump.Stop();
    QCOMPARE(engine.bytes, qint64(Padded(QByteArray(100000 + 10 + ZRASR::kWavHeaderSize, 'x'), 6400).size()));
}

void TestAudioPump::stopFromAPacketReceiver()
{
    // A receiver may end the stream from its own slot (an engine error
    // handled at once); the rest still arrives in order, then the end.
    QAudioPump pump;
    FakeEngine engine(&pump);
    bool stopped = false;
    connect(&pump, &QAudioPump::sendAudioData, this, [&] {
        if (!stopped) {
            stopped = true;
            pump.Stop();
        }
    });
    pump.Start(1280, false, false);
    const QByteArray pcm = Pcm(1280 * 20 + 7);
    pump.Write(pcm);
    QTRY_COMPARE(engine.ends, 1);
    QVERIFY(engine.Payload() == Padded(pcm, 1280));
}

void TestAudioPump::stopNeverDeadlocks()
{
    QAudioPump pump;
    FakeEngine engine(&pump);
    auto* random = QRandomGenerator::global();
    for (int round = 0; round < 200; ++round) {
        engine.Reset();
        const bool wait = random->bounded(2);
        const quint32 size = random->bounded(2) ? 1280 : 6400;
        pump.Start(size, true, wait);
        QByteArray written;
        const int blocks = random->bounded(0, 12);
        for (int i = 0; i < blocks; ++i) {
            const QByteArray block = Pcm(random->bounded(1, 9000));
            written += block;
            pump.Write(block);
            if (wait && i == blocks / 2)
                pump.SetSessionStarted();
            if (random->bounded(3) == 0)
                QCoreApplication::processEvents();
            if (random->bounded(5) == 0)
                QThread::usleep(random->bounded(2000));
        }
        pump.Stop();
        QCOMPARE(engine.ends, 1);
        // Once the session has started, every byte goes out, the tail last.
        QVERIFY(engine.Payload() == (blocks > 0 ? Padded(ZRASR::WavHeader() + written, size) : QByteArray()));
    }
}

void TestAudioPump::destroyedWhileRunning()
{
    auto pump = std::make_unique<QAudioPump>();
    QSignalSpy ends(pump.get(), &QAudioPump::audioEnd);
    pump->Start(1280, true, false);
    pump->Write(Pcm(50000));
    pump.reset();
    QCOMPARE(ends.count(), 1);
    QTest::qWait(20); // a delivery still queued finds no pump
}

QTEST_GUILESS_MAIN(TestAudioPump)
#include "tst_audiopump.moc"
