// The English and Japanese pipeline over recording stand-ins for features,
// network, decoder and punctuation: which frames are computed, how many
// network outputs each pass asks for, and where texts go.
#include "engine/ChainPipeline.h"

#include <QTest>

#include <string>
#include <vector>

using namespace offline_asr;

namespace {

// Records what the pipeline asks for. Feature rows carry the analysis frame
// they came from (sample values are frame numbers, see AudioOfFrames); the
// decoder's text counts the rows of the utterance so far.
class RecordingStages : public ChainStages
{
public:
    void ResetStream() override { ++resets; }
    void StartUtterance() override
    {
        utteranceRows = 0;
        ++utterances;
    }
    std::vector<float> Features(const std::int16_t *samples) override
    {
        featureFrames.push_back(samples[0]);
        return {float(samples[0])};
    }
    std::vector<std::vector<double>> Forward(const std::vector<std::vector<float>> &frames, int rows) override
    {
        std::vector<int> chunk;
        for (const std::vector<float> &frame : frames)
            chunk.push_back(int(frame[0]));
        chunks.push_back(chunk);
        chunkRows.push_back(rows);
        return std::vector<std::vector<double>>(std::size_t(rows), std::vector<double>(1, 0.0));
    }
    std::string Decode(const std::vector<std::vector<double>> &rows) override
    {
        utteranceRows += int(rows.size());
        ++decodes;
        return "w" + std::to_string(utteranceRows);
    }
    std::string Punctuate(const std::string &text) override { return "[" + text + "]"; }

    int resets = 0;
    int utterances = 0;
    int utteranceRows = 0;
    int decodes = 0;
    std::vector<int> featureFrames;
    std::vector<std::vector<int>> chunks;
    std::vector<int> chunkRows;
};

// Samples whose every value is the number of the analysis frame starting
// there (the frame's first sample decides).
std::vector<std::int16_t> AudioOfFrames(int samples)
{
    std::vector<std::int16_t> audio(std::size_t(samples), 0);
    for (int i = 0; i < samples; ++i)
        audio[std::size_t(i)] = std::int16_t(i / 160);
    return audio;
}

std::vector<int> Range(int from, int to)
{
    std::vector<int> out;
    for (int i = from; i < to; ++i)
        out.push_back(i);
    return out;
}

bool Silence(const std::int16_t *, std::size_t)
{
    return false;
}

} // namespace

class TestChainPipeline : public QObject
{
    Q_OBJECT

private slots:
    void init() { OfflineAsrStateBlock().SetText(OfflineAsrState::EnglishText, "stale"); }

    // A session of the given length, then the end without new samples.
    void utteranceSession_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<int>("framesRunning");
        QTest::addColumn<QList<int>>("finalChunk");
        QTest::addColumn<QString>("text");

        QList<int> copies96;
        for (int i = 0; i < 15; ++i)
            copies96 << 96;
        QTest::newRow("15,840 samples: frame 96 again, 15 copies") << 15840 << QList<int>{28, 5} << 97 << copies96 << "w33";
        QList<int> frame97 = {97};
        for (int i = 0; i < 14; ++i)
            frame97 << 97;
        QTest::newRow("1 s: frame 97 and 14 copies") << 16000 << QList<int>{28, 5} << 97 << frame97 << "w33";
        QTest::newRow("399 samples: nothing") << 399 << QList<int>{0} << 0 << QList<int>{} << "w0";
        QList<int> first15;
        for (int i = 0; i < 15; ++i)
            first15 << 0;
        QTest::newRow("one frame at the end") << 400 << QList<int>{1} << 0 << (QList<int>{0} + first15) << "w1";
    }
    void utteranceSession()
    {
        QFETCH(int, samples);
        QFETCH(QList<int>, rows);
        QFETCH(int, framesRunning);
        QFETCH(QList<int>, finalChunk);
        OfflineAsrState &state = OfflineAsrStateBlock();
        RecordingStages stages;
        ChainPipeline pipeline(state, stages, OfflineAsrState::EnglishText, false, Silence);
        pipeline.SetUp();
        QCOMPARE(state.Text(OfflineAsrState::EnglishText), std::string());
        QCOMPARE(stages.resets, 1);

        const std::vector<std::int16_t> audio = AudioOfFrames(samples);
        pipeline.Pass(AudioPass{audio, audio.size(), false});
        QCOMPARE(stages.featureFrames, Range(0, framesRunning));
        QCOMPARE(pipeline.WantedSamples(), std::size_t(samples) + 1);
        pipeline.Pass(AudioPass{audio, audio.size(), true});

        QCOMPARE(QList<int>(stages.chunkRows.begin(), stages.chunkRows.end()), rows);
        const std::vector<int> last = stages.chunks.back();
        QCOMPARE(QList<int>(last.begin(), last.end()), finalChunk);
        QTEST(QString::fromStdString(state.Text(OfflineAsrState::EnglishText)), "text");
    }

    // A pass that completes no network output computes nothing.
    void noOutputNoWork()
    {
        OfflineAsrState &state = OfflineAsrStateBlock();
        RecordingStages stages;
        ChainPipeline pipeline(state, stages, OfflineAsrState::JapaneseText, false, Silence);
        pipeline.SetUp();
        const std::vector<std::int16_t> audio = AudioOfFrames(16000);
        pipeline.Pass(AudioPass{audio, 400 + 15 * 160, false}); // 16 frames: the first output
        pipeline.Pass(AudioPass{audio, 400 + 17 * 160, false}); // 18 frames: none new
        pipeline.Pass(AudioPass{audio, 400 + 18 * 160, false}); // 19 frames: the second
        QCOMPARE(stages.chunkRows, (std::vector<int>{1, 1}));
        QCOMPARE(stages.chunks[1], Range(16, 19));
        QCOMPARE(stages.decodes, 2);
        QCOMPARE(state.Text(OfflineAsrState::JapaneseText), std::string("w2"));
    }

    // Segment mode: a segment is live text until more than 15 silent 10 ms
    // frames follow it; then it is punctuated and appended, and the decoder
    // starts a new utterance while the network carries on.
    void segments()
    {
        OfflineAsrState &state = OfflineAsrStateBlock();
        RecordingStages stages;
        // Speech wherever the sample is not 0.
        std::vector<std::int16_t> audio(std::size_t(160 * 200), 1);
        for (int f = 60; f < 76; ++f) // 16 silent frames
            std::fill(audio.begin() + f * 160, audio.begin() + (f + 1) * 160, std::int16_t(0));
        const SpeechDecision speech = [](const std::int16_t *samples, std::size_t) { return samples[0] != 0; };
        ChainPipeline pipeline(state, stages, OfflineAsrState::EnglishText, true, speech);
        pipeline.SetUp();

        // 0.5 s of speech: live text.
        pipeline.Pass(AudioPass{audio, 50 * 160 + 100, false});
        QCOMPARE(pipeline.WantedSamples(), std::size_t(51 * 160));
        QCOMPARE(state.Text(OfflineAsrState::EnglishText), std::string());
        QVERIFY(!state.Text(OfflineAsrState::EnglishLiveText).empty());
        pipeline.Pass(AudioPass{audio, 65 * 160, false});
        QCOMPARE(state.Text(OfflineAsrState::EnglishText), std::string());

        // The 16th silent frame ends it: the scan stops there.
        pipeline.Pass(AudioPass{audio, 90 * 160, false});
        const std::string first = state.Text(OfflineAsrState::EnglishText);
        QVERIFY2(first.size() > 2 && first.front() == '[' && first.back() == ']', first.c_str());
        QCOMPARE(state.Text(OfflineAsrState::EnglishLiveText), std::string());
        QCOMPARE(stages.utterances, 2);
        QCOMPARE(pipeline.WantedSamples(), std::size_t(76 * 160));

        // The rest up to the end is the second segment, appended directly.
        pipeline.Pass(AudioPass{audio, audio.size(), true});
        const std::string both = state.Text(OfflineAsrState::EnglishText);
        QCOMPARE(both.substr(0, first.size()), first);
        QVERIFY(both.size() > first.size() && both[first.size()] == '[');
        QCOMPARE(stages.resets, 1);
    }

    // 15 silent frames leave the segment open. A segment end found by a
    // pass that completes no network output is not finished by itself: the
    // next scan classifies that frame again.
    void fifteenSilentFramesAndAnEndWithoutOutput()
    {
        OfflineAsrState &state = OfflineAsrStateBlock();
        RecordingStages stages;
        std::vector<std::int16_t> audio(std::size_t(160 * 200), 1);
        for (int f = 60; f < 76; ++f)
            std::fill(audio.begin() + f * 160, audio.begin() + (f + 1) * 160, std::int16_t(0));
        const SpeechDecision speech = [](const std::int16_t *samples, std::size_t) { return samples[0] != 0; };
        ChainPipeline pipeline(state, stages, OfflineAsrState::EnglishText, true, speech);
        pipeline.SetUp();
        pipeline.Pass(AudioPass{audio, 75 * 160, false});
        QCOMPARE(state.Text(OfflineAsrState::EnglishText), std::string());
        const int decodes = stages.decodes;
        pipeline.Pass(AudioPass{audio, 90 * 160, false});
        QCOMPARE(stages.decodes, decodes);
        QCOMPARE(state.Text(OfflineAsrState::EnglishText), std::string());
        QCOMPARE(pipeline.WantedSamples(), std::size_t(76 * 160));
    }
};

QTEST_GUILESS_MAIN(TestChainPipeline)
#include "tst_rec_chainpipeline.moc"
