#pragma once

#include "QZrMainWindow.h"

#include <QPointer>
#include <QString>


namespace ZRASR {
class QLoginManager;
}

namespace ZRUI {

class QZrIconButton;

// The login window: shows the account service's login page under a close
// icon and tells its owner whether the user signed in. Every showing starts
// a new web login; the window owns the login manager, and with it the login
// history and the session cookies.
//
// The web view, and with it the web engine, is made when the window is first
// shown: an owner that keeps the window only for its manager (an automatic
// sign-in) never loads the engine.
//
// login() and close() are emitted from the event loop, never from inside
// the window's own handlers, so the owner may delete the window in its slot;
// deleteLater() is still the better habit. The window never hides or
// deletes itself.
class QZrLoginWindow : public QZrMainWindow
{
    Q_OBJECT

public:
    explicit QZrLoginWindow(QWidget *parent = nullptr);
    ~QZrLoginWindow() override;

    void AutoLogin();
    void Logout();
    bool IsLoggedIn() const;
    QString GetAccountName() const;
    QString GetCookieQuery() const;
    // The window shows no message text; kept for its callers.
    void ClearMessage();

signals:
    // A web login or an automatic login succeeded.
    void login();
    // The user closed the window, or a login failed.
    void close();

public slots:
    void OnClickClose();
    void OnLoginFinished(bool bSuc, const QString &qsMsg);
    void OnGetIndexFinished(const QString &index);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *BuildContent();
    // A new content in place of the current one, which goes.
    void ReplaceContent();
    void EmitLater(void (QZrLoginWindow::*signal)());

    ZRASR::QLoginManager *m_manager = nullptr;
    QString m_pageUrl;
    QPointer<QWidget> m_webView;
    QPointer<QZrIconButton> m_closeButton;
    // Shown at least once: the content holds the page (or its notice).
    bool m_shown = false;
};

} // namespace ZRUI
