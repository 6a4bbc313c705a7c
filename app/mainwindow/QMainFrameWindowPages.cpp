// The four settings pages of the main window and their slots.
#include "QMainFrameWindow.h"

#include "QAudioAmpWidget.h"
#include "QAudioDevice.h"
#include "QAudioUserData.h"
#include "QScreenShotWidget.h"
#include "QScreenUserData.h"
#include "ScreenGrab.h"
#include "SoundSources.h"
#include "QSubTitleWindow.h"
#include "QZrComboBox.h"
#include "QZrPlayButton.h"
#include "QZrTabWrapper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace ZRASR {

namespace {

// In milliseconds, as QTimer::start takes it.
constexpr int kPreviewInterval = 3000;
constexpr int kSpinBoxWidth = 115;

// Puts a label and an input side by side in one widget. The input becomes a child of the row,
// whatever parent it had before, so hiding the returned row hides both. The engine, position and
// line-count rows are shown and hidden that way.
QWidget *CreateRow(QWidget *parent, const QString &objectName, const QString &label,
                   QWidget *input)
{
    auto *row = new QWidget(parent);
    row->setObjectName(objectName);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(label, row));
    input->setParent(row);
    layout->addWidget(input);
    return row;
}

QSpinBox *CreateSpinBox(QWidget *parent, const QString &objectName, int minimum, int maximum,
                        int value)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(objectName);
    // The range has to come before the value. A new QSpinBox allows 0 to 99 and clamps what it is
    // given, so a value of 120 set first would end up as 99.
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    spin->setFixedWidth(kSpinBoxWidth);
    return spin;
}

} // namespace

// The two out parameters may be null. With a scanned list the inputs are taken from it; without
// one, SoundInputs makes its own list. The default input is asked from Qt in either case, not from
// the scan.
QList<QAudioDeviceInfo> QMainFrameWindow::SoundSources(QList<QAudioDeviceInfo> *inputs,
                                                       QAudioDeviceInfo *defaultInput,
                                                       const QList<QAudioDeviceInfo> *scanned)
{
    const QList<QAudioDeviceInfo> found = scanned ? ZRASR::SoundInputs(*scanned) : ZRASR::SoundInputs();
    if (inputs)
        *inputs = found;
    if (defaultInput)
        *defaultInput = QAudioDeviceInfo::defaultInputDevice();
    // The namespace qualifier is needed: inside the class the bare name would find this member
    // instead of the free function.
    return ZRASR::SoundSources(found);
}

// Common base of the four pages. The window's start and stop signals reach the page's
// DisableManaged and EnableManaged, and a page names the controls concerned with AddManaged. The
// connections end when the page is destroyed, so replacing a page needs no disconnect.
QZrTabWrapper *QMainFrameWindow::CreatePage(QWidget *parent)
{
    auto *page = new QZrTabWrapper(parent);
    connect(this, &QMainFrameWindow::start, page, &QZrTabWrapper::DisableManaged);
    connect(this, &QMainFrameWindow::stop, page, &QZrTabWrapper::EnableManaged);
    page->setStyleSheet(QStringLiteral("QLabel {color: #2e3033;}"));
    QFont font(QStringLiteral("微软雅黑"), 11, QFont::Bold);
    // A pixel size replaces the point size given to the constructor, so the text is 13 pixels
    // high, not 11 points.
    font.setPixelSize(13);
    page->setFont(font);
    return page;
}

// ---------------------------------------------------------------------------
// Subtitle screens

QWidget *QMainFrameWindow::CreateScreenPage(QWidget *parent)
{
    // Both lists may still name records of an earlier page. They are emptied before anything is
    // built, so that the slots and ApplyPendingScreenshots work on the new records only.
    pendingScreenshots.clear();
    screenRecords.clear();
    // Grabbing a screen is slow: the page refreshes its pictures once, at the
    // end, not also when it views the primary screen on the way.
    const QScopedValueRollback<bool> building(buildingScreenPage, true);
    QZrTabWrapper *page = CreatePage(parent);
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addSpacing(20);
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    outer->addLayout(row);

    const QList<QScreen *> screens = QGuiApplication::screens();
    // Records are stored in Qt's screen order, and OnViewScreen relies on it: it treats index 0
    // differently from the rest. The labels follow the same index, so with three screens they read
    // 本机屏幕, 外接屏幕1 and 外接屏幕2.
    for (int i = 0; i < screens.size(); ++i) {
        QScreen *screen = screens.at(i);
        auto *column = new QVBoxLayout;
        column->setSpacing(0);

        auto *thumbnail = new ZRUI::QScreenShotWidget(page);
        thumbnail->setFixedSize(136, 77);
        thumbnail->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        thumbnail->setScaledContents(true);
        thumbnail->SetFrame(Qt::red, 4);
        column->addWidget(thumbnail);
        column->addSpacing(10);

        auto *check = new QCheckBox(i == 0 ? QStringLiteral("本机屏幕")
                                           : QStringLiteral("外接屏幕%1").arg(i),
                                    page);
        column->addWidget(check);
        column->addStretch();

        auto *subtitleWindow = new QSubTitleWindow(screen, nullptr);
        // The available geometry leaves out room that the desktop reserves, such as a dock at the
        // side, so the window can be narrower than the screen.
        subtitleWindow->setFixedWidth(screen->availableGeometry().width());
        connect(subtitleWindow, &QSubTitleWindow::stopASR, this, &QMainFrameWindow::OnStopASR);

        auto *record = new QScreenUserData(screen, subtitleWindow, thumbnail, check);
        screenRecords.push_back(record);
        // Both connections must exist before the primary screen is preselected below: ticking the
        // box there reports through toggled, and OnCheckScreen then sets the record's flag. The
        // record is the context object, so neither lambda can run after it is deleted.
        connect(thumbnail, &ZRUI::QScreenShotWidget::toggled, record,
                [this, record](bool view) { OnViewScreen(record, view); });
        connect(check, &QCheckBox::toggled, record,
                [this, record](bool checked) { OnCheckScreen(record, checked); });

        // Only the primary screen starts out viewed and ticked; the others wait for the user.
        if (screen == QGuiApplication::primaryScreen()) {
            thumbnail->SetChecked(true, false);
            check->setChecked(true);
        }

        row->addLayout(column);
        row->addSpacing(20);
    }
    // This direct call refreshes although buildingScreenPage is still set, because only
    // OnViewScreen tests that flag.
    if (isVisible()) {
        OnUpdateScreenshot();
    } else {
        // Before the window shows, the pictures are read meanwhile on worker
        // threads and shown with the window.
        for (QScreenUserData *record : screenRecords) {
            // An invalid future means there is no picture to wait for, so that record is read
            // right here. A valid one is moved into the list, as a std::future cannot be copied.
            std::future<QImage> picture = ScreenGrab::Start(record->screen);
            if (picture.valid())
                pendingScreenshots.emplace_back(record, std::move(picture));
            else
                UpdateScreenshot(record);
        }
        // A zero timer fires only when control is back in the event loop, so the waiting pictures
        // are applied after this page has been returned to its caller.
        if (!pendingScreenshots.empty())
            QTimer::singleShot(0, this, &QMainFrameWindow::ApplyPendingScreenshots);
    }

    // With a single screen, a placeholder column says that no external screen is connected.
    if (screens.size() == 1) {
        auto *hint = new QVBoxLayout;
        hint->setSpacing(0);
        auto *noScreen = new QLabel(page);
        // The same size as a thumbnail, so that the placeholder lines up with the real screen
        // beside it.
        noScreen->setFixedSize(136, 77);
        noScreen->setAlignment(Qt::AlignCenter);
        noScreen->setStyleSheet(QStringLiteral("QLabel{border: 1px solid lightgray;}"));
        noScreen->setPixmap(QPixmap(QStringLiteral(":/icons/no-screen.svg")));
        hint->addWidget(noScreen);
        hint->addSpacing(10);

        auto *warning = new QHBoxLayout;
        warning->setSpacing(0);
        auto *warningIcon = new QLabel(page);
        warningIcon->setFixedSize(15, 15);
        warningIcon->setScaledContents(true);
        warningIcon->setPixmap(QPixmap(QStringLiteral(":/icons/screen-warning.svg")));
        warning->addWidget(warningIcon);
        warning->addWidget(new QLabel(QStringLiteral("无外接屏幕"), page));
        warning->addStretch();
        hint->addLayout(warning);
        hint->addStretch();
        row->addLayout(hint);
    }
    row->addStretch();
    return page;
}

// Only unticking acts at once. The window is hidden and not deleted, so ticking the box again can
// use the same one.
void QMainFrameWindow::OnCheckScreen(QScreenUserData *record, bool bChecked)
{
    record->checked = bChecked;
    // A checked screen's window shows with the next start or result.
    if (!bChecked && record->subtitleWindow)
        record->subtitleWindow->Hide();
}

// Looks the record up in screenRecords, since the position decides about the timer. A record that
// is no longer listed gets index -1: its flag is left alone and the preview timer stops.
void QMainFrameWindow::OnViewScreen(QScreenUserData *record, bool bView)
{
    const auto found = std::find(screenRecords.begin(), screenRecords.end(), record);
    const int index = found == screenRecords.end() ? -1 : int(found - screenRecords.begin());

    if (index >= 0)
        screenRecords[index]->viewed = bView;
    // The index decides here, not bView. With two screens, a toggle from record 1 starts the 3000
    // ms timer, and one from record 0 stops it.
    if (index > 0) {
        // A secondary screen cannot be seen from here: keep its preview fresh.
        if (!previewTimer) {
            // Created on first need and owned by the main window, so one timer outlives the pages
            // and serves them all.
            previewTimer = new QTimer(this);
            connect(previewTimer, &QTimer::timeout, this, &QMainFrameWindow::OnAutoUpdateScreenshot);
        }
        // Starting a timer that already runs begins its interval anew.
        previewTimer->start(kPreviewInterval);
    } else if (previewTimer) {
        previewTimer->stop();
    }

    if (bView && !buildingScreenPage)
        OnUpdateScreenshot();
}

// ---------------------------------------------------------------------------
// Sound source

QWidget *QMainFrameWindow::CreateAudioSourcePage(QWidget *parent)
{
    // Only the list is emptied here. When the page is rebuilt, OnCheckAudioDevice calls
    // ReleaseCaptures first, while the old records are still listed.
    audioRecords.clear();
    // The server's list is read before Qt's, so that a change in between
    // shows at the next check.
    QList<QAudioDeviceInfo> scanned;
    SoundSourceWatch::Reading reading;
    // A scan begun earlier is used if there is one; get() waits for it to finish. The same flag
    // later decides whether SoundSources receives the scanned inputs or makes a list itself.
    const bool haveScan = inputScan.valid();
    if (haveScan) {
        SourceScan scan = inputScan.get();
        reading = scan.reading;
        scanned = scan.inputs;
    } else {
        reading = sourceWatch.Read();
    }
    QList<QAudioDeviceInfo> inputs;
    QAudioDeviceInfo defaultInput;
    const QList<QAudioDeviceInfo> devices = SoundSources(&inputs, &defaultInput, haveScan ? &scanned : nullptr);
    // last() must not be called on an empty list, so this relies on SoundSources returning at
    // least one entry.
    const QAudioDeviceInfo defaultOutput = devices.last();

    playButton->setEnabled(true);

    QZrTabWrapper *page = CreatePage(parent);
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    auto *list = new QWidget(scroll);
    // The white Window brush set below shows only on a widget that fills its own background.
    list->setAutoFillBackground(true);
    QPalette listPalette = list->palette();
    listPalette.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::white));
    list->setPalette(listPalette);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    // The list must have its layout before it is handed to the scroll area, or it may stay
    // invisible. Rows can still be added afterwards, because the area resizes the widget.
    scroll->setWidget(list);
    outer->addWidget(scroll);

    for (const QAudioDeviceInfo &device : devices) {
        auto *row = new QHBoxLayout;
        row->setSpacing(0);
        // Every row captures from now on, so that every meter moves. The
        // record travels with each connection, so a block or a toggle finds
        // its row without a search.
        QAudioUserData *record = QAudioUserData::CreateRow(page, list, row, device, inputs);
        connect(record->device, &QAudioDevice::readyRead, record, [this, record] { OnAudioDataReady(record); });
        connect(record->Radio(), &QRadioButton::toggled, record,
                [this, record](bool checked) { OnDeviceChanged(record, checked); });
        audioRecords.push_back(record);

        rows->addSpacing(10);
        rows->addLayout(row);
    }
    rows->addSpacing(20);
    rows->addStretch();

    // The reading taken before the devices were listed is stored, not a fresh one. A fresh one
    // could already include a change that the list lacks, and the watch would then miss it.
    sourceWatch.Remember(reading, devices);
    return page;
}

// Moving from one source to another can toggle two radio buttons, one off and one on. Only the one
// switched on acts, so Choose runs for the new source and the off signals are ignored.
void QMainFrameWindow::OnDeviceChanged(QAudioUserData *chosen, bool checked)
{
    if (checked)
        QAudioUserData::Choose(audioRecords, chosen->Radio());
}


// ---------------------------------------------------------------------------
// Languages

QWidget *QMainFrameWindow::CreateLanguagePage(QWidget *parent)
{
    QZrTabWrapper *page = CreatePage(parent);
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);

    row->addWidget(new QLabel(QStringLiteral("源语言："), page));
    sourceLanguageCombo = new ZRUI::QZrComboBox(page);
    sourceLanguageCombo->setObjectName(QStringLiteral("sourceLanguageCombo"));
    sourceLanguageCombo->addItem(QStringLiteral("英文"), QStringLiteral("en"));
    sourceLanguageCombo->addItem(QStringLiteral("中文"), QStringLiteral("zh-CHS"));
    // The activated signal comes from a user's choice, not from setCurrentIndex. Code that moves a
    // combo box must therefore update the matching member itself, as OnSelectSrcLanguage does.
    connect(sourceLanguageCombo, SIGNAL(activated(int)), this, SLOT(OnSelectSrcLanguage(int)));
    page->AddManaged(sourceLanguageCombo);
    row->addWidget(sourceLanguageCombo);

    row->addSpacing(18);
    auto *arrow = new QLabel(page);
    arrow->setFixedSize(9, 10);
    arrow->setScaledContents(true);
    arrow->setPixmap(QPixmap(QStringLiteral(":/icons/right-arrow.svg")));
    row->addWidget(arrow);
    row->addSpacing(19);

    row->addWidget(new QLabel(QStringLiteral("翻译为："), page));
    targetLanguageCombo = new ZRUI::QZrComboBox(page);
    targetLanguageCombo->setObjectName(QStringLiteral("targetLanguageCombo"));
    // The first two entries must stay in place: OnSelectSrcLanguage picks the default target by
    // index, 0 for English and 1 for Chinese. The names are decoded as UTF-8, so the compiler has
    // to keep narrow literals in that encoding.
    const std::pair<const char *, const char *> targets[] = {
        {"英文", "en"}, {"中文", "zh-CHS"}, {"日文", "ja"},     {"韩文", "ko"},
        {"法文", "fr"}, {"德文", "de"},     {"阿拉伯文", "ar"},
    };
    for (const auto &[text, code] : targets)
        targetLanguageCombo->addItem(QString::fromUtf8(text), QString::fromLatin1(code));
    targetLanguageCombo->setCurrentIndex(1);
    // Unlike the source language and engine boxes, this one is not passed to AddManaged, so it is
    // not among the controls that the start and stop signals switch.
    connect(targetLanguageCombo, SIGNAL(activated(int)), this, SLOT(OnSelectDstLanguage(int)));
    row->addWidget(targetLanguageCombo);
    row->addSpacing(47);

    chineseEngineCombo = new ZRUI::QZrComboBox(page);
    chineseEngineCombo->setObjectName(QStringLiteral("chineseEngineCombo"));
    // The item data is the value that OnASREngineChanged stores in useSecondChineseEngine: false
    // for the first engine, true for the second.
    chineseEngineCombo->addItem(QStringLiteral("中文识别引擎1"), false);
    chineseEngineCombo->addItem(QStringLiteral("中文识别引擎2"), true);
    connect(chineseEngineCombo, SIGNAL(activated(int)), this, SLOT(OnASREngineChanged(int)));
    page->AddManaged(chineseEngineCombo);
    chineseEngineRow = CreateRow(page, QStringLiteral("chineseEngineRow"),
                                 QStringLiteral("选择中文识别引擎："), chineseEngineCombo);
    // The source box starts on its first item, English. OnSelectSrcLanguage shows this row once
    // Chinese is chosen.
    chineseEngineRow->hide();
    row->addWidget(chineseEngineRow);
    row->addStretch();
    return page;
}

// Choosing a source also resets the target, even one the user had picked. Index 1 gives "zh-CHS",
// so the engine row appears and the target becomes item 0, "en"; index 0 gives "en", the row hides
// and the target becomes item 1, "zh-CHS".
void QMainFrameWindow::OnSelectSrcLanguage(int idx)
{
    sourceLanguage = sourceLanguageCombo->itemData(idx).toString();
    const bool chinese = sourceLanguage == QLatin1String("zh-CHS");
    chineseEngineRow->setVisible(chinese);
    // Chinese is translated into English by default, everything else into
    // Chinese.
    const int target = chinese ? 0 : 1;
    targetLanguageCombo->setCurrentIndex(target);
    // Set by hand, because moving the combo box in code does not run OnSelectDstLanguage.
    targetLanguage = targetLanguageCombo->itemData(target).toString();
}

void QMainFrameWindow::OnSelectDstLanguage(int idx)
{
    targetLanguage = targetLanguageCombo->itemData(idx).toString();
}

void QMainFrameWindow::OnASREngineChanged(int idx)
{
    // sender() is null outside a signal, so a plain direct call changes nothing.
    if (qobject_cast<QComboBox *>(sender()))
        useSecondChineseEngine = chineseEngineCombo->itemData(idx).toBool();
}

// ---------------------------------------------------------------------------
// Subtitle settings

QWidget *QMainFrameWindow::CreateSubtitleSettingsPage(QWidget *parent)
{
    QZrTabWrapper *page = CreatePage(parent);
    auto *column = new QVBoxLayout(page);

    auto *first = new QHBoxLayout;
    first->setContentsMargins(0, 0, 0, 0);
    displayModeCombo = new ZRUI::QZrComboBox(page);
    displayModeCombo->setObjectName(QStringLiteral("displayModeCombo"));
    // The data is stored as the enum type itself, and the slot must read it back with that same
    // type.
    displayModeCombo->addItem(QStringLiteral("全屏模式"),
                              QVariant::fromValue(QSubTitleWindow::ST_FullScreen));
    displayModeCombo->addItem(QStringLiteral("叠加模式"),
                              QVariant::fromValue(QSubTitleWindow::ST_Overlay));
    connect(displayModeCombo, SIGNAL(activated(int)), this,
            SLOT(OnSubtitleDisplayModeChanged(int)));
    first->addWidget(CreateRow(page, QStringLiteral("displayModeRow"),
                               QStringLiteral("显示方式："), displayModeCombo));

    positionCombo = new ZRUI::QZrComboBox(page);
    positionCombo->setObjectName(QStringLiteral("positionCombo"));
    positionCombo->addItem(QStringLiteral("屏幕顶部"), QVariant::fromValue(QSubTitleWindow::ST_Top));
    positionCombo->addItem(QStringLiteral("屏幕中间"),
                           QVariant::fromValue(QSubTitleWindow::ST_Middle));
    positionCombo->addItem(QStringLiteral("屏幕底部"),
                           QVariant::fromValue(QSubTitleWindow::ST_Bottom));
    positionCombo->setCurrentIndex(2);
    // Qt matches this text to the slot at run time. Renaming the method without changing the
    // string still compiles, but the combo box would then do nothing except for a warning in the
    // log.
    connect(positionCombo, SIGNAL(activated(int)), this, SLOT(OnSubtitlePostionChanged(int)));
    positionRow = CreateRow(page, QStringLiteral("positionRow"), QStringLiteral("字幕位置："),
                            positionCombo);
    // The first display mode is full screen, where the position row is not shown. This start state
    // must agree with what OnSubtitleDisplayModeChanged sets for that mode.
    positionRow->hide();
    first->addWidget(positionRow);
    first->addStretch();
    column->addLayout(first);

    auto *second = new QHBoxLayout;
    second->setContentsMargins(0, 0, 0, 0);
    auto *sourceSize = CreateSpinBox(page, QStringLiteral("sourceTextSizeSpin"), 10, 200,
                                     QSubTitleWindow::kDefaultSourceTextSize);
    // Connected after the starting value is set, so building the page does not call the slot.
    connect(sourceSize, SIGNAL(valueChanged(int)), this, SLOT(OnSubtitleOrgTextSizeChanged(int)));
    second->addWidget(CreateRow(page, QStringLiteral("sourceTextSizeRow"),
                                QStringLiteral("原文字号："), sourceSize));
    second->addSpacing(20);
    auto *targetSize = CreateSpinBox(page, QStringLiteral("targetTextSizeSpin"), 10, 200,
                                     QSubTitleWindow::kDefaultTargetTextSize);
    connect(targetSize, SIGNAL(valueChanged(int)), this, SLOT(OnSubtitleTgtTextSizeChanged(int)));
    second->addWidget(CreateRow(page, QStringLiteral("targetTextSizeRow"),
                                QStringLiteral("译文字号："), targetSize));
    second->addStretch();
    column->addLayout(second);

    auto *maxLines = CreateSpinBox(page, QStringLiteral("maxLinesSpin"), 5, 15,
                                   QSubTitleWindow::kDefaultMaxLines);
    connect(maxLines, SIGNAL(valueChanged(int)), this, SLOT(OnSubtitleMaxLinesChanged(int)));
    maxLinesRow = CreateRow(page, QStringLiteral("maxLinesRow"), QStringLiteral("字幕最大行数："),
                            maxLines);
    auto *third = new QHBoxLayout;
    third->setContentsMargins(0, 0, 0, 0);
    third->addWidget(maxLinesRow);
    third->addStretch();
    column->addLayout(third);
    column->addStretch();
    return page;
}

void QMainFrameWindow::OnSubtitleDisplayModeChanged(int idx)
{
    const int mode = displayModeCombo->itemData(idx).value<QSubTitleWindow::STMode>();
    // The mode goes to ticked and unticked screens alike, so a screen ticked later already has it.
    for (QScreenUserData *record : screenRecords) {
        if (record->subtitleWindow)
            record->subtitleWindow->SetDisplayMode(mode);
    }
    const bool fullScreen = mode == QSubTitleWindow::ST_FullScreen;
    // Exactly one of the two rows is visible: the line limit in full-screen mode, the position in
    // overlay mode.
    maxLinesRow->setVisible(fullScreen);
    positionRow->setVisible(!fullScreen);
}

void QMainFrameWindow::OnSubtitlePostionChanged(int idx)
{
    // Qt uses -1 for no item. Without this check the missing data would convert to the enum's zero
    // value and be applied as if it had been chosen.
    if (idx < 0 || idx >= positionCombo->count())
        return;
    const int position = positionCombo->itemData(idx).value<QSubTitleWindow::STPosition>();
    for (QScreenUserData *record : screenRecords) {
        if (record->subtitleWindow)
            record->subtitleWindow->SetPosition(position);
    }
}

// Runs while the user is still typing, for each number within 10 to 200. Typing 120 into an
// emptied box gives 12 first and then 120.
void QMainFrameWindow::OnSubtitleOrgTextSizeChanged(int value)
{
    for (QScreenUserData *record : screenRecords) {
        if (record->subtitleWindow)
            record->subtitleWindow->SetSourceTextSize(value);
    }
}

void QMainFrameWindow::OnSubtitleTgtTextSizeChanged(int value)
{
    for (QScreenUserData *record : screenRecords) {
        if (record->subtitleWindow)
            record->subtitleWindow->SetTargetTextSize(value);
    }
}

// The spin box keeps the value between 5 and 15, and it is not checked again here, so a direct
// caller has to respect that range itself.
void QMainFrameWindow::OnSubtitleMaxLinesChanged(int value)
{
    for (QScreenUserData *record : screenRecords) {
        if (record->subtitleWindow)
            record->subtitleWindow->SetMaxLines(value);
    }
}

// Clears the windows of unticked screens too, so no old text is left when one is shown again. The
// records and their settings stay as they are.
void QMainFrameWindow::OnClearSubtitleButtonClicked()
{
    for (QScreenUserData *record : screenRecords) {
        if (record->subtitleWindow)
            record->subtitleWindow->Clear();
    }
}

} // namespace ZRASR
