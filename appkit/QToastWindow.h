#pragma once

#include <QWidget>

namespace ZRASR {

// A short black message shown over a window for a fixed time. It removes
// itself when the time is up, and goes with the window it was shown for.
class QToastWindow : public QWidget
{
    Q_OBJECT

public:
    // Shows text for msec milliseconds, centred over parent when one is given.
    static void ShowToast(QWidget *parent, const QString &text, int msec);

public slots:
    void OnTimeout();

private:
    explicit QToastWindow(QWidget *parent);
    void Setup(const QString &text, int msec);
};

} // namespace ZRASR
