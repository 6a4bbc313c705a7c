#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

class QLabel;
class QScreen;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace ZRUI {
class QSubtitleItem;
class QZrLabel;
} // namespace ZRUI

namespace ZRASR {

// The live subtitles on one screen: a frameless, always-on-top window that
// never takes the focus. As an overlay strip it shows the source line above
// the translation line at the top, middle or bottom of the screen; full
// screen it shows a header with a stop button and a column of translated
// sentences, the newest at the bottom, ending with the live (unfinished)
// translation.
class QSubTitleWindow : public QWidget
{
    Q_OBJECT

public:
    enum STMode {
        ST_Overlay = 0,
        ST_FullScreen = 1,
    };
    Q_ENUM(STMode)

    enum STPosition {
        ST_Top = 0,
        ST_Middle = 1,
        ST_Bottom = 2,
    };
    Q_ENUM(STPosition)

    static constexpr int kDefaultMaxLines = 5;
    static constexpr int kDefaultSourceTextSize = 30;
    static constexpr int kDefaultTargetTextSize = 40;

    // Built hidden; the screen is not owned.
    explicit QSubTitleWindow(QScreen *screen, QWidget *parent = nullptr);
    ~QSubTitleWindow() override;

    void SetDisplayMode(int mode);
    void SetPosition(int position);
    void SetMaxLines(int lines);
    void SetSourceTextSize(int px);
    void SetTargetTextSize(int px);

    void SetSourceText(const QString &text);
    void SetTargetText(const QString &text);
    void AddSentence(const QString &text);
    void SetWaiting(bool on);
    void Clear();

    void ShowOnScreen();
    void Hide();

    QScreen *Screen() const { return m_screen; }
    int DisplayMode() const { return m_mode; }
    int Position() const { return m_position; }
    int MaxLines() const { return m_maxLines; }
    int SourceTextSize() const { return m_sourceTextSize; }
    int TargetTextSize() const { return m_targetTextSize; }
    bool IsWaiting() const { return m_waiting; }
    bool IsLayoutDirty() const { return m_layoutDirty; }

    QString SourceText() const;
    QString TargetText() const;
    // The rows of the full-screen column from the top; the last is the live row.
    QVector<ZRUI::QSubtitleItem *> Rows() const;
    QStringList RowTexts() const;

signals:
    void stopASR();

public slots:
    void OnUpdateWaitingState();

private:
    void SetupWindow();
    void CreatePanes();
    QWidget *CreateOverlayPane();
    QWidget *CreateFullScreenPane();
    void ScrollToEnd();
    void ApplyLogoSize();
    void FitOverlay();

    QScreen *m_screen = nullptr;
    QWidget *m_overlayPane = nullptr;
    QWidget *m_fullScreenPane = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QScrollArea *m_rowsArea = nullptr;
    ZRUI::QZrLabel *m_sourceLabel = nullptr;
    ZRUI::QZrLabel *m_targetLabel = nullptr;
    ZRUI::QZrLabel *m_titleLabel = nullptr;
    QLabel *m_logoLabel = nullptr;
    QTimer *m_waitingTimer = nullptr;
    int m_position = ST_Bottom;
    int m_mode = ST_FullScreen;
    bool m_layoutDirty = true;
    int m_maxLines = kDefaultMaxLines;
    int m_sourceTextSize = kDefaultSourceTextSize;
    int m_targetTextSize = kDefaultTargetTextSize;
    bool m_waiting = false;
    int m_dotCounter = 0;
};

} // namespace ZRASR
