#include "QOfflineSREngine.h"

#include "AppSettings.h"
#include "AppUtils.h"

#include "engine/OfflineAsr.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <vector>

namespace ZRASR {

namespace {

constexpr int kDefaultPollIntervalMs = 200;
constexpr int kSamplesPerMs = 16;

// The recognizer runs one session per process; the engine whose first packet
// started the newest one owns it. GUI thread only.
quint64 g_newestSession = 0;

} // namespace

QOfflineSREngine::QOfflineSREngine(QObject *parent)
    : QSREngineBase(parent)
    , m_pollIntervalMs(AppSettings::Int(QStringLiteral("engines/offline_poll_ms"), kDefaultPollIntervalMs))
{
}

QOfflineSREngine::~QOfflineSREngine()
{
    // A session left running would keep its decode thread and hold up the
    // next engine's start.
    if (m_sessionOpen && m_session == g_newestSession)
        EndSession();
    StopPolling();
}

void QOfflineSREngine::SetLanguage(const QString &code)
{
    m_offlineLanguage = code == QLatin1String("zh-CHS") ? kOfflineAsrChinese : kOfflineAsrEnglish;
}

bool QOfflineSREngine::Start()
{
    const QByteArray folder = GetModelFolder().toUtf8();
    try {
        OfflineAsrInit(folder.constData());
        OfflineAsrSetLanguage(m_offlineLanguage, folder.constData());
    } catch (const std::exception &e) {
        OfflineAsrRelease();
        // The readers have written the details to standard error; some
        // errors carry no text of their own.
        QString message = QStringLiteral("Offline recognizer models could not be loaded from %1")
                              .arg(QString::fromUtf8(folder));
        if (*e.what())
            message += QStringLiteral(": ") + QString::fromUtf8(e.what());
        emit error(message, EL_Fatal);
        return false;
    }
    emit sessionStarted();
    return true;
}

bool QOfflineSREngine::SendAudio(const char *data, qint64 length, bool first)
{
    if (first) {
        OfflineAsrStart(0);
        m_sessionOpen = true;
        m_session = ++g_newestSession;
        m_samples = 0;
    }
    const qint64 count = data && length > 0 ? length / 2 : 0;
    if (count > 0 && count <= INT32_MAX) {
        std::vector<std::int16_t> samples(static_cast<std::size_t>(count));
        std::memcpy(samples.data(), data, std::size_t(count) * 2);
        OfflineAsrAcceptAudio(samples.data(), int(count), 0);
        m_samples += count;
    }
    if (first) {
        m_running.exchange(true);
        if (m_pollTask.valid())
            m_pollTask.wait();
        m_pollTask = std::async(std::launch::async, &QOfflineSREngine::PollResults, this);
    }
    return true;
}

bool QOfflineSREngine::SendEnd()
{
    EndSession();
    return true;
}

void QOfflineSREngine::StopPolling()
{
    {
        std::lock_guard<std::mutex> lock(m_pollMutex);
        m_running.exchange(false);
    }
    m_pollWake.notify_all();
    // Also a result query under way ends before this returns.
    if (m_pollTask.valid())
        m_pollTask.wait();
}

void QOfflineSREngine::EndSession()
{
    StopPolling();
    OfflineAsrStop();
    if (m_sessionOpen) {
        // The input has ended: utterance mode's final text (punctuated; for
        // Chinese recognized only now).
        const QString text = QString::fromStdString(OfflineAsrGetResult());
        if (!text.isEmpty())
            EmitText(text, true);
        m_sessionOpen = false;
    }
    OfflineAsrRelease();
}

bool QOfflineSREngine::NeedWavHeader()
{
    return false;
}

void QOfflineSREngine::ParseResult(const QString &)
{
}

bool QOfflineSREngine::PollResults()
{
    while (m_running) {
        {
            std::unique_lock<std::mutex> lock(m_pollMutex);
            if (m_pollWake.wait_for(lock, std::chrono::milliseconds(m_pollIntervalMs),
                                    [this] { return !m_running; }))
                break;
        }
        const std::string text = OfflineAsrGetResult();
        if (!text.empty())
            EmitText(QString::fromStdString(text), false);
    }
    return true;
}

void QOfflineSREngine::EmitText(const QString &text, bool final)
{
    emit recognized(text, 0, int(m_samples / kSamplesPerMs), final);
}

} // namespace ZRASR
