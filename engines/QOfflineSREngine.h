#pragma once

#include "QSREngineBase.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>

namespace ZRASR {

// The offline recognizer behind the engine interface. Start() loads the
// models of the language from the model folder; the first packet starts a
// session in utterance mode; a poll task hands the whole current text out
// as recognized() while the session runs; SendEnd() ends and joins the
// session and releases the recognizer. No socket is ever opened.
//
// recognized(text, 0, end, final): text is the session's whole text so far,
// end the milliseconds of audio handed over, final true only for the text
// collected after the session's input ended.
class QOfflineSREngine : public QSREngineBase
{
    Q_OBJECT

public:
    explicit QOfflineSREngine(QObject *parent = nullptr);
    // Ends its session when that still runs and no later engine has started
    // one since.
    ~QOfflineSREngine() override;

    bool Start() override;
    bool SendAudio(const char *data, qint64 length, bool first) override;
    bool SendEnd() override;
    void SetLanguage(const QString &code) override;
    bool NeedWavHeader() override;
    void ParseResult(const QString &message) override;

    // The poll task's body: asks for the text every poll interval until the
    // running flag is cleared; true then.
    bool PollResults();

private:
    void StopPolling();
    void EndSession();
    void EmitText(const QString &text, bool final);

    std::future<bool> m_pollTask;
    std::int32_t m_offlineLanguage = 0;
    std::atomic<bool> m_running{false};

    bool m_sessionOpen = false; // a first packet started a session not yet ended
    quint64 m_session = 0;      // which of the process's sessions
    int m_pollIntervalMs;
    std::atomic<qint64> m_samples{0};
    // Wakes the poll task when the running flag is cleared.
    std::mutex m_pollMutex;
    std::condition_variable m_pollWake;
};

} // namespace ZRASR
