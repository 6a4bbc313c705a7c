/*
 * Shows recognized and translated text on a screen, as a compact overlay of two labels or as a
 * full-screen column of rows. Both panes exist at once in one layout and the mode decides which is
 * visible. The last row of the column is the live one, and finished sentences go in above it.
 * Clear replaces both panes, building the new ones from the stored mode and text sizes. Changes to
 * mode, position or text size mark the layout dirty, and ShowOnScreen places the window.
 */
#include "QSubTitleWindow.h"

#include "QSubtitleItem.h"
#include "QZrLabel.h"
#include "SubtitlePlacement.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ZRASR {

namespace {

const QString kFontFamily = QStringLiteral("微软雅黑");
constexpr int kHeaderHeight = 49;
constexpr int kSentenceLineSpacing = 17;
constexpr int kWaitingInterval = 1000;

QLabel *ItemLabel(const ZRUI::QSubtitleItem *item)
{
    return item ? item->findChild<QLabel *>() : nullptr;
}

// Recognized and translated text comes from servers: never let it be read
// as rich text.
void MakePlain(ZRUI::QSubtitleItem *item)
{
    if (QLabel *label = ItemLabel(item))
        label->setTextFormat(Qt::PlainText);
}

void SetPixelSize(QWidget *widget, int px)
{
    QFont font = widget->font();
    font.setPixelSize(px);
    widget->setFont(font);
}

// Starts from the item's current font, so that only the size changes and the family stays.
void SetItemPixelSize(ZRUI::QSubtitleItem *item, int px)
{
    QFont font = item->GetFont();
    font.setPixelSize(px);
    item->SetFont(font);
}

ZRUI::QZrLabel *CreateOverlayLabel(QWidget *parent, int px)
{
    auto *label = new ZRUI::QZrLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    label->SetTextColor(Qt::white);
    QFont font(kFontFamily);
    font.setPixelSize(px);
    label->setFont(font);
    return label;
}

} // namespace

QSubTitleWindow::QSubTitleWindow(QScreen *screen, QWidget *parent)
    : QWidget(parent)
    , m_screen(screen)
{
    SetupWindow();
    CreatePanes();
}

QSubTitleWindow::~QSubTitleWindow() = default;

void QSubTitleWindow::SetupWindow()
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Without this, showing the window could take the focus from the application the user is
    // working in.
    setAttribute(Qt::WA_ShowWithoutActivating);

    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::black));
    setPalette(pal);
    setAutoFillBackground(true);

    setWindowTitle(QStringLiteral("Vosker同传字幕"));
    // The layout installs itself on the window. It has to exist before CreatePanes, which reaches
    // it through layout().
    new QHBoxLayout(this);
}

// Runs in the constructor and again in Clear. Each run points the label, row and pane members at
// new widgets, so later text goes to the new panes while the old ones await deletion.
void QSubTitleWindow::CreatePanes()
{
    m_overlayPane = CreateOverlayPane();
    layout()->addWidget(m_overlayPane);
    m_fullScreenPane = CreateFullScreenPane();
    layout()->addWidget(m_fullScreenPane);
    m_overlayPane->setVisible(m_mode == ST_Overlay);
    m_fullScreenPane->setVisible(m_mode == ST_FullScreen);
    m_rowsLayout->setAlignment(Qt::AlignTop);
}

QWidget *QSubTitleWindow::CreateOverlayPane()
{
    auto *pane = new QWidget(this);
    pane->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto *row = new QHBoxLayout(pane);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The stored sizes are used here, so a rebuild by Clear keeps the sizes set earlier.
    m_sourceLabel = CreateOverlayLabel(pane, m_sourceTextSize);
    m_targetLabel = CreateOverlayLabel(pane, m_targetTextSize);

    column->addSpacing(5);
    column->addWidget(m_sourceLabel);
    column->addSpacing(5);
    column->addWidget(m_targetLabel);
    column->addSpacing(5);

    row->addSpacing(5);
    row->addLayout(column);
    row->addSpacing(5);
    return pane;
}

QWidget *QSubTitleWindow::CreateFullScreenPane()
{
    auto *pane = new QWidget(this);
    auto *grid = new QGridLayout(pane);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setRowMinimumHeight(0, kHeaderHeight);
    grid->setRowStretch(0, 0);
    grid->setRowStretch(1, 1);
    // The bottom row stays empty; its minimum height keeps a margin below the text like the
    // header's above it.
    grid->setRowMinimumHeight(2, kHeaderHeight);
    grid->setRowStretch(2, 0);

    // Header: logo, title and the stop button.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    header->addSpacing(20);

    m_logoLabel = new QLabel(pane);
    m_logoLabel->setPixmap(QPixmap(QStringLiteral(":/icons/logo-sub.svg")));
    m_logoLabel->setScaledContents(true);
    header->addWidget(m_logoLabel);

    m_titleLabel = new ZRUI::QZrLabel(pane);
    m_titleLabel->setText(QStringLiteral("Vosker同传"));
    QFont titleFont(kFontFamily);
    titleFont.setItalic(true);
    titleFont.setPixelSize(m_targetTextSize);
    m_titleLabel->setFont(titleFont);
    m_titleLabel->SetTextColor(Qt::white);
    header->addWidget(m_titleLabel);
    header->addStretch();

    auto *stopButton = new QToolButton(pane);
    stopButton->setObjectName(QStringLiteral("subtitleStopButton"));
    stopButton->setIcon(QIcon(QStringLiteral(":/icons/close.svg")));
    stopButton->setIconSize(QSize(20, 20));
    stopButton->setAutoRaise(true);
    stopButton->setToolTip(QStringLiteral("停止同传"));
    connect(stopButton, &QToolButton::clicked, this, &QSubTitleWindow::stopASR);
    header->addWidget(stopButton);
    grid->addLayout(header, 0, 0);
    ApplyLogoSize();

    // Text: the middle eight tenths of the width.
    auto *text = new QGridLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(0);
    text->setColumnStretch(0, 1);
    text->setColumnStretch(1, 8);
    text->setColumnStretch(2, 1);

    m_rowsArea = new QScrollArea(pane);
    m_rowsArea->setFrameShape(QFrame::NoFrame);
    m_rowsArea->setWidgetResizable(true);
    m_rowsArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_rowsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The hidden scroll bar still tracks range and value, which ScrollToEnd relies on.
    m_rowsArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(m_rowsArea);
    m_rowsLayout = new QVBoxLayout(content);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    m_rowsArea->setWidget(content);
    // The range changes only once a new row has been laid out. Scrolling from this signal reaches
    // the new end, while scrolling right after the insertion would still use the old maximum.
    connect(m_rowsArea->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &QSubTitleWindow::ScrollToEnd);
    text->addWidget(m_rowsArea, 0, 1);
    grid->addLayout(text, 1, 0);

    // The live row, always last.
    auto *live = new ZRUI::QSubtitleItem(content);
    MakePlain(live);
    QFont liveFont(m_titleLabel->font().family());
    liveFont.setPixelSize(m_targetTextSize);
    live->SetFont(liveFont);
    live->SetTextColor(Qt::darkGray);
    live->SetLineSpacing(0);
    // AddSentence and SetTargetText rely on this row: the layout's count is the number of
    // sentences plus one.
    m_rowsLayout->addWidget(live);

    return pane;
}

void QSubTitleWindow::ApplyLogoSize()
{
    if (!m_logoLabel)
        return;
    const QPixmap logo = m_logoLabel->pixmap(Qt::ReturnByValue);
    const int height = m_targetTextSize;
    // Keeps the aspect ratio: a 200x100 logo at text size 40 becomes 80x40. A pixmap that failed
    // to load has height 0 and gets a square, which avoids a division by zero.
    const int width = logo.height() > 0 ? height * logo.width() / logo.height() : height;
    m_logoLabel->setFixedSize(width, height);
}

void QSubTitleWindow::ScrollToEnd()
{
    if (m_rowsArea)
        m_rowsArea->verticalScrollBar()->setValue(m_rowsArea->verticalScrollBar()->maximum());
}

void QSubTitleWindow::FitOverlay()
{
    // Only the overlay follows its text. The full-screen window takes its size from the placement
    // and must not shrink to its content.
    if (m_mode == ST_Overlay)
        adjustSize();
}

void QSubTitleWindow::SetDisplayMode(int mode)
{
    m_mode = mode;
    m_overlayPane->setVisible(mode == ST_Overlay);
    m_fullScreenPane->setVisible(mode == ST_FullScreen);
    // ShowOnScreen skips a full-screen window whose layout is not dirty, so without this the new
    // mode would not be placed.
    m_layoutDirty = true;
    update();
}

void QSubTitleWindow::SetPosition(int position)
{
    m_position = position;
    m_layoutDirty = true;
}

// Takes effect at the next AddSentence, which removes the surplus rows.
void QSubTitleWindow::SetMaxLines(int lines)
{
    m_maxLines = lines;
}

void QSubTitleWindow::SetSourceTextSize(int px)
{
    m_sourceTextSize = px;
    SetPixelSize(m_sourceLabel, px);
    m_layoutDirty = true;
}

void QSubTitleWindow::SetTargetTextSize(int px)
{
    m_targetTextSize = px;
    SetPixelSize(m_targetLabel, px);
    m_layoutDirty = true;

    if (!m_rowsLayout || m_rowsLayout->count() == 0)
        return;
    // The live row is included, so finished sentences and the live line change size together.
    for (ZRUI::QSubtitleItem *row : Rows())
        SetItemPixelSize(row, px);
    ApplyLogoSize();
    SetPixelSize(m_titleLabel, px);
}

void QSubTitleWindow::SetSourceText(const QString &text)
{
    m_sourceLabel->setText(text);
    FitOverlay();
}

// Writes the overlay label and the live row whatever the mode, so both panes hold the current line
// when the mode changes. Sentences above the live row are not touched.
void QSubTitleWindow::SetTargetText(const QString &text)
{
    m_targetLabel->setText(text);
    FitOverlay();
    const QVector<ZRUI::QSubtitleItem *> rows = Rows();
    if (!rows.isEmpty()) {
        rows.last()->SetText(text);
        rows.last()->update();
    }
}

void QSubTitleWindow::AddSentence(const QString &text)
{
    if (!m_rowsLayout || m_rowsLayout->count() == 0)
        return;

    // The column holds at most maximum - 1 sentences above the live row.
    // When the maximum has been lowered, every row above the new limit goes.
    const int limit = std::max(1, m_maxLines - 1);
    ZRUI::QSubtitleItem *row = nullptr;
    // With a maximum of 4 the limit is 3: at three sentences one pass takes the oldest row, which
    // is then reused. If the maximum has dropped to 2, three passes run; the first two rows are
    // deleted and the third is reused.
    while (m_rowsLayout->count() - 1 >= limit) {
        QLayoutItem *oldest = m_rowsLayout->takeAt(0);
        delete row;
        // takeAt hands over only the layout item. The widget keeps its parent and stays alive
        // until it is reused or deleted in the next pass.
        row = static_cast<ZRUI::QSubtitleItem *>(oldest->widget());
        delete oldest;
    }
    if (!row) {
        row = new ZRUI::QSubtitleItem(m_rowsArea->widget());
        MakePlain(row);
        SetItemPixelSize(row, m_targetTextSize);
        row->SetLineSpacing(kSentenceLineSpacing);
    }
    row->SetText(text);
    // The live row sits at index count - 1, so inserting there pushes it down and keeps it last.
    m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);

    // The sentence now has its own row, so the live row is emptied. The overlay has no such row
    // and keeps showing the sentence in its label.
    if (m_mode == ST_FullScreen)
        SetTargetText(QString());
    update();
}

void QSubTitleWindow::SetWaiting(bool on)
{
    // Turning the state off clears only if it was on. The call comes with each recognizer result,
    // and clearing every time would wipe the sentences already shown.
    if (on || m_waiting)
        Clear();
    m_waiting = on;
    if (!on) {
        if (m_waitingTimer)
            m_waitingTimer->stop();
        return;
    }
    if (!m_waitingTimer) {
        m_waitingTimer = new QTimer(this);
        connect(m_waitingTimer, &QTimer::timeout, this, &QSubTitleWindow::OnUpdateWaitingState);
    }
    // The first dots appear one interval from now; until then the window is empty.
    m_waitingTimer->start(kWaitingInterval);
}

void QSubTitleWindow::OnUpdateWaitingState()
{
    if (!m_waiting)
        return;
    // The counter runs 0, 1, 2 and back to 0, which gives one, two, three and again one dot.
    const QString dots(m_dotCounter + 1, QLatin1Char('.'));
    // Removes the dots of the previous tick, which would otherwise pile up as rows in full-screen
    // mode.
    Clear();
    if (m_mode == ST_FullScreen) {
        AddSentence(dots);
    } else {
        m_sourceLabel->setText(dots);
        FitOverlay();
    }
    m_dotCounter = (m_dotCounter + 1) % 3;
}

void QSubTitleWindow::Clear()
{
    // The stop button of the full-screen pane may be the one whose click
    // led here: the old panes go once the click has been handled.
    for (QWidget *pane : {m_fullScreenPane, m_overlayPane}) {
        // Taken out of the layout at once, so that the old panes claim no space beside the new
        // ones before they are deleted.
        layout()->removeWidget(pane);
        pane->hide();
        pane->deleteLater();
    }
    m_rowsLayout = nullptr;
    m_rowsArea = nullptr;
    CreatePanes();
    update();
}

// The overlay is measured and placed on each call, since its size follows its text. The
// full-screen window is placed only when dirty, so the repeated calls during a session leave it
// alone.
void QSubTitleWindow::ShowOnScreen()
{
    if (m_mode == ST_Overlay) {
        adjustSize();
        if (m_screen) {
            move(SubtitlePlacement(m_mode, m_position, m_screen->geometry(),
                                   m_screen->availableGeometry(), size())
                     .topLeft());
        }
        show();
    } else if (m_layoutDirty) {
        if (!(m_rowsLayout->alignment() & Qt::AlignTop))
            m_rowsLayout->setAlignment(Qt::AlignTop);
        m_rowsLayout->update();
        if (m_screen) {
            const QRect target = SubtitlePlacement(m_mode, m_position, m_screen->geometry(),
                                                   m_screen->availableGeometry(), size());
            resize(target.size());
            move(target.topLeft());
            show();
        } else {
            // Without a screen there is no geometry to place the window by, so Qt's own
            // full-screen state is used.
            showFullScreen();
        }
    }
    m_layoutDirty = false;
}

void QSubTitleWindow::Hide()
{
    hide();
    // A hidden full-screen window comes back only through the dirty branch of ShowOnScreen;
    // without this flag it would stay hidden.
    m_layoutDirty = true;
}

QString QSubTitleWindow::SourceText() const
{
    return m_sourceLabel->text();
}

QString QSubTitleWindow::TargetText() const
{
    return m_targetLabel->text();
}

// Returns the rows from top to bottom, the live row last, or nothing while there is no column.
QVector<ZRUI::QSubtitleItem *> QSubTitleWindow::Rows() const
{
    QVector<ZRUI::QSubtitleItem *> rows;
    if (!m_rowsLayout)
        return rows;
    for (int i = 0; i < m_rowsLayout->count(); ++i) {
        // The cast gives null for a layout item that holds no widget or another kind of widget,
        // and such items are skipped.
        if (auto *row = dynamic_cast<ZRUI::QSubtitleItem *>(m_rowsLayout->itemAt(i)->widget()))
            rows.append(row);
    }
    return rows;
}

// The last entry is the live row's text, which may be empty.
QStringList QSubTitleWindow::RowTexts() const
{
    QStringList texts;
    for (const ZRUI::QSubtitleItem *row : Rows())
        texts.append(row->GetText());
    return texts;
}

} // namespace ZRASR
