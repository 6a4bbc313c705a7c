// The engine end to end over a synthetic model folder: every language and
// mode recognizes the text its designed weights imply.
#include "SyntheticModelFolder.h"

#include "engine/LanguageLoader.h"
#include "engine/OfflineAsr.h"
#include "engine/OfflineAsrState.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

namespace {

// A tone while `speech`, silence otherwise, 100 ms a block.
std::vector<std::int16_t> Block(bool speech, int index)
{
    // At 16 kHz, 1600 samples last 100 ms. Silence is exactly 0 in every sample, which the speech
    // decision installed in initTestCase relies on.
    std::vector<std::int16_t> samples(1600, 0);
    if (speech) {
        // The sine's position counts from block 0 of the session, not from the start of this
        // block, so consecutive speech blocks join without a jump.
        for (int i = 0; i < 1600; ++i)
            samples[std::size_t(i)] = std::int16_t(3000 * std::sin(2 * M_PI * 440 * (index * 1600 + i) / 16000.0));
    }
    return samples;
}

// Feeds the blocks of a pattern ('s' speech, '-' silence), then stops;
// meanwhile another thread asks for the text, as the engine adapter does.
void RunSession(int mode, const QString &pattern)
{
    OfflineAsrStart(mode);
    std::atomic<bool> running{true};
    // The poller starts only once the session is open and throws its results away: it is there to
    // make result queries overlap with feeding and decoding.
    std::thread poller([&running] {
        while (running) {
            OfflineAsrGetResult();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // An empty pattern feeds nothing, so the session is started and stopped without audio. No
    // block is marked final; the input ends with OfflineAsrStop.
    for (int i = 0; i < pattern.size(); ++i) {
        const std::vector<std::int16_t> block = Block(pattern[i] == QLatin1Char('s'), i);
        OfflineAsrAcceptAudio(block.data(), int(block.size()), 0);
    }
    running = false;
    // The thread must be joined before `running` goes out of scope, as the lambda holds a
    // reference to it. Joining before the stop also means that the final decode runs without
    // queries beside it.
    poller.join();
    OfflineAsrStop();
}

} // namespace

// Two model folders are written once for all tests. Before each test or data row, init() starts
// the engine afresh on the standard folder; a test that needs another folder calls useFolder()
// again.
class TestEngineModels : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::string m_folder;
    std::string m_helloFolder;

    void useFolder(const std::string &folder)
    {
        // The release has to come first, because initialising an engine that is already
        // initialised changes nothing and the old folder's resources would stay.
        OfflineAsrRelease();
        OfflineAsrInit(folder.c_str());
    }

private slots:
    void initTestCase()
    {
        std::string error;
        m_folder = m_dir.filePath(QStringLiteral("asrmodel")).toStdString();
        QVERIFY2(engine_test::WriteSyntheticModelFolder(m_folder, {}, &error), error.c_str());
        m_helloFolder = m_dir.filePath(QStringLiteral("hello")).toStdString();
        engine_test::SyntheticModelOptions hello;
        hello.english_hello = true;
        QVERIFY2(engine_test::WriteSyntheticModelFolder(m_helloFolder, hello, &error), error.c_str());
        // Segments follow the tone, not the detector's judgement of it.
        offline_asr::SetSpeechDecision([](const std::int16_t *samples, std::size_t count) {
            // The whole window is scanned because a tone also contains zeros: 440 Hz makes 44 full
            // periods in a block, so each speech block begins with a sample of 0. Testing only the
            // first sample could take speech for silence.
            for (std::size_t i = 0; i < count; ++i) {
                if (samples[i] != 0)
                    return true;
            }
            return false;
        });
    }

    void cleanupTestCase()
    {
        OfflineAsrRelease();
        offline_asr::SetSpeechDecision(nullptr);
    }

    void init() { useFolder(m_folder); }

    void languages_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        // Ten speech blocks, that is one second of tone.
        const QString second = QStringLiteral("ssssssssss");
        QTest::newRow("English: single letters joined") << 0 << 0 << second << "abc";
        QTest::newRow("English: no audio, no words") << 0 << 0 << "" << "";
        QTest::newRow("Japanese: spaces removed") << 2 << 0 << second << "こんにちは";
        QTest::newRow("Japanese ignores the mode") << 2 << 1 << second << "こんにちは";
        // The punctuation model's weights are all (nearly) 0: every label ties and
        // the first, "，", wins.
        QTest::newRow("Chinese utterance") << 1 << 0 << second << "你，";
        QTest::newRow("Chinese: no audio, no text") << 1 << 0 << "" << "";
        QTest::newRow("Korean") << 3 << 0 << second << "안녕";
        QTest::newRow("Korean ignores the mode") << 3 << 1 << second << "안녕";
        QTest::newRow("Korean: no stacked row, no final decode") << 3 << 0 << "" << "";
    }
    void languages()
    {
        QFETCH(int, language);
        QFETCH(int, mode);
        QFETCH(QString, pattern);
        // Language numbers in these tests: 0 English, 1 Chinese, 2 Japanese, 3 Korean.
        OfflineAsrSetLanguage(language, m_folder.c_str());
        RunSession(mode, pattern);
        // The session has been stopped by now, so this compares the final text and not a partial
        // one.
        QTEST(QString::fromStdString(OfflineAsrGetResult()), "text");
    }

    // A Chinese utterance has no text until it has ended.
    void chineseTextWaitsForTheEnd()
    {
        OfflineAsrSetLanguage(1, m_folder.c_str());
        OfflineAsrStart(0);
        for (int i = 0; i < 10; ++i) {
            const std::vector<std::int16_t> block = Block(true, i);
            OfflineAsrAcceptAudio(block.data(), int(block.size()), 0);
        }
        QCOMPARE(OfflineAsrGetResult(), std::string());
        OfflineAsrStop();
        // There is no wait between the stop and this query, so the test also requires that
        // OfflineAsrStop returns only after the closing recognition is done.
        QCOMPARE(OfflineAsrGetResult(), std::string("你，"));
    }

    void segments_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("English: one word a segment") << 0 << "hello hello ";
        QTest::newRow("Chinese: one word a segment") << 1 << "你，你，";
    }
    void segments()
    {
        QFETCH(int, language);
        useFolder(m_helloFolder);
        OfflineAsrSetLanguage(language, m_helloFolder.c_str());
        // The slot to watch during the session depends on the language, as each keeps its text in
        // its own slot of the shared state.
        const OfflineAsrState::TextSlot finished =
            language == 0 ? OfflineAsrState::EnglishText : OfflineAsrState::ChineseText;
        OfflineAsrStart(1);
        // 200 ms of silence: more than 150 ms end a segment.
        const QString pattern = QStringLiteral("ssssssssss--ssssssssss");
        // Blocks 10 and 11 are the silence. In the Chinese pipeline's 30 ms frames, the tone ends
        // inside frame 33, and frames 34 to 39 are the six silent ones that end a segment,
        // complete exactly at 1200 ms. Decoding runs on another thread, hence the polling wait at
        // block 11; the second tone is held back until then, so the stop cannot be what ended the
        // first segment.
        for (int i = 0; i < pattern.size(); ++i) {
            const std::vector<std::int16_t> block = Block(pattern[i] == QLatin1Char('s'), i);
            OfflineAsrAcceptAudio(block.data(), int(block.size()), 0);
            // The first segment ends in the silence, while the input goes on.
            if (i == 11)
                QTRY_VERIFY(!OfflineAsrStateBlock().Text(finished).empty());
        }
        OfflineAsrStop();
        QTEST(QString::fromStdString(OfflineAsrGetResult()), "text");
    }

    void missingOrMalformedFiles_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content"); // empty: the file is removed
        QTest::newRow("English without final.mdl") << 0 << "final.mdl" << QByteArray();
        QTest::newRow("English graph malformed") << 0 << "HCLG.fst" << QByteArray("not a graph");
        // These 1000 zero bytes are content, not an empty array, so the file is replaced and not
        // removed.
        QTest::newRow("English network cut short") << 0 << "asr_model_en" << QByteArray(1000, '\0');
        QTest::newRow("Japanese without its words") << 2 << "words.txt.jp" << QByteArray();
        QTest::newRow("Chinese without its network") << 1 << "asr_model_ch" << QByteArray();
        QTest::newRow("Chinese token list too short") << 1 << "vocab.txt_ch" << QByteArray("<blank>\nni\n");
        QTest::newRow("Korean without its network") << 3 << "asr_model_ko" << QByteArray();
    }
    void missingOrMalformedFiles()
    {
        QFETCH(int, language);
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QTemporaryDir broken;
        const QDir source(QString::fromStdString(m_folder));
        for (const QString &name : source.entryList(QDir::Files))
            QVERIFY(QFile::copy(source.filePath(name), broken.filePath(name)));
        // The copy is removed in both cases; where the row has content, a new file is then written
        // under the same name.
        QFile::remove(broken.filePath(file));
        if (!content.isEmpty()) {
            // The file object lives only in this block, so its data is flushed and closed before
            // the engine reads the folder.
            QFile out(broken.filePath(file));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content);
        }
        const std::string folder = broken.path().toStdString();
        // Initialising on the broken folder must still succeed; the error is expected only when
        // the language that needs the file is loaded.
        useFolder(folder);
        QVERIFY_EXCEPTION_THROWN(OfflineAsrSetLanguage(language, folder.c_str()), std::runtime_error);
        QCOMPARE(OfflineAsrStateBlock().language.load(), kOfflineAsrReleased);
        // After the failed load a session can still be started, fed, queried and stopped; it just
        // yields no text.
        RunSession(0, QStringLiteral("sss"));
        QCOMPARE(OfflineAsrGetResult(), std::string());
    }

    // Without a graph Korean computes but recognizes nothing.
    void koreanWithoutGraph()
    {
        QTemporaryDir dir;
        const QDir source(QString::fromStdString(m_folder));
        for (const QString &name : source.entryList(QDir::Files)) {
            if (name != QLatin1String("TLG.fst.ko"))
                QVERIFY(QFile::copy(source.filePath(name), dir.filePath(name)));
        }
        const std::string folder = dir.path().toStdString();
        useFolder(folder);
        // Unlike a missing network file, a missing Korean graph must not make the load throw.
        OfflineAsrSetLanguage(3, folder.c_str());
        RunSession(0, QStringLiteral("sssss"));
        QCOMPARE(OfflineAsrGetResult(), std::string());
    }

    // One language after another in one process.
    void switchingLanguages()
    {
        // Entry i of `texts` belongs to entry i of `order`, and the loop bound is their common
        // length. English stands first and last, so it is also loaded again after the others have
        // used the shared state.
        const int order[] = {0, 1, 3, 2, 0};
        const char *texts[] = {"abc", "你，", "안녕", "こんにちは", "abc"};
        for (int i = 0; i < 5; ++i) {
            OfflineAsrSetLanguage(order[i], m_folder.c_str());
            RunSession(0, QStringLiteral("ssssss"));
            QCOMPARE(OfflineAsrGetResult(), std::string(texts[i]));
        }
    }
};

// The guiless main creates a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestEngineModels)
#include "tst_rec_engine_models.moc"
