// Lattice decoder search, lattice output and utterance decoding: exact words
// on tiny graphs, the texts of partial and missing output, and agreement with
// OpenFst's own shortest path over (score acceptor composed with the graph)
// on random graphs whose beams cannot prune.

#include "base/Logging.h"
#include "decoder/DecodeUtteranceLatticeFaster.h"
#include "decoder/LatticeFasterDecoder.h"
#include "decoder/ReadLinearPath.h"
#include "lattice/DecodableMatrixScaled.h"

#include "DecoderTestGraphs.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include <fst/symbol-table.h>

using namespace decoder_test;

// Runs the lattice decoder on graphs small enough to check by hand and on random ones, and checks
// its words, costs, lattices, messages and refusals. Helpers turn a list of labels into a score
// matrix, build a graph and word table, and pass them through a fresh decoder. StartDecoding comes
// before any frame is decoded; after that a test either takes the text from
// DecodeUtteranceLatticeFaster or steps DecodeFrames itself and reads the best path or raw
// lattice. Expected values are path costs, the sum of graph costs and negated scores. The metatype
// declarations let strings and label vectors serve as test data columns.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<int32_t>)

namespace {

constexpr float kStrong = -0.105f; // log 0.9
constexpr float kWeak = -3.0f;     // about log 0.05

// One row per frame: the given label scores kStrong, every other kWeak.
Matrix PeakedScores(const std::vector<int32_t> &labels, int32_t num_labels)
{
    Matrix scores(static_cast<int32_t>(labels.size()), num_labels);
    // Labels count from 1 and columns from 0, so label 2 lights column 1. With three labels a row
    // for label 2 reads -3.0, -0.105, -3.0.
    for (int32_t t = 0; t < scores.NumRows(); ++t)
        for (int32_t c = 0; c < num_labels; ++c)
            scores(t, c) = (c + 1 == labels[t]) ? kStrong : kWeak;
    return scores;
}

// Label 1 is the blank. Words: 1 A, 2 B, 3 C, 4 D.
//   0 -a:A-> 1 -b:B-> 2 (final), 0 -b:C-> 3 -eps:D-> 4 (final), 0 final at 2.
fst::StdVectorFst SmallGraph()
{
    // Arcs list source, target, input label, word and cost; finals list state and cost. The cost
    // of 2.0 for ending in state 0 lets silence win on blank frames without beating a clearly
    // scored word.
    return BuildGraph(5,
                      {{0, 1, 2, 1, 0.5f}, {1, 2, 3, 2, 0.5f}, {0, 3, 3, 3, 1.0f}, {3, 4, 0, 4, 0.2f}},
                      {{2, 0.0f}, {4, 0.0f}, {0, 2.0f}});
}

// Builds a table from word ids to texts. Id 0 is taken by "<eps>", since label 0 means epsilon in
// OpenFst, so callers number their words from 1.
std::unique_ptr<fst::SymbolTable> Words(const std::map<int32_t, std::string> &names)
{
    auto table = std::make_unique<fst::SymbolTable>();
    table->AddSymbol("<eps>", 0);
    for (const auto &entry : names)
        table->AddSymbol(entry.second, entry.first);
    return table;
}

// Beams far wider than the cost differences in these tests, and the largest 32-bit token count, so
// that neither beam nor limit drops a path. Tests that count links or compare with an exact search
// depend on that.
eesen::LatticeDecoderOptions UnprunedOptions()
{
    eesen::LatticeDecoderOptions options;
    options.search_beam = 1000.0f;
    options.lattice_prune_beam = 1000.0f;
    options.max_active_tokens = 2147483647;
    options.min_active_tokens = 0;
    return options;
}

// Narrow beams and a token limit, to show that the small graphs give the right words with pruning
// at work. The minimum token count keeps its default.
eesen::LatticeDecoderOptions EngineOptions()
{
    eesen::LatticeDecoderOptions options;
    options.search_beam = 10.0f;
    options.max_active_tokens = 700;
    options.lattice_prune_beam = 4.0f;
    return options;
}

// Decodes one utterance from start to end with a new decoder, so no state passes from one call to
// the next. The decoder gets the graph by pointer, so the graph has to outlive it, as the caller's
// reference does here.
std::string Decode(const fst::StdVectorFst &graph, const Matrix &scores, const fst::SymbolTable *words,
                   bool allow_partial, const eesen::LatticeDecoderOptions &options = EngineOptions())
{
    eesen::LatticeFasterDecoder decoder(&graph, options);
    decoder.StartDecoding();
    eesen::DecodableMatrixScaled decodable(scores, 1.0f);
    return eesen::DecodeUtteranceLatticeFaster(decoder, decodable, words, 1.0, true, allow_partial);
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot ending in _data is not
// a test itself: it fills the table for the slot of the same name, which then runs once per row.
// Renaming one of a pair therefore means renaming both.
class TestLatticeFasterDecoder : public QObject
{
    Q_OBJECT

private slots:
    void exactWords_data();
    void exactWords();
    void partialOutput_data();
    void partialOutput();
    void wordMissingFromTableThrows();
    void nonFiniteScoresNameTheFrame_data();
    void nonFiniteScoresNameTheFrame();
    void agreesWithOpenFstShortestPath_data();
    void agreesWithOpenFstShortestPath();
    void tokenWithoutArcsLivesOnBlank();
    void twoArcsIntoOneStateMakeOneTokenWithTwoLinks();
    void maxFramesBoundsDecoding();
    void prunesEveryTwentyFiveFrames();
    void busyFlagStopsBeforeNextFrame();
    void negativeEpsilonCycleEnds();
    void labelsBeyondScoresAreRefused();
    void graphArcToMissingStateIsRefused();
    void numberTokensTopologically_data();
    void numberTokensTopologically();
    void readLinearPath();
};

void TestLatticeFasterDecoder::exactWords_data()
{
    QTest::addColumn<std::vector<int32_t>>("frames");
    QTest::addColumn<std::string>("expected");
    QTest::newRow("a blank b") << std::vector<int32_t>{2, 1, 3} << std::string("A B");
    QTest::newRow("a b") << std::vector<int32_t>{2, 3} << std::string("A B");
    // No arc repeats a or b, so one frame of each has to pass as a blank at 3.0. A B costs 3 *
    // 0.105 + 2 * 3.0 + 1.0 = 7.315, still below C D with 10.41.
    QTest::newRow("a a blank b b") << std::vector<int32_t>{2, 2, 1, 3, 3} << std::string("A B");
    // After b is read the decoder must also follow the epsilon arc that carries D, which uses no
    // frame. The path costs 0.21 for the scores plus 1.0 and 0.2 for the arcs, 1.41 in all.
    QTest::newRow("b then epsilon word") << std::vector<int32_t>{3, 1} << std::string("C D");
    // Staying in state 0 costs 3 * 0.105 + 2.0 = 2.315. C D would need one weak frame, 3.0 + 0.21
    // + 1.2 = 4.41, so the empty text is a real result and not a failure.
    QTest::newRow("only blanks") << std::vector<int32_t>{1, 1, 1} << std::string();
}

void TestLatticeFasterDecoder::exactWords()
{
    QFETCH(std::vector<int32_t>, frames);
    QFETCH(std::string, expected);
    const fst::StdVectorFst graph = SmallGraph();
    const auto words = Words({{1, "A"}, {2, "B"}, {3, "C"}, {4, "D"}});
    const Matrix scores = PeakedScores(frames, 3);
    QCOMPARE(Decode(graph, scores, words.get(), true), expected);
    // The same words have to come out without pruning; a difference between the two calls would
    // mean that the narrow beams cut the best path.
    QCOMPARE(Decode(graph, scores, words.get(), true, UnprunedOptions()), expected);
    // Without a symbol table the decoding still succeeds, but there is no text to build.
    QCOMPARE(Decode(graph, scores, nullptr, true), std::string());
}

void TestLatticeFasterDecoder::partialOutput_data()
{
    QTest::addColumn<bool>("allowPartial");
    QTest::addColumn<std::string>("expected");
    QTest::addColumn<std::string>("warning");
    // The double space after "utterance" and the two closing newlines belong to the expected text,
    // since the test compares the end of the output character by character.
    QTest::newRow("partial allowed") << true << std::string("A")
                                     << std::string("Outputting partial output for utterance  since no "
                                                    "final-state reached\n\n");
    QTest::newRow("partial refused") << false << std::string()
                                     << std::string("Not producing output for utterance  since no final-state "
                                                    "reached and --allow-partial=false.\n\n");
}

void TestLatticeFasterDecoder::partialOutput()
{
    QFETCH(bool, allowPartial);
    QFETCH(std::string, expected);
    QFETCH(std::string, warning);
    // No state is final.
    const fst::StdVectorFst graph = BuildGraph(3, {{0, 1, 2, 1, 0.5f}, {1, 2, 3, 2, 0.5f}}, {});
    const auto words = Words({{1, "A"}, {2, "B"}});
    // Captures file descriptor 2, stderr, and so has to exist before the decoding writes its
    // warning. Frames a and blank leave the best token in state 1 with A read, which is the
    // partial text.
    FdCapture err(2);
    QCOMPARE(Decode(graph, PeakedScores({2, 1}, 3), words.get(), allowPartial), expected);
    const std::string printed = err.Text();
    // Only the start and the end of the message are compared. What stands between them, after the
    // colon, is left open so that the test does not depend on it.
    QVERIFY2(printed.find("WARNING (eesen::DecodeUtteranceLatticeFaster():") == 0, printed.c_str());
    QVERIFY2(printed.size() >= warning.size()
                 && printed.compare(printed.size() - warning.size(), warning.size(), warning) == 0,
             printed.c_str());
}

void TestLatticeFasterDecoder::wordMissingFromTableThrows()
{
    const fst::StdVectorFst graph = SmallGraph();
    const auto words = Words({{1, "A"}}); // B is missing
    FdCapture err(2);
    try {
        // The best path is A B, and the lookup of B's id 2 fails. A word missing from the table
        // must raise an error rather than vanish from the text.
        Decode(graph, PeakedScores({2, 1, 3}, 3), words.get(), true);
        QFAIL("no error");
    } catch (const std::runtime_error &e) {
        const std::string what = e.what();
        QVERIFY2(what.find("ERROR (eesen::DecodeUtteranceLatticeFaster():") == 0, e.what());
        QVERIFY2(what.find(") Word-id 2 not in symbol table.") != std::string::npos, e.what());
    }
}

void TestLatticeFasterDecoder::nonFiniteScoresNameTheFrame_data()
{
    QTest::addColumn<float>("score");
    QTest::addColumn<std::string>("shown");
    QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << std::string("nan");
    QTest::newRow("+inf") << std::numeric_limits<float>::infinity() << std::string("inf");
    QTest::newRow("-inf") << -std::numeric_limits<float>::infinity() << std::string("-inf");
}

void TestLatticeFasterDecoder::nonFiniteScoresNameTheFrame()
{
    // The chain decoder's test expects the same text for the same row.
    QFETCH(float, score);
    QFETCH(std::string, shown);
    const fst::StdVectorFst graph = SmallGraph();
    Matrix scores = PeakedScores({1, 2, 3}, 3);
    // Row and column both count from 0, so this is the second frame and label 3, the "frame 1" and
    // "index 2" of the expected message.
    scores(1, 2) = score;
    FdCapture err(2);
    try {
        Decode(graph, scores, nullptr, true);
        QFAIL("no error");
    } catch (const std::runtime_error &e) {
        QCOMPARE(eesen::ErrorText(e), "The scores of frame 1 hold " + shown + " at index 2, which is no finite number");
    }
}

void TestLatticeFasterDecoder::agreesWithOpenFstShortestPath_data()
{
    QTest::addColumn<bool>("withEpsilons");
    QTest::addColumn<bool>("engineTokenLimits");
    QTest::newRow("emitting arcs only") << false << false;
    QTest::newRow("with epsilon arcs") << true << false;
    QTest::newRow("engine token limits, few tokens") << true << true;
}

void TestLatticeFasterDecoder::agreesWithOpenFstShortestPath()
{
    QFETCH(bool, withEpsilons);
    QFETCH(bool, engineTokenLimits);
    // Fixed seeds make a failing trial repeatable with the same standard library. Each kind of
    // graph has its own seed.
    std::mt19937 rng(withEpsilons ? 1234 : 99);
    const int32_t num_labels = 5;
    const int32_t num_words = 6;
    auto words = std::make_unique<fst::SymbolTable>();
    words->AddSymbol("<eps>", 0);
    for (int32_t id = 1; id <= num_words; ++id)
        words->AddSymbol(WordText(id), id);
    eesen::LatticeDecoderOptions options = UnprunedOptions();
    if (engineTokenLimits) {
        // Fewer tokens than the minimum: the limits never cut.
        options.max_active_tokens = 700;
        options.min_active_tokens = 200;
    }
    // Counts the trials that had a path to compare, because trials without one leave the loop
    // early.
    int32_t compared = 0;
    for (int32_t trial = 0; trial < 60; ++trial) {
        std::uniform_int_distribution<int32_t> state_count(2, 8);
        std::uniform_int_distribution<int32_t> frame_count(1, 12);
        const fst::StdVectorFst graph = RandomGraph(rng, state_count(rng), num_labels, num_words, withEpsilons);
        const int32_t frames = frame_count(rng);
        Matrix scores(frames, num_labels);
        std::uniform_real_distribution<float> score_dist(-6.0f, 0.0f);
        // The same scores for the peer search, as costs: OpenFst's tropical weights are minimised,
        // so each log score changes its sign. A score of -2.5 for label 3 becomes the pair {3,
        // 2.5}.
        std::vector<std::vector<std::pair<int32_t, float>>> costs(frames);
        for (int32_t t = 0; t < frames; ++t)
            for (int32_t l = 1; l <= num_labels; ++l) {
                scores(t, l - 1) = score_dist(rng);
                costs[t].push_back({l, -scores(t, l - 1)});
            }
        // The decoder lets every state stay where it is on a blank.
        fst::StdVectorFst with_blank = graph;
        // The peer's graph needs these loops written out: input label 1, no word, no cost. The
        // decoder below gets the plain graph, since it supplies the blank loops itself.
        for (int32_t s = 0; s < with_blank.NumStates(); ++s)
            with_blank.AddArc(s, fst::StdArc(1, 0, fst::TropicalWeight::One(), s));
        std::vector<int32_t> peer_words;
        float peer_cost = 0.0f;
        const bool peer_has_path = ShortestComposedWords(ScoreAcceptor(costs), with_blank, &peer_words, &peer_cost);

        eesen::LatticeFasterDecoder decoder(&graph, options);
        decoder.StartDecoding();
        eesen::DecodableMatrixScaled decodable(scores, 1.0f);
        FdCapture err(2); // partial-output warnings
        const std::string text = eesen::DecodeUtteranceLatticeFaster(decoder, decodable, words.get(), 1.0, true, true);
        if (!peer_has_path) {
            // An infinite gap is how the decoder reports that no surviving token stands in a final
            // state. It has to agree with the peer that no complete path exists; the text is then
            // partial and has nothing to be compared with.
            QVERIFY(std::isinf(decoder.FinalCostGap()));
            continue;
        }
        QVERIFY(!std::isinf(decoder.FinalCostGap()));
        eesen::Lattice best;
        QVERIFY(decoder.ExtractBestPath(&best, true));
        std::vector<int32_t> inputs, outputs;
        fst::LatticeWeight weight;
        QVERIFY(eesen::ReadLinearPath(best, &inputs, &outputs, &weight));
        // Each frame is used by exactly one label, blanks included, while epsilon arcs add none to
        // the inputs. A different length would mean a frame skipped or read twice.
        QCOMPARE(static_cast<int32_t>(inputs.size()), frames);
        // The lattice keeps graph and acoustic cost apart, while the peer search has a single sum,
        // so they are added before comparing. The tolerance grows with the cost: for 24 it is 1e-3
        // * 25 = 0.025, room for float sums made in a different order.
        const float cost = weight.GraphCost() + weight.AcousticCost();
        QVERIFY2(std::fabs(cost - peer_cost) <= 1e-3f * (1.0f + std::fabs(peer_cost)),
                 qPrintable(QString("trial %1: %2 vs %3").arg(trial).arg(cost).arg(peer_cost)));
        std::string peer_text;
        for (const int32_t id : peer_words)
            peer_text += (peer_text.empty() ? "" : " ") + WordText(id);
        // Checks the word ids first and then the text, which separates a wrong path from a wrong
        // conversion to words.
        QCOMPARE(outputs, peer_words);
        QCOMPARE(text, peer_text);
        ++compared;
    }
    // Guards against a test that passes because nearly every random graph lacked a complete path:
    // more than 20 of the 60 trials must have been compared.
    QVERIFY(compared > 20);
}

// A state with no arcs at all must survive through the blank that the decoder adds to every state,
// even on frames where the blank scores badly.
void TestLatticeFasterDecoder::tokenWithoutArcsLivesOnBlank()
{
    const fst::StdVectorFst graph = BuildGraph(1, {}, {{0, 0.0f}});
    eesen::LatticeFasterDecoder decoder(&graph, EngineOptions());
    decoder.StartDecoding();
    const Matrix scores = PeakedScores({2, 3, 2, 1}, 3);
    eesen::DecodableMatrixScaled decodable(scores, 1.0f);
    decoder.DecodeFrames(decodable, -1);
    QCOMPARE(decoder.NumFramesDecoded(), 4);
    // The only token sits in a final state of cost 0, so ending there adds nothing to the best
    // cost.
    QCOMPARE(decoder.FinalCostGap(), 0.0f);
    eesen::Lattice best;
    QVERIFY(decoder.ExtractBestPath(&best, true));
    std::vector<int32_t> inputs, outputs;
    fst::LatticeWeight weight;
    QVERIFY(eesen::ReadLinearPath(best, &inputs, &outputs, &weight));
    QCOMPARE(inputs, (std::vector<int32_t>{1, 1, 1, 1}));
    QVERIFY(outputs.empty());
    // Three frames favour another label and charge the blank 3.0 each, and the last charges 0.105:
    // 9.105 in all.
    QVERIFY(std::fabs(weight.AcousticCost() - (-3 * kWeak - kStrong)) < 1e-4f);
}

void TestLatticeFasterDecoder::twoArcsIntoOneStateMakeOneTokenWithTwoLinks()
{
    const fst::StdVectorFst graph = BuildGraph(2, {{0, 1, 2, 1, 1.0f}, {0, 1, 3, 2, 0.25f}}, {{1, 0.0f}});
    eesen::LatticeFasterDecoder decoder(&graph, UnprunedOptions());
    decoder.StartDecoding();
    const Matrix scores = PeakedScores({2}, 3);
    eesen::DecodableMatrixScaled decodable(scores, 1.0f);
    decoder.DecodeFrames(decodable, -1);
    eesen::Lattice raw;
    QVERIFY(decoder.GetRawLattice(&raw, true));
    // Frame 0: the start token; frame 1: one token in state 0 (blank), one in
    // state 1 reached by both arcs.
    QCOMPARE(raw.NumStates(), 3);
    // One arc for the blank and one for each graph arc. Tokens are merged by state, but the links
    // into them are not, which is what keeps the second word in the lattice.
    QCOMPARE(raw.NumArcs(0), size_t(3));
    int32_t into_final = 0;
    for (fst::ArcIterator<eesen::Lattice> it(raw, 0); !it.Done(); it.Next())
        if (raw.Final(it.Value().nextstate) != fst::LatticeWeight::Zero())
            ++into_final;
    QCOMPARE(into_final, 2);
    // The token keeps the cheaper way in: graph 1.0 with the strong label.
    eesen::Lattice best;
    // Word 1 costs 1.0 + 0.105 = 1.105 and word 2 costs 0.25 + 3.0 = 3.25. The cheaper graph arc
    // loses, so a choice by graph cost alone would show up here.
    QVERIFY(decoder.ExtractBestPath(&best, true));
    std::vector<int32_t> inputs, outputs;
    fst::LatticeWeight weight;
    QVERIFY(eesen::ReadLinearPath(best, &inputs, &outputs, &weight));
    QCOMPARE(outputs, std::vector<int32_t>{1});
    QCOMPARE(weight.GraphCost(), 1.0f);
    QVERIFY(std::fabs(weight.AcousticCost() + kStrong) < 1e-6f);
}

void TestLatticeFasterDecoder::maxFramesBoundsDecoding()
{
    const fst::StdVectorFst graph = SmallGraph();
    eesen::LatticeFasterDecoder decoder(&graph, EngineOptions());
    decoder.StartDecoding();
    const Matrix scores = PeakedScores({2, 1, 3, 1, 1}, 3);
    eesen::DecodableMatrixScaled decodable(scores, 1.0f);
    // A bound of 0 decodes nothing, and a negative one takes all frames that are left. Calls
    // continue where the last one stopped, and a bound larger than the remaining frames, as in the
    // last call, adds none.
    decoder.DecodeFrames(decodable, 0);
    QCOMPARE(decoder.NumFramesDecoded(), 0);
    decoder.DecodeFrames(decodable, 2);
    QCOMPARE(decoder.NumFramesDecoded(), 2);
    decoder.DecodeFrames(decodable, -1);
    QCOMPARE(decoder.NumFramesDecoded(), 5);
    decoder.DecodeFrames(decodable, 3);
    QCOMPARE(decoder.NumFramesDecoded(), 5);
}

void TestLatticeFasterDecoder::prunesEveryTwentyFiveFrames()
{
    const fst::StdVectorFst graph = SmallGraph();
    eesen::LatticeFasterDecoder decoder(&graph, EngineOptions());
    decoder.StartDecoding();
    const Matrix scores = PeakedScores(std::vector<int32_t>(60, 1), 3);
    eesen::DecodableMatrixScaled decodable(scores, 1.0f);
    // The verbosity is global to the process. It is set back right after decoding and before the
    // checks, because a failing check leaves the function at once and would keep later tests
    // verbose.
    kaldi_chain::SetVerboseLevel(4);
    FdCapture err(2);
    decoder.DecodeFrames(decodable, -1);
    kaldi_chain::SetVerboseLevel(0);
    // Before frames 0, 25 and 50.
    const std::string printed = err.Text();
    size_t lines = 0;
    // Each search starts one character after the last hit, so every message is counted once.
    for (size_t at = printed.find(") PruneActiveTokens: pruned tokens from "); at != std::string::npos;
         at = printed.find(") PruneActiveTokens: pruned tokens from ", at + 1))
        ++lines;
    QCOMPARE(lines, size_t(3));
    QVERIFY2(printed.find("VLOG[4] (eesen::LatticeFasterDecoder::PruneActiveTokens():") == 0, printed.c_str());
}

void TestLatticeFasterDecoder::busyFlagStopsBeforeNextFrame()
{
    const fst::StdVectorFst graph = SmallGraph();
    std::atomic<bool> busy(true);
    eesen::LatticeFasterDecoder decoder(&graph, EngineOptions(), &busy);
    decoder.StartDecoding();
    const Matrix scores = PeakedScores({2, 1, 3}, 3);
    eesen::DecodableMatrixScaled decodable(scores, 1.0f);
    // The flag is looked at before the first frame too, so nothing is decoded while it is set.
    decoder.DecodeFrames(decodable, -1);
    QCOMPARE(decoder.NumFramesDecoded(), 0);
    busy = false;
    const auto words = Words({{1, "A"}, {2, "B"}, {3, "C"}, {4, "D"}});
    // The same decoder goes on without another StartDecoding. Since no frame was used up, the full
    // text A B still comes out.
    QCOMPARE(eesen::DecodeUtteranceLatticeFaster(decoder, decodable, words.get(), 1.0, true, true),
             std::string("A B"));
}

void TestLatticeFasterDecoder::negativeEpsilonCycleEnds()
{
    // 1 -eps-> 2 -eps-> 1 costs -1 per round.
    const fst::StdVectorFst graph =
        BuildGraph(3, {{0, 1, 2, 1, 0.0f}, {1, 2, 0, 0, -0.5f}, {2, 1, 0, 0, -0.5f}}, {{1, 0.0f}});
    eesen::LatticeFasterDecoder decoder(&graph, EngineOptions());
    decoder.StartDecoding();
    const Matrix scores = PeakedScores({2, 1}, 3);
    eesen::DecodableMatrixScaled decodable(scores, 1.0f);
    FdCapture err(2);
    // Going round the cycle always gives a lower cost, so a search that runs until nothing
    // improves would never return. Decoding has to break off with a warning and still finish both
    // frames.
    decoder.DecodeFrames(decodable, -1);
    QCOMPARE(decoder.NumFramesDecoded(), 2);
    QVERIFY(err.Text().find("Epsilon cycle of negative cost") != std::string::npos);
    eesen::Lattice best;
    // The result is not checked; the call only has to return although the tokens may be linked in
    // a cycle.
    decoder.ExtractBestPath(&best, true);
}

void TestLatticeFasterDecoder::labelsBeyondScoresAreRefused()
{
    const fst::StdVectorFst graph = BuildGraph(2, {{0, 1, 7, 1, 0.0f}}, {{1, 0.0f}});
    eesen::LatticeFasterDecoder decoder(&graph, EngineOptions());
    // The largest label is known once the decoder is built, before any scores arrive.
    QCOMPARE(decoder.MaxInputLabel(), 7);
    decoder.StartDecoding();
    const Matrix scores = PeakedScores({1, 1}, 3);
    eesen::DecodableMatrixScaled decodable(scores, 1.0f);
    FdCapture err(2);
    // Label 7 would need column 6 of a matrix that has three. The mismatch is refused before the
    // first frame, so the count below stays 0.
    QVERIFY_EXCEPTION_THROWN(decoder.DecodeFrames(decodable, -1), std::runtime_error);
    QCOMPARE(decoder.NumFramesDecoded(), 0);
}

void TestLatticeFasterDecoder::graphArcToMissingStateIsRefused()
{
    fst::StdVectorFst graph = BuildGraph(2, {{0, 1, 2, 1, 0.0f}}, {{1, 0.0f}});
    // The graph has states 0 and 1 only. AddArc does not check the target, so the constructor is
    // the place where the bad arc is noticed.
    graph.AddArc(1, fst::StdArc(2, 0, 0.0f, 5));
    FdCapture err(2);
    QVERIFY_EXCEPTION_THROWN(eesen::LatticeFasterDecoder(&graph, EngineOptions()), std::runtime_error);
    // A graph without states has no start state either, and is refused in the same way.
    const fst::StdVectorFst empty;
    QVERIFY_EXCEPTION_THROWN(eesen::LatticeFasterDecoder(&empty, EngineOptions()), std::runtime_error);
}

void TestLatticeFasterDecoder::numberTokensTopologically_data()
{
    QTest::addColumn<int>("link"); // 0 none, 1 from B to A, 2 from A to B
    QTest::addColumn<QString>("order");
    QTest::newRow("no link") << 0 << "B A";
    QTest::newRow("epsilon link from B to A") << 1 << "B A";
    // B comes first by default, but the link requires A before B. B therefore moves to a new
    // number at the end and its old place stays empty, shown as "-".
    QTest::newRow("epsilon link from A to B") << 2 << "- A B";
}

void TestLatticeFasterDecoder::numberTokensTopologically()
{
    QFETCH(int, link);
    QFETCH(QString, order);
    using Token = eesen::LatticeFasterDecoder::Token;
    using TokenLink = eesen::LatticeFasterDecoder::TokenLink;
    // The tokens live on the stack and are linked by hand: A's next pointer leads to B. The
    // decoder only lends its method, so it needs neither StartDecoding nor scores.
    Token b{0.0f, 0.0f, nullptr, nullptr, 0};
    Token a{0.0f, 0.0f, nullptr, &b, 0}; // A is the newest, first in the list
    TokenLink epsilon{nullptr, 0, 0, 0.0f, 0.0f, nullptr};
    if (link == 1) {
        epsilon.target = &a;
        b.first_link = &epsilon;
    } else if (link == 2) {
        epsilon.target = &b;
        a.first_link = &epsilon;
    }
    const fst::StdVectorFst graph = SmallGraph();
    eesen::LatticeFasterDecoder decoder(&graph, EngineOptions());
    std::vector<Token *> result;
    decoder.NumberTokensTopologically(&a, &result);
    QStringList names;
    // Entries can be null where a token was renumbered, so whoever walks the result has to allow
    // for gaps.
    for (Token *token : result)
        names << (token == &a ? "A" : token == &b ? "B" : "-");
    QCOMPARE(names.join(' '), order);
}

void TestLatticeFasterDecoder::readLinearPath()
{
    // Filled with leftovers on purpose: an empty lattice counts as a valid path, and reading it
    // must clear both lists and set the weight to Zero.
    std::vector<int32_t> inputs{9}, outputs{9};
    fst::LatticeWeight weight(5, 5);
    eesen::Lattice empty;
    QVERIFY(eesen::ReadLinearPath(empty, &inputs, &outputs, &weight));
    QVERIFY(inputs.empty() && outputs.empty());
    QVERIFY(weight == fst::LatticeWeight::Zero());

    eesen::Lattice path;
    for (int i = 0; i < 4; ++i)
        path.AddState();
    path.SetStart(0);
    path.AddArc(0, fst::LatticeArc(2, 0, fst::LatticeWeight(1, 2), 1));
    path.AddArc(1, fst::LatticeArc(0, 7, fst::LatticeWeight(0.5, 0), 2));
    path.AddArc(2, fst::LatticeArc(3, 8, fst::LatticeWeight(0, 1), 3));
    path.SetFinal(3, fst::LatticeWeight(0.25, 0));
    // Zero labels are dropped from both lists, so three arcs give two inputs and two outputs. The
    // weights add up with the final one: 1 + 0.5 + 0 + 0.25 = 1.75 and 2 + 0 + 1 + 0 = 3. All are
    // exact in binary, so == is enough.
    QVERIFY(eesen::ReadLinearPath(path, &inputs, &outputs, &weight));
    QCOMPARE(inputs, (std::vector<int32_t>{2, 3}));
    QCOMPARE(outputs, (std::vector<int32_t>{7, 8}));
    QVERIFY(weight == fst::LatticeWeight(1.75, 3));

    eesen::Lattice branch = path;
    // A second arc out of state 0 makes the path ambiguous. The read is refused, and the input
    // list keeps its old content.
    branch.AddArc(0, fst::LatticeArc(4, 0, fst::LatticeWeight::One(), 3));
    inputs = {9};
    QVERIFY(!eesen::ReadLinearPath(branch, &inputs, &outputs, &weight));
    QCOMPARE(inputs, std::vector<int32_t>{9});

    // A path that comes back to its start never ends: refused, not followed for ever.
    eesen::Lattice loop;
    loop.AddState();
    loop.AddState();
    loop.SetStart(0);
    loop.AddArc(0, fst::LatticeArc(2, 0, fst::LatticeWeight::One(), 1));
    loop.AddArc(1, fst::LatticeArc(2, 0, fst::LatticeWeight::One(), 0));
    QVERIFY(!eesen::ReadLinearPath(loop, &inputs, &outputs, &weight));
}

// No test needs an event loop, so main creates no application object. The .moc include that
// follows is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestLatticeFasterDecoder)
#include "tst_latticefasterdecoder.moc"
