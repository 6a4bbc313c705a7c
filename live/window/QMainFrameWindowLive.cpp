// Live session control: joining a conference, keeping its client
// connected, translator presence, streaming the venue's audio and ending the
// speech.
#include "QMainFrameWindow.h"

#include "AppSettings.h"
#include "QAudioDevice.h"
#include "QAudioUserData.h"
#include "QToastWindow.h"
#include "QUpdate.h"
#include "QZrCodeInput.h"
#include "QZrMessageBox.h"
#include "QZrPlayButton.h"
#include "QZrWebStompClient.h"
#include "UsageLog.h"

#include <QLabel>
#include <QNetworkAccessManager>
#include <QTimer>

namespace ZRASR {

namespace {

constexpr int kToastTime = 3000;

const QString kLiveManifest = QStringLiteral("/apps/update_res/zrASRupdate/zrASRLiveupdate.xml");

const QString kChecking = QStringLiteral("正在检测远程译员是否就位");
const QString kNobody = QStringLiteral("远程译员暂未就位");
const QString kPresent = QStringLiteral("远程译员已就位");

// Where "isLogin" and "EndSpeech" go; the client adds the conference id.
QString ConferenceDestination()
{
    return AppSettings::String(
        QStringLiteral("live/message_destination"), QStringLiteral("/application/conferenceSendMessage"));
}

// The name comes without its group: "heartbeat_ms" reads the setting "live/heartbeat_ms".
int Milliseconds(const char* name, int fallback)
{
    return AppSettings::Int(QStringLiteral("live/") + QLatin1String(name), fallback);
}

} // namespace

// Reads the intervals once, so a changed setting counts only when this runs again. Of the timers
// made here only deviceTimer starts at once. ConnectLiveService starts the heartbeat and handshake
// timers, OnWebSocketConnected the translator one, and OnConnectionLost the reconnect one.
void QMainFrameWindow::InitTimers()
{
    running = false;
    heartbeatInterval = Milliseconds("heartbeat_ms", 30000);
    translatorStatusDelay = Milliseconds("translator_status_ms", 10000);
    handshakeTimeout = Milliseconds("handshake_timeout_ms", 10000);
    reconnectBackoff.SetMaximumDelay(Milliseconds("reconnect_backoff_max_ms", 30000));

    deviceTimer = new QTimer(this);
    connect(deviceTimer, &QTimer::timeout, this, &QMainFrameWindow::OnCheckAudioDevice);
    deviceTimer->start(Milliseconds("device_watch_ms", 1000));

    translatorStatusTimer = new QTimer(this);
    connect(translatorStatusTimer, &QTimer::timeout, this, &QMainFrameWindow::UpdateTranslatorStatus);
    heartbeatTimer = new QTimer(this);
    connect(heartbeatTimer, &QTimer::timeout, this, &QMainFrameWindow::OnSocketTimeout);
    reconnectTimer = new QTimer(this);
    // One shot for each loss: a repeating timer would replace the new client while it is still
    // connecting.
    reconnectTimer->setSingleShot(true);
    connect(reconnectTimer, &QTimer::timeout, this, &QMainFrameWindow::OnReconnectTimeout);
    handshakeTimer = new QTimer(this);
    handshakeTimer->setSingleShot(true);
    connect(handshakeTimer, &QTimer::timeout, this, &QMainFrameWindow::OnHandshakeTimeout);

    QTimer::singleShot(Milliseconds("delayed_start_ms", 200), this, &QMainFrameWindow::OnDelayInit);
}

void QMainFrameWindow::OnDelayInit()
{
    StartUpdateCheck();
    OnClickLogin();
}

void QMainFrameWindow::StartUpdateCheck()
{
    // Deleting the earlier updater also drops its connections, so only the newest one can close
    // the window.
    delete updater;
    updater = new QUpdate(kLiveManifest, QStringLiteral("Vosker同传现场端"));
    updater->setParent(this);
    // Once the updater has started a new installer, the program makes way.
    connect(updater, &QUpdate::stop, this, &QMainFrameWindow::OnClickClose);
    updater->CheckUpdate();
}

void QMainFrameWindow::OnClickLogin()
{
    // Built once and reused. Connecting again on a later call would run OnTryConnect twice for one
    // accepted code.
    if (!codeWindow) {
        codeWindow = new ZRUI::QZrCodeInput(this);
        codeWindow->LoadStyleSheet(QStringLiteral("login.qss"));
        // The two dropped values are the translatorNum and translateOrder of the service's answer;
        // joining needs only the id and the token.
        connect(codeWindow, &ZRUI::QZrCodeInput::getLiveCodeFinished, this,
            [this](double code, const QString& token, int, int) { OnTryConnect(code, token); });
        connect(codeWindow, &ZRUI::QZrCodeInput::inputCodeError, this, &QMainFrameWindow::OnInputCodeError);
    }
    codeWindow->move(CentredPosition(codeWindow->size()));
    codeWindow->show();
}

// ---------------------------------------------------------------------------
// The conference and its client

void QMainFrameWindow::OnTryConnect(double code, QString token)
{
    // Kept beyond this call: ConnectLiveService builds each new client from these two, so a
    // reconnect needs no new code from the operator.
    conferenceId = code;
    connectToken = token;
    // Who was present belongs to the earlier conference.
    translatorSeen = false;
    onlineTranslators.clear();
    SetStatusText(kChecking);
    reconnectBackoff.Reset();
    outageReported = false;
    ConnectLiveService();
}

// Replaces the client, for a new conference as well as after a loss. Stopping the reconnect timer
// first keeps an attempt still pending from replacing the client made here.
void QMainFrameWindow::ConnectLiveService()
{
    reconnectTimer->stop();
    // Silenced before it is deleted, so that nothing the old client reports while it is torn down
    // counts as a loss.
    SilenceClient();
    liveClient.reset();

    // The lambdas below capture this number and not the client itself, so a late report can be
    // judged without touching a client that is already deleted.
    const quint64 client = clients.Begin();
    liveClient = std::make_unique<QZrWebStompClient>(conferenceId, connectToken);
    QZrWebStompClient* source = liveClient.get();
    // Queued, and only while this client is the current one: a replaced or
    // silenced client may still have reports on their way.
    connect(
        source, &QZrWebStompClient::msgReceived, this,
        [this, client](const QString& message, int order) {
            if (clients.IsCurrent(client))
                OnMessageReceived(message, order);
        },
        Qt::QueuedConnection);
    connect(
        source, &QZrWebStompClient::webSocketConnected, this,
        [this, client] {
            if (clients.IsCurrent(client))
                OnWebSocketConnected();
        },
        Qt::QueuedConnection);
    // The handler ends up deleting the client. The queued call makes that possible, since it runs
    // after the client's own emit has returned.
    connect(
        source, &QZrWebStompClient::webSocketDisConnected, this,
        [this, client] {
            if (clients.IsCurrent(client))
                OnWebSocketDisConnected();
        },
        Qt::QueuedConnection);
    connect(
        source, &QZrWebStompClient::binaryConnected, this,
        [this, client] {
            if (clients.IsCurrent(client))
                OnBinaryConnected();
        },
        Qt::QueuedConnection);
    // The window never shows streaming while the audio goes nowhere.
    connect(
        source, &QZrWebStompClient::binaryDisConnected, this,
        [this, client] {
            // If both sockets drop together, the first report handled ends this client's number
            // and the second is ignored, so one loss takes one step of the backoff.
            if (clients.IsCurrent(client))
                OnConnectionLost();
        },
        Qt::QueuedConnection);

    textOpen = false;
    binaryOpen = false;
    // Both sockets have to open within this time, 10 seconds by default; whichever opens second
    // stops the timer.
    handshakeTimer->start(handshakeTimeout);
    // Restarted for each client. With the defaults the first beat is due after 30 seconds, when
    // the 10 seconds for the handshake are over.
    heartbeatTimer->start(heartbeatInterval);
}

// Detaches the client but does not delete it: ConnectLiveService and OnConnectionLost do that
// next, while OnEndSpeech leaves it in place until the next connection.
void QMainFrameWindow::SilenceClient()
{
    // Ending the number deals with reports already queued; the disconnect below stops only later
    // ones.
    clients.End();
    if (liveClient)
        disconnect(liveClient.get(), nullptr, this, nullptr);
    handshakeTimer->stop();
    textOpen = false;
    binaryOpen = false;
}

// The two sockets may open in either order, so this and OnBinaryConnected each test the other's
// flag, and the second to run completes the handshake. "isLogin" goes out again on every
// reconnect, because each client is a new one to the service.
void QMainFrameWindow::OnWebSocketConnected()
{
    textOpen = true;
    if (liveClient)
        liveClient->SendConferenceMessage(ConferenceDestination(), QStringLiteral("isLogin"));
    translatorStatusTimer->start(translatorStatusDelay);
    if (binaryOpen) {
        handshakeTimer->stop();
        // Reset only when both sockets are open: a service that opens one and fails the other must
        // not start the backoff over at each attempt.
        reconnectBackoff.Reset();
        outageReported = false;
    }
}

void QMainFrameWindow::OnBinaryConnected()
{
    binaryOpen = true;
    if (textOpen) {
        handshakeTimer->stop();
        reconnectBackoff.Reset();
        outageReported = false;
    }
    // Whatever the stream sent before this socket opened was dropped: the
    // socket's stream begins anew, header first.
    if (running) {
        // Packets of the stream in progress may still arrive; OnSendAudioData drops them until the
        // restarted pump delivers one marked as first.
        awaitFirstPacket = true;
        audioPump.Start(kPacketSize, true, false);
    }
}

void QMainFrameWindow::OnWebSocketDisConnected()
{
    OnConnectionLost();
}

void QMainFrameWindow::OnHandshakeTimeout()
{
    // One open socket is not enough: with text open and binary still closed, the client is given
    // up like a lost one.
    if (clients.Current() != 0 && !(textOpen && binaryOpen))
        OnConnectionLost();
}

// Drops the client and arranges the next attempt. It leaves running alone, so a live session
// survives the outage and OnBinaryConnected restarts its stream.
void QMainFrameWindow::OnConnectionLost()
{
    // One toast per outage, however many attempts it takes.
    if (!outageReported) {
        outageReported = true;
        QToastWindow::ShowToast(this, QStringLiteral("网络不可用，请重试"), kToastTime);
    }
    heartbeatTimer->stop();
    SilenceClient();
    liveClient.reset();

    const int delay = reconnectBackoff.NextDelay();
    if (delay <= 0)
        ConnectLiveService();
    else
        reconnectTimer->start(delay);
}

void QMainFrameWindow::OnReconnectTimeout()
{
    // OnEndSpeech sets the id to zero, and an ended conference must not be joined again.
    if (conferenceId != 0.0)
        ConnectLiveService();
}

void QMainFrameWindow::UpdateTranslatorStatus()
{
    // translatorSeen stays true for the rest of the conference once a translator has reported.
    // Later departures are handled in OnMessageReceived.
    if (!translatorSeen)
        SetStatusText(kNobody);
    // The timer repeats by itself; stopping it here leaves one check for each opened text socket.
    translatorStatusTimer->stop();
}

// Despite its name this is the heartbeat's tick. The second test leaves out a client that was
// silenced but still exists.
void QMainFrameWindow::OnSocketTimeout()
{
    if (liveClient && clients.Current() != 0)
        liveClient->SendHeartbeat();
}

void QMainFrameWindow::OnMessageReceived(QString message, int iOrder)
{
    if (message == QLatin1String("LoginFinish") || message == QLatin1String("conference_online")) {
        translatorSeen = true;
        // Kept by order number, so a repeated report counts once. With 1 and 2 online,
        // "TransorClose" from 1 leaves 2 and the status stays; the same from 2 empties the set and
        // shows that nobody is there.
        onlineTranslators.insert(iOrder);
        SetStatusText(kPresent);
    } else if (message == QLatin1String("TransorClose")) {
        onlineTranslators.remove(iOrder);
        if (onlineTranslators.isEmpty())
            SetStatusText(kNobody);
    }
}

void QMainFrameWindow::OnInputCodeError(int errorcode)
{
    if (codeWindow)
        codeWindow->ResetDigits();
    // Every code but 206 gets the wrong-code text, including the 201 that the code window passes
    // on when an accepted answer lacks an id or token.
    QToastWindow::ShowToast(this,
        errorcode == 206 ? QStringLiteral("直播已结束") : QStringLiteral("直播码输入错误，请重新输入"),
        kToastTime);
}

// ---------------------------------------------------------------------------
// Streaming

void QMainFrameWindow::OnTransButtonClicked()
{
    playButton->setEnabled(false);
    if (running) {
        // The click only asks: the stream goes on, so the button shows streaming until OnEndSpeech
        // confirms the end.
        playButton->SetChecked(true);
        playButton->SetText(QStringLiteral("停止直播"));
        // One box at a time: a second click shows the open one again.
        if (!confirmBox) {
            // Kept after its first use: either answer only hides it, so its signals are connected
            // once.
            confirmBox = new ZRUI::QZrMessageBox(this, QStringLiteral("提醒"),
                QStringLiteral("确定要结束直播吗?"
                               "\n结束直播后，现场端以及译员端、观众端将会都显示本场会议同传直播已结束。 "),
                QStringLiteral("点错了"), QStringLiteral("确认结束直播"));
            connect(confirmBox, &ZRUI::QZrMessageBox::MBcancle, this, &QMainFrameWindow::OnGiveUpEnd);
            connect(confirmBox, &ZRUI::QZrMessageBox::MBok, this, &QMainFrameWindow::OnEndSpeech);
        }
        confirmBox->show();
        confirmBox->raise();
    } else if (conferenceId == 0.0) {
        OnClickLogin();
        playButton->SetChecked(false);
        playButton->SetText(QStringLiteral("开始现场直播"));
    } else {
        StartLive();
    }
    playButton->setEnabled(true);
}

void QMainFrameWindow::StartLive()
{
    playButton->SetText(QStringLiteral("正在启动直播"));
    // Connected before the pump starts, so that the first packet has a receiver. The unique
    // connection keeps a second start from sending each packet twice.
    connect(this, &QMainFrameWindow::sendAudioData, this, &QMainFrameWindow::OnSendAudioData,
        Qt::UniqueConnection);
    running = true;
    // A fresh stream begins with its first packet, so there is nothing to skip; only a socket that
    // opens in mid-stream has to wait.
    awaitFirstPacket = false;
    audioPump.Start(kPacketSize, true, false);
    playButton->SetChecked(true);
    playButton->SetText(QStringLiteral("停止直播"));
    ReportLiveStartUsage();
    QToastWindow::ShowToast(this, QStringLiteral("即将开始同传..."), kToastTime);
    emit start();
}

// A quiet stop leaves the button and the status text as they are; the stream ends in the same way.
void QMainFrameWindow::StopLive(bool quiet)
{
    if (!quiet)
        playButton->SetText(QStringLiteral("正在停止直播"));

    // What the source captured up to now still leaves: the pump sends
    // everything buffered, the tail last (filled up with silence to a whole
    // packet), before it returns.
    TakeCapturedAudio();
    // Cleared only after TakeCapturedAudio, which does nothing once running is false. The
    // disconnect has to follow the pump's Stop, whose last packets still travel through
    // sendAudioData.
    running = false;
    audioPump.Stop();
    disconnect(this, &QMainFrameWindow::sendAudioData, this, &QMainFrameWindow::OnSendAudioData);

    if (!quiet) {
        playButton->SetChecked(false);
        playButton->SetText(QStringLiteral("开始直播现场"));
        SetStatusText(kChecking);
    }
    emit stop();
}

void QMainFrameWindow::TakeCapturedAudio()
{
    if (!running)
        return;
    if (QAudioUserData* record = QAudioUserData::Selected(audioRecords))
        audioPump.Write(record->ReadCaptured());
}

void QMainFrameWindow::OnSendAudioData(QByteArray ba, bool bFirst)
{
    // Packets marked false, false, true, false lose the first two, and the stream starts at the
    // third.
    if (awaitFirstPacket) {
        if (!bFirst)
            return;
        awaitFirstPacket = false;
    }
    // Between a loss and the next attempt there is no client, and packets are dropped, not kept
    // for later.
    if (liveClient)
        liveClient->SendAudio(ba.constData(), ba.size());
}

void QMainFrameWindow::OnEndSpeech()
{
    // The audio of the venue goes out before the end of the speech.
    StopLive(false);
    if (liveClient && clients.Current() != 0 && conferenceId != 0.0)
        liveClient->SendConferenceMessage(ConferenceDestination(), QStringLiteral("EndSpeech"));
    // From here a closing socket is no outage; if it were still heard, OnConnectionLost would
    // connect to the ended conference again.
    SilenceClient();
    reconnectTimer->stop();
    heartbeatTimer->stop();
    if (codeWindow)
        codeWindow->ResetDigits();
    // Cleared last, since the message above needs the conference. With zero, the next click on the
    // play button asks for a code.
    conferenceId = 0.0;
}

// Nothing to undo: the stream kept running while the question was open, and the box hides itself.
void QMainFrameWindow::OnGiveUpEnd()
{
}

void QMainFrameWindow::ReportLiveStartUsage()
{
    const QAudioUserData* record = QAudioUserData::Selected(audioRecords);
    // Without a selected record or its device the usage is reported as "inputDev".
    const bool playback = record && record->device && !record->device->IsInput();
    if (!usageManager)
        usageManager = new QNetworkAccessManager(this);
    SendUsageLog(*usageManager,
        {{QStringLiteral("action"), QStringLiteral("in_lumet")},
            {QStringLiteral("from"), playback ? QStringLiteral("outputDev") : QStringLiteral("inputDev")}});
}

} // namespace ZRASR
