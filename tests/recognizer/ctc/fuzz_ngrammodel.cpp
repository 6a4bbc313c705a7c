// Arbitrary bytes as the language-model file, read by the n-gram reader from
// a regular file as the engine reads "text.trie.klm_ch", then scored. Counts
// in the header may bound the reading but never make the reader allocate
// more than the file can hold: a huge allocation or a hang is a finding.

#include "ctc/NgramModel.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace {

const std::string &ModelPath()
{
    static const std::string path = [] {
        char pattern[] = "/tmp/fuzz_ngrammodel-XXXXXX";
        const int fd = ::mkstemp(pattern);
        if (fd < 0)
            std::abort();
        ::close(fd);
        return std::string(pattern);
    }();
    return path;
}

struct RemoveAtExit
{
    ~RemoveAtExit() { std::remove(ModelPath().c_str()); }
} g_remove;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::FILE *out = std::fopen(ModelPath().c_str(), "wb");
    if (!out)
        std::abort();
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    try {
        const NgramModel model(ModelPath(), nullptr);
        NgramModel::State state = model.NullContextState();
        for (uint32_t word = 0; word < model.VocabularySize() && word < 8; ++word) {
            NgramModel::State next;
            model.BaseScore(state, word, &next);
            state = next;
        }
    } catch (const std::runtime_error &) {
    }
    return 0;
}
