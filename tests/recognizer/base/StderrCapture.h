#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

// Redirects file descriptor 2 into a temporary file while alive; Text()
// returns what was written so far. The recognizer's loggers write with
// fprintf(stderr), so this sees exactly the bytes a user would.
class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush(stderr);
        m_file = std::tmpfile();
        m_saved = dup(2);
        dup2(fileno(m_file), 2);
    }

    ~StderrCapture()
    {
        Restore();
        std::fclose(m_file);
    }

    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    std::string Text()
    {
        std::fflush(stderr);
        std::string out;
        std::rewind(m_file);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, m_file)) > 0)
            out.append(buf, n);
        std::fseek(m_file, 0, SEEK_END);
        return out;
    }

private:
    void Restore()
    {
        if (m_saved >= 0) {
            std::fflush(stderr);
            dup2(m_saved, 2);
            close(m_saved);
            m_saved = -1;
        }
    }

    std::FILE *m_file = nullptr;
    int m_saved = -1;
};
