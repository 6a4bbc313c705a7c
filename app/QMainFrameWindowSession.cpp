// Starting and stopping an interpretation session.
#include "QMainFrameWindow.h"

#include "QScreenUserData.h"
#include "QSubTitleWindow.h"
#include "QZrPlayButton.h"

namespace ZRASR {

void QMainFrameWindow::OnTransButtonClicked()
{
    // No session can be started yet: the button stays a start button.
    playButton->SetChecked(false);
}

void QMainFrameWindow::StopSession(bool restarting, bool closing)
{
    if (!closing)
        playButton->SetText(QStringLiteral("正在停止"));

    // Every packet captured before the stop leaves before audioEnd().
    audioPump.Stop();
    running = false;

    if (!restarting) {
        HideSubtitleWindows();
        OnClearSubtitleButtonClicked();
    }

    lastTranslatedEnd = 0;
    heldEnd = 0;
    heldText.clear();
    lastTranslation.clear();
    pendingTranslations.clear();

    if (!closing) {
        playButton->SetChecked(false);
        playButton->SetText(QStringLiteral("开始同传"));
    }
    emit stop();
}

void QMainFrameWindow::OnStopASR()
{
    StopSession(false, false);
    HideSubtitleWindows();
}

} // namespace ZRASR
