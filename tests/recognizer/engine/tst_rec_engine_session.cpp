// Session control of the offline engine over fake language models: what is
// accepted when, how sessions, language switches and result queries meet.
// Also built with ThreadSanitizer (label tsan).
#include "FakeLanguageModels.h"

#include "engine/OfflineAsr.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// The value 7 has no bearing on the tests: the fake models report how many samples they saw, not
// what was in them.
std::vector<std::int16_t> Samples(int count)
{
    return std::vector<std::int16_t>(std::size_t(count), 7);
}

void Feed(int count, int final = 0)
{
    // The samples are freed when Feed returns, so the engine must be done with the pointer by the
    // end of the call.
    const std::vector<std::int16_t> samples = Samples(count);
    OfflineAsrAcceptAudio(samples.data(), count, final);
}

} // namespace

// The fakes turn what the engine did into text. A result reads language, colon, sample count, then
// "end" after the final pass and "segment" in mode 1; "0:480 end" is English with 480 samples,
// finished. Before the first pass it says "running". Log entries hold one pass each and leave out
// the language, as in "400 end".
class TestEngineSession : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    QByteArray folder() const { return m_folder.path().toUtf8(); }

private slots:
    void init()
    {
        // The fake is reset before the language is loaded, so each test begins with a load count
        // of 1 from the English load below.
        Fake().Reset();
        UseFakeModels();
        OfflineAsrInit(folder().constData());
        OfflineAsrSetLanguage(kOfflineAsrEnglish, folder().constData());
    }

    void cleanup()
    {
        // A failed check leaves its test early, perhaps with a session open, so the session is
        // stopped before the engine is released and the fake loader removed.
        OfflineAsrStop();
        OfflineAsrRelease();
        offline_asr::SetLanguageLoader(nullptr);
    }

    void audioOutsideASessionIsDropped()
    {
        Feed(800);
        OfflineAsrStart(0);
        Feed(480);
        OfflineAsrStop();
        // The 800 samples fed before the start are missing from the count, which would otherwise
        // be 1280.
        QCOMPARE(OfflineAsrGetResult(), std::string("0:480 end"));

        Feed(100);
        QCOMPARE(OfflineAsrGetResult(), std::string("0:480 end"));
        OfflineAsrStart(0);
        OfflineAsrStop();
        // A new start drops the old text and count, and even a session without audio gets its
        // final pass.
        QCOMPARE(OfflineAsrGetResult(), std::string("0:0 end"));
    }

    void theFinalBlockEndsTheInput()
    {
        OfflineAsrStart(0);
        Feed(300);
        Feed(200, 1);
        // This block comes after the final one and is dropped: 300 + 200 = 500.
        Feed(100);
        OfflineAsrStop();
        QCOMPARE(OfflineAsrGetResult(), std::string("0:500 end"));
    }

    void stopWithoutASessionReturns()
    {
        OfflineAsrStop();
        OfflineAsrStart(0);
        OfflineAsrStop();
        OfflineAsrStop();
        // Three stops around one start leave a single final pass over 0 samples.
        QCOMPARE(Fake().Log(), (std::vector<std::string>{"0 end"}));
    }

    void resultQueryKnowsSessionAndMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("during");
        QTest::addColumn<QString>("after");
        QTest::newRow("utterance") << 0 << "0: running" << "0:0 end";
        QTest::newRow("segment") << 1 << "0: running segment" << "0:0 end segment";
        // 256 is 0x100, so its low byte is 0 and the session runs in utterance mode.
        QTest::newRow("the mode's low byte counts") << 256 << "0: running" << "0:0 end";
    }
    void resultQueryKnowsSessionAndMode()
    {
        QFETCH(int, mode);
        OfflineAsrStart(mode);
        QTEST(QString::fromStdString(OfflineAsrGetResult()), "during");
        OfflineAsrStop();
        QTEST(QString::fromStdString(OfflineAsrGetResult()), "after");
    }

    // A language switch or a start while a session was never stopped ends
    // that session instead of waiting for it for ever.
    void aSwitchEndsARunningSession()
    {
        OfflineAsrStart(0);
        Feed(400);
        OfflineAsrSetLanguage(kOfflineAsrChinese, folder().constData());
        // The abandoned session still got its final pass over all 400 samples before the new
        // language took over.
        QCOMPARE(Fake().Log().back(), std::string("400 end"));
        QCOMPARE(OfflineAsrStateBlock().language.load(), kOfflineAsrChinese);
        OfflineAsrStart(0);
        Feed(10);
        OfflineAsrStop();
        QCOMPARE(OfflineAsrGetResult(), std::string("1:10 end"));
    }

    void aStartEndsARunningSession()
    {
        OfflineAsrStart(0);
        Feed(400);
        OfflineAsrStart(0);
        QCOMPARE(Fake().Log().back(), std::string("400 end"));
        Feed(20);
        OfflineAsrStop();
        // The count is 20 and not 420: the second session does not inherit the first one's audio.
        QCOMPARE(OfflineAsrGetResult(), std::string("0:20 end"));
    }

    void switchesWithoutASessionInBetween()
    {
        OfflineAsrSetLanguage(kOfflineAsrChinese, folder().constData());
        OfflineAsrSetLanguage(kOfflineAsrKorean, folder().constData());
        OfflineAsrSetLanguage(kOfflineAsrKorean, folder().constData());
        OfflineAsrSetLanguage(kOfflineAsrEnglish, folder().constData());
        // One load from init(), then Chinese, Korean and English make four; asking for Korean
        // again while it is loaded adds none.
        QCOMPARE(Fake().loads.load(), 4);
        QCOMPARE(OfflineAsrStateBlock().language.load(), kOfflineAsrEnglish);
    }

    void aLanguageOutsideTheTableLoadsNothing()
    {
        OfflineAsrSetLanguage(7, folder().constData());
        // The number is kept as the current language although nothing was loaded for it, unlike a
        // failed load, which leaves kOfflineAsrReleased. Sessions then run without a pass.
        QCOMPARE(OfflineAsrStateBlock().language.load(), 7);
        QCOMPARE(Fake().loads.load(), 1);
        OfflineAsrStart(0);
        Feed(1000);
        OfflineAsrStop();
        QCOMPARE(OfflineAsrGetResult(), std::string());
        QVERIFY(Fake().Log().empty());
    }

    void aFailedLoadLeavesTheLanguageReleased()
    {
        {
            // The inner scope gives the mutex back before the load below; std::mutex is not
            // recursive, so fake code locking it on this thread must not find it held.
            std::lock_guard<std::mutex> lock(Fake().mutex);
            Fake().failing.push_back(kOfflineAsrJapanese);
        }
        QVERIFY_EXCEPTION_THROWN(OfflineAsrSetLanguage(kOfflineAsrJapanese, folder().constData()),
                                 std::runtime_error);
        QCOMPARE(OfflineAsrStateBlock().language.load(), kOfflineAsrReleased);
        QCOMPARE(OfflineAsrGetResult(), std::string());
        OfflineAsrStart(0);
        Feed(100);
        OfflineAsrStop();
        QVERIFY(Fake().Log().empty());

        // The engine recovers by loading a working language; no new initialisation is needed.
        OfflineAsrSetLanguage(kOfflineAsrEnglish, folder().constData());
        OfflineAsrStart(0);
        Feed(100);
        OfflineAsrStop();
        QCOMPARE(OfflineAsrGetResult(), std::string("0:100 end"));
    }

    void aLanguageNeedsTheEngine()
    {
        OfflineAsrRelease();
        // A released engine reports kOfflineAsrNoLanguage, a different value from the one after a
        // failed load.
        QCOMPARE(OfflineAsrStateBlock().language.load(), kOfflineAsrNoLanguage);
        QVERIFY_EXCEPTION_THROWN(OfflineAsrSetLanguage(kOfflineAsrEnglish, folder().constData()),
                                 std::runtime_error);
        OfflineAsrInit(folder().constData());
        OfflineAsrSetLanguage(kOfflineAsrEnglish, folder().constData());
        OfflineAsrStart(0);
        Feed(5);
        OfflineAsrStop();
        QCOMPARE(OfflineAsrGetResult(), std::string("0:5 end"));
    }

    void aFailedPassKeepsTheText()
    {
        Fake().throw_on_final = 1;
        OfflineAsrStart(0);
        Feed(100);
        // Without this wait the stop could overtake the decode thread, and the log would hold only
        // the final pass.
        QTRY_COMPARE(Fake().passes.load(), 1);
        OfflineAsrStop();
        QCOMPARE(Fake().Log(), (std::vector<std::string>{"100", "100 end"}));
        // The final pass was logged and then threw, so the text of the pass before it stays,
        // without "end".
        QCOMPARE(OfflineAsrGetResult(), std::string("0:100"));
    }

    // A pipeline that waits for whole frames runs no pass for a part frame.
    void passesWaitForWhatThePipelineWants()
    {
        Fake().frame = 160;
        OfflineAsrStart(1);
        // 100 samples are less than a frame of 160, so an entry "100" in the log would be wrong;
        // the second write brings the total to 200.
        Feed(100);
        Feed(100);
        Feed(50);
        OfflineAsrStop();
        // Every pass before the end sees at least one whole frame; which
        // writes it sees depends on when the decode thread wakes.
        for (const std::string &entry : Fake().Log())
            QVERIFY2(entry == "200" || entry == "250" || entry == "250 end", entry.c_str());
        QCOMPARE(Fake().Log().back(), std::string("250 end"));
    }

    // Beyond its limit a pipeline sees no more samples; only the end of the
    // input wakes it then.
    void samplesBeyondTheLimitAreNotRead()
    {
        Fake().limit = 1000;
        OfflineAsrStart(0);
        Feed(600);
        Feed(600);
        Feed(600);
        OfflineAsrStop();
        // 1800 samples were fed, yet the final pass sees only the first 1000.
        QCOMPARE(Fake().Log().back(), std::string("1000 end"));
        for (const std::string &entry : Fake().Log())
            QVERIFY2(entry == "600" || entry.rfind("1000", 0) == 0, entry.c_str());
    }

    void chineseModelSizeSelectsTheVariant_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("hidden");
        QTest::newRow("missing") << qint64(-1) << 512;
        // 16777216 is 16 * 1024 * 1024. A file of exactly this size still selects 512; only a
        // larger one selects 768.
        QTest::newRow("16 MiB") << qint64(16777216) << 512;
        QTest::newRow("one byte more") << qint64(16777217) << 768;
    }
    void chineseModelSizeSelectsTheVariant()
    {
        QFETCH(qint64, size);
        // init() has already initialised the engine, and a further OfflineAsrInit would be ignored
        // without this release.
        OfflineAsrRelease();
        QTemporaryDir dir;
        if (size >= 0) {
            QFile model(dir.filePath(QStringLiteral("asr_model_ch")));
            QVERIFY(model.open(QIODevice::WriteOnly));
            // Resizing gives the file its length without writing the data; here only the size
            // counts.
            QVERIFY(model.resize(size));
        }
        OfflineAsrInit(dir.path().toUtf8().constData());
        QTEST(OfflineAsrStateBlock().resources.hidden_size, "hidden");
        // A second initialisation changes nothing.
        OfflineAsrInit(folder().constData());
        QTEST(OfflineAsrStateBlock().resources.hidden_size, "hidden");
    }

    void tablesAreReadFromTheFolder()
    {
        OfflineAsrRelease();
        QTemporaryDir dir;
        QFile words(dir.filePath(QStringLiteral("pinyin2word")));
        QVERIFY(words.open(QIODevice::WriteOnly));
        words.write("ni 你 尼\nni 泥\nhao 好\n");
        // Closing flushes the file, so that OfflineAsrInit reads its full content.
        words.close();
        QFile vocab(dir.filePath(QStringLiteral("vocab.txt_ch")));
        QVERIFY(vocab.open(QIODevice::WriteOnly));
        vocab.write("<blank>\nni\nhao\n");
        vocab.close();
        OfflineAsrInit(dir.path().toUtf8().constData());
        const offline_asr::EngineResources &r = OfflineAsrStateBlock().resources;
        // "ni" has two lines in the file; the later one replaces the earlier, and the lists are
        // not merged.
        QCOMPARE(r.token_to_words.at("ni"), (std::vector<std::string>{"泥"}));
        QCOMPARE(r.token_list, (std::vector<std::string>{"<blank>", "ni", "hao"}));
        QVERIFY(!r.korean_words);
    }

    // Result queries from another thread while the caller feeds audio.
    void resultsWhileTheSessionRuns()
    {
        std::atomic<bool> polling{true};
        std::atomic<int> bad{0};
        OfflineAsrStart(0);
        // The session is already open here, so each text must start with "0:", be it "0: running"
        // or a count. Failures are only counted, since a failed check macro in the lambda would
        // merely return from it.
        std::thread poller([&] {
            while (polling) {
                const std::string text = OfflineAsrGetResult();
                if (text.rfind("0:", 0) != 0)
                    ++bad;
                std::this_thread::yield();
            }
        });
        for (int i = 0; i < 200; ++i)
            Feed(160);
        // The poller keeps asking during the stop, so the final pass is covered too; it is ended
        // only afterwards.
        OfflineAsrStop();
        polling = false;
        poller.join();
        QCOMPARE(bad.load(), 0);
        QCOMPARE(OfflineAsrGetResult(), std::string("0:32000 end"));
    }

    // Sessions and switches from two callers at once: every call returns.
    void startsAndSwitchesFromTwoThreads()
    {
        // A switch may end the other thread's session at any point, so the recognized text depends
        // on timing and is not compared. What matters is that both loops finish and the join
        // returns.
        std::thread switcher([this] {
            for (int i = 0; i < 20; ++i)
                OfflineAsrSetLanguage(i % 2 ? kOfflineAsrChinese : kOfflineAsrEnglish, folder().constData());
        });
        for (int i = 0; i < 20; ++i) {
            OfflineAsrStart(i % 2);
            Feed(400);
            OfflineAsrStop();
            OfflineAsrGetResult();
        }
        switcher.join();
        QVERIFY(Fake().loads.load() >= 1);
    }
};

QTEST_GUILESS_MAIN(TestEngineSession)
#include "tst_rec_engine_session.moc"
