/*
 * Parses the primitive fields of a model stream, leaving it just past what was read. Failures are
 * not returned: the error line is a temporary whose destructor throws at the end of its statement,
 * so nothing after a failed check runs. ReadBinaryMarker is the exception and answers with a bool.
 * It has to run first, at the start of the stream, because the flag it yields selects the form for
 * the other readers.
 */
#include "base/BasicIo.h"

#include "base/Logging.h"
#include "base/TextUtils.h"

#include <algorithm>
#include <cctype>

namespace kaldi_chain {

namespace {

// tellg() gives -1 once the stream has failed, so a position taken after a failed read is reported
// as -1.
int64_t Position(std::istream& is)
{
    return static_cast<int64_t>(is.tellg());
}

// Eof is excluded first because the cast would turn it into the ordinary byte 255. The cast is
// needed because std::isspace does not accept negative char values.
bool IsSpace(int c)
{
    return c != std::char_traits<char>::eof() && std::isspace(static_cast<unsigned char>(c));
}

// Reads one raw value of T (the files are little-endian, as is this machine).
template <class T> void ReadRaw(std::istream& is, T* value)
{
    is.read(reinterpret_cast<char*>(value), sizeof(T));
}

// A binary real field holds either width; the other one is converted.
template <class T, class Other> void ReadReal(std::istream& is, bool binary, T* value)
{
    if (binary) {
        // The size byte is only peeked, so that the nested call for the other width still finds
        // it. For a float field holding size 8, ReadReal<double, float> sees its own width,
        // consumes the byte and reads 8 bytes; the result is then narrowed here.
        const int c = is.peek();
        if (c == static_cast<int>(sizeof(T))) {
            is.get();
            ReadRaw(is, value);
        } else if (c == static_cast<int>(sizeof(Other))) {
            Other other = 0;
            ReadReal<Other, T>(is, binary, &other);
            *value = static_cast<T>(other);
        } else {
            const int64_t position = Position(is);
            KALDI_CHAIN_ERR("kaldi_chain::ReadBasicType")
                << "ReadBasicType: expected float, saw " << c << ", at file position " << position;
        }
    } else {
        is >> *value;
    }
    if (is.fail())
        KALDI_CHAIN_ERR("kaldi_chain::ReadBasicType")
            << "ReadBasicType: failed to read, at file position " << Position(is);
}

} // namespace

void ReadBasicType(std::istream& is, bool binary, int32_t* value)
{
    if (binary) {
        const int c = is.get();
        if (c == std::char_traits<char>::eof())
            KALDI_CHAIN_ERR("kaldi_chain::ReadBasicType") << "ReadBasicType: encountered end of stream.";
        // Taken as signed, so a byte 0xFC is reported as -4, not 252.
        const int size = static_cast<signed char>(c);
        if (size != 4)
            KALDI_CHAIN_ERR("kaldi_chain::ReadBasicType")
                << "ReadBasicType: did not get expected integer type, " << size << " vs. " << 4
                << ".  You can change this code to successfully"
                << " read it later, if needed.";
        ReadRaw(is, value);
    } else {
        is >> *value;
    }
    if (is.fail()) {
        // peek() on a failed stream is eof; the position is what the stream says.
        const int64_t position = Position(is);
        KALDI_CHAIN_ERR("kaldi_chain::ReadBasicType") << "Read failure in ReadBasicType, file position is "
                                                      << position << ", next char is " << is.peek();
    }
}

void ReadBasicType(std::istream& is, bool binary, float* value)
{
    ReadReal<float, double>(is, binary, value);
}

void ReadBasicType(std::istream& is, bool binary, double* value)
{
    ReadReal<double, float>(is, binary, value);
}

void ReadToken(std::istream& is, bool binary, std::string* token)
{
    if (!binary)
        is >> std::ws;
    is >> *token;
    if (is.fail())
        KALDI_CHAIN_ERR("kaldi_chain::ReadToken")
            << "ReadToken, failed to read token at file position " << Position(is);
    // Peeking first lets the error name the offending byte. A token that ends the stream is
    // refused too, since eof does not count as space.
    const int next = is.peek();
    if (!IsSpace(next)) {
        const std::string shown = CharToPrintable(static_cast<char>(next));
        KALDI_CHAIN_ERR("kaldi_chain::ReadToken") << "ReadToken, expected space after token, saw instead "
                                                  << shown << ", at file position " << Position(is);
    }
    is.get();
}

void CheckToken(const std::string& token)
{
    if (token.empty())
        KALDI_CHAIN_ERR("kaldi_chain::CheckToken") << "Token is empty (not a valid token)";
    for (char c : token) {
        if (std::isspace(static_cast<unsigned char>(c)))
            KALDI_CHAIN_ERR("kaldi_chain::CheckToken")
                << "Token is not a valid token (contains space): '" << token << "'";
    }
}

void ExpectToken(std::istream& is, bool binary, const std::string& token)
{
    // Noted before reading, because after a failure the stream no longer tells its position.
    const int32_t start = static_cast<int32_t>(is.tellg());
    CheckToken(token);
    if (!binary)
        is >> std::ws;
    std::string word;
    is >> word;
    // Takes the separator unseen. If the token ends the stream, get() sets failbit and the check
    // below fails even when the word matched.
    is.get();
    if (is.fail())
        KALDI_CHAIN_ERR("kaldi_chain::ExpectToken")
            << "Failed to read token [started at file position " << start << "], expected " << token;
    // Expecting "<Dim>" also accepts "Dim>", which is what remains when the caller has already
    // consumed the "<".
    if (word != token && !(token[0] == '<' && word == token.substr(1)))
        KALDI_CHAIN_ERR("kaldi_chain::ExpectToken")
            << "Expected token " << '"' << token << '"' << ", got instead " << '"' << word << '"' << '.';
}

// On failure the text form leaves values as it was, since it swaps in a local vector only after
// the closing bracket. The binary form fills values directly and may leave it partly filled.
void ReadIntegerVector(std::istream& is, bool binary, std::vector<int32_t>* values)
{
    bool failed = false;
    if (binary) {
        const int c = is.peek();
        if (c != 4) {
            const int64_t position = Position(is);
            KALDI_CHAIN_ERR("kaldi_chain::ReadIntegerVector")
                << "ReadIntegerVector: expected to see type of size " << 4 << ", saw instead " << c
                << ", at file position " << position;
        }
        is.get();
        int32_t count = 0;
        ReadRaw(is, &count);
        // A negative count must stop here: cast to size_t below, -1 would become a huge number.
        if (is.fail() || count < 0) {
            failed = true;
        } else {
            // Grow with the data actually present, a bounded chunk at a time.
            constexpr size_t kChunk = 1 << 16;
            values->clear();
            size_t done = 0;
            while (done < static_cast<size_t>(count) && !failed) {
                // A count of 100000 is read as 65536 and then 34464 values. If the stream runs
                // short, read() sets failbit and the loop ends after that chunk.
                const size_t n = std::min(kChunk, static_cast<size_t>(count) - done);
                values->resize(done + n);
                is.read(reinterpret_cast<char*>(values->data() + done), static_cast<std::streamsize>(n * 4));
                failed = is.fail();
                done += n;
            }
        }
    } else {
        is >> std::ws;
        const int c = is.peek();
        if (c != '[') {
            const int64_t position = Position(is);
            KALDI_CHAIN_ERR("kaldi_chain::ReadIntegerVector")
                << "ReadIntegerVector: expected to see [, saw " << c << ", at file position " << position;
        }
        is.get();
        is >> std::ws;
        std::vector<int32_t> read;
        // At the end of the stream peek() gives eof, so the extraction below fails and an unclosed
        // list ends as an error. "[ ]" yields an empty vector.
        while (is.peek() != ']') {
            int32_t v = 0;
            is >> v;
            if (is.fail()) {
                failed = true;
                break;
            }
            read.push_back(v);
            is >> std::ws;
        }
        if (!failed) {
            is.get();
            values->swap(read);
        }
    }
    if (failed || is.fail())
        KALDI_CHAIN_ERR("kaldi_chain::ReadIntegerVector")
            << "ReadIntegerVector: read failure at file position " << Position(is);
}

bool ReadBinaryMarker(std::istream& is, bool* binary)
{
    if (is.peek() != '\0') {
        *binary = false;
        return true;
    }
    is.get();
    // The NUL is already consumed, so a false result leaves the stream one byte on and binary
    // unwritten.
    if (is.peek() != 'B')
        return false;
    is.get();
    *binary = true;
    return true;
}

} // namespace kaldi_chain
