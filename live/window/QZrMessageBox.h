#pragma once

#include "QZrMainWindow.h"

#include <QString>

namespace ZRUI {

class QZrIconButton;

// A small two-button confirmation box: title with a close icon, a wrapped
// text, a green cancel and a red OK button. Every button hides the box first
// and only then reports (the close icon reports nothing), so a slot that
// opens another window finds the box already hidden. The box is neither
// shown by its constructor nor modal, and is not deleted when answered.
class QZrMessageBox : public QZrMainWindow
{
    Q_OBJECT

public:
    QZrMessageBox(QWidget* parent, QString title, QString text, QString cancelText, QString okText);
    ~QZrMessageBox() override;

signals:
    void MBcancle();
    void MBok();

public slots:
    void OnClickCancle();
    void OnClickOk();
    void OnClickClose();

private:
    QWidget* BuildContent();

    QZrIconButton* m_closeButton = nullptr;
    QString m_title;
    QString m_text;
    QString m_cancelText;
    QString m_okText;
};

} // namespace ZRUI
