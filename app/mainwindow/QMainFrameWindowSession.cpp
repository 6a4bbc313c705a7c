// Starting and stopping an interpretation session, the recognizer's results
// and the translations that follow them.
#include "QMainFrameWindow.h"

#include "AppSettings.h"
#include "AudioStreamFormat.h"
#include "EngineFactory.h"
#include "EngineTrace.h"
#include "QAudioDevice.h"
#include "QAudioUserData.h"
#include "QScreenUserData.h"
#include "QSubTitleWindow.h"
#include "QToastWindow.h"
#include "QZrLoginWindow.h"
#include "QZrPlayButton.h"
#include "UsageLog.h"

#include <QMessageBox>
#include <QTimer>

namespace ZRASR {

namespace {

constexpr int kToastTime = 3000;
constexpr int kDefaultSilenceTimeout = 10000;
constexpr int kDefaultWatchdogInterval = 5000;
constexpr int kDefaultRestartBackoffMax = 30000;

const QString kEnglish = QStringLiteral("en");
const QString kFirstEngineId = QStringLiteral("ZRASR");
const QString kSecondEngineId = QStringLiteral("PQASR");

} // namespace

// ---------------------------------------------------------------------------
// Session control

void QMainFrameWindow::InitSessionControl()
{
    silenceTimeout = AppSettings::Int(QStringLiteral("session/silence_timeout_ms"), kDefaultSilenceTimeout);
    restartBackoff.SetMaximumDelay(
        AppSettings::Int(QStringLiteral("session/restart_backoff_max_ms"), kDefaultRestartBackoffMax));
    audioPump.SetWaitLimit(quint32(qBound<qint64>(0, AppSettings::Int(QStringLiteral("audio/max_wait_ms"), 60000),
                                                  600000) * kStreamBytesPerSecond / 1000));

    silenceTimer = new QTimer(this);
    connect(silenceTimer, &QTimer::timeout, this, &QMainFrameWindow::OnSilenceTimeout);

    restartTimer = new QTimer(this);
    restartTimer->setSingleShot(true);
    connect(restartTimer, &QTimer::timeout, this, &QMainFrameWindow::OnRestartTimeout);
}

void QMainFrameWindow::OnTransButtonClicked()
{
    playButton->setEnabled(false);
    // A silent restart that waits for its turn counts as running: the
    // button shows "停止同传" meanwhile and stops it.
    if (running || restartTimer->isActive()) {
        StopSession(false, false);
    } else if (loginWindow && loginWindow->IsLoggedIn()) {
        StartSession(false);
    } else {
        OnClickLogin();
        playButton->SetChecked(false);
    }
    playButton->setEnabled(true);
}

void QMainFrameWindow::StartSession(bool restart)
{
    playButton->SetText(QStringLiteral("正在启动"));
    CreateRecognizer();
    running = true;
    audioPump.Start(quint32(qMax(0, engine->GetPacketSize())), engine->NeedWavHeader(), true);
    playButton->SetChecked(true);
    playButton->SetText(QStringLiteral("停止同传"));
    ShowSubtitleWindows();

    if (!restart) {
        restartBackoff.Reset();
        ReportStart();
        SetSubtitleWaiting(true);
        QToastWindow::ShowToast(this, QStringLiteral("即将开始同传..."), kToastTime);
        silenceTimer->start(silenceTimeout);
    }
    emit start();
}

QString QMainFrameWindow::RecognizerId() const
{
    // The Chinese-engine choice only counts for Chinese speech.
    return sourceLanguage == kEnglish || !useSecondChineseEngine ? kFirstEngineId : kSecondEngineId;
}

void QMainFrameWindow::CreateRecognizer()
{
    // The new engine exists before the previous one goes.
    std::unique_ptr<QSREngineObject> next = CreateEngine(RecognizerId(), nullptr);
    engine = std::move(next);
    engine->SetLanguage(sourceLanguage);

    // Everything the engine emits arrives queued and carries the number of
    // this session: what a stopped or replaced engine still had on its way
    // finds another number current and is dropped.
    const quint64 session = sessions.Begin();
    const bool english = sourceLanguage == kEnglish;
    connect(engine.get(), &QSREngineObject::recognized, this,
            [this, session, english](const QString &text, int startTime, int endTime, bool flag) {
                if (!sessions.IsCurrent(session))
                    return;
                if (english)
                    OnIatResult(text, startTime, endTime, flag);
                else
                    OnPqResult(text, startTime, endTime, flag);
            },
            Qt::QueuedConnection);
    connect(engine.get(), &QSREngineObject::error, this,
            [this, session](const QString &message, ASRErrorLevel level) {
                if (sessions.IsCurrent(session))
                    OnErrorOccur(message, level);
            },
            Qt::QueuedConnection);
    connect(engine.get(), &QSREngineObject::sessionStarted, this,
            [this, session] {
                if (sessions.IsCurrent(session))
                    OnASRSessionStarted();
            },
            Qt::QueuedConnection);

    // The session's packets go from the pump straight to this engine. The
    // pump emits on this thread, so the connection is direct: its last
    // packets arrive inside Stop(), before the end message.
    connect(&audioPump, &QAudioPump::sendAudioData, this, &QMainFrameWindow::OnSendAudioData);

    // Failures of the start arrive later as error signals.
    engine->Start();
}

void QMainFrameWindow::StopSession(bool restarting, bool closing)
{
    if (!closing)
        playButton->SetText(QStringLiteral("正在停止"));

    restartTimer->stop();
    sessions.End();

    // What the source captured up to now still reaches the engine: the pump
    // sends everything buffered, the tail last (filled up with silence to a
    // whole packet), before it returns.
    TakeCapturedAudio();
    running = false;
    audioPump.Stop();
    disconnect(&audioPump, &QAudioPump::sendAudioData, this, &QMainFrameWindow::OnSendAudioData);

    // The end message goes out once, here, after the last packet.
    if (engine)
        disconnect(engine.get(), nullptr, this, nullptr);
    OnAudioEnd();

    if (!restarting) {
        HideSubtitleWindows();
        OnClearSubtitleButtonClicked();
    }

    cadence.Reset();
    translationQueue.Clear();

    if (!closing) {
        playButton->SetChecked(false);
        playButton->SetText(QStringLiteral("开始同传"));
    }
    emit stop();
}

void QMainFrameWindow::TakeCapturedAudio()
{
    if (!running)
        return;
    if (QAudioUserData *record = QAudioUserData::Selected(audioRecords))
        audioPump.Write(record->ReadCaptured());
}

void QMainFrameWindow::OnStopASR()
{
    StopSession(false, false);
    HideSubtitleWindows();
}

void QMainFrameWindow::OnErrorOccur(QString qsErrorMsg, ASRErrorLevel el)
{
    if (!running)
        return;

    switch (el) {
    case EL_Fatal:
        StopSession(false, false);
        QMessageBox::warning(this, QStringLiteral("Vosker同传"), qsErrorMsg, QMessageBox::Ok);
        break;
    case EL_Restart:
        StopSession(true, false);
        ScheduleRestart();
        break;
    case EL_Info:
        break;
    }
}

void QMainFrameWindow::ScheduleRestart()
{
    // A recognizer that fails again and again without a single result is
    // not reconnected in a tight loop: each further restart waits longer.
    const int delay = restartBackoff.NextDelay();
    if (delay <= 0) {
        StartSession(true);
        return;
    }
    playButton->SetChecked(true);
    playButton->SetText(QStringLiteral("停止同传"));
    restartTimer->start(delay);
}

void QMainFrameWindow::OnRestartTimeout()
{
    StartSession(true);
}

void QMainFrameWindow::OnASRSessionStarted()
{
    // The pump sends from its next wake-up, which the next captured block
    // causes.
    audioPump.SetSessionStarted();
    if (const quint64 dropped = audioPump.DroppedBeforeSessionStart())
        EngineTrace::WriteLine(QStringLiteral("audio dropped before the session started: %1 bytes").arg(dropped));
}

void QMainFrameWindow::OnSendAudioData(QByteArray ba, bool bFirst)
{
    if (engine)
        engine->SendAudio(ba.constData(), ba.size(), bFirst);
}

// The stop's one end message: nothing else sends it, and the pump's own end
// notice is connected to nothing.
void QMainFrameWindow::OnAudioEnd()
{
    if (engine)
        engine->SendEnd();
}

void QMainFrameWindow::OnSilenceTimeout()
{
    silenceTimer->stop();
    QToastWindow::ShowToast(this, QStringLiteral("没有识别到任何结果，请确保您所选声源声音正常"), kToastTime);
}

void QMainFrameWindow::SetSubtitleWaiting(bool on)
{
    for (QScreenUserData *record : screenRecords) {
        if (record->subtitleWindow)
            record->subtitleWindow->SetWaiting(on);
    }
}

void QMainFrameWindow::ShowSubtitleWindows()
{
    for (QScreenUserData *record : screenRecords) {
        if (record->subtitleWindow && record->checked)
            record->subtitleWindow->ShowOnScreen();
    }
}

void QMainFrameWindow::ReportStart()
{
    SessionStartInfo info;
    info.fullScreen = maxLinesRow && maxLinesRow->isVisible();
    info.sourceLanguage = sourceLanguage;
    info.targetLanguage = targetLanguage;
    const QAudioUserData *record = QAudioUserData::Selected(audioRecords);
    info.playbackSource = record && record->device && !record->device->IsInput();
    ReportSessionStart(info);
}

// ---------------------------------------------------------------------------
// Results and translations

void QMainFrameWindow::InitTranslation()
{
    watchdogInterval =
        AppSettings::Int(QStringLiteral("session/translation_watchdog_ms"), kDefaultWatchdogInterval);

    connect(&translateEngine, &QTranslateEngine::onTranslateResult, this, &QMainFrameWindow::OnTranslateFinished);
    watchdogTimer = new QTimer(this);
    connect(watchdogTimer, &QTimer::timeout, this, &QMainFrameWindow::OnTranslateWatchDogTimeout);
}

void QMainFrameWindow::BeginResult()
{
    // A result proves the recognizer works: the next failure restarts at once.
    restartBackoff.Reset();
    SetSubtitleWaiting(false);
    silenceTimer->stop();
    ShowSubtitleWindows();
}

void QMainFrameWindow::SetSourceLine(const QString &text)
{
    for (QScreenUserData *record : screenRecords) {
        if (record->subtitleWindow)
            record->subtitleWindow->SetSourceText(text);
    }
}

void QMainFrameWindow::OnIatResult(QString qsIat, int startTimeStamp, int endTimeStamp, bool bNewSent)
{
    Q_UNUSED(startTimeStamp)
    // Nothing after a stop may bring a subtitle window back.
    if (!running)
        return;
    BeginResult();
    const TranslationCadence::Step step = cadence.OnIatResult(qsIat, endTimeStamp, bNewSent);
    RequestTranslation(step);
    SetSourceLine(step.sourceLine);
}

void QMainFrameWindow::OnPqResult(QString qsResult, int startTimeStamp, int endTimeStamp, bool bComplete)
{
    Q_UNUSED(startTimeStamp)
    if (!running)
        return;
    BeginResult();
    const TranslationCadence::Step step = cadence.OnPqResult(qsResult, endTimeStamp, bComplete);
    RequestTranslation(step);
    SetSourceLine(step.sourceLine);
}

void QMainFrameWindow::RequestTranslation(const TranslationCadence::Step &step)
{
    if (step.request == TranslationCadence::Request::None)
        return;
    watchdogTimer->start(watchdogInterval);
    const quint64 seq = translateEngine.Translate(step.text, sourceLanguage, targetLanguage);
    if (step.request == TranslationCadence::Request::Sentence)
        translationQueue.Append(seq, step.text);
}

void QMainFrameWindow::OnTranslateFinished(QString qsJson, qulonglong seq)
{
    if (!running)
        return;

    const TranslationQueue::Outcome outcome = translationQueue.OnReply(seq, qsJson);
    if (outcome.queued) {
        for (const PendingTranslation &sentence : outcome.commits)
            ShowTranslation(sentence.translation, true);
    } else {
        ShowTranslation(outcome.liveText, false);
    }
    ShowSubtitleWindows();
}

void QMainFrameWindow::OnTranslateWatchDogTimeout()
{
    const TranslationCadence::Step step = cadence.OnWatchdog();
    if (step.request == TranslationCadence::Request::None)
        return;
    RequestTranslation(step);
    watchdogTimer->stop();
}

void QMainFrameWindow::ShowTranslation(const QString &text, bool commit)
{
    for (QScreenUserData *record : screenRecords) {
        QSubTitleWindow *window = record->subtitleWindow;
        if (!window)
            continue;
        window->SetTargetText(text);
        // A sentence whose translation failed leaves no empty row behind.
        if (commit && !text.isEmpty())
            window->AddSentence(text);
    }
}

} // namespace ZRASR
