// Arbitrary bytes as model files: the readers either refuse them or fill
// exactly the values they were asked for, never more.

#include "nnet/ModelFiles.h"

#include "FuzzTempPath.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string &Path()
{
    static const std::string path = [] {
        std::string pattern = FuzzTempPattern("modelfiles");
        const int fd = mkstemp(pattern.data());
        if (fd < 0)
            std::abort();
        close(fd);
        return pattern;
    }();
    return path;
}

// Small tensors of 0 ... 20 values: 210 values in all.
RecurrentModelLayout SmallLayout()
{
    RecurrentModelLayout layout = KoreanAcousticModel;
    std::size_t offset = 0;
    for (int k = 0; k < kRecurrentTensorCount; ++k) {
        layout.offsets[k] = offset;
        offset += static_cast<std::size_t>(k);
    }
    layout.total = offset;
    return layout;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The refusals print one line each; keep the fuzzer's output readable.
    if (!std::freopen("/dev/null", "w", stdout))
        std::abort();
    std::atexit([] { std::remove(Path().c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size)
{
    std::FILE *file = std::fopen(Path().c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    static const RecurrentModelLayout layout = SmallLayout();
    const float guard = -12345.0f;
    std::vector<float> buffer(layout.total + 8, guard);
    ReadHalfTensorFile(Path(), buffer.data(), layout.total, layout);
    const std::size_t count = size > 0 ? data[0] : 0;
    if (count <= layout.total) {
        ReadHalfFile(Path(), buffer.data(), layout.total, count);
        ReadFloatFile(Path(), buffer.data(), layout.total, count);
    }
    for (std::size_t i = layout.total; i < buffer.size(); ++i)
        if (buffer[i] != guard)
            std::abort();
    return 0;
}
