#pragma once

#include "QAudioUserData.h"
#include "QMainFrameWindow.h"
#include "QScreenUserData.h"
#include "QSubTitleWindow.h"
#include "ToastTexts.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

// The main window with its session state in reach of the tests.
class SessionTestWindow : public ZRASR::QMainFrameWindow
{
public:
    using QMainFrameWindow::StartSession;
    using QMainFrameWindow::StopSession;

    void SetSource(const QString &language, bool secondChineseEngine)
    {
        sourceLanguage = language;
        useSecondChineseEngine = secondChineseEngine;
    }

    // A block as the selected sound source delivers it.
    void Capture(const QByteArray &block) { audioPump.Write(block); }

    // Only the blocks of Capture() reach a session, whatever the machine's
    // own sources record meanwhile.
    void SilenceSources()
    {
        for (ZRASR::QAudioUserData *record : audioRecords)
            record->selected = false;
    }

    QObject *EngineObject() const { return engine.get(); }
    ZRASR::QTranslateEngine *TranslateEngine() { return &translateEngine; }
    QWidget *DimmingOverlay() const { return dimmingOverlay; }
    int PendingTranslations() const { return translationQueue.Size(); }
    bool RestartPending() const { return restartTimer->isActive(); }
    QString HeldText() const { return cadence.HeldText(); }

    ZRASR::QSubTitleWindow *Subtitle() const { return screenRecords.front()->subtitleWindow; }

    // The toasts shown over the window that are still alive.
    QStringList ToastTexts() const { return ::ToastTexts(this); }
};

// Answers every message box that opens while it lives and remembers the
// title, text and buttons of the session's boxes, so a warning box never blocks a test.
class WarningBoxWatcher : public QObject
{
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
    };

    WarningBoxWatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (!box || !box->isVisible())
                    continue;
                // A machine without sound devices says so when the window
                // is built; that box is not the session's.
                if (box->text() != QStringLiteral("找不到录音和播放设备"))
                    m_boxes.append({box->windowTitle(), box->text(), box->standardButtons()});
                box->done(QMessageBox::Ok);
            }
        });
        m_timer.start(10);
    }

    QList<Box> boxes() const { return m_boxes; }

private:
    QTimer m_timer;
    QList<Box> m_boxes;
};
