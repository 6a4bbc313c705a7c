#pragma once

#include "ASRErrorLevel.h"
#include "QSREngineObject.h"
#include "QAudioPump.h"
#include "QTranslateEngine.h"
#include "QZrMainWindow.h"
#include "RestartBackoff.h"
#include "SessionCounter.h"
#include "SoundSourceWatch.h"
#include "TranslationCadence.h"
#include "TranslationQueue.h"

#include <QAudioDeviceInfo>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>

#include <future>
#include <memory>
#include <vector>

class QCloseEvent;
class QShowEvent;
class QLabel;
class QScreen;
class QTimer;
class QUpdate;
class QUrl;
class QZrTabWrapper;

namespace ZRUI {
class QZrComboBox;
class QZrIconButton;
class QZrLabel;
class QZrLoginButton;
class QZrLoginInfoWnd;
class QZrLoginWindow;
class QZrPlayButton;
class QZrPushButton;
class QZrTabWidget;
} // namespace ZRUI

namespace ZRASR {

class QAudioUserData;
class QGlobalHotKey;
class QScreenUserData;
class QSubTitleWindow;

// Parlane's main window: title bar, screen preview, the start/stop button,
// the clear-subtitles button and the four settings pages (subtitle screens,
// sound source, languages, subtitle settings). It owns the subtitle windows
// (through the screen rows), one capture object per sound source (through
// the source rows) and the audio pump that carries the selected source's
// sound to a session. Closing it ends the program.
class QMainFrameWindow : public ZRUI::QZrMainWindow
{
    Q_OBJECT

public:
    static constexpr int kStopHotKeyId = 4387;
    static constexpr int kTabScreens = 0;
    static constexpr int kTabAudioSource = 1;
    static constexpr int kTabLanguage = 2;
    static constexpr int kTabSubtitle = 3;

    explicit QMainFrameWindow(QWidget *parent = nullptr);
    ~QMainFrameWindow() override;

    void UnregisterStopHotKey();
    bool HasStopHotKey() const;

    const std::vector<QScreenUserData *> &ScreenRecords() const { return screenRecords; }
    const std::vector<QAudioUserData *> &AudioRecords() const { return audioRecords; }
    QString SourceLanguage() const { return sourceLanguage; }
    QString TargetLanguage() const { return targetLanguage; }
    bool UseSecondChineseEngine() const { return useSecondChineseEngine; }
    bool IsRunning() const { return running; }
    ZRUI::QZrTabWidget *TabWidget() const { return tabWidget; }
    ZRUI::QZrPlayButton *PlayButton() const { return playButton; }

signals:
    // A session has started / stopped; the settings pages lock and unlock
    // their inputs on them.
    void start();
    void stop();

public slots:
    void OnClickMinimize();
    void OnClickClose();
    void OnTransButtonClicked();
    void OnDeviceChanged(QAudioUserData *record, bool checked);
    void OnSelectSrcLanguage(int idx);
    void OnSelectDstLanguage(int idx);
    void OnCheckScreen(QScreenUserData *record, bool bChecked);
    void OnViewScreen(QScreenUserData *record, bool bView);
    void OnShowDefaultViewButtonClicked();
    void OnClearSubtitleButtonClicked();
    void OnSubtitlePostionChanged(int idx);
    void OnSubtitleOrgTextSizeChanged(int value);
    void OnSubtitleTgtTextSizeChanged(int value);
    void OnSubtitleDisplayModeChanged(int idx);
    void OnSubtitleMaxLinesChanged(int value);
    void OnUpdateScreenshot();
    void OnAudioDataReady(QAudioUserData *record);
    void OnTranslateFinished(QString qsJson, qulonglong seq);
    void OnIatResult(QString qsIat, int startTimeStamp, int endTimeStamp, bool bNewSent);
    void OnPqResult(QString qsResult, int startTimeStamp, int endTimeStamp, bool bComplete);
    void OnErrorOccur(QString qsErrorMsg, ASRErrorLevel el);
    void OnASRSessionStarted();
    void OnSendAudioData(QByteArray ba, bool bFirst);
    void OnAudioEnd();
    void OnTranslateWatchDogTimeout();
    void OnASREngineChanged(int idx);
    void OnStopASR();
    void OnAutoUpdateScreenshot();
    void OnSilenceTimeout();
    // The global hot key (in place of the Windows hot-key message).
    void OnHotKey(int id);

protected:
    void closeEvent(QCloseEvent *event) override;

    // Interface building.
    void InitUI();
    void InitWindowFrame();
    QWidget *CreateTitleBar(QWidget *parent);
    QWidget *CreateCentralPanel();

    // Settings pages; each returns the new page.
    QWidget *CreateScreenPage(QWidget *parent);
    QWidget *CreateAudioSourcePage(QWidget *parent);
    QWidget *CreateLanguagePage(QWidget *parent);
    QWidget *CreateSubtitleSettingsPage(QWidget *parent);
    // A settings page whose managed inputs follow start() and stop().
    QZrTabWrapper *CreatePage(QWidget *parent);

    // Stops and deletes the capture objects of the sound-source page (before
    // the page itself goes).
    void ReleaseCaptures();

    // Preview and screen thumbnails.
    void UpdateScreenshot(QScreenUserData *record);
    // Shows a screen's picture in the preview (when viewed) and its thumbnail.
    void ShowScreenshot(QScreenUserData *record, const QPixmap &grab);
    // Shows the pictures a new screen page had grabbed on worker threads.
    void ApplyPendingScreenshots();
    void showEvent(QShowEvent *event) override;
    void HideSubtitleWindows();

    // Session control.
    void InitSessionControl();
    void StartSession(bool restart);
    void StopSession(bool restarting, bool closing);
    void CreateRecognizer();
    // The engine for the chosen source language and Chinese engine.
    QString RecognizerId() const;
    // After a recoverable error: a new session at once, or after the
    // back-off delay while the recognizer keeps failing.
    void ScheduleRestart();
    void OnRestartTimeout();
    // Hands what the selected source captured so far to the pump.
    void TakeCapturedAudio();
    void SetSubtitleWaiting(bool on);
    void ShowSubtitleWindows();
    void ReportStart();

    // Results and translations.
    void InitTranslation();
    void BeginResult();
    void SetSourceLine(const QString &text);
    void RequestTranslation(const TranslationCadence::Step &step);
    void ShowTranslation(const QString &text, bool commit);

    // The device list of the sound-source page: every recording input, then
    // the default playback device. One walk of Qt's device enumeration, which
    // is slow: `inputs`, when given, receives the recording inputs alone and
    // `defaultInput` the default input of that same walk.
    // `scanned`, when given, is a walk already made (the inputs of every back
    // end) and replaces the walk here.
    static QList<QAudioDeviceInfo> SoundSources(QList<QAudioDeviceInfo> *inputs = nullptr,
                                                QAudioDeviceInfo *defaultInput = nullptr,
                                                const QList<QAudioDeviceInfo> *scanned = nullptr);
    // Gives every source the block length of its use: short for the one a
    // running session streams, longer for the meters.
    void ApplyCaptureCadence();

    QLabel *preview = nullptr;
    ZRUI::QZrPlayButton *playButton = nullptr;
    ZRUI::QZrPushButton *clearButton = nullptr;
    std::vector<QScreenUserData *> screenRecords;
    std::vector<QAudioUserData *> audioRecords;
    ZRUI::QZrComboBox *sourceLanguageCombo = nullptr;
    ZRUI::QZrComboBox *targetLanguageCombo = nullptr;
    ZRUI::QZrComboBox *positionCombo = nullptr;
    ZRUI::QZrComboBox *chineseEngineCombo = nullptr;
    ZRUI::QZrComboBox *displayModeCombo = nullptr;
    // Carries the selected source's audio to the session's engine: its
    // packets reach OnSendAudioData() through the one connection each
    // session makes. It holds the ring buffer, its lock and the stream flags.
    QAudioPump audioPump;
    QTranslateEngine translateEngine;
    QUpdate *updater = nullptr;
    QTimer *watchdogTimer = nullptr;
    QTimer *deviceTimer = nullptr;
    QTimer *previewTimer = nullptr;
    QTimer *silenceTimer = nullptr;
    QWidget *chineseEngineRow = nullptr;
    QWidget *maxLinesRow = nullptr;
    QWidget *positionRow = nullptr;
    QWidget *centralPanel = nullptr;
    QWidget *dimmingOverlay = nullptr;
    ZRUI::QZrTabWidget *tabWidget = nullptr;
    // Whether the sources the sound-source page lists are still those the
    // system offers: the sound server's watch, its list when the page was
    // built, and Qt's enumeration only without a server.
    SoundSourceWatch sourceWatch;
    // The first reading of the sound server's list and walk of Qt's device
    // enumeration, made on a worker thread while the window is built; the
    // first sound-source page takes them.
    struct SourceScan
    {
        SoundSourceWatch::Reading reading;
        QList<QAudioDeviceInfo> inputs;
    };
    std::future<SourceScan> inputScan;
    bool buildingScreenPage = false;
    // Pictures of a screen page built before the window was shown, read on
    // worker threads; shown before the window is (or by the event loop).
    std::vector<std::pair<QScreenUserData *, std::future<QImage>>> pendingScreenshots;
    ZRUI::QZrLoginWindow *loginWindow = nullptr;
    ZRUI::QZrLoginButton *loginAvatar = nullptr;
    ZRUI::QZrIconButton *helpButton = nullptr;
    ZRUI::QZrLoginInfoWnd *accountPopup = nullptr;
    QString sourceLanguage = QStringLiteral("en");
    QString targetLanguage = QStringLiteral("zh-CHS");
    // A session runs (GUI thread only; the pump keeps its own flags).
    bool running = false;
    std::unique_ptr<QSREngineObject> engine;
    // The sentence being built and the live-line cadence.
    TranslationCadence cadence;
    // Finished sentences waiting for their translations, in request order.
    TranslationQueue translationQueue;
    RestartBackoff restartBackoff;
    // Signals of an engine reach the window queued; those of a stopped or
    // replaced engine carry an old number and are dropped.
    SessionCounter sessions;
    QTimer *restartTimer = nullptr;
    // Milliseconds: a start without any result before the silence toast; a
    // sentence left unfinished after the last translation request.
    int silenceTimeout = 10000;
    int watchdogInterval = 5000;
    bool useSecondChineseEngine = false;
    QGlobalHotKey *hotKey = nullptr;

    // Device and screen watch, preview, delayed start, login, help and feedback
public:
    ZRUI::QZrLoginWindow *LoginWindow() const { return loginWindow; }
    ZRUI::QZrLoginInfoWnd *AccountPopup() const { return accountPopup; }
    QUpdate *Updater() const { return updater; }
    // True when every device of a is in b.
    static bool DeviceListContains(const QList<QAudioDeviceInfo> &a,
                                   const QList<QAudioDeviceInfo> &b);
    // The help page, and the feedback page of a signed-in user.
    static QUrl HelpPageUrl();
    static QUrl FeedbackPageUrl(const QString &accountName);

public slots:
    void OnClickLogin();
    void OnClickHelp();
    void OnCheckAudioDevice();
    void OnScreenChange(QScreen *scr);
    void OnLoginSuccess();
    void OnLoginWindowClose();
    void OnDelayInit();
    void OnLoginWndClicked(const QString &qsItem);

protected:
    // The device watch, the screen watch and the delayed start.
    void InitTimers();
    void StartUpdateCheck();
    // A hidden login window, centred over this one.
    void CreateLoginWindow();
    QPoint LoginWindowPosition() const;
    // Deletes the login window of a user who logged out; its login manager,
    // which still sends the logout request, stays until the next log-out.
    void RetireLoginWindow();

    QObject *retiredLoginManager = nullptr;
};

} // namespace ZRASR
