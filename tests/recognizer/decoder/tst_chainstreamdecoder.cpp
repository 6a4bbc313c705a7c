// Chain stream decoder: exact words on tiny HCLG graphs, the text rules
// (apostrophes, unknown ids, text not wanted), independence of the chunk
// split, agreement with OpenFst's shortest path when nothing can be pruned,
// and refusal of model files the search could not use safely. Also the const
// graph reader that both decoders load their graphs with.

#include "base/Logging.h"
#include "decoder/ChainStreamDecoder.h"
#include "decoder/ReadConstFstGraph.h"

#include "DecoderTestGraphs.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>

#include <fst/equal.h>

using namespace decoder_test;

// Runs the chain decoder end to end: a graph is built in memory, saved beside a transition model
// and a word table, loaded through a config, and fed score rows whose text is compared. What
// belongs to an utterance is kept in a state object owned by the caller, who points it at the next
// rows before each call, while the decoder itself can be used again with a fresh state. Failure
// cases spoil a file, an option or a row, then check the exception and its message. The last slots
// call the graph reader directly, with size limits, shifted starts and a stream that cannot seek.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<int32_t>)

namespace {

// Four pdfs give the transition ids 1 to 8. Graph labels, row width and some expected messages ("1
// to 8", "pdf id 3") follow from this number, so they must change together.
constexpr int32_t kNumPdfs = 4;
using Rows = std::vector<std::vector<double>>;

// Transition ids: 2p + 1 is the self-loop and 2p + 2 the forward id of pdf p.
int32_t Loop(int32_t pdf) { return 2 * pdf + 1; }
// Inverse of PdfOfTransitionId together with Loop: pdf 3 has the ids 7 and 8, and both (7 - 1) / 2
// and (8 - 1) / 2 give 3 again.
int32_t Forward(int32_t pdf) { return 2 * pdf + 2; }

// Words 1 hello, 2 's, 3 world, 4 other; 9 is not in the table.
//   0 -pdf0-> 1 -pdf1:hello-> 2 -eps:'s-> 3 -pdf2:world-> 4
//   0 -pdf3:other-> 5 -pdf2:9-> 6, self-loops on 1, 2, 4 and 5.
fst::StdVectorFst SmallHclg()
{
    // Only state 4 is final, yet tests expect text from tokens that stop in states 1, 2, 5 and 6,
    // because the decoder takes its best token wherever it stands.
    return BuildGraph(7,
                      {{0, 1, Forward(0), 0, 0.1f},
                       {1, 1, Loop(0), 0, 0.1f},
                       {1, 2, Forward(1), 1, 0.1f},
                       {2, 2, Loop(1), 0, 0.1f},
                       {2, 3, 0, 2, 0.5f},
                       {3, 4, Forward(2), 3, 0.1f},
                       {4, 4, Loop(2), 0, 0.1f},
                       {0, 5, Forward(3), 4, 0.2f},
                       {5, 5, Loop(3), 0, 0.1f},
                       {5, 6, Forward(2), 9, 0.1f}},
                      {{4, 0.0f}});
}

// One row per frame: the given pdf scores -0.1, every other -5.
Rows PeakedRows(const std::vector<int32_t> &pdfs)
{
    // A cost is a negated score, so a frame costs 0.1 on its peak and 5 elsewhere. That gap of 4.9
    // outweighs the graph's weights of 0.1 to 0.5, so the listed pdfs decide which emitting arcs
    // win.
    Rows rows;
    for (const int32_t pdf : pdfs) {
        rows.emplace_back(kNumPdfs, -5.0);
        rows.back()[pdf] = -0.1;
    }
    return rows;
}

// Writes a complete model to disk on construction. The temporary directory goes away with the
// object, so a folder must outlive the construction of the decoder that reads from it.
class ModelFolder
{
public:
    // The default of four words leaves id 9 of the small graph out of the table. The pdf count may
    // exceed what the graph scores, which one test relies on.
    explicit ModelFolder(const fst::StdVectorFst &graph, int32_t num_words = 4, int32_t num_pdfs = kNumPdfs)
    {
        WriteTransitionModel(Path("final.mdl"), num_pdfs);
        WriteWordTable(Path("words.txt"), num_words, {{1, "hello"}, {2, "'s"}, {3, "world"}, {4, "other"}});
        WriteConstGraph(graph, Path("HCLG.fst"));
    }

    // Only joins a name to the directory; the file need not exist, so this also makes the paths
    // for the missing-file cases.
    std::string Path(const char *name) const { return m_dir.filePath(name).toStdString(); }

    ChainDecoderConfig Config(int32_t beam = 10, int32_t max_active = 700) const
    {
        ChainDecoderConfig config;
        config.model_path = Path("final.mdl");
        config.words_path = Path("words.txt");
        config.graph_path = Path("HCLG.fst");
        config.beam = beam;
        config.max_active = max_active;
        // The minimum has to stay below max_active, since equal values are refused; 1 fits even
        // the smallest limit used here, 5.
        config.min_active = 1;
        return config;
    }

private:
    QTemporaryDir m_dir;
};

// Decodes rows in chunks of the given sizes (the last chunk takes the rest)
// and returns the text after every chunk.
std::vector<std::string> DecodeInChunks(ChainStreamDecoder &decoder, const Rows &rows,
                                        const std::vector<size_t> &sizes)
{
    ChainStreamState state;
    state.first_chunk = true;
    std::vector<std::string> texts;
    size_t begin = 0;
    // Runs once more than there are sizes, and the extra round takes whatever is left, possibly
    // nothing. Twenty rows with sizes {7, 13} give chunks of 7, 13 and 0 rows and three texts, so
    // the last text always covers all rows.
    for (size_t k = 0; k <= sizes.size(); ++k) {
        const size_t end = k < sizes.size() ? std::min(rows.size(), begin + sizes[k]) : rows.size();
        const Rows chunk(rows.begin() + begin, rows.begin() + end);
        // The chunk lives for one round only, so the pointer has to be set anew before each call.
        state.score_rows = &chunk;
        state.text_wanted = true;
        texts.push_back(decoder.DecodeChunk(state));
        begin = end;
    }
    return texts;
}

// OpenFst cannot build a graph with an arc to a state it lacks, so such a file
// is made by rewriting the next state of one arc in a written const graph.
bool RedirectArc(const std::string &path, const fst::StdArc &arc, int32_t next_state)
{
    std::string bytes;
    {
        // The inner scope closes the input before the same path is truncated and written below.
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Const graphs store arcs as their memory image, so the raw bytes of the arc can be searched
    // for. The first match is taken, so the arc must be unlike any other bytes in the file.
    const std::string pattern(reinterpret_cast<const char *>(&arc), sizeof(arc));
    const size_t at = bytes.find(pattern);
    // The patch relies on a 16-byte arc: input label, output label, weight and next state, four
    // bytes each. Any other size is refused before a byte changes.
    if (at == std::string::npos || sizeof(arc) != 16)
        return false;
    // The next state is the fourth field, at offset 12. Overwriting it in place keeps the file's
    // length and all other offsets.
    std::memcpy(&bytes[at + 12], &next_state, sizeof(next_state));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return true;
}

std::string DecodeAll(ChainStreamDecoder &decoder, const Rows &rows)
{
    return DecodeInChunks(decoder, rows, {}).back();
}

} // namespace

class TestChainStreamDecoder : public QObject
{
    Q_OBJECT

private slots:
    void exactWords_data();
    void exactWords();
    void textOnlyWhenWanted();
    void firstChunkWithoutRowsGivesStartText();
    void newUtteranceForgetsTheLastOne();
    void equalCostsKeepTheFirstToken();
    void chunkSplitDoesNotChangeText();
    void agreesWithOpenFstShortestPath();
    void refusesModelsItCannotUse_data();
    void refusesModelsItCannotUse();
    void refusesShortScoreRows();
    void nonFiniteScoresNameTheFrame_data();
    void nonFiniteScoresNameTheFrame();
    void rowsNeedOnlyThePdfsTheGraphUses();
    void epsilonSelfLoopIsReportedAndSkipped();
    void negativeEpsilonCycleEnds();
    void readConstFstGraph();
    void readConstFstGraphAtAnyStart_data();
    void readConstFstGraphAtAnyStart();
    void readConstFstGraphNeedsAPosition();
};

void TestChainStreamDecoder::exactWords_data()
{
    QTest::addColumn<std::vector<int32_t>>("pdfs");
    QTest::addColumn<std::string>("expected");
    QTest::newRow("apostrophe word joins without space")
        << std::vector<int32_t>{0, 1, 2} << std::string("hello's world");
    QTest::newRow("self-loops repeat pdfs") << std::vector<int32_t>{0, 0, 1, 1, 2, 2} << std::string("hello's world");
    // The token in state 2 costs 0.2 from the graph and 0.2 from the scores, 0.4 in all. Following
    // the epsilon arc to state 3 would raise it to 0.9, so 's is left out until a frame of pdf 2
    // makes that path worth taking.
    QTest::newRow("epsilon word costs more than stopping") << std::vector<int32_t>{0, 1} << std::string("hello");
    QTest::newRow("other branch") << std::vector<int32_t>{3, 3} << std::string("other");
    // The best path ends in state 6 over an arc with word 9. An id without a table entry adds
    // neither text nor a trailing space.
    QTest::newRow("unknown word id adds nothing") << std::vector<int32_t>{3, 2} << std::string("other");
    QTest::newRow("no words yet") << std::vector<int32_t>{0} << std::string();
}

void TestChainStreamDecoder::exactWords()
{
    QFETCH(std::vector<int32_t>, pdfs);
    QFETCH(std::string, expected);
    const ModelFolder folder(SmallHclg());
    ChainStreamDecoder decoder(folder.Config());
    QCOMPARE(decoder.PdfCount(), kNumPdfs);
    QCOMPARE(DecodeAll(decoder, PeakedRows(pdfs)), expected);
    // A wider beam and a larger token limit must give the same text, so on this graph the answer
    // does not hinge on pruning.
    ChainStreamDecoder wide(folder.Config(14, 2500));
    QCOMPARE(DecodeAll(wide, PeakedRows(pdfs)), expected);
}

void TestChainStreamDecoder::textOnlyWhenWanted()
{
    const ModelFolder folder(SmallHclg());
    ChainStreamDecoder decoder(folder.Config());
    ChainStreamState state;
    const Rows first = PeakedRows({0, 1});
    state.score_rows = &first;
    // Not asking for text holds back only the text: the frames still advance the search. The
    // second chunk has nothing but pdf 2, so the full phrase can only come from the tokens kept
    // after the first.
    state.text_wanted = false;
    QCOMPARE(decoder.DecodeChunk(state), std::string());
    QVERIFY(!state.first_chunk);
    const Rows second = PeakedRows({2});
    state.score_rows = &second;
    state.text_wanted = true;
    QCOMPARE(decoder.DecodeChunk(state), std::string("hello's world"));
    QCOMPARE(decoder.Decode(state), std::string());
}

void TestChainStreamDecoder::firstChunkWithoutRowsGivesStartText()
{
    // The start state's epsilon closure carries a word.
    const fst::StdVectorFst graph = BuildGraph(2, {{0, 1, 0, 1, -0.5f}, {1, 1, Loop(0), 0, 0.0f}}, {});
    const ModelFolder folder(graph);
    ChainStreamDecoder decoder(folder.Config());
    ChainStreamState state;
    const Rows none;
    state.score_rows = &none;
    state.text_wanted = true;
    QCOMPARE(decoder.DecodeChunk(state), std::string("hello"));
    // Both states hold a token before any frame: state 0 as the start and state 1 through the
    // epsilon arc. That arc's weight of -0.5 beats the start token's cost of 0, which is why the
    // text is already "hello".
    QCOMPARE(state.token_counts[state.current_slot], 2);
}

void TestChainStreamDecoder::newUtteranceForgetsTheLastOne()
{
    const ModelFolder folder(SmallHclg());
    ChainStreamDecoder decoder(folder.Config());
    QCOMPARE(DecodeAll(decoder, PeakedRows({3, 3})), std::string("other"));
    // The second call starts with a new state whose first_chunk is set, so neither tokens nor
    // words of the first utterance may show up in this text.
    QCOMPARE(DecodeAll(decoder, PeakedRows({0, 1, 2})), std::string("hello's world"));
}

void TestChainStreamDecoder::equalCostsKeepTheFirstToken()
{
    // Two arcs of equal cost reach different states with different words: the
    // first token made wins. Two arcs of equal cost into one state: the token
    // keeps the history it was made with.
    const fst::StdVectorFst split = BuildGraph(3, {{0, 1, Forward(0), 3, 0.5f}, {0, 2, Forward(0), 4, 0.5f}}, {});
    const ModelFolder split_folder(split);
    ChainStreamDecoder split_decoder(split_folder.Config());
    QCOMPARE(DecodeAll(split_decoder, PeakedRows({0})), std::string("world"));

    // The larger word id comes first here and the smaller one came first above, so in both cases
    // the winner follows arc order and not the word id.
    const fst::StdVectorFst merge = BuildGraph(2, {{0, 1, Forward(0), 4, 0.5f}, {0, 1, Forward(0), 3, 0.5f}}, {});
    const ModelFolder merge_folder(merge);
    ChainStreamDecoder merge_decoder(merge_folder.Config());
    QCOMPARE(DecodeAll(merge_decoder, PeakedRows({0})), std::string("other"));
}

void TestChainStreamDecoder::chunkSplitDoesNotChangeText()
{
    std::mt19937 rng(5);
    for (int32_t trial = 0; trial < 10; ++trial) {
        // Labels run up to 2 * 4 = 8, the highest transition id the model has; a larger one would
        // make the decoder refuse the graph.
        const fst::StdVectorFst graph = RandomGraph(rng, 12, 2 * kNumPdfs, 4, true);
        const ModelFolder folder(graph);
        // A limit of 5 active tokens on a graph of 12 states lets pruning take part, so the test
        // also covers that pruning decisions depend on the frames and not on where a chunk ends.
        ChainStreamDecoder decoder(folder.Config(10, 5));
        std::normal_distribution<double> score(-3.0, 2.0);
        Rows rows(20, std::vector<double>(kNumPdfs));
        for (auto &row : rows)
            for (double &v : row)
                v = score(rng);
        // Twenty sizes of 1 use up all rows, and a final empty chunk adds a 21st text. Entry n - 1
        // is therefore the text after n rows.
        const std::vector<std::string> one_by_one = DecodeInChunks(decoder, rows, std::vector<size_t>(20, 1));
        for (const std::vector<size_t> &sizes :
             {std::vector<size_t>{}, {7, 13}, {3, 3, 3, 3, 3, 3}, {0, 20}, {19}}) {
            // The splits include an empty middle or last chunk, an empty first chunk ({0, 20}),
            // and rests of two rows (six threes) and one row ({19}).
            QCOMPARE(DecodeInChunks(decoder, rows, sizes).back(), one_by_one.back());
        }
        // After each single row, the text is that of the prefix decoded at once.
        for (size_t n = 1; n <= rows.size(); n += 6)
            QCOMPARE(DecodeAll(decoder, Rows(rows.begin(), rows.begin() + n)), one_by_one[n - 1]);
    }
}

void TestChainStreamDecoder::agreesWithOpenFstShortestPath()
{
    std::mt19937 rng(17);
    int32_t with_words = 0;
    for (int32_t trial = 0; trial < 60; ++trial) {
        std::uniform_int_distribution<int32_t> state_count(2, 9);
        std::uniform_int_distribution<int32_t> row_count(1, 10);
        fst::StdVectorFst graph = RandomGraph(rng, state_count(rng), 2 * kNumPdfs, 4, true);
        // The graph is saved before its final weights are overwritten below, so the decoder reads
        // the random ones while the reference search treats every state as final.
        const ModelFolder folder(graph);
        // A beam and a token limit that cannot prune anything.
        ChainStreamDecoder decoder(folder.Config(100000, 1000000));
        std::uniform_real_distribution<double> score(-6.0, 0.0);
        Rows rows(row_count(rng), std::vector<double>(kNumPdfs));
        std::vector<std::vector<std::pair<int32_t, float>>> costs(rows.size());
        for (size_t t = 0; t < rows.size(); ++t) {
            for (double &v : rows[t])
                v = score(rng);
            // Builds the same costs for the reference: the negated score of the id's pdf, so ids 7
            // and 8 both read column 3. Every id gets an arc in each frame, which leaves the
            // choice of path to the graph.
            for (int32_t id = 1; id <= 2 * kNumPdfs; ++id)
                costs[t].push_back({id, static_cast<float>(-rows[t][PdfOfTransitionId(id)])});
        }
        // The search ends wherever the best token is: every state counts as final.
        for (int32_t s = 0; s < graph.NumStates(); ++s)
            graph.SetFinal(s, fst::TropicalWeight::One());
        std::vector<int32_t> words;
        float cost = 0.0f;
        // A path has to consume every row. When the graph has no way to read them all there is no
        // path, and the decoder is expected to return empty text.
        const bool has_path = ShortestComposedWords(ScoreAcceptor(costs), graph, &words, &cost);
        std::string expected;
        for (const int32_t id : words) {
            const std::string word = id == 1 ? "hello" : id == 2 ? "'s" : id == 3 ? "world" : "other";
            // Rebuilds the decoder's text rule: a space goes between words, but not before the
            // first one nor before a word that begins with an apostrophe.
            if (!expected.empty() && word[0] != '\'')
                expected += ' ';
            expected += word;
        }
        QCOMPARE(DecodeAll(decoder, rows), has_path ? expected : std::string());
        if (!expected.empty())
            ++with_words;
    }
    // Agreement on empty texts would prove little, so more than 20 of the 60 trials must have
    // produced words.
    QVERIFY(with_words > 20);
}

// Each fault name is matched by an if in the test below. A name that matches none leaves the model
// valid, and the row then fails because nothing is thrown.
void TestChainStreamDecoder::refusesModelsItCannotUse_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<std::string>("printed");
    QTest::newRow("missing model") << "missing model" << std::string("Error opening input stream");
    QTest::newRow("missing word table") << "missing words" << std::string("Could not read the word table");
    QTest::newRow("missing graph") << "missing graph" << std::string("Error opening input stream");
    QTest::newRow("vector graph") << "vector graph" << std::string("Could not read a decoding graph from");
    QTest::newRow("transition id beyond the model")
        << "big transition id" << std::string("which is not a transition id of the model (1 to 8)");
    QTest::newRow("arc to a missing state") << "missing state" << std::string("which the graph does not have");
    QTest::newRow("graph without start state") << "no start" << std::string("has no start state");
    QTest::newRow("bad options") << "bad options" << std::string("Invalid chain decoder options");
}

void TestChainStreamDecoder::refusesModelsItCannotUse()
{
    QFETCH(QString, fault);
    QFETCH(std::string, printed);
    fst::StdVectorFst graph = SmallHclg();
    // 2 * 4 + 1 is 9, one past the last transition id of the model.
    if (fault == "big transition id")
        graph.AddArc(6, fst::StdArc(2 * kNumPdfs + 1, 0, 0.0f, 6));
    // The arc first points to its own state, which OpenFst accepts. Output label 12345 makes its
    // bytes easy to tell from other arcs when RedirectArc looks for them.
    if (fault == "missing state")
        graph.AddArc(6, fst::StdArc(1, 12345, 0.0f, 6));
    if (fault == "no start")
        graph = fst::StdVectorFst();
    // The constructor writes the files, so changes to the graph belong above this line and changes
    // to files or the config below it. State 40 is out of range for a graph whose states are 0 to
    // 6.
    const ModelFolder folder(graph);
    if (fault == "missing state")
        QVERIFY(RedirectArc(folder.Path("HCLG.fst"), fst::StdArc(1, 12345, 0.0f, 6), 40));
    ChainDecoderConfig config = folder.Config();
    if (fault == "missing model")
        config.model_path = folder.Path("nothing.mdl");
    if (fault == "missing words")
        config.words_path = folder.Path("nothing.txt");
    if (fault == "missing graph")
        config.graph_path = folder.Path("nothing.fst");
    if (fault == "vector graph") {
        config.graph_path = folder.Path("vector.fst");
        // A well-formed OpenFst file of the vector type: the reader returns no graph for it
        // instead of throwing, and the decoder has to turn that into an error.
        graph.Write(config.graph_path);
    }
    if (fault == "bad options")
        config.min_active = config.max_active;
    // Capturing starts after the setup, so the text searched below comes from building the
    // decoder.
    FdCapture err(2);
    QVERIFY_EXCEPTION_THROWN(ChainStreamDecoder decoder(config), std::runtime_error);
    const std::string text = err.Text();
    QVERIFY2(text.find(printed) != std::string::npos, text.c_str());
}

void TestChainStreamDecoder::nonFiniteScoresNameTheFrame_data()
{
    QTest::addColumn<double>("score");
    QTest::addColumn<std::string>("shown");
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << std::string("nan");
    QTest::newRow("+inf") << std::numeric_limits<double>::infinity() << std::string("inf");
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << std::string("-inf");
}

void TestChainStreamDecoder::nonFiniteScoresNameTheFrame()
{
    // The lattice decoder's test expects the same text for the same row.
    QFETCH(double, score);
    QFETCH(std::string, shown);
    const ModelFolder folder(SmallHclg());
    ChainStreamDecoder decoder(folder.Config());
    Rows rows = PeakedRows({0, 1, 2});
    // Spoils the second frame at pdf 2. Frames and indexes are counted from 0, so the message must
    // name frame 1 and index 2.
    rows[1][2] = score;
    ChainStreamState state;
    state.score_rows = &rows;
    FdCapture err(2);
    try {
        decoder.DecodeChunk(state);
        QFAIL("no error");
    } catch (const std::runtime_error &e) {
        // Compares the whole message and not a fragment, so any change of wording has to be made
        // here as well.
        QCOMPARE(eesen::ErrorText(e), "The scores of frame 1 hold " + shown + " at index 2, which is no finite number");
    }
}

void TestChainStreamDecoder::refusesShortScoreRows()
{
    const ModelFolder folder(SmallHclg());
    ChainStreamDecoder decoder(folder.Config());
    ChainStreamState state;
    // Rows of three values have the indexes 0 to 2, but the graph's arc with id 8 scores pdf 3.
    // The width is known only once rows arrive, so the error comes from decoding and not from
    // loading.
    const Rows rows(2, std::vector<double>(kNumPdfs - 1, -1.0));
    state.score_rows = &rows;
    FdCapture err(2);
    QVERIFY_EXCEPTION_THROWN(decoder.DecodeChunk(state), std::runtime_error);
    QVERIFY(err.Text().find("A score row has 3 values, but the decoding graph reaches pdf id 3")
            != std::string::npos);
}

void TestChainStreamDecoder::rowsNeedOnlyThePdfsTheGraphUses()
{
    // The model knows 9 pdfs, the graph scores only pdfs 0 to 3.
    const ModelFolder folder(SmallHclg(), 4, 9);
    ChainStreamDecoder decoder(folder.Config());
    QCOMPARE(decoder.PdfCount(), 9);
    // These rows still have four values although the model reports nine pdfs: the width needed is
    // the highest pdf the graph scores plus one.
    QCOMPARE(DecodeAll(decoder, PeakedRows({0, 1, 2})), std::string("hello's world"));
}

void TestChainStreamDecoder::epsilonSelfLoopIsReportedAndSkipped()
{
    fst::StdVectorFst graph = SmallHclg();
    // The loop costs nothing and carries word 4, so following it would put "other" into the text.
    // The unchanged phrase below shows that it is skipped.
    graph.AddArc(1, fst::StdArc(0, 4, 0.0f, 1));
    const ModelFolder folder(graph);
    ChainStreamDecoder decoder(folder.Config());
    // This warning goes to standard output, unlike the error texts, which are captured from
    // descriptor 2.
    FdCapture out(1);
    QCOMPARE(DecodeAll(decoder, PeakedRows({0, 1, 2})), std::string("hello's world"));
    const std::string text = out.Text();
    QVERIFY2(text.find("Warning, detected self-loop state [1] in ProcessNonEmitting.") == 0, text.c_str());
    QVERIFY(text.find('\n') == std::string::npos);
}

void TestChainStreamDecoder::negativeEpsilonCycleEnds()
{
    // 1 -eps-> 2 -eps-> 1 costs -1 per round.
    const fst::StdVectorFst graph = BuildGraph(
        3, {{0, 1, Forward(0), 1, 0.0f}, {1, 2, 0, 3, -0.5f}, {2, 1, 0, 0, -0.5f}, {1, 1, Loop(0), 0, 0.0f}}, {});
    const ModelFolder folder(graph);
    ChainStreamDecoder decoder(folder.Config());
    FdCapture out(1);
    // Every round makes the token cheaper by 1, so a search that runs until nothing improves would
    // never finish. Returning at all is the main thing tested.
    const std::string text = DecodeAll(decoder, PeakedRows({0, 0, 0}));
    // Each round may add another "world", and how many rounds are made is left open, so only the
    // beginning of the text is checked.
    QVERIFY(text.rfind("hello", 0) == 0);
    QVERIFY(out.Text().find("Warning, detected self-loop state [") != std::string::npos);
}

void TestChainStreamDecoder::readConstFstGraph()
{
    QTemporaryDir dir;
    const std::string const_path = dir.filePath("graph.fst").toStdString();
    const std::string vector_path = dir.filePath("vector.fst").toStdString();
    const fst::StdVectorFst graph = SmallHclg();
    QVERIFY(WriteConstGraph(graph, const_path));
    QVERIFY(graph.Write(vector_path));

    const std::unique_ptr<ConstGraph> read = ReadConstFstGraph(const_path, kGraphBufferBytes, 1);
    QVERIFY(read);
    QCOMPARE(read->NumStates(), 7);
    QCOMPARE(fst::CountArcs(*read), size_t(10));
    FdCapture err(2);
    // A graph of another type gives a null pointer, while a missing file or one over the size
    // limit throws, so callers have to handle both outcomes.
    QVERIFY(!ReadConstFstGraph(vector_path, kGraphBufferBytes, 1));
    // 7 states and 10 arcs take 300 bytes.
    QCOMPARE(ConstGraphBytes(7, 10), size_t(300));
    // The limit is inclusive: 300 bytes are enough and 299 are not. Ten arcs of 16 bytes take 160,
    // which leaves 20 bytes for each of the seven states.
    QVERIFY(ReadConstFstGraph(const_path, 300, 1));
    QVERIFY_EXCEPTION_THROWN(ReadConstFstGraph(const_path, 299, 1), std::runtime_error);
    QVERIFY(err.Text().find("more than the 299 bytes set aside for a graph") != std::string::npos);
    QVERIFY_EXCEPTION_THROWN(ReadConstFstGraph(dir.filePath("missing.fst").toStdString(), kGraphBufferBytes, 1),
                             std::runtime_error);
}

void TestChainStreamDecoder::readConstFstGraphAtAnyStart_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("aligned");
    QTest::addColumn<bool>("offsetInput");

    // OpenFst pads an aligned graph up to a multiple of 16 of the stream's
    // position, not of the graph's start.
    QTest::newRow("aligned at 0") << 0 << true << false;
    QTest::newRow("aligned at 16") << 16 << true << false;
    // Starts 0 and 16 cannot tell the two ways of counting apart, but 5 and 27 can. If a header
    // ended 40 bytes into the graph, a start at 5 would put it at position 45 with 3 bytes of
    // padding up to 48; counted from the graph's start it would be 8.
    QTest::newRow("aligned at 5") << 5 << true << false;
    QTest::newRow("aligned at 27") << 27 << true << false;
    QTest::newRow("unaligned at 5") << 5 << false << false;
    // The file form: the graph starts at the offset of an offset input.
    QTest::newRow("aligned at 5, offset input") << 5 << true << true;
    QTest::newRow("unaligned at 27, offset input") << 27 << false << true;
}

// A graph written after `start` other bytes reads as it was written.
void TestChainStreamDecoder::readConstFstGraphAtAnyStart()
{
    QFETCH(int, start);
    QFETCH(bool, aligned);
    QFETCH(bool, offsetInput);
    QTemporaryDir dir;
    const std::string path = dir.filePath("graph.fst").toStdString();
    const fst::StdVectorFst graph = SmallHclg();
    {
        // The scope closes the file, so everything is flushed before it is opened for reading.
        std::ofstream out(path, std::ios::binary);
        out << std::string(size_t(start), 'x');
        QVERIFY(fst::ConstFst<fst::StdArc>(graph).Write(out, fst::FstWriteOptions(path, true, true, true, aligned)));
    }

    std::unique_ptr<ConstGraph> read;
    if (offsetInput) {
        // The number after the colon is the byte offset at which the reader has to begin.
        read = ReadConstFstGraph(path + ":" + std::to_string(start), kGraphBufferBytes, 1);
    } else {
        std::ifstream in(path, std::ios::binary);
        in.seekg(0, std::ios::end);
        // The size handed over covers the graph alone, from its start to the end of the file,
        // without the leading filler bytes.
        const int64_t size = int64_t(in.tellg()) - start;
        in.seekg(start);
        read = ReadConstFstGraph(in, size, path, kGraphBufferBytes);
    }
    QVERIFY(read);
    QVERIFY(fst::Equal(*read, graph));
}

// Without a position the padding of an aligned graph cannot be placed.
void TestChainStreamDecoder::readConstFstGraphNeedsAPosition()
{
    std::ostringstream out;
    QVERIFY(fst::ConstFst<fst::StdArc>(SmallHclg()).Write(out, fst::FstWriteOptions("graph", true, true, true, true)));
    std::string bytes = out.str();
    // Reads without seeking or telling.
    struct Unseekable : std::streambuf
    {
        // Sets up a read area and overrides nothing, so the base class answers every seek or tell
        // with -1. The bytes are not copied; the string must outlive the buffer.
        explicit Unseekable(std::string &text) { setg(&text[0], &text[0], &text[0] + text.size()); }
    } buffer(bytes);
    std::istream in(&buffer);
    FdCapture err(2);
    // The byte count is correct and the bytes are a complete graph, so the missing position is the
    // only reason to refuse.
    QVERIFY_EXCEPTION_THROWN(ReadConstFstGraph(in, int64_t(bytes.size()), "graph", kGraphBufferBytes),
                             std::runtime_error);
    QVERIFY(err.Text().find("Decoding graph graph cannot be read: its stream has no position") != std::string::npos);
}

QTEST_APPLESS_MAIN(TestChainStreamDecoder)
#include "tst_chainstreamdecoder.moc"
