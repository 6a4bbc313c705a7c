/*
 * Lists the tensor sizes of two punctuation networks and writes files to match.
 * WritePunctuationModel takes such a list, maps each flat position back to a tensor and element,
 * and leaves encoding and file handling to WriteRawHalfFile. The vocabulary writer is separate and
 * produces plain text.
 */
#include "PunctuationModelWriter.h"

#include <algorithm>
#include <fstream>

namespace recognizer_test {

namespace {

// An LSTM has four weight sets (three gates and the cell input), stored as input weights,
// recurrent weights and biases.
void AddLstm(std::vector<std::size_t> *sizes, std::size_t inputs, std::size_t width)
{
    sizes->push_back(4 * width * inputs);
    sizes->push_back(4 * width * width);
    sizes->push_back(4 * width);
}

} // namespace

std::vector<std::size_t> ChinesePunctuationTensorSizes()
{
    const std::size_t embedding = 256;
    const std::size_t outputs[] = {56, 100, 50, 50};
    std::vector<std::size_t> sizes{17970 * embedding};
    for (int block = 0; block < 2; ++block) {
        for (std::size_t width = 1; width <= 4; ++width) {
            // Width 3 gives 50 * 3 * 256 = 38400 weights and 50 biases. The four outputs add up to
            // 256, the width the second block takes in again.
            sizes.push_back(outputs[width - 1] * width * embedding);
            sizes.push_back(outputs[width - 1]);
        }
    }
    AddLstm(&sizes, 256, 256);
    AddLstm(&sizes, 256, 256);
    sizes.insert(sizes.end(), {256 * 512, 256, 7 * 256, 7, 7 * 7});
    return sizes;
}

std::vector<std::size_t> EnglishPunctuationTensorSizes()
{
    const std::size_t embedding = 15;
    std::vector<std::size_t> sizes{57 * embedding};
    std::size_t convolved = 0;
    for (std::size_t width = 1; width <= 6; ++width) {
        sizes.push_back(25 * width * width * embedding);
        sizes.push_back(25 * width);
        // Ends at 25 * (1 + 2 + ... + 6) = 525, the input width of the dense layer below.
        convolved += 25 * width;
    }
    sizes.insert(sizes.end(), {256 * convolved, 256});
    AddLstm(&sizes, 256, 256);
    AddLstm(&sizes, 256, 256);
    sizes.insert(sizes.end(), {256 * 512, 256, 2 * 256, 2, 4 * 256, 4, 2 * 2, 4 * 4});
    return sizes;
}

bool WritePunctuationModel(const std::string &path, const std::vector<std::size_t> &sizes, const TensorFill &fill,
                           std::string *error)
{
    std::vector<std::size_t> ends;
    std::size_t total = 0;
    for (const std::size_t size : sizes)
        ends.push_back(total += size);
    return WriteRawHalfFile(
        path, total,
        [&](int, std::size_t flat) {
            // The first end greater than flat marks the tensor. With sizes 3 and 2 the ends are 3
            // and 5, so position 3 is element 0 of tensor 1. An empty tensor is passed over.
            const auto end = std::upper_bound(ends.begin(), ends.end(), flat);
            const std::size_t tensor = static_cast<std::size_t>(end - ends.begin());
            const std::size_t start = tensor == 0 ? 0 : ends[tensor - 1];
            return fill(static_cast<int>(tensor), flat - start);
        },
        error);
}

bool WriteChinesePunctuationVocabulary(const std::string &path,
                                       const std::vector<std::pair<std::string, int>> &pairs,
                                       const std::string &trailer, std::string *error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto &[character, id] : pairs)
        out << character << ' ' << id << '\n';
    out << trailer;
    // Closing before the check makes a failed final flush show in the stream state.
    out.close();
    if (!out) {
        if (error)
            *error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace recognizer_test
