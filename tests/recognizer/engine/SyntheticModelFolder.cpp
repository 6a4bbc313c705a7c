#include "SyntheticModelFolder.h"

#include "AcousticModelWriter.h"
#include "DecoderTestGraphs.h"
#include "PunctuationModelWriter.h"

#include <fstream>
#include <map>
#include <sys/stat.h>

namespace engine_test {

namespace {

using namespace recognizer_test;
using decoder_test::BuildGraph;
using decoder_test::GraphArc;

constexpr int kEnglishOutputs = 6352;
constexpr int kJapaneseOutputs = 6368;

// Transition ids of the one-pdf transition model: 1 the self-loop, 2 forward.
constexpr int kLoop = 1;
constexpr int kForward = 2;

// Every weight and bias 0 except the output layer's bias: pdf 0 scores 0,
// every other -10. Each output row is that bias, whatever the features.
TensorFill TdnnFill(int outputs)
{
    std::vector<float> bias(std::size_t(outputs), -10.0f);
    bias[0] = 0.0f;
    return DesignedFill(ConstantFill(0.0f), {{21, bias}});
}

// All recurrent layers near 0 (a zero half reads as 2^-15), so layer 5's
// output after its scale (near 0) and shift (1) is all ones, and the output
// projection makes each class's logit the sum of its row: 8 for `word_class`,
// `blank` for the blank, 0 otherwise. Every frame then says word_class.
TensorFill RecurrentFill(const RecurrentModelShape &shape, int word_class, float blank)
{
    const std::size_t g = std::size_t(shape.gruWidth);
    std::vector<float> projection(std::size_t(shape.classes) * g, 0.0f);
    for (std::size_t i = 0; i < g; ++i) {
        projection[i] = blank / float(g);
        projection[std::size_t(word_class) * g + i] = 8.0f / float(g);
    }
    return DesignedFill(ConstantFill(0.0f), {{19, std::vector<float>(g, 1.0f)}, {20, projection}});
}

// Words 1, 2, 3 in a row, each on one forward step of pdf 0; staying costs
// 0.1 a frame, so the best path reads all three as early as it can.
fst::StdVectorFst ThreeWordGraph()
{
    return BuildGraph(4,
                      {{0, 1, kForward, 1, 0.0f}, {1, 1, kLoop, 0, 0.1f},
                       {1, 2, kForward, 2, 0.0f}, {2, 2, kLoop, 0, 0.1f},
                       {2, 3, kForward, 3, 0.0f}, {3, 3, kLoop, 0, 0.1f}},
                      {{3, 0.0f}});
}

// Word 1 once, then pdf 0 for ever.
fst::StdVectorFst OneWordGraph()
{
    return BuildGraph(2, {{0, 1, kForward, 1, 0.0f}, {1, 1, kLoop, 0, 0.0f}}, {{1, 0.0f}});
}

// Korean: labels are score columns + 1; the blank (class 0) is column 0,
// class 1 column 2. Blank self-loops around one word on class 1.
fst::StdVectorFst KoreanGraph()
{
    return BuildGraph(2,
                      {{0, 0, 1, 0, 0.0f}, {0, 1, 3, 1, 0.0f}, {1, 1, 3, 0, 0.0f}, {1, 1, 1, 0, 0.0f}},
                      {{1, 0.0f}});
}

bool WriteText(const std::string &path, const std::string &text, std::string *error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        if (error)
            *error = "cannot write " + path;
        return false;
    }
    return true;
}

std::string ChineseTokens()
{
    std::string text = "<blank>\nni\nhao\n";
    for (int k = 3; k < 1268; ++k)
        text += "t" + std::to_string(k) + "\n";
    return text;
}

const char *kChineseArpa =
    "\\data\\\n"
    "ngram 1=5\n"
    "\n"
    "\\1-grams:\n"
    "-1.0\t<s>\n"
    "-1.0\t</s>\n"
    "-12.0\t你\n"
    "-12.5\t尼\n"
    "-12.5\t好\n"
    "\n"
    "\\end\\\n";

} // namespace

bool WriteSyntheticModelFolder(const std::string &folder, const SyntheticModelOptions &options,
                               std::string *error)
{
    ::mkdir(folder.c_str(), 0755);
    const std::string dir = folder.back() == '/' ? folder : folder + "/";
    auto path = [&dir](const char *name) { return dir + name; };

    const TensorFill random = RandomFill(7, 0.05f);
    auto tdnn = [&](int outputs) { return options.random_weights ? random : TdnnFill(outputs); };
    auto recurrent = [&](const RecurrentModelShape &shape, float blank) {
        return options.random_weights ? random : RecurrentFill(shape, 1, blank);
    };

    // English and Japanese: network, transition model, words, graph.
    if (!WriteTdnnModel(path("asr_model_en"), 13, kEnglishOutputs, tdnn(kEnglishOutputs), error)
        || !WriteTdnnModel(path("asr_model_jp"), 40, kJapaneseOutputs, tdnn(kJapaneseOutputs), error))
        return false;
    decoder_test::WriteTransitionModel(path("final.mdl"), 1);
    decoder_test::WriteTransitionModel(path("final.mdl_jp"), 1);
    if (options.english_hello) {
        decoder_test::WriteWordTable(path("words.txt.en"), 1, {{1, "hello"}});
        decoder_test::WriteConstGraph(OneWordGraph(), path("HCLG.fst"));
    } else {
        decoder_test::WriteWordTable(path("words.txt.en"), 3, {{1, "a"}, {2, "b"}, {3, "c"}});
        decoder_test::WriteConstGraph(ThreeWordGraph(), path("HCLG.fst"));
    }
    decoder_test::WriteWordTable(path("words.txt.jp"), 3, {{1, "こん"}, {2, "にち"}, {3, "は"}});
    decoder_test::WriteConstGraph(ThreeWordGraph(), path("HCLG.fst_jp"));
    if (!WritePunctuationModel(path("capt_model_en"), EnglishPunctuationTensorSizes(), ConstantFill(0.0f), error))
        return false;

    // Chinese: the small model, tokens, words, language model, punctuation.
    const RecurrentModelShape chinese = options.large_chinese ? ChineseLargeShape() : ChineseSmallShape();
    if (!WriteRecurrentModel(path("asr_model_ch"), chinese, recurrent(chinese, -8.0f), error)
        || !WriteText(path("vocab.txt_ch"), ChineseTokens(), error)
        || !WriteText(path("pinyin2word"), "ni 你 尼\r\nhao 好\n", error)
        || !WriteText(path("text.trie.klm_ch"), kChineseArpa, error)
        || !WritePunctuationModel(path("capt_model_ch"), ChinesePunctuationTensorSizes(), ConstantFill(0.0f), error)
        || !WriteChinesePunctuationVocabulary(path("capt_vocab_ch"), {{"你", 1}, {"尼", 2}, {"好", 3}}, {}, error))
        return false;

    // Korean: the model, the token graph and its words.
    if (!WriteRecurrentModel(path("asr_model_ko"), KoreanShape(), recurrent(KoreanShape(), 4.0f), error))
        return false;
    decoder_test::WriteWordTable(path("words.txt.ko"), 1, {{1, "안녕"}});
    decoder_test::WriteConstGraph(KoreanGraph(), path("TLG.fst.ko"));
    return true;
}

} // namespace engine_test
