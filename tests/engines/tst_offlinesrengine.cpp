// The offline engine adapter, driven as the main window drives an engine,
// over fake language models (the model folder holds nothing).
#include "FakeLanguageModels.h"

#include "EngineFactory.h"
#include "OfflineEngineTestEnv.h"
#include "QAudioPump.h"
#include "QOfflineSREngine.h"
#include "TestSettings.h"

#include "engine/OfflineAsr.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using ZRASR::QOfflineSREngine;
using ZRASR::QSREngineBase;

namespace {

// Builds 16-bit samples, low byte first, each with the same value: Packet(3200) is 6400 bytes, and
// a value of -2 becomes the bytes 0xfe 0xff.
QByteArray Packet(int samples, qint16 value = 3)
{
    QByteArray bytes(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i) {
        bytes[2 * i] = char(value & 0xff);
        bytes[2 * i + 1] = char((value >> 8) & 0xff);
    }
    return bytes;
}

// Returns the concrete type so that the tests can use it directly, or null if the factory made
// something else. The factory's pointer lets go only after the cast has succeeded, so the engine
// always has one owner.
std::unique_ptr<QOfflineSREngine> NewEngine(const QString &language)
{
    std::unique_ptr<ZRASR::ISREngine> made = CreateEngine(QStringLiteral("OFFLINE"), nullptr);
    auto *engine = dynamic_cast<QOfflineSREngine *>(made.get());
    if (!engine)
        return nullptr;
    made.release();
    std::unique_ptr<QOfflineSREngine> owned(engine);
    owned->SetLanguage(language);
    return owned;
}

} // namespace

// The OfflineAsr functions work on state that is not tied to one engine, which the tests read
// through OfflineAsrStateBlock(). Therefore init() resets the fakes before each test, and
// cleanup() stops and releases the recogniser afterwards. Expected texts such as "0:3200 running"
// contain the number of samples the fake model received.
class TestOfflineSREngine : public QObject
{
    Q_OBJECT

private:
    TestSettings m_settings;

private slots:
    void initTestCase()
    {
        m_settings.set(QStringLiteral("engines/offline_poll_ms"), 40);
    }

    void init()
    {
        Fake().Reset();
        UseFakeModels();
    }

    // Also runs after a failed check, when a test may not have reached SendEnd(). The recogniser
    // is stopped, then released, and only then is the loader of the fake models taken away.
    void cleanup()
    {
        OfflineAsrStop();
        OfflineAsrRelease();
        offline_asr::SetLanguageLoader(nullptr);
    }

    void languageCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("language");
        QTest::newRow("en") << "en" << int(kOfflineAsrEnglish);
        QTest::newRow("zh-CHS") << "zh-CHS" << int(kOfflineAsrChinese);
        // Of the codes tested, only the exact "zh-CHS" selects Chinese; "ja" and even plain "zh"
        // load English.
        QTest::newRow("ja loads English") << "ja" << int(kOfflineAsrEnglish);
        QTest::newRow("zh") << "zh" << int(kOfflineAsrEnglish);
    }
    void languageCodes()
    {
        QFETCH(QString, code);
        auto engine = NewEngine(code);
        QVERIFY(engine);
        QSignalSpy started(engine.get(), &QSREngineBase::sessionStarted);
        QVERIFY(engine->Start());
        // Checked without running the event loop: sessionStarted is emitted before Start()
        // returns.
        QCOMPARE(started.count(), 1);
        QTEST(int(OfflineAsrStateBlock().language.load()), "language");
        QVERIFY(engine->SendEnd());
        // SendEnd() releases the recogniser itself; the engine need not be destroyed for that.
        QVERIFY(!OfflineAsrStateBlock().initialized);
    }

    void aSessionEmitsItsWholeTextAndTheFinalOne()
    {
        auto engine = NewEngine(QStringLiteral("en"));
        ReceivedSignals received(engine.get());
        QVERIFY(engine->Start());
        // The size is in bytes, two for each sample. The temporary packet lives until the end of
        // this statement, so its data is valid during the call.
        QVERIFY(engine->SendAudio(Packet(3200).constData(), 6400, true));
        QTRY_VERIFY(received.texts.contains(QStringLiteral("0:3200 running")));
        QVERIFY(engine->SendAudio(Packet(3200).constData(), 6400, false));
        QTRY_VERIFY(received.texts.contains(QStringLiteral("0:6400 running")));
        QVERIFY(engine->SendEnd());
        QCoreApplication::processEvents();
        QTRY_COMPARE(received.lastText(), QStringLiteral("0:6400 end"));
        QCOMPARE(received.flags.last(), true);
        // 6400 samples at 16000 per second last 400 ms; the final text spans the session from 0.
        QCOMPARE(received.ends.last(), 400);
        QCOMPARE(received.starts.last(), 0);
        QVERIFY(!received.flags.first());
        QVERIFY(!OfflineAsrStateBlock().initialized);

        // No poll after the end.
        const int count = received.texts.size();
        // Five times the poll interval of 40 ms, so a poll still running would have added a text.
        QTest::qWait(200);
        QCOMPARE(received.texts.size(), count);
        QVERIFY(received.errors.isEmpty());
    }

    void anOddByteIsNoSample()
    {
        auto engine = NewEngine(QStringLiteral("en"));
        ReceivedSignals received(engine.get());
        QVERIFY(engine->Start());
        // Passes 201 bytes of a 200-byte array; the extra one is the terminating zero that
        // QByteArray keeps behind its data. The half sample must be dropped, which leaves 100.
        QVERIFY(engine->SendAudio(Packet(100).constData(), 201, true));
        QVERIFY(engine->SendEnd());
        QTRY_COMPARE(received.lastText(), QStringLiteral("0:100 end"));
    }

    // A session without audio still reports its start, but emits no text, not even an empty final
    // one, and the fake model's log stays empty.
    void sendEndWithoutPackets()
    {
        auto engine = NewEngine(QStringLiteral("zh-CHS"));
        ReceivedSignals received(engine.get());
        QVERIFY(engine->Start());
        QVERIFY(engine->SendEnd());
        QTRY_COMPARE(received.started, 1);
        QVERIFY(received.texts.isEmpty());
        QVERIFY(Fake().Log().empty());
        QVERIFY(!OfflineAsrStateBlock().initialized);
    }

    void aFailedLoadIsAnError()
    {
        {
            // The lock lasts for this block only, so the mutex is free again before Start() loads
            // the model.
            std::lock_guard<std::mutex> lock(Fake().mutex);
            Fake().failing.push_back(kOfflineAsrChinese);
        }
        auto engine = NewEngine(QStringLiteral("zh-CHS"));
        ReceivedSignals received(engine.get());
        QVERIFY(!engine->Start());
        QTRY_COMPARE(received.errors.size(), 1);
        // A failed load is fatal, and Start() also returns false. The loader's own message is part
        // of the error text.
        QCOMPARE(received.errors.first().second, EL_Fatal);
        QVERIFY(received.errors.first().first.contains(QLatin1String("designed load failure")));
        QCOMPARE(received.started, 0);
        QVERIFY(!OfflineAsrStateBlock().initialized);
    }

    // The next session's engine is created before the previous one goes;
    // one destroyed while its session ran must not hold the next one up.
    void destructionEndsARunningSession()
    {
        auto first = NewEngine(QStringLiteral("en"));
        QVERIFY(first->Start());
        first->SendAudio(Packet(3200).constData(), 6400, true);
        auto next = NewEngine(QStringLiteral("en"));
        first.reset();
        QCOMPARE(OfflineAsrStateBlock().session_count.load(), 0);
        // Destruction finishes the session as SendEnd() would: the model sees the end after its
        // 3200 samples.
        QCOMPARE(Fake().Log().back(), std::string("3200 end"));

        // The new session counts from zero; samples left over from the first engine would give
        // 4800 instead of 1600.
        ReceivedSignals received(next.get());
        QVERIFY(next->Start());
        next->SendAudio(Packet(1600).constData(), 3200, true);
        next->SendEnd();
        QTRY_COMPARE(received.lastText(), QStringLiteral("0:1600 end"));
    }

    // An engine left without its end after a later one started a session
    // leaves that session alone when it goes.
    void aStaleEngineLeavesTheNewestSession()
    {
        auto stale = NewEngine(QStringLiteral("en"));
        QVERIFY(stale->Start());
        stale->SendAudio(Packet(100).constData(), 200, true);
        auto current = NewEngine(QStringLiteral("en"));
        ReceivedSignals received(current.get());
        QVERIFY(current->Start());
        current->SendAudio(Packet(800).constData(), 1600, true);
        stale.reset();
        // Starting the second engine replaced the first one's session, so one session remains and
        // deleting the stale engine must not lower the count.
        QCOMPARE(OfflineAsrStateBlock().session_count.load(), 1);
        QVERIFY(OfflineAsrStateBlock().initialized);
        current->SendAudio(Packet(800).constData(), 1600, false);
        current->SendEnd();
        // 800 + 800 samples; the 100 sent through the stale engine do not appear.
        QTRY_COMPARE(received.lastText(), QStringLiteral("0:1600 end"));
    }

    // The main window's calling order, with packets from the audio pump.
    void mainWindowCallingOrder()
    {
        const int socketsBefore = SocketCount();
        ZRASR::QAudioPump pump;
        std::unique_ptr<ZRASR::ISREngine> previous = CreateEngine(QStringLiteral("OFFLINE"), nullptr);
        for (int session = 0; session < 2; ++session) {
            std::unique_ptr<ZRASR::ISREngine> engine = CreateEngine(QStringLiteral("OFFLINE"), nullptr);
            // The new engine already exists when this assignment destroys the previous one, so
            // construction and destruction of neighbouring sessions overlap.
            previous = std::move(engine);
            ZRASR::ISREngine *current = previous.get();
            current->SetLanguage(QStringLiteral("en"));
            auto *object = dynamic_cast<QSREngineBase *>(current);
            QVERIFY(object);
            ReceivedSignals received(object);
            // Queued, so the pump learns of the start only when events are processed, which is
            // after pump.Start() below.
            connect(object, &QSREngineBase::sessionStarted, &pump, [&pump] { pump.SetSessionStarted(); },
                    Qt::QueuedConnection);
            current->Start();
            QVERIFY(pump.Start(quint32(current->GetPacketSize()), current->NeedWavHeader(), true));
            // The handle allows this one connection to be removed later. The lambda holds a plain
            // pointer to the engine, so it must be disconnected before the next round replaces
            // that engine.
            QMetaObject::Connection packets = connect(&pump, &ZRASR::QAudioPump::sendAudioData, object,
                [current](const QByteArray &data, bool first) { current->SendAudio(data.constData(), data.size(), first); });
            // 1.5 s of audio in blocks of 100 ms, the first before the
            // session has started.
            for (int block = 0; block < 15; ++block) {
                pump.Write(Packet(1600));
                QTest::qWait(5);
            }
            QTRY_VERIFY(!received.texts.isEmpty());
            // Stopped while its packets are still connected, so that the filled-up last packet
            // reaches the engine; SendEnd() has to come after it.
            pump.Stop();
            disconnect(packets);
            disconnect(object, nullptr, &pump, nullptr);
            QCoreApplication::processEvents();
            current->SendEnd();
            // 24000 bytes captured; the pump fills the last packet up with
            // silence to the full packet size.
            const int packet = current->GetPacketSize();
            // The integer division rounds 24000 up to a multiple of the packet size: a size of
            // 6400 gives 30399 / 6400 = 4, and 4 * 6400 = 25600.
            QTRY_COMPARE(received.lastText(), QStringLiteral("0:%1 end").arg((24000 + packet - 1) / packet * packet));
            QCOMPARE(received.started, 1);
            QVERIFY(received.errors.isEmpty());
            for (const QString &text : received.texts)
                QVERIFY2(text.startsWith(QLatin1String("0:")), qPrintable(text));
        }
        // The last engine has to be gone before the sockets are counted, so that the comparison
        // covers its whole life.
        previous.reset();
        QCOMPARE(SocketCount(), socketsBefore);
    }
};

QTEST_MAIN(TestOfflineSREngine)
#include "tst_offlinesrengine.moc"
