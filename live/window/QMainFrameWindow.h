#pragma once

#include "QAudioPump.h"
#include "QZrMainWindow.h"
#include "RestartBackoff.h"
#include "SessionCounter.h"
#include "SoundSourceWatch.h"

#include <QAudioDeviceInfo>
#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

class QCloseEvent;
class QLabel;
class QMoveEvent;
class QNetworkAccessManager;
class QTimer;
class QUpdate;
class QZrTabWrapper;
class QZrWebStompClient;

namespace ZRUI {
class QZrCodeInput;
class QZrMessageBox;
class QZrPlayButton;
class QZrTabWidget;
} // namespace ZRUI

namespace ZRASR {

class QAudioUserData;
class QGlobalHotKey;

// ParlaneLive's main window: the translators' presence, the start/stop
// button and the venue's sound sources. It joins a conference with the code
// the live-code window checks, keeps one live-service client connected
// (heartbeats; a lost or hung connection is replaced, with a growing pause
// while it keeps failing), streams the selected source's audio to it and
// ends the speech after a confirmation. Closing it ends the program.
//
// Settings ([live] group, milliseconds):
//   heartbeat_ms              heartbeat while a client exists (30000)
//   translator_status_ms      after a connection, how long to wait for a
//                             translator before saying nobody is there (10000)
//   device_watch_ms           device list check (1000); the sound server's
//                             watch makes a check without news nearly free
//   delayed_start_ms          update check and code window after start-up (200)
//   reconnect_backoff_max_ms  longest pause between reconnections (30000)
//   handshake_timeout_ms      a connection not open by then is lost (10000)
class QMainFrameWindow : public ZRUI::QZrMainWindow
{
    Q_OBJECT

public:
    static constexpr int kStopHotKeyId = 4387;
    static constexpr int kPacketSize = 6400;

    explicit QMainFrameWindow(QWidget* parent = nullptr);
    ~QMainFrameWindow() override;

    bool IsRunning() const { return running; }
    double ConferenceId() const { return conferenceId; }
    QZrWebStompClient* LiveClient() const { return liveClient.get(); }
    ZRUI::QZrPlayButton* PlayButton() const { return playButton; }
    QLabel* StatusLabel() const { return statusLabel; }
    ZRUI::QZrCodeInput* CodeWindow() const { return codeWindow; }
    ZRUI::QZrMessageBox* ConfirmBox() const { return confirmBox; }
    ZRUI::QZrTabWidget* TabWidget() const { return tabWidget; }
    const std::vector<QAudioUserData*>& AudioRecords() const { return audioRecords; }
    const SoundSourceWatch& SourceWatch() const { return sourceWatch; }
    QUpdate* Updater() const { return updater; }
    bool HasStopHotKey() const;
    void UnregisterStopHotKey();

signals:
    // Audio packets of the stream, in order, on the GUI thread.
    void sendAudioData(QByteArray data, bool bFirst);
    void audioEnd();
    // Streaming has started / stopped; the device page locks and unlocks
    // its inputs on them.
    void start();
    void stop();

public slots:
    void OnClickLogin();
    void OnClickMinimize();
    void OnClickClose();
    void OnTransButtonClicked();
    void OnDeviceChanged(QAudioUserData* chosen, bool checked);
    void OnAudioDataReady(QAudioUserData* record);
    void OnSendAudioData(QByteArray ba, bool bFirst);
    void OnCheckAudioDevice();
    void UpdateTranslatorStatus();
    void OnDelayInit();
    void OnWebSocketConnected();
    void OnWebSocketDisConnected();
    void OnTryConnect(double code, QString connectToken);
    void OnInputCodeError(int errorcode);
    void OnMessageReceived(QString message, int iOrder);
    void OnEndSpeech();
    void OnGiveUpEnd();
    void OnSocketTimeout();
    // The global hot key (in place of the Windows hot-key message).
    void OnHotKey(int id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // Interface building.
    void InitUI();
    void InitWindowFrame();
    QWidget* CreateTitleBar(QWidget* parent);
    QWidget* CreateCentralPanel();
    QWidget* CreateAudioSourcePage(QWidget* parent);
    // Stops and deletes the capture objects of the device page.
    void ReleaseCaptures();
    // Gives every source the block length of its use: short for the one a
    // running stream sends, longer for the meters.
    void ApplyCaptureCadence();
    // Where a window of the given size sits centred over this one.
    QPoint CentredPosition(const QSize& size) const;
    void SetStatusText(const QString& text);

    // Live session control.
    void InitTimers();
    void StartUpdateCheck();
    void ConnectLiveService();
    void StartLive();
    void StopLive(bool quiet);
    void ReportLiveStartUsage();
    // Hands what the selected source captured so far to the pump.
    void TakeCapturedAudio();
    // The current client's binary socket has opened: a running stream
    // starts over there, WAV header first.
    void OnBinaryConnected();
    // The connection is gone (a socket lost, a handshake failed or hung):
    // the client is replaced at once the first time, after a growing pause
    // while it keeps failing.
    void OnConnectionLost();
    void OnReconnectTimeout();
    void OnHandshakeTimeout();
    // Forgets the current client: whatever it still reports is ignored.
    void SilenceClient();

    QLabel* statusLabel = nullptr;
    ZRUI::QZrPlayButton* playButton = nullptr;
    std::vector<QAudioUserData*> audioRecords;
    // Carries the selected source's audio to the client in 6400-byte
    // packets; it holds the ring buffer, its lock and the stream flags.
    QAudioPump audioPump;
    QUpdate* updater = nullptr;
    QTimer* deviceTimer = nullptr;
    QTimer* translatorStatusTimer = nullptr;
    QTimer* heartbeatTimer = nullptr;
    QTimer* reconnectTimer = nullptr;
    QTimer* handshakeTimer = nullptr;
    ZRUI::QZrTabWidget* tabWidget = nullptr;
    QWidget* centralPanel = nullptr;
    ZRUI::QZrCodeInput* codeWindow = nullptr;
    ZRUI::QZrMessageBox* confirmBox = nullptr;
    // Whether the sources the device page lists are still those the system
    // offers (the sound server's watch; Qt's enumeration only without one).
    SoundSourceWatch sourceWatch;
    std::unique_ptr<QZrWebStompClient> liveClient;
    // Numbers the clients: signals reach the window queued, and those of a
    // replaced or silenced client carry an old number and are dropped.
    SessionCounter clients;
    RestartBackoff reconnectBackoff;
    // Live audio is being streamed (GUI thread; the pump keeps its own flags).
    bool running = false;
    // The current client's sockets are open.
    bool textOpen = false;
    bool binaryOpen = false;
    // A toast has told the user about the current outage.
    bool outageReported = false;
    // Packets of a stream that has been started over are dropped until the
    // new stream's first one.
    bool awaitFirstPacket = false;
    double conferenceId = 0.0;
    bool translatorSeen = false;
    QSet<int> onlineTranslators;
    QString connectToken;
    QGlobalHotKey* hotKey = nullptr;
    QNetworkAccessManager* usageManager = nullptr;

    int heartbeatInterval = 30000;
    int translatorStatusDelay = 10000;
    int handshakeTimeout = 10000;
};

} // namespace ZRASR
