/*
 * Builds the main window and routes its captured sound, its screen pictures and the end of a
 * session. The constructor starts a device walk on a worker thread and lays out the window
 * meanwhile. Captured blocks arrive in OnAudioDataReady(), which passes on those of the selected
 * source while a session runs. Screen pictures come from a direct grab or from futures filled
 * earlier, and both ways end in ShowScreenshot(). The hot key, closing and destruction end a
 * session through StopSession(), and `running` tells the audio and preview paths whether one is
 * on.
 */
#include "QMainFrameWindow.h"

#include "MainWindowLook.h"
#include "QAudioAmpWidget.h"
#include "ScreenGrab.h"
#include "QAudioDevice.h"
#include "QAudioUserData.h"
#include "QGlobalHotKey.h"
#include "QScreenShotWidget.h"
#include "QScreenUserData.h"
#include "QSubTitleWindow.h"
#include "QZrIconButton.h"
#include "QZrLoginButton.h"
#include "QZrPlayButton.h"
#include "QZrPushButton.h"
#include "QZrSeparator.h"
#include "QZrTabBar.h"
#include "QZrTabWidget.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>


namespace ZRASR {

QMainFrameWindow::QMainFrameWindow(QWidget *parent)
    : ZRUI::QZrMainWindow(parent, false, false)
{
    // The display mode and position travel as combo-box item data.
    qRegisterMetaType<QSubTitleWindow::STMode>("ZRASR::QSubTitleWindow::STMode");
    qRegisterMetaType<QSubTitleWindow::STPosition>("ZRASR::QSubTitleWindow::STPosition");

    // Qt's walk of every audio back end and device is slow: the first one
    // runs on a worker thread while the window is built. The sound server's
    // back end is started on this thread first, where it must live.
    QAudioDeviceInfo::defaultInputDevice();
    // The worker reads through sourceWatch. inputScan is declared after it and so destroyed first,
    // and a future from std::async waits for its thread when destroyed, so sourceWatch outlives
    // the walk even if no page took the result. Keep that member order.
    inputScan = std::async(std::launch::async, [this] {
        SourceScan scan;
        scan.reading = sourceWatch.Read();
        scan.inputs = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
        return scan;
    });
    // StopSession() clears `running` before it emits stop(), and these connections are direct, so
    // ApplyCaptureCadence() sees the new state.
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
    // The rows and their records are child objects, deleted only later by the base classes, so
    // audioRecords still points at live records here.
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

    // Dims the content area (inside the shadow) while the login window is
    // open over it.
    dimmingOverlay = new QWidget(this);
    dimmingOverlay->setObjectName(QStringLiteral("dimmingOverlay"));
    dimmingOverlay->setAttribute(Qt::WA_StyledBackground);
    dimmingOverlay->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 178);"));
    dimmingOverlay->setFixedSize(size() - QSize(2 * kMargin, 2 * kMargin));
    dimmingOverlay->move(kMargin, kMargin);
    // Hidden explicitly, or showing the window would show the overlay with it.
    dimmingOverlay->hide();
    dimmingOverlay->raise();
}

void QMainFrameWindow::InitWindowFrame()
{
    SetUpMainFrame(this, QStringLiteral("Vosker同传"));

    // Ctrl+Alt+C stops a running session from anywhere. When the key cannot
    // be had the program works without it.
    hotKey = new QGlobalHotKey(this);
    connect(hotKey, &QGlobalHotKey::activated, this, &QMainFrameWindow::OnHotKey);
    hotKey->Register(kStopHotKeyId, Qt::ControlModifier | Qt::AltModifier, Qt::Key_C);
}

QWidget *QMainFrameWindow::CreateTitleBar(QWidget *parent)
{
    QHBoxLayout *row = nullptr;
    QWidget *bar = CreateTitleBarWithLogo(parent, &row);
    row->addSpacing(10);

    loginAvatar = new ZRUI::QZrLoginButton(bar);
    loginAvatar->setFixedSize(28, 28);
    PaintWindowWhite(loginAvatar);
    loginAvatar->setToolTip(QStringLiteral("登录"));
    connect(loginAvatar, &ZRUI::QZrLoginButton::clicked, this, &QMainFrameWindow::OnClickLogin);
    row->addWidget(loginAvatar);

    row->addSpacing(12);
    helpButton = CreateTitleIcon(bar, QStringLiteral(":/icons/help.png"),
                                  QStringLiteral(":/icons/help-hover.png"), QStringLiteral("帮助"));
    connect(helpButton, &ZRUI::QZrIconButton::clicked, this, &QMainFrameWindow::OnClickHelp);
    row->addWidget(helpButton);

    const WindowButtons buttons = AddWindowButtons(bar, row);
    connect(buttons.minimize, &ZRUI::QZrIconButton::clicked, this, &QMainFrameWindow::OnClickMinimize);
    connect(buttons.close, &ZRUI::QZrIconButton::clicked, this, &QMainFrameWindow::OnClickClose);
    return bar;
}

QWidget *QMainFrameWindow::CreateCentralPanel()
{
    auto *panel = new QWidget(this);
    QVBoxLayout *column = CreatePanelColumn(panel);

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
    // The label stretches the picture to its current size, so one that ShowScreenshot() scaled for
    // an earlier size still fills it.
    preview->setScaledContents(true);
    row->addWidget(preview);
    row->addSpacing(30);

    auto *buttons = new QVBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);

    playButton = CreateStartButton(panel, QStringLiteral("开始同传"));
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
    clearButton->SetFont(PanelFont(13));
    connect(clearButton, &ZRUI::QZrPushButton::clicked, this,
            &QMainFrameWindow::OnClearSubtitleButtonClicked);
    buttons->addWidget(clearButton);
    buttons->addStretch();

    row->addLayout(buttons);
    column->addLayout(row);
    column->addSpacing(30);

    // Settings tabs.
    tabWidget = new ZRUI::QZrTabWidget(panel);
    StyleSettingsTabs(tabWidget, 177);

    // The sound-source page last: it waits for the device walk begun at
    // construction, which meanwhile runs beside the other pages.
    QWidget *screenPage = CreateScreenPage(panel);
    QWidget *languagePage = CreateLanguagePage(panel);
    QWidget *subtitlePage = CreateSubtitleSettingsPage(panel);
    QWidget *audioPage = CreateAudioSourcePage(panel);
    // The order of these calls, not that of the pages' creation, gives the tab numbers: it must
    // match kTabScreens 0, kTabAudioSource 1, kTabLanguage 2 and kTabSubtitle 3.
    tabWidget->AddPage(screenPage, QStringLiteral("选择字幕输出屏幕"));
    tabWidget->AddPage(audioPage, QStringLiteral("选择声源"));
    tabWidget->AddPage(languagePage, QStringLiteral("选择语言"));
    tabWidget->AddPage(subtitlePage, QStringLiteral("字幕设置"));
    tabWidget->GetTabBar()->SelectTab(kTabScreens);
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
    // Leads to closeEvent(), so the title-bar button ends the session the same way as a close from
    // the desktop.
    close();
}

void QMainFrameWindow::OnShowDefaultViewButtonClicked()
{
}

void QMainFrameWindow::OnHotKey(int id)
{
    if (id != kStopHotKeyId)
        return;
    // Neither a restart nor a close: the subtitles are cleared and the play button returns to its
    // start text.
    StopSession(false, false);
    HideSubtitleWindows();
}

void QMainFrameWindow::closeEvent(QCloseEvent *event)
{
    // The key goes first, so no press can ask for a second stop during the close. With closing
    // true StopSession() leaves the play button alone; it also clears `running`, so the destructor
    // does not stop the session again.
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
    // Stays null unless this screen is the viewed one; the thumbnail's choice of source rests on
    // that.
    QPixmap scaled;
    if (record->viewed && preview) {
        scaled = grab.scaled(preview->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        preview->setPixmap(scaled);
    }
    if (record->thumbnail) {
        // The fast scaling below only picks pixels, so it starts from the smoothly scaled preview
        // picture when there is one. With a 1920-pixel-wide grab and a 584-pixel-wide preview,
        // each pixel there already blends about 3.3 columns of the grab.
        const QPixmap &source = scaled.isNull() ? grab : scaled;
        record->thumbnail->setPixmap(source.scaled(record->thumbnail->size(),
                                                   Qt::IgnoreAspectRatio,
                                                   Qt::FastTransformation));
    }
}

void QMainFrameWindow::ApplyPendingScreenshots()
{
    // Taken out first, since a future gives its result only once: a later call, such as the next
    // show event, finds an empty list. The clear() is needed because a moved-from vector has
    // unspecified contents.
    auto pending = std::move(pendingScreenshots);
    pendingScreenshots.clear();
    for (auto &[record, picture] : pending) {
        // Blocks until the worker is done. The picture travels as a QImage because a QPixmap
        // belongs to the GUI thread.
        const QImage image = picture.get();
        // A null image means the worker got no picture; the screen is then grabbed directly, on
        // this thread.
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
    // Outside a session the pictures stay as they are until OnUpdateScreenshot() renews them all.
    // During one, only the first viewed screen is grabbed, which spares the GUI thread a grab of
    // every screen.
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
    QAudioUserData::ApplyBlockDurations(audioRecords, running);
}

void QMainFrameWindow::OnAudioDataReady(QAudioUserData *record)
{
    // A capture released meanwhile: its bytes stay where they are.
    if (!record->device)
        return;
    // Read before the test below, so an unselected source, or one outside a session, is read too
    // and its block then dropped.
    const QByteArray block = record->ReadCaptured();
    // Only the chosen source feeds a session.
    if (running && record->selected)
        audioPump.Write(block);
}

} // namespace ZRASR
