// The main window's housekeeping: device and screen watch, the delayed
// start (update check, automatic login), the login and account windows, and
// the help and feedback pages.
#include "QMainFrameWindow.h"

#include "AppSettings.h"
#include "AppUtils.h"
#include "QLoginManager.h"
#include "QUpdate.h"
#include "QZrLoginButton.h"
#include "QZrLoginInfoWnd.h"
#include "QZrLoginWindow.h"
#include "QZrTabWidget.h"
#include "SoundSources.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace ZRASR {

namespace {

constexpr int kDeviceWatchInterval = 1000;
constexpr int kDelayedStart = 200;
constexpr int kAccountPopupOffset = 30;

const char kHelpPath[] = "/sw/m/1670515";
const char kLogoutItem[] = "注销";
const char kContactItem[] = "联系我们";

// Only web addresses go to the browser: a setting left empty or mistyped
// must not make it open a local file.
void OpenInBrowser(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        qWarning("Not a web address, not opened: \"%s\"", qPrintable(url.toDisplayString()));
        return;
    }
    QDesktopServices::openUrl(url);
}

} // namespace

void QMainFrameWindow::InitTimers()
{
    running = false;

    deviceTimer = new QTimer(this);
    connect(deviceTimer, &QTimer::timeout, this, &QMainFrameWindow::OnCheckAudioDevice);
    deviceTimer->start(kDeviceWatchInterval);

    connect(qGuiApp, &QGuiApplication::screenAdded, this, &QMainFrameWindow::OnScreenChange);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &QMainFrameWindow::OnScreenChange);

    QTimer::singleShot(kDelayedStart, this, &QMainFrameWindow::OnDelayInit);
}

// ---------------------------------------------------------------------------
// Device and screen watch

bool QMainFrameWindow::DeviceListContains(const QList<QAudioDeviceInfo> &a,
                                          const QList<QAudioDeviceInfo> &b)
{
    return ZRASR::DeviceListContains(a, b);
}

void QMainFrameWindow::OnCheckAudioDevice()
{
    // The sources of a running session stay as they are.
    if (running)
        return;

    if (!sourceWatch.Changed())
        return;

    // The old captures go before their page does.
    ReleaseCaptures();
    tabWidget->ReplacePage(CreateAudioSourcePage(centralPanel), kTabAudioSource);
}

void QMainFrameWindow::OnScreenChange(QScreen *)
{
    // The old page takes its subtitle windows with it; the new ones show with
    // the next start or result.
    tabWidget->ReplacePage(CreateScreenPage(centralPanel), kTabScreens);
}

// ---------------------------------------------------------------------------
// Delayed start

void QMainFrameWindow::OnDelayInit()
{
    StartUpdateCheck();

    if (!loginWindow)
        CreateLoginWindow();
    if (!loginWindow->isVisible())
        loginWindow->AutoLogin();
}

void QMainFrameWindow::StartUpdateCheck()
{
    delete updater;
    updater = new QUpdate;
    updater->setParent(this);
    // Once the updater has started a new installer, the program makes way.
    connect(updater, &QUpdate::stop, this, &QMainFrameWindow::OnClickClose);
    updater->CheckUpdate();
}

// ---------------------------------------------------------------------------
// Login and account

void QMainFrameWindow::CreateLoginWindow()
{
    loginWindow = new ZRUI::QZrLoginWindow(this);
    loginWindow->LoadStyleSheet(QStringLiteral("login.qss"));
    loginWindow->ClearMessage();
    loginWindow->move(LoginWindowPosition());
    connect(loginWindow, &ZRUI::QZrLoginWindow::login, this, &QMainFrameWindow::OnLoginSuccess);
    connect(loginWindow, &ZRUI::QZrLoginWindow::close, this, &QMainFrameWindow::OnLoginWindowClose);
}

QPoint QMainFrameWindow::LoginWindowPosition() const
{
    const QSize difference = size() - loginWindow->size();
    return pos() + QPoint(difference.width() / 2, difference.height() / 2);
}

void QMainFrameWindow::OnClickLogin()
{
    if (!loginWindow)
        CreateLoginWindow();

    if (loginWindow->IsLoggedIn()) {
        if (!accountPopup) {
            accountPopup = new ZRUI::QZrLoginInfoWnd(this);
            connect(accountPopup, &ZRUI::QZrLoginInfoWnd::loginWndClicked, this,
                    &QMainFrameWindow::OnLoginWndClicked);
        }
        accountPopup->move(mapToGlobal(loginAvatar->pos()) + QPoint(0, kAccountPopupOffset));
        accountPopup->show();
        return;
    }

    loginWindow->ClearMessage();
    const QPoint position = LoginWindowPosition();
    dimmingOverlay->show();
    dimmingOverlay->raise();
    loginWindow->move(position);
    loginWindow->show();
}

void QMainFrameWindow::OnLoginSuccess()
{
    loginAvatar->setPixmap(QPixmap(QStringLiteral(":/icons/headportrait.png")));
    loginAvatar->setToolTip(QStringLiteral("注销登录"));
    // Kept: it holds the signed-in session.
    if (loginWindow)
        loginWindow->hide();
    dimmingOverlay->hide();
}

void QMainFrameWindow::OnLoginWindowClose()
{
    // The window emitted close(): it goes once its signal is done.
    if (loginWindow) {
        loginWindow->hide();
        std::exchange(loginWindow, nullptr)->deleteLater();
    }
    dimmingOverlay->hide();
}

void QMainFrameWindow::RetireLoginWindow()
{
    ZRUI::QZrLoginWindow *window = std::exchange(loginWindow, nullptr);
    if (!window)
        return;
    disconnect(window, nullptr, this, nullptr);
    window->hide();

    // Deleting the manager would cancel the logout request it has just
    // sent; it stays with this window until the next log-out.
    auto *manager =
        window->findChild<QLoginManager *>(QString(), Qt::FindDirectChildrenOnly);
    if (manager) {
        delete retiredLoginManager;
        manager->setParent(this);
        retiredLoginManager = manager;
    }
    window->deleteLater();
}

void QMainFrameWindow::OnLoginWndClicked(const QString &qsItem)
{
    if (qsItem == QString::fromUtf8(kLogoutItem)) {
        if (loginWindow)
            loginWindow->Logout();
        RetireLoginWindow();
        loginAvatar->setPixmap(QPixmap(QStringLiteral(":/icons/default-portrait.png")));
        loginAvatar->setToolTip(QStringLiteral("登录"));
        StopSession(false, false);
        HideSubtitleWindows();
    } else if (qsItem == QString::fromUtf8(kContactItem)) {
        const QString accountName = loginWindow ? loginWindow->GetAccountName() : QString();
        OpenInBrowser(FeedbackPageUrl(accountName));
    }
}

// ---------------------------------------------------------------------------
// Help and feedback pages

QUrl QMainFrameWindow::HelpPageUrl()
{
    QString address = AppSettings::String(QStringLiteral("pages/help_server"));
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return QUrl(address + QLatin1String(kHelpPath));
}

// The page learns who asks from the user name alone: the session cookies
// are credentials and stay out of an address that the browser keeps in its
// history. Every value is percent-encoded, so none can add a field.
QUrl QMainFrameWindow::FeedbackPageUrl(const QString &accountName)
{
    QString address = AppSettings::String(QStringLiteral("pages/feedback_url"));
    if (!address.contains(QLatin1Char('?')))
        address += QLatin1Char('?');
    else if (!address.endsWith(QLatin1Char('?')) && !address.endsWith(QLatin1Char('&')))
        address += QLatin1Char('&');
    address += QStringLiteral("contact=true&platform=%1&username=%2&version=%3#/feedback")
                   .arg(PercentEncode(AppSettings::String(QStringLiteral("pages/platform"))),
                        PercentEncode(accountName), PercentEncode(GetFileVersion()));
    return QUrl(address, QUrl::TolerantMode);
}

void QMainFrameWindow::OnClickHelp()
{
    OpenInBrowser(HelpPageUrl());
}

} // namespace ZRASR
