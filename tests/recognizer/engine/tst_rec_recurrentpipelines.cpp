// The Chinese and Korean pipelines over a scripted stand-in for the
// recurrent model, search, punctuation and decoder: the real log-mel front
// end counts the rows, the script decides each row's class.
#include "engine/ChineseSegmentPipeline.h"
#include "engine/ChineseUtterancePipeline.h"
#include "engine/KoreanPipeline.h"

#include "features/LogMelFrontEnd.h"

#include <QTest>

#include <stdexcept>
#include <string>
#include <vector>

using namespace offline_asr;

namespace {

// Samples that make `rows` stacked rows exactly: 8 frames for the first,
// three more for each further one.
std::size_t SamplesForRows(int rows)
{
    const int frames = rows > 0 ? 8 + 3 * (rows - 1) : 0;
    return frames > 0 ? std::size_t(400 + 160 * (frames - 1)) : 0;
}

// The network gives row r the class script[r] (blank 0 beyond the script),
// as a one-hot posterior over `classes` classes; G is 1 and the forward
// output carries the row's number.
class ScriptedNetwork
{
public:
    explicit ScriptedNetwork(int classes) : m_classes(classes) {}
    std::vector<int> script;
    int streamed = 0;
    std::vector<int> resets;

    void Stream(int rows, std::vector<float> &forward, std::vector<float> &backward)
    {
        for (int r = 0; r < rows; ++r) {
            forward.push_back(float(streamed++));
            backward.insert(backward.end(), 3, 0.0f);
        }
    }
    std::vector<std::vector<float>> Posteriors(const float *forward, int rows) const
    {
        std::vector<std::vector<float>> out;
        for (int r = 0; r < rows; ++r) {
            const std::size_t row = std::size_t(forward[r]);
            std::vector<float> p(std::size_t(m_classes), 0.0f);
            p[row < script.size() ? std::size_t(script[row]) : 0] = 1.0f;
            out.push_back(p);
        }
        return out;
    }

private:
    int m_classes;
};

class FakeChinese : public ChineseStages
{
public:
    ScriptedNetwork network{4};
    std::vector<int> searchedRows;
    bool noResult = false;
    std::vector<std::vector<float>> lastPosteriors;

    int GruWidth() const override { return 1; }
    void ResetState(int values) override { network.resets.push_back(values); }
    void Stream(const std::vector<float> &stacked, int rows, std::vector<float> &forward,
                std::vector<float> &backward) override
    {
        QCOMPARE(stacked.size(), std::size_t(rows) * 320);
        network.Stream(rows, forward, backward);
    }
    std::vector<std::vector<float>> Posteriors(const float *forward, const float *, int rows) override
    {
        return network.Posteriors(forward, rows);
    }
    // The text of a search: one letter per non-blank row.
    bool Search(const std::vector<std::vector<float>> &posteriors, std::string &best) override
    {
        lastPosteriors = posteriors;
        searchedRows.push_back(int(posteriors.size()));
        if (noResult)
            return false;
        best.clear();
        for (const std::vector<float> &row : posteriors) {
            for (std::size_t c = 1; c < row.size(); ++c) {
                if (row[c] > 0.5f)
                    best += char('a' + c - 1);
            }
        }
        return true;
    }
    // Finished up to the last "b", the rest open.
    std::pair<std::string, std::string> Punctuate(const std::string &text) override
    {
        const std::size_t mark = text.rfind('b');
        if (mark == std::string::npos)
            return {std::string(), text};
        return {text.substr(0, mark + 1) + ".", text.substr(mark + 1)};
    }
    std::string PunctuateWhole(const std::string &text) override { return text + "."; }
    int HiddenSize() const override { return 512; }
};

class FakeKorean : public KoreanStages
{
public:
    ScriptedNetwork network{47};
    std::vector<std::pair<int, int>> decodes; // first row, row count
    bool failing = false;
    int starts = 0;

    int GruWidth() const override { return 1; }
    void ResetState(int values) override { network.resets.push_back(values); }
    void Stream(const std::vector<float> &, int rows, std::vector<float> &forward,
                std::vector<float> &backward) override
    {
        network.Stream(rows, forward, backward);
    }
    std::vector<std::vector<float>> Posteriors(const float *forward, const float *, int rows) override
    {
        return network.Posteriors(forward, rows);
    }
    bool HasDecoder() const override { return true; }
    void StartDecoding() override { ++starts; }
    std::string Decode(const std::vector<KoreanScoreRow> &rows, int first_row) override
    {
        decodes.emplace_back(first_row, int(rows.size()));
        if (failing)
            throw std::runtime_error("no traceback");
        return "rows " + std::to_string(first_row + int(rows.size()));
    }
};

QVector<int> Rows(const std::vector<int> &classes)
{
    return QVector<int>(classes.begin(), classes.end());
}

std::vector<int> Repeat(int value, int count)
{
    return std::vector<int>(std::size_t(count), value);
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> out;
    for (const std::vector<int> &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace

class TestRecurrentPipelines : public QObject
{
    Q_OBJECT

private:
    std::vector<double> m_filters = ComputeMelFilterBank(kLogMelBins, kLogMelFftSize, 16000, 0, 8000);

private slots:
    // While the session runs only the streaming part works; the rows are
    // counted for the result query at the end.
    void chineseUtterance()
    {
        OfflineAsrState &state = OfflineAsrStateBlock();
        FakeChinese stages;
        ChineseUtterancePipeline pipeline(state, stages, m_filters);
        state.SetText(OfflineAsrState::ChineseText, "stale");
        pipeline.SetUp();
        const std::vector<std::int16_t> audio(SamplesForRows(20) + 100, 5);
        pipeline.Pass(AudioPass{audio, 1519, false}); // 7 frames: no row
        QCOMPARE(stages.network.streamed, 0);
        pipeline.Pass(AudioPass{audio, 1520, false}); // 8 frames: the first row
        QCOMPARE(stages.network.streamed, 1);
        pipeline.Pass(AudioPass{audio, SamplesForRows(20), false});
        pipeline.Pass(AudioPass{audio, audio.size(), true});
        QCOMPARE(stages.network.streamed, 20);
        QCOMPARE(state.final_frame_count, 20);
        QCOMPARE(state.forward_outputs.size(), std::size_t(20));
        QCOMPARE(state.Text(OfflineAsrState::ChineseText), std::string());
        QVERIFY(stages.searchedRows.empty());
    }

    void finalChineseRecognitionQuartersTheBlank()
    {
        FakeChinese stages;
        stages.network.script = {0, 2, 2, 0};
        const std::vector<float> forward = {0, 1, 2, 3};
        const std::vector<float> backward(12, 0.0f);
        QCOMPARE(FinalChineseText(stages, forward, backward, 4), std::string("bb."));
        QCOMPARE(stages.lastPosteriors[0][0], 0.25f);
        QCOMPARE(stages.lastPosteriors[1][0], 0.0f);
        QCOMPARE(stages.lastPosteriors[1][2], 1.0f);
        stages.noResult = true;
        QCOMPARE(FinalChineseText(stages, forward, backward, 4), std::string());
    }

    // Speech is any 30 ms frame of non-zero samples. Segments end after six
    // silent frames; each is searched alone, its text punctuated, a held
    // back tail carried into the next segment.
    void chineseSegments()
    {
        OfflineAsrState &state = OfflineAsrStateBlock();
        FakeChinese stages;
        // Row classes: the first segment's 27 rows read "a", "b", "a" and
        // blanks; the second one's 9 rows "b" and blanks.
        stages.network.script = Join({Repeat(1, 5), Repeat(2, 5), Repeat(1, 5), Repeat(0, 12), Repeat(2, 3)});
        const SpeechDecision speech = [](const std::int16_t *s, std::size_t) { return s[0] != 0; };
        ChineseSegmentPipeline pipeline(state, stages, m_filters, speech);
        pipeline.SetUp();
        std::vector<std::int16_t> audio;
        auto add = [&audio](int frames, std::int16_t value) { audio.insert(audio.end(), std::size_t(frames) * 480, value); };
        add(20, 1);
        add(5, 0); // five silent frames: still one segment
        add(10, 1);
        add(6, 0); // six: the segment ends
        add(12, 1);
        QCOMPARE(pipeline.WantedSamples(), std::size_t(480));

        pipeline.Pass(AudioPass{audio, 35 * 480, false});
        QCOMPARE(state.Text(OfflineAsrState::ChineseText), std::string());
        QCOMPARE(stages.network.streamed, StackedRowCount(LogMelFrameCount(30 * 480)));
        pipeline.Pass(AudioPass{audio, audio.size(), false});
        QCOMPARE(stages.searchedRows.size(), std::size_t(1));
        QCOMPARE(state.Text(OfflineAsrState::ChineseText), std::string("aaaaabbbbb.aaaaa"));
        QCOMPARE(pipeline.WantedSamples(), std::size_t(41 * 480));
        QCOMPARE(stages.network.resets.back(), 512);

        pipeline.Pass(AudioPass{audio, audio.size(), true});
        QCOMPARE(stages.searchedRows.size(), std::size_t(2));
        QCOMPARE(stages.searchedRows, (std::vector<int>{27, 9}));
        QCOMPARE(state.Text(OfflineAsrState::ChineseText), std::string("aaaaabbbbb.aaaaabbb."));
    }

    void aChineseSegmentWithoutResult()
    {
        OfflineAsrState &state = OfflineAsrStateBlock();
        FakeChinese stages;
        stages.noResult = true;
        const SpeechDecision speech = [](const std::int16_t *s, std::size_t) { return s[0] != 0; };
        ChineseSegmentPipeline pipeline(state, stages, m_filters, speech);
        pipeline.SetUp();
        const std::vector<std::int16_t> audio(10 * 480, 1);
        pipeline.Pass(AudioPass{audio, audio.size(), true});
        QCOMPARE(stages.searchedRows.size(), std::size_t(1));
        QCOMPARE(state.Text(OfflineAsrState::ChineseText), std::string());
    }

    // Rows of the Korean script: 1 speech, 0 blank.
    void koreanPartialDecodes_data()
    {
        QTest::addColumn<QVector<int>>("script");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QVector<int>>("decoded"); // first row and count of each decode
        QTest::newRow("30 undecoded rows wait") << Rows(Repeat(1, 30)) << 30 << QVector<int>{};
        QTest::newRow("31 ending in two blanks after speech")
            << Rows(Join({Repeat(1, 29), Repeat(0, 2)})) << 31 << QVector<int>{0, 29};
        QTest::newRow("31 blank rows at once") << Rows(Repeat(0, 31)) << 31 << QVector<int>{0, 31};
        QTest::newRow("31 speech rows: nothing yet") << Rows(Repeat(5, 31)) << 31 << QVector<int>{};
    }
    void koreanPartialDecodes()
    {
        QFETCH(QVector<int>, script);
        QFETCH(int, rows);
        QFETCH(QVector<int>, decoded);
        OfflineAsrState &state = OfflineAsrStateBlock();
        FakeKorean stages;
        stages.network.script.assign(script.begin(), script.end());
        KoreanPipeline pipeline(state, stages, m_filters);
        pipeline.SetUp();
        QCOMPARE(stages.starts, 1);
        QCOMPARE(pipeline.SampleLimit(), std::size_t(2000000));
        const std::vector<std::int16_t> audio(SamplesForRows(rows), 3);
        pipeline.Pass(AudioPass{audio, audio.size(), false});
        QVector<int> got;
        for (const auto &d : stages.decodes)
            got << d.first << d.second;
        QCOMPARE(got, decoded);
    }

    // A decode that fails keeps the text and still moves on to the cut; the
    // final pass always takes every row.
    void koreanDecodeFailureAndFinalPass()
    {
        OfflineAsrState &state = OfflineAsrStateBlock();
        FakeKorean stages;
        stages.network.script = Join({Repeat(1, 29), Repeat(0, 2), Repeat(1, 40)});
        KoreanPipeline pipeline(state, stages, m_filters);
        pipeline.SetUp();
        std::vector<std::int16_t> audio(SamplesForRows(71), 3);
        pipeline.Pass(AudioPass{audio, SamplesForRows(31), false});
        QCOMPARE(state.Text(OfflineAsrState::KoreanText), std::string("rows 29"));
        // No cut among rows 29 to 60: no new row, the text only renewed.
        stages.failing = true;
        pipeline.Pass(AudioPass{audio, SamplesForRows(61), false});
        QCOMPARE(state.Text(OfflineAsrState::KoreanText), std::string("rows 29"));
        QCOMPARE(stages.decodes.back(), std::make_pair(29, 0));
        stages.failing = false;
        pipeline.Pass(AudioPass{audio, audio.size(), true});
        QCOMPARE(stages.decodes.back(), std::make_pair(29, 42));
        QCOMPARE(state.Text(OfflineAsrState::KoreanText), std::string("rows 71"));
        QCOMPARE(state.final_frame_count, 71);
    }
};

QTEST_GUILESS_MAIN(TestRecurrentPipelines)
#include "tst_rec_recurrentpipelines.moc"
