// Arbitrary bytes as the language-model file, read by the n-gram reader from
// a regular file as the engine reads "text.trie.klm_ch", then scored. Counts
// in the header may bound the reading but never make the reader allocate
// more than the file can hold: a huge allocation or a hang is a finding.

#include "ctc/NgramModel.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The model file: an anonymous in-memory regular file, opened by its /proc
// name as the engine opens its model files. libFuzzer ends without running
// destructors, and such a file leaves nothing behind.
int ModelFd()
{
    static const int fd = ::memfd_create("fuzz_ngrammodel", 0);
    if (fd < 0)
        std::abort();
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int fd = ModelFd();
    if (::ftruncate(fd, 0) != 0 || (size > 0 && ::pwrite(fd, data, size, 0) != ssize_t(size)))
        std::abort();
    try {
        const NgramModel model("/proc/self/fd/" + std::to_string(fd), nullptr);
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
