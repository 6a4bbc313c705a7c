#pragma once

// A folder of its own in the temporary folder ($TMPDIR, else /tmp) for
// synthetic model files, removed with everything in it when the object dies
// (for a static one, at exit), so that a benchmark or test leaves no model
// folder behind.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace recognizer_test {

class TemporaryFolder
{
public:
    // prefix names the folder, for example "bench_nnet".
    explicit TemporaryFolder(const std::string& prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }

    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // Empty when the folder could not be made.
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace recognizer_test
