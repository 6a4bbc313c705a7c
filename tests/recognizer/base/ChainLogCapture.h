#pragma once

#include "base/Logging.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// Collects kaldi_chain-family messages through the log handler while alive,
// so tests see the exact text of each warning and error.
class ChainLogCapture
{
public:
    struct Line
    {
        int32_t severity;
        std::string func;
        std::string text;
    };

    ChainLogCapture() { m_previous = kaldi_chain::SetLogHandler(&ChainLogCapture::Handle); Lines().clear(); }
    ~ChainLogCapture() { kaldi_chain::SetLogHandler(m_previous); }

    ChainLogCapture(const ChainLogCapture &) = delete;
    ChainLogCapture &operator=(const ChainLogCapture &) = delete;

    static std::vector<Line> &Lines()
    {
        static std::vector<Line> lines;
        return lines;
    }

    // Runs f; returns the text of the error it raised, or "<no error>" /
    // "<no message>" when it did not behave like a kaldi_chain error.
    static std::string ErrorOf(const std::function<void()> &f)
    {
        ChainLogCapture capture;
        try {
            f();
        } catch (const std::runtime_error &) {
            for (auto it = Lines().rbegin(); it != Lines().rend(); ++it) {
                if (it->severity == -2)
                    return it->text;
            }
            return "<no message>";
        }
        return "<no error>";
    }

    // The texts of the warnings seen so far.
    static std::vector<std::string> Warnings()
    {
        std::vector<std::string> out;
        for (const Line &l : Lines()) {
            if (l.severity == -1)
                out.push_back(l.text);
        }
        return out;
    }

private:
    static void Handle(const kaldi_chain::LogLineInfo &info, const char *message)
    {
        Lines().push_back({info.severity, info.func, message});
    }

    kaldi_chain::LogHandler m_previous = nullptr;
};
