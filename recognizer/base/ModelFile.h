#pragma once

// The one way the recognizer opens a file of its model folder. The folder is
// outside input: a disk error, an interrupted copy or a planted file can put
// anything there. So a model file is opened without blocking (a FIFO would
// otherwise block the open for ever), must then be a regular file (not a
// directory, FIFO, socket or device, which never end), and may be at most as
// large as its kind of file can be. Lines are read with a bounded length.
//
// The size a file states when opened is what it must hold, byte for byte:
// files of /proc and the like state 0 and read on for gigabytes, and a file
// can grow or shrink while it is read. So reads stop at that size (never
// past the bound of the kind of file), and it is an error when the file then
// holds more, ends before it, fails to read (a disk error, a network file
// system gone), or has no data yet (the descriptor stays non-blocking, so a
// read never waits for data that may never come).
//
// Every failure is a std::runtime_error whose message names the file. Read
// errors reach the reader whichever way it reads: the stream's exception
// mask holds badbit, so a stream operation passes the error on instead of
// taking it for the end of the file.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>

// Size bounds per kind of file: the largest file of each kind the recognizer
// can have a use for, far above the models it ships with.
constexpr std::int64_t kMaxTextTableBytes = std::int64_t(64) << 20;    // token, word and vocabulary tables
constexpr std::int64_t kMaxLanguageModelBytes = std::int64_t(1) << 30; // ARPA text
constexpr std::int64_t kMaxModelFileBytes = std::int64_t(2) << 30;     // anything else, e.g. "final.mdl"
// Longest line of a text table or an ARPA file.
constexpr std::size_t kMaxModelLineBytes = 64 << 10;

// What is at a path of the model folder.
enum class ModelFilePresence {
    Missing, // nothing at all: an optional file keeps its absence
    Present, // something, which may still be no usable file
};

// Missing only when the path names nothing (a dangling link is present).
ModelFilePresence ProbeModelFile(const std::string& path);

// For an optional model file: false when nothing is there or an empty
// regular file (which counts as absent, with a warning naming it); true for
// anything else, which its reader then opens or refuses. A file is empty
// when a read finds nothing in it, not merely when its size says 0.
bool OptionalModelFilePresent(const std::string& path);

class ModelFile
{
public:
    // Opens the regular file at path of at most max_bytes bytes; throws
    // (naming the file) otherwise.
    ModelFile(const std::string& path, std::int64_t max_bytes);
    ~ModelFile();

    ModelFile(const ModelFile&) = delete;
    ModelFile& operator=(const ModelFile&) = delete;

    // As the constructor, without throwing: null and the reason in *error.
    static std::unique_ptr<ModelFile> TryOpen(
        const std::string& path, std::int64_t max_bytes, std::string* error);

    const std::string& Path() const { return m_path; }
    // Size in bytes when opened.
    std::int64_t Size() const { return m_size; }

    // A buffered binary stream over the file, positioned at its start; it
    // seeks and tells like a file stream, its end being Size(). A read
    // error throws out of the stream operation (see above); a reader that
    // must not be left by an exception clears the exception mask while it
    // reads and finds the stream bad instead.
    std::istream& Stream() { return m_stream; }

    // The next line without its "\n" (a "\r" before it stays); false
    // at the end of the file. A line longer than kMaxModelLineBytes throws
    // naming the file and the line; a read error throws naming the file.
    bool ReadLine(std::string& line);
    // Lines read so far.
    std::size_t LineNumber() const { return m_lineNumber; }

private:
    class Buffer;

    ModelFile(int fd, const std::string& path, std::int64_t size);
    [[noreturn]] void Fail(const std::string& what) const;

    std::string m_path;
    std::int64_t m_size = 0;
    std::unique_ptr<Buffer> m_buffer;
    std::istream m_stream;
    std::size_t m_lineNumber = 0;
};
