#include "QMainFrameWindow.h"

#include "AppSettings.h"
#include "QAudioAmpWidget.h"
#include "ScreenGrab.h"
#include "QAudioDevice.h"
#include "QAudioUserData.h"
#include "QGlobalHotKey.h"
#include "QScreenShotWidget.h"
#include "QScreenUserData.h"
#include "QSubTitleWindow.h"
#include "QZrHBoxLayout.h"
#include "QZrIconButton.h"
#include "QZrLoginButton.h"
#include "QZrPlayButton.h"
#include "QZrPushButton.h"
#include "QZrSeparator.h"
#include "QZrTabBar.h"
#include "QZrTabWidget.h"

#include <QApplication>
#include <QAudioInput>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace ZRASR {

namespace {

const QString kPanelFontFamily = QStringLiteral("微软雅黑");

QFont PanelButtonFont()
{
    QFont font(kPanelFontFamily);
    font.setPixelSize(13);
    return font;
}

void SetWindowBrush(QWidget *widget, const QColor &color)
{
    QPalette pal = widget->palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(color));
    widget->setPalette(pal);
}

ZRUI::QZrIconButton *CreateIconButton(QWidget *parent, const QString &normal,
                                      const QString &hover, const QString &toolTip)
{
    auto *button = new ZRUI::QZrIconButton(parent);
    button->setFixedSize(20, 20);
    button->setScaledContents(true);
    const QPixmap normalPixmap(normal);
    const QPixmap hoverPixmap(hover);
    button->SetIcons(normalPixmap, hoverPixmap, hoverPixmap, normalPixmap);
    button->setToolTip(toolTip);
    return button;
}

} // namespace

QMainFrameWindow::QMainFrameWindow(QWidget *parent)
    : ZRUI::QZrMainWindow(parent, false, false)
{
    // The display mode and position travel as combo-box item data.
    qRegisterMetaType<QSubTitleWindow::STMode>("ZRASR::QSubTitleWindow::STMode");
    qRegisterMetaType<QSubTitleWindow::STPosition>("ZRASR::QSubTitleWindow::STPosition");

    connect(&audioPump, &QAudioPump::sendAudioData, this, &QMainFrameWindow::sendAudioData);
    connect(&audioPump, &QAudioPump::audioEnd, this, &QMainFrameWindow::audioEnd);

    // Qt's walk of every audio back end and device is slow: the first one
    // runs on a worker thread while the window is built. The sound server's
    // back end is started on this thread first, where it must live.
    QAudioDeviceInfo::defaultInputDevice();
    sourceListTimeout = AppSettings::Int(QStringLiteral("audio/source_list_timeout_ms"), sourceListTimeout);
    inputScan = std::async(std::launch::async, [this, timeout = sourceListTimeout] {
        // The server's list first, so that a change during the walk shows at
        // the next check.
        SourceScan scan;
        scan.changes = sourceWatch.ChangeCount();
        scan.sources = PulseSourceList::Query(timeout);
        scan.inputs = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
        return scan;
    });
    sessionBlock = AppSettings::Int(QStringLiteral("audio/session_block_ms"), sessionBlock);
    meterBlock = AppSettings::Int(QStringLiteral("audio/meter_block_ms"), meterBlock);
    connect(this, &QMainFrameWindow::start, this, &QMainFrameWindow::ApplyCaptureCadence);
    connect(this, &QMainFrameWindow::stop, this, &QMainFrameWindow::ApplyCaptureCadence);
    InitUI();
    InitTranslation();
    InitTimers();
    InitSessionControl();
}

QMainFrameWindow::~QMainFrameWindow()
{
    // A window destroyed without being closed ends its session here, while
    // the engine, the pump and the sources are still whole.
    if (running)
        StopSession(false, true);
    ReleaseCaptures();
}

void QMainFrameWindow::ReleaseCaptures()
{
    // Qt's audio inputs run the event loop while they are destroyed, so they
    // must go while every widget around them is still whole, not in the
    // middle of the widget tree's own destruction. Each one's destruction
    // also delivers the queued reads of the others: every input is stopped
    // before the first is deleted, or a read reaches a closed stream.
    QSet<QWidget *> pages;
    for (QAudioUserData *record : audioRecords) {
        if (!record->device)
            continue;
        disconnect(record->device, nullptr, this, nullptr);
        if (auto *page = qobject_cast<QWidget *>(record->device->parent()))
            pages.insert(page);
        delete record->device;
        record->device = nullptr;
    }
    QList<QAudioInput *> inputs;
    for (QWidget *page : qAsConst(pages))
        inputs += page->findChildren<QAudioInput *>(QString(), Qt::FindDirectChildrenOnly);
    for (QAudioInput *input : qAsConst(inputs))
        input->stop();
    qDeleteAll(inputs);
}

void QMainFrameWindow::InitUI()
{
    InitWindowFrame();
    centralPanel = CreateCentralPanel();
    SetCentralWidget(centralPanel);

    // Dims the content area (inside the shadow) while the login window is
    // open over it.
    dimmingOverlay = new QWidget(this);
    dimmingOverlay->setObjectName(QStringLiteral("dimmingOverlay"));
    dimmingOverlay->setAttribute(Qt::WA_StyledBackground);
    dimmingOverlay->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 178);"));
    dimmingOverlay->setFixedSize(size() - QSize(2 * kMargin, 2 * kMargin));
    dimmingOverlay->move(kMargin, kMargin);
    dimmingOverlay->hide();
    dimmingOverlay->raise();
}

void QMainFrameWindow::InitWindowFrame()
{
    setWindowTitle(QStringLiteral("Vosker同传"));
    SetContentSize(QSize(800, 600));
    SetWindowBrush(this, Qt::white);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/app.ico")));

    // Ctrl+Alt+C stops a running session from anywhere. When the key cannot
    // be had the program works without it.
    hotKey = new QGlobalHotKey(this);
    connect(hotKey, &QGlobalHotKey::activated, this, &QMainFrameWindow::OnHotKey);
    hotKey->Register(kStopHotKeyId, Qt::ControlModifier | Qt::AltModifier, Qt::Key_C);
}

QWidget *QMainFrameWindow::CreateTitleBar(QWidget *parent)
{
    auto *bar = new QZrHBoxLayout(parent);
    bar->setObjectName(QStringLiteral("titleBar"));
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bar->setFixedHeight(55);
    auto *row = static_cast<QHBoxLayout *>(bar->layout());

    auto *logo = new QLabel(bar);
    logo->setPixmap(QPixmap(QStringLiteral(":/icons/logo-main.svg")));
    row->addWidget(logo);
    row->addStretch();
    row->addSpacing(10);

    loginAvatar = new ZRUI::QZrLoginButton(bar);
    loginAvatar->setFixedSize(28, 28);
    SetWindowBrush(loginAvatar, Qt::white);
    loginAvatar->setToolTip(QStringLiteral("登录"));
    connect(loginAvatar, &ZRUI::QZrLoginButton::clicked, this, &QMainFrameWindow::OnClickLogin);
    row->addWidget(loginAvatar);

    row->addSpacing(12);
    helpButton = CreateIconButton(bar, QStringLiteral(":/icons/help.png"),
                                  QStringLiteral(":/icons/help-hover.png"), QStringLiteral("帮助"));
    connect(helpButton, &ZRUI::QZrIconButton::clicked, this, &QMainFrameWindow::OnClickHelp);
    row->addWidget(helpButton);

    row->addSpacing(10);
    auto *minimize = CreateIconButton(bar, QStringLiteral(":/icons/minimize.svg"),
                                      QStringLiteral(":/icons/minimize-hover.svg"),
                                      QStringLiteral("最小化"));
    connect(minimize, &ZRUI::QZrIconButton::clicked, this, &QMainFrameWindow::OnClickMinimize);
    row->addWidget(minimize);

    row->addSpacing(10);
    auto *close = CreateIconButton(bar, QStringLiteral(":/icons/close.svg"),
                                   QStringLiteral(":/icons/close-hover.svg"),
                                   QStringLiteral("关闭"));
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &ZRUI::QZrIconButton::clicked, this, &QMainFrameWindow::OnClickClose);
    row->addWidget(close);

    return bar;
}

QWidget *QMainFrameWindow::CreateCentralPanel()
{
    auto *panel = new QWidget(this);
    auto *outer = new QHBoxLayout(panel);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    outer->addSpacing(20);
    outer->addLayout(column);
    outer->addSpacing(20);

    column->addWidget(CreateTitleBar(panel));

    // Preview and the two buttons.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addSpacing(9);

    preview = new QLabel(panel);
    preview->setObjectName(QStringLiteral("preview"));
    preview->setStyleSheet(QStringLiteral("QLabel {border: 1px solid lightgray;}"));
    preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    preview->setMinimumSize(584, 329);
    preview->setScaledContents(true);
    row->addWidget(preview);
    row->addSpacing(30);

    auto *buttons = new QVBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);

    playButton = new ZRUI::QZrPlayButton(panel);
    playButton->setObjectName(QStringLiteral("playButton"));
    playButton->setFixedSize(146, 83);
    playButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    playButton->SetIconSpacing(10);
    const QPixmap startIcon(QStringLiteral(":/icons/start-normal.svg"));
    playButton->SetIcons(startIcon, startIcon, QPixmap(QStringLiteral(":/icons/stop-trans.svg")),
                         QPixmap(QStringLiteral(":/icons/start-disabled.svg")));
    playButton->SetText(QStringLiteral("开始同传"));
    playButton->SetFont(PanelButtonFont());
    connect(playButton, &ZRUI::QZrPlayButton::clicked, this,
            &QMainFrameWindow::OnTransButtonClicked);
    buttons->addWidget(playButton);

    buttons->addSpacing(40);
    auto *separator = new ZRUI::QZrSeparator(panel);
    separator->setFixedHeight(2);
    separator->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QPalette separatorPalette = separator->palette();
    separatorPalette.setColor(QPalette::WindowText, QColor(46, 48, 51, 26));
    separator->setPalette(separatorPalette);
    buttons->addWidget(separator);
    buttons->addSpacing(40);

    clearButton = new ZRUI::QZrPushButton(panel);
    clearButton->setObjectName(QStringLiteral("clearButton"));
    clearButton->setFixedSize(146, 41);
    clearButton->SetText(QStringLiteral("清除字幕"));
    clearButton->SetFont(PanelButtonFont());
    connect(clearButton, &ZRUI::QZrPushButton::clicked, this,
            &QMainFrameWindow::OnClearSubtitleButtonClicked);
    buttons->addWidget(clearButton);
    buttons->addStretch();

    row->addLayout(buttons);
    column->addLayout(row);
    column->addSpacing(30);

    // Settings tabs.
    tabWidget = new ZRUI::QZrTabWidget(panel);
    tabWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tabWidget->setFixedHeight(177);
    ZRUI::QZrTabBar *tabBar = tabWidget->GetTabBar();
    QFont tabFont(kPanelFontFamily, 12, QFont::Bold);
    tabBar->setFont(tabFont);
    tabBar->setFixedHeight(32);
    tabBar->SetTextColors(QColor(0x2e, 0x30, 0x33), QColor(0xdb, 0x3e, 0x3f),
                          QColor(0xdb, 0x3e, 0x3f), QColor(0x2e, 0x30, 0x33));
    tabBar->SetLineColors(QColor(46, 48, 51, 26), QColor(219, 62, 63));
    tabBar->SetLineWidths(1.0f, 3.0f);
    SetWindowBrush(tabWidget, Qt::white);
    SetWindowBrush(tabBar, Qt::white);

    // The sound-source page last: it waits for the device walk begun at
    // construction, which meanwhile runs beside the other pages.
    QWidget *screenPage = CreateScreenPage(panel);
    QWidget *languagePage = CreateLanguagePage(panel);
    QWidget *subtitlePage = CreateSubtitleSettingsPage(panel);
    QWidget *audioPage = CreateAudioSourcePage(panel);
    tabWidget->AddPage(screenPage, QStringLiteral("选择字幕输出屏幕"));
    tabWidget->AddPage(audioPage, QStringLiteral("选择声源"));
    tabWidget->AddPage(languagePage, QStringLiteral("选择语言"));
    tabWidget->AddPage(subtitlePage, QStringLiteral("字幕设置"));
    tabBar->SelectTab(kTabScreens);
    column->addWidget(tabWidget);

    return panel;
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

void QMainFrameWindow::OnShowDefaultViewButtonClicked()
{
}

void QMainFrameWindow::OnHotKey(int id)
{
    if (id != kStopHotKeyId)
        return;
    StopSession(false, false);
    HideSubtitleWindows();
}

void QMainFrameWindow::closeEvent(QCloseEvent *event)
{
    UnregisterStopHotKey();
    StopSession(false, true);
    HideSubtitleWindows();
    ZRUI::QZrMainWindow::closeEvent(event);
}

void QMainFrameWindow::HideSubtitleWindows()
{
    for (QScreenUserData *record : screenRecords) {
        if (record->subtitleWindow)
            record->subtitleWindow->Hide();
    }
}

void QMainFrameWindow::UpdateScreenshot(QScreenUserData *record)
{
    if (!record || !record->screen)
        return;
    // Platforms without screen capture (offscreen, Wayland) give a null
    // grab: the preview and thumbnail then keep what they show.
    const QPixmap grab = record->screen->grabWindow(0);
    if (!grab.isNull())
        ShowScreenshot(record, grab);
}

void QMainFrameWindow::ShowScreenshot(QScreenUserData *record, const QPixmap &grab)
{
    QPixmap scaled;
    if (record->viewed && preview) {
        scaled = grab.scaled(preview->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        preview->setPixmap(scaled);
    }
    if (record->thumbnail) {
        const QPixmap &source = scaled.isNull() ? grab : scaled;
        record->thumbnail->setPixmap(source.scaled(record->thumbnail->size(),
                                                   Qt::IgnoreAspectRatio,
                                                   Qt::FastTransformation));
    }
}

void QMainFrameWindow::ApplyPendingScreenshots()
{
    auto pending = std::move(pendingScreenshots);
    pendingScreenshots.clear();
    for (auto &[record, picture] : pending) {
        const QImage image = picture.get();
        if (image.isNull())
            UpdateScreenshot(record);
        else
            ShowScreenshot(record, QPixmap::fromImage(image));
    }
}

void QMainFrameWindow::showEvent(QShowEvent *event)
{
    // The window appears with its pictures.
    ApplyPendingScreenshots();
    ZRUI::QZrMainWindow::showEvent(event);
}

void QMainFrameWindow::OnUpdateScreenshot()
{
    for (QScreenUserData *record : screenRecords)
        UpdateScreenshot(record);
}

void QMainFrameWindow::OnAutoUpdateScreenshot()
{
    if (!running)
        return;
    for (QScreenUserData *record : screenRecords) {
        if (record->viewed) {
            UpdateScreenshot(record);
            return;
        }
    }
}

void QMainFrameWindow::ApplyCaptureCadence()
{
    for (QAudioUserData *record : audioRecords) {
        if (record->device)
            record->device->SetBlockDuration(running && record->selected ? sessionBlock : meterBlock);
    }
}

void QMainFrameWindow::OnAudioDataReady()
{
    auto *device = qobject_cast<QAudioDevice *>(sender());
    QAudioUserData *record = nullptr;
    for (QAudioUserData *candidate : audioRecords) {
        if (device && candidate->device == device) {
            record = candidate;
            break;
        }
    }
    // A row rebuilt meanwhile: its bytes stay where they are.
    if (!record)
        return;

    const QByteArray block = device->ReadAll();
    if (record->meter)
        record->meter->UpdateLevel(block, device->GetFormat());
    // Every row's meter moves; only the chosen source feeds a session.
    if (running && record->selected)
        audioPump.Write(block);
}

} // namespace ZRASR
