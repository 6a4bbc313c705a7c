// ParlaneLive's main window: frame, title bar, presence label, start button
// and the device page, and the window's own events.
#include "QMainFrameWindow.h"

#include "MainWindowLook.h"
#include "QAudioDevice.h"
#include "QAudioUserData.h"
#include "QGlobalHotKey.h"
#include "QZrCodeInput.h"
#include "QZrIconButton.h"
#include "QZrPlayButton.h"
#include "QZrTabBar.h"
#include "QZrTabWidget.h"
#include "QZrTabWrapper.h"
#include "QZrWebStompClient.h"
#include "SoundSources.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMoveEvent>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ZRASR {

QMainFrameWindow::QMainFrameWindow(QWidget* parent)
    : ZRUI::QZrMainWindow(parent, false, false)
{
    // The pump emits on this thread; its packets leave as this window's own.
    connect(&audioPump, &QAudioPump::sendAudioData, this, &QMainFrameWindow::sendAudioData);
    connect(&audioPump, &QAudioPump::audioEnd, this, &QMainFrameWindow::audioEnd);
    // Short capture blocks only for the source that streams.
    connect(this, &QMainFrameWindow::start, this, &QMainFrameWindow::ApplyCaptureCadence);
    connect(this, &QMainFrameWindow::stop, this, &QMainFrameWindow::ApplyCaptureCadence);

    InitUI();
    InitTimers();
}

QMainFrameWindow::~QMainFrameWindow()
{
    // A window destroyed without being closed ends its stream here, while
    // the client and the sources are still whole.
    if (running)
        StopLive(true);
    SilenceClient();
    liveClient.reset();
    ReleaseCaptures();
}

void QMainFrameWindow::ReleaseCaptures()
{
    QAudioUserData::ReleaseCaptures(audioRecords);
}

void QMainFrameWindow::InitUI()
{
    InitWindowFrame();
    centralPanel = CreateCentralPanel();
    SetCentralWidget(centralPanel);
}

void QMainFrameWindow::InitWindowFrame()
{
    SetUpMainFrame(this, QStringLiteral("Vosker同传现场端"));

    // Ctrl+Alt+C stops streaming from anywhere; without the key the program
    // works all the same.
    hotKey = new QGlobalHotKey(this);
    connect(hotKey, &QGlobalHotKey::activated, this, &QMainFrameWindow::OnHotKey);
    hotKey->Register(kStopHotKeyId, Qt::ControlModifier | Qt::AltModifier, Qt::Key_C);
}

QWidget* QMainFrameWindow::CreateTitleBar(QWidget* parent)
{
    QHBoxLayout* row = nullptr;
    QWidget* bar = CreateTitleBarWithLogo(parent, &row);

    const WindowButtons buttons = AddWindowButtons(bar, row);
    connect(buttons.minimize, &ZRUI::QZrIconButton::clicked, this, &QMainFrameWindow::OnClickMinimize);
    connect(buttons.close, &ZRUI::QZrIconButton::clicked, this, &QMainFrameWindow::OnClickClose);
    return bar;
}

QWidget* QMainFrameWindow::CreateCentralPanel()
{
    auto* panel = new QWidget(this);
    QVBoxLayout* column = CreatePanelColumn(panel);

    column->addWidget(CreateTitleBar(panel));
    column->addSpacing(9);

    auto* content = new QHBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);

    statusLabel = new QLabel(panel);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setStyleSheet(
        QStringLiteral("QLabel {border: 1px solid lightgray; background-color:lightgray; color:#764500;}"));
    statusLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    statusLabel->setMinimumSize(584, 329);
    statusLabel->setScaledContents(true);
    statusLabel->setFont(PanelFont(24, QFont::Bold));
    SetStatusText(QStringLiteral("正在检测远程译员是否就位"));
    content->addWidget(statusLabel);
    content->addSpacing(30);

    auto* buttons = new QVBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    playButton = CreateStartButton(panel, QStringLiteral("开始直播现场"));
    connect(playButton, &ZRUI::QZrPlayButton::clicked, this, &QMainFrameWindow::OnTransButtonClicked);
    buttons->addWidget(playButton);
    content->addLayout(buttons);

    column->addLayout(content);
    column->addSpacing(25);

    tabWidget = new ZRUI::QZrTabWidget(panel);
    StyleSettingsTabs(tabWidget, 157);
    tabWidget->AddPage(CreateAudioSourcePage(panel), QStringLiteral("现场声源"));
    tabWidget->GetTabBar()->SelectTab(0);
    column->addWidget(tabWidget);
    return panel;
}

QWidget* QMainFrameWindow::CreateAudioSourcePage(QWidget* parent)
{
    audioRecords.clear();
    // The server's list before Qt's, so that a change in between shows at
    // the next check; one walk of Qt's enumeration for both lists.
    const SoundSourceWatch::Reading reading = sourceWatch.Read();
    const QList<QAudioDeviceInfo> inputs = SoundInputs();
    const QList<QAudioDeviceInfo> devices = SoundSources(inputs);

    auto* page = new QZrTabWrapper(parent);
    connect(this, &QMainFrameWindow::start, page, &QZrTabWrapper::DisableManaged);
    connect(this, &QMainFrameWindow::stop, page, &QZrTabWrapper::EnableManaged);
    page->setStyleSheet(QStringLiteral("QLabel {color: #2e3033;}"));
    auto* rows = new QVBoxLayout(page);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const QFont rowFont = PanelFont(13, QFont::Bold);

    for (const QAudioDeviceInfo& device : devices) {
        rows->addSpacing(15);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        QAudioUserData* record = QAudioUserData::CreateRow(page, page, row, device, inputs);
        record->Radio()->setFont(rowFont);
        rows->addLayout(row);
        // The record travels with each connection: no search for the row.
        connect(
            record->device, &QAudioDevice::readyRead, record, [this, record] { OnAudioDataReady(record); });
        connect(record->Radio(), &QRadioButton::toggled, record,
            [this, record](bool checked) { OnDeviceChanged(record, checked); });
        audioRecords.push_back(record);
    }
    rows->addStretch();

    sourceWatch.Remember(reading, devices);
    return page;
}

void QMainFrameWindow::OnDeviceChanged(QAudioUserData* chosen, bool checked)
{
    if (checked)
        QAudioUserData::Choose(audioRecords, chosen->Radio());
}

void QMainFrameWindow::OnCheckAudioDevice()
{
    // The sources of a running stream stay as they are.
    if (running || !sourceWatch.Changed())
        return;
    ReleaseCaptures();
    tabWidget->ReplacePage(CreateAudioSourcePage(centralPanel), 0);
}

void QMainFrameWindow::ApplyCaptureCadence()
{
    QAudioUserData::ApplyBlockDurations(audioRecords, running);
}

void QMainFrameWindow::OnAudioDataReady(QAudioUserData* record)
{
    // A capture released meanwhile: its bytes stay where they are.
    if (!record->device)
        return;
    const QByteArray block = record->ReadCaptured();
    if (running && record->selected)
        audioPump.Write(block);
}

void QMainFrameWindow::SetStatusText(const QString& text)
{
    statusLabel->setText(text);
    statusLabel->setAlignment(Qt::AlignCenter);
}

QPoint QMainFrameWindow::CentredPosition(const QSize& size) const
{
    const QSize difference = this->size() - size;
    return pos() + QPoint(difference.width() / 2, difference.height() / 2);
}

bool QMainFrameWindow::HasStopHotKey() const
{
    return hotKey && hotKey->IsRegistered();
}

void QMainFrameWindow::UnregisterStopHotKey()
{
    if (hotKey)
        hotKey->Unregister();
}

void QMainFrameWindow::OnClickMinimize()
{
    showMinimized();
}

void QMainFrameWindow::OnClickClose()
{
    close();
}

void QMainFrameWindow::OnHotKey(int id)
{
    // Stops streaming only: the conference and its connection stay.
    if (id == kStopHotKeyId)
        StopLive(false);
}

void QMainFrameWindow::closeEvent(QCloseEvent* event)
{
    UnregisterStopHotKey();
    // No "EndSpeech": the conference goes on without this venue's audio.
    StopLive(true);
    ZRUI::QZrMainWindow::closeEvent(event);
}

void QMainFrameWindow::moveEvent(QMoveEvent* event)
{
    ZRUI::QZrMainWindow::moveEvent(event);
    if (codeWindow && codeWindow->isVisible()) {
        const QSize difference = size() - codeWindow->size();
        codeWindow->move(event->pos() + QPoint(difference.width() / 2, difference.height() / 2));
    }
}

bool QMainFrameWindow::eventFilter(QObject* watched, QEvent* event)
{
    return ZRUI::QZrMainWindow::eventFilter(watched, event);
}

} // namespace ZRASR
