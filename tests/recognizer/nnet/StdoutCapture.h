/*
 * Points descriptor 1 at a temporary file until the first Text() or destruction, then puts the
 * saved descriptor back once, with m_saved set to -1 as the marker.
 */
#pragma once

// Captures what the process writes to file descriptor 1 (printf) while the
// object lives.

#include <QTemporaryFile>

#include <cstdio>
#include <string>
#include <unistd.h>

class StdoutCapture {
public:
    StdoutCapture()
    {
        // Sends output buffered earlier to the real stdout, not into the capture.
        std::fflush(stdout);
        m_file.open();
        m_saved = dup(1);
        dup2(m_file.handle(), 1);
    }
    ~StdoutCapture() { Restore(); }

    std::string Text()
    {
        Restore();
        m_file.seek(0);
        return m_file.readAll().toStdString();
    }

private:
    void Restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        dup2(m_saved, 1);
        close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};
