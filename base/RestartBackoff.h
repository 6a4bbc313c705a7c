#pragma once

namespace ZRASR {

// Delays between silent restarts of a session whose recognizer keeps
// failing: the first restart runs at once, each further one without a
// recognition result in between waits twice as long as the one before
// (1 s, 2 s, 4 s, ...) up to a ceiling. A result resets the sequence.
class RestartBackoff
{
public:
    static constexpr int kFirstDelay = 1000;

    explicit RestartBackoff(int maximumDelay = 30000);

    // The delay in milliseconds before the next restart.
    int NextDelay();
    void Reset();

    int MaximumDelay() const { return m_maximumDelay; }
    void SetMaximumDelay(int milliseconds);

private:
    int m_maximumDelay;
    int m_nextDelay = 0;
};

} // namespace ZRASR
