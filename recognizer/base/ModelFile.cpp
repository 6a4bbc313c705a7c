#include "base/ModelFile.h"

#include "base/Logging.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// Opens without blocking and checks what was opened before anything is read.
bool OpenChecked(
    const std::string& path, std::int64_t max_bytes, int* fd_out, std::int64_t* size_out, std::string* error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open model file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        *error = "model file " + path + " cannot be examined: " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = "model file " + path + " is " + KindOf(info.st_mode) + ", not a regular file";
        ::close(fd);
        return false;
    }
    if (std::int64_t(info.st_size) > max_bytes) {
        *error = "model file " + path + " has " + std::to_string(info.st_size) + " bytes, more than the "
            + std::to_string(max_bytes) + " such a file may have";
        ::close(fd);
        return false;
    }
    // O_NONBLOCK stays: reads of a file on disk ignore it, while a file of
    // /proc or the like that has no data yet fails the read instead of
    // blocking it.
    *fd_out = fd;
    *size_out = info.st_size;
    return true;
}

// True when a read of the regular file at path finds nothing. Anything else
// (data, a read error, no data yet) is left to the file's reader, which
// refuses it with a reason.
bool HoldsNothing(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    ssize_t n = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        char probe[4096];
        do
            n = ::read(fd, probe, sizeof probe);
        while (n < 0 && errno == EINTR);
    }
    ::close(fd);
    return n == 0;
}

} // namespace

ModelFilePresence ProbeModelFile(const std::string& path)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return ModelFilePresence::Missing;
    return ModelFilePresence::Present;
}

bool OptionalModelFilePresent(const std::string& path)
{
    if (ProbeModelFile(path) == ModelFilePresence::Missing)
        return false;
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0
        && HoldsNothing(path)) {
        EESEN_WARN("OptionalModelFilePresent") << "model file " << path << " is empty; it is left out";
        return false;
    }
    return true;
}

// A read buffer over the descriptor; owns it. It keeps the descriptor's
// offset itself, so that telling the position costs no system call (OpenFst
// tells it before every byte it aligns).
class ModelFile::Buffer : public std::streambuf
{
public:
    Buffer(int fd, const std::string& path, std::int64_t size)
        : m_fd(fd)
        , m_path(path)
        , m_size(size)
        , m_data(kSize)
    {
        setg(m_data.data(), m_data.data(), m_data.data());
    }
    ~Buffer() override { ::close(m_fd); }

protected:
    int_type underflow() override
    {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        const std::size_t n = Fill(m_data.data(), m_data.size());
        if (n == 0)
            return traits_type::eof();
        setg(m_data.data(), m_data.data(), m_data.data() + n);
        return traits_type::to_int_type(*gptr());
    }

    std::streamsize xsgetn(char* out, std::streamsize count) override
    {
        std::streamsize done = 0;
        while (done < count) {
            const std::streamsize buffered = egptr() - gptr();
            if (buffered > 0) {
                const std::streamsize n = std::min(buffered, count - done);
                std::memcpy(out + done, gptr(), std::size_t(n));
                gbump(int(n));
                done += n;
                continue;
            }
            // Large reads go straight into the destination.
            if (count - done >= std::streamsize(m_data.size())) {
                const std::size_t n = Fill(out + done, std::size_t(count - done));
                if (n == 0)
                    break;
                done += std::streamsize(n);
                continue;
            }
            if (traits_type::eq_int_type(underflow(), traits_type::eof()))
                break;
        }
        return done;
    }

    pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode) override
    {
        // The descriptor stands at the end of the buffered bytes.
        const off_type here = off_type(m_position) - (egptr() - gptr());
        if (dir == std::ios_base::cur) {
            if (offset == 0)
                return pos_type(here);
            return SeekTo(here + offset);
        }
        // The end is where the size said when opened: reads stop there.
        if (dir == std::ios_base::end)
            return SeekTo(off_type(m_size) + offset);
        return SeekTo(offset);
    }

    pos_type seekpos(pos_type position, std::ios_base::openmode) override
    {
        return SeekTo(off_type(position));
    }

private:
    static constexpr std::size_t kSize = 64 << 10;

    [[noreturn]] void Fail(const std::string& what) const
    {
        EESEN_ERR("ModelFile::Read") << "model file " << m_path << " " << what;
        throw std::runtime_error(what); // not reached: the error line throws
    }

    // Reads up to count bytes (count > 0) into out, never past the size the
    // file stated when opened; 0 at that end. Once there, one more read
    // must find nothing; it is no larger than the buffer, so that a file
    // that reads on costs no more than that.
    std::size_t Fill(char* out, std::size_t count)
    {
        const bool atEnd = m_position >= m_size;
        const std::size_t want = atEnd
            ? std::min(count, m_data.size())
            : std::size_t(std::min<std::int64_t>(std::int64_t(count), m_size - m_position));
        for (;;) {
            const ssize_t n = ::read(m_fd, out, want);
            if (n > 0) {
                if (atEnd)
                    Fail("is larger than the " + std::to_string(m_size)
                        + " bytes its size stated when opened");
                m_position += n;
                return std::size_t(n);
            }
            if (n == 0) {
                if (!atEnd)
                    Fail("ends after " + std::to_string(m_position) + " of the " + std::to_string(m_size)
                        + " bytes its size stated when opened");
                return 0;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                Fail("has no data to read");
            Fail(std::string("cannot be read: ") + std::strerror(errno));
        }
    }

    pos_type SeekTo(off_type offset)
    {
        if (offset < 0)
            return pos_type(off_type(-1));
        const off_t at = ::lseek(m_fd, off_t(offset), SEEK_SET);
        if (at < 0)
            return pos_type(off_type(-1));
        m_position = std::int64_t(at);
        setg(m_data.data(), m_data.data(), m_data.data());
        return pos_type(off_type(at));
    }

    int m_fd;
    const std::string m_path;
    std::int64_t m_size;
    // The descriptor's offset.
    std::int64_t m_position = 0;
    std::vector<char> m_data;
};

ModelFile::ModelFile(int fd, const std::string& path, std::int64_t size)
    : m_path(path)
    , m_size(size)
    , m_buffer(std::make_unique<Buffer>(fd, m_path, size))
    , m_stream(m_buffer.get())
{
    m_stream.exceptions(std::ios_base::badbit);
}

ModelFile::ModelFile(const std::string& path, std::int64_t max_bytes)
    : m_path(path)
    , m_stream(nullptr)
{
    int fd = -1;
    std::string error;
    if (!OpenChecked(path, max_bytes, &fd, &m_size, &error))
        EESEN_ERR("ModelFile::ModelFile") << error;
    m_buffer = std::make_unique<Buffer>(fd, m_path, m_size);
    m_stream.rdbuf(m_buffer.get());
    m_stream.exceptions(std::ios_base::badbit);
}

ModelFile::~ModelFile() = default;

std::unique_ptr<ModelFile> ModelFile::TryOpen(
    const std::string& path, std::int64_t max_bytes, std::string* error)
{
    int fd = -1;
    std::int64_t size = 0;
    std::string reason;
    if (!OpenChecked(path, max_bytes, &fd, &size, &reason)) {
        if (error)
            *error = reason;
        return nullptr;
    }
    return std::unique_ptr<ModelFile>(new ModelFile(fd, path, size));
}

void ModelFile::Fail(const std::string& what) const
{
    EESEN_ERR("ModelFile::ReadLine") << "model file " << m_path << ", line " << m_lineNumber << ": " << what;
    throw std::runtime_error(what); // not reached: the error line throws
}

bool ModelFile::ReadLine(std::string& line)
{
    line.clear();
    std::streambuf* buffer = m_stream.rdbuf();
    using Traits = std::streambuf::traits_type;
    int c = buffer->sgetc();
    if (Traits::eq_int_type(c, Traits::eof()))
        return false;
    ++m_lineNumber;
    for (;;) {
        c = buffer->sbumpc();
        if (Traits::eq_int_type(c, Traits::eof()) || c == '\n')
            break;
        if (line.size() >= kMaxModelLineBytes)
            Fail("longer than " + std::to_string(kMaxModelLineBytes) + " bytes");
        line.push_back(Traits::to_char_type(c));
    }
    return true;
}
