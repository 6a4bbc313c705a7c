// The offline engine from the factory to the recognized texts, over the
// synthetic model folder written where the application looks for its
// models, driven in the main window's calling order with the audio pump.
#include "SyntheticModelFolder.h"

#include "AppUtils.h"
#include "EngineFactory.h"
#include "OfflineEngineTestEnv.h"
#include "QAudioPump.h"
#include "TestSettings.h"

#include "engine/OfflineAsr.h"
#include "engine/OfflineAsrState.h"

#include <QDir>
#include <QTest>

#include <cmath>
#include <memory>

using ZRASR::QSREngineBase;

namespace {

// 100 ms of a tone, as the sound source delivers it.
QByteArray ToneBlock(int index)
{
    QByteArray bytes(3200, Qt::Uninitialized);
    for (int i = 0; i < 1600; ++i) {
        const qint16 v = qint16(3000 * std::sin(2 * M_PI * 440 * (index * 1600 + i) / 16000.0));
        bytes[2 * i] = char(v & 0xff);
        bytes[2 * i + 1] = char((v >> 8) & 0xff);
    }
    return bytes;
}

} // namespace

class TestOfflineSREngineModels : public QObject
{
    Q_OBJECT

private:
    TestSettings m_settings;

private slots:
    void initTestCase()
    {
        m_settings.set(QStringLiteral("engines/offline_poll_ms"), 50);
        std::string error;
        QVERIFY2(engine_test::WriteSyntheticModelFolder(GetModelFolder().toStdString(), {}, &error), error.c_str());
    }

    void cleanupTestCase() { QDir(GetModelFolder()).removeRecursively(); }

    // Two sessions, each with a new engine that replaces the previous one
    // after it was created; packets from the pump after sessionStarted.
    void mainWindowCallingOrder_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("live"); // what a poll may see while the session runs
        QTest::addColumn<QString>("final");    // the text after the end
        QTest::newRow("English") << "en" << QStringList{"a", "a b", "a b c"} << "abc";
        QTest::newRow("Chinese: the text comes with the end") << "zh-CHS" << QStringList{} << "你，";
    }
    void mainWindowCallingOrder()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, live);
        QFETCH(QString, final);
        const int socketsBefore = SocketCount();
        ZRASR::QAudioPump pump;
        std::unique_ptr<ZRASR::ISREngine> engine;
        for (int session = 0; session < 2; ++session) {
            std::unique_ptr<ZRASR::ISREngine> next = CreateEngine(QStringLiteral("OFFLINE"), nullptr);
            engine = std::move(next);
            engine->SetLanguage(language);
            auto *object = dynamic_cast<QSREngineBase *>(engine.get());
            QVERIFY(object);
            ReceivedSignals received(object);
            connect(object, &QSREngineBase::sessionStarted, &pump, [&pump] { pump.SetSessionStarted(); },
                    Qt::QueuedConnection);
            QVERIFY(engine->Start());
            QVERIFY(pump.Start(quint32(engine->GetPacketSize()), engine->NeedWavHeader(), true));
            ZRASR::ISREngine *current = engine.get();
            const QMetaObject::Connection packets =
                connect(&pump, &ZRASR::QAudioPump::sendAudioData, object,
                        [current](const QByteArray &data, bool first) {
                            current->SendAudio(data.constData(), data.size(), first);
                        });
            for (int block = 0; block < 20; ++block) {
                pump.Write(ToneBlock(block));
                QTest::qWait(10);
            }
            if (!live.isEmpty())
                QTRY_VERIFY(received.texts.contains(live.last()));
            pump.Stop();
            disconnect(packets);
            disconnect(object, nullptr, &pump, nullptr);
            QCoreApplication::processEvents();
            engine->SendEnd();
            QTRY_VERIFY(!received.texts.isEmpty() && received.texts.last() == final);
            QVERIFY(received.flags.last());
            QCOMPARE(received.ends.last(), 2000);
            for (int i = 0; i + 1 < received.texts.size(); ++i) {
                QVERIFY2(live.contains(received.texts[i]), qPrintable(received.texts[i]));
                QVERIFY(!received.flags[i]);
            }
            QCOMPARE(received.started, 1);
            QVERIFY(received.errors.isEmpty());
            QVERIFY(!OfflineAsrStateBlock().initialized);
        }
        engine.reset();
        QCOMPARE(SocketCount(), socketsBefore);
    }

    // A folder without the English decoder's model: the start fails with an
    // error for the window and no session.
    void aMissingModelFileFailsTheStart()
    {
        const QString model = GetModelFolder() + QStringLiteral("/final.mdl");
        const QString kept = model + QStringLiteral(".kept");
        QVERIFY(QFile::rename(model, kept));
        std::unique_ptr<ZRASR::ISREngine> engine = CreateEngine(QStringLiteral("OFFLINE"), nullptr);
        engine->SetLanguage(QStringLiteral("en"));
        ReceivedSignals received(dynamic_cast<QSREngineBase *>(engine.get()));
        const bool started = engine->Start();
        QVERIFY(QFile::rename(kept, model));
        QVERIFY(!started);
        QTRY_COMPARE(received.errors.size(), 1);
        QVERIFY(received.errors.first().first.contains(GetModelFolder()));
        QCOMPARE(received.started, 0);
        QVERIFY(engine->SendEnd());
    }
};

QTEST_MAIN(TestOfflineSREngineModels)
#include "tst_offlinesrengine_models.moc"
