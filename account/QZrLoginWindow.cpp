#include "QZrLoginWindow.h"

#include "QLoginManager.h"
#include "QZrIconButton.h"
#include "WebViewLoader.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QUrl>

namespace ZRUI {

namespace {

const char kLoadFailedText[] = "加载失败，请稍后再试！";
const char kErrorIndex[] = "Error";
constexpr QSize kWindowSize(390, 416);
constexpr QSize kWebViewSize(330, 386);
constexpr QSize kCloseButtonSize(20, 20);
constexpr int kSpacing = 10;

} // namespace

QZrLoginWindow::QZrLoginWindow(QWidget *parent)
    : QZrMainWindow(parent, false, false)
    , m_manager(new ZRASR::QLoginManager(this))
{
    setFixedSize(kWindowSize);
    layout()->setContentsMargins(0, 0, 0, 0);
    setWindowFlags(windowFlags() | Qt::Dialog | Qt::FramelessWindowHint);
    // No web view yet: the first showing makes it (see BuildContent).
    SetCentralWidget(BuildContent());

    connect(m_manager, &ZRASR::QLoginManager::loginFinished, this, &QZrLoginWindow::OnLoginFinished);
    connect(m_manager, &ZRASR::QLoginManager::getIndexFinished, this, &QZrLoginWindow::OnGetIndexFinished);
}

QZrLoginWindow::~QZrLoginWindow() = default;

void QZrLoginWindow::AutoLogin()
{
    m_manager->AutoLogin();
}

void QZrLoginWindow::Logout()
{
    m_manager->Logout();
}

bool QZrLoginWindow::IsLoggedIn() const
{
    return m_manager->IsLoggedIn();
}

QString QZrLoginWindow::GetAccountName() const
{
    return m_manager->GetAccountName();
}

QString QZrLoginWindow::GetCookieQuery() const
{
    return m_manager->GetCookieQuery();
}

void QZrLoginWindow::ClearMessage()
{
}

QWidget *QZrLoginWindow::BuildContent()
{
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addSpacing(kSpacing);

    auto *row = new QHBoxLayout;
    row->addStretch();
    m_closeButton = new QZrIconButton(content);
    m_closeButton->setFixedSize(kCloseButtonSize);
    const QPixmap close(QStringLiteral(":/icons/close.svg"));
    const QPixmap closeHover(QStringLiteral(":/icons/close-hover.svg"));
    m_closeButton->SetIcons(close, closeHover, closeHover, close);
    connect(m_closeButton, &QZrIconButton::clicked, this, &QZrLoginWindow::OnClickClose);
    row->addWidget(m_closeButton);
    row->addSpacing(kSpacing);
    column->addLayout(row);

    // The web engine, with its helper processes, starts with the first web
    // view. A window that is never shown (the one of an automatic sign-in)
    // has none, and its content is never seen.
    if (!m_shown)
        return content;

    // Without the web engine the page cannot be shown either: the same notice.
    m_webView = m_pageUrl == QLatin1String(kErrorIndex) ? nullptr : CreateWebView(content);
    if (!m_webView) {
        auto *label = new QLabel(QString::fromUtf8(kLoadFailedText), content);
        QFont font(QStringLiteral("微软雅黑"));
        font.setPixelSize(18);
        font.setWeight(QFont::Normal);
        label->setFont(font);
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
        return content;
    }

    // The view's "url" property loads the page.
    m_webView->setProperty("url", QUrl(m_pageUrl, QUrl::TolerantMode));
    m_webView->setFixedSize(kWebViewSize);
    m_webView->show();
    column->addWidget(m_webView, 3, Qt::AlignCenter);
    return content;
}

void QZrLoginWindow::OnGetIndexFinished(const QString &index)
{
    m_pageUrl = index;
    ReplaceContent();
}

void QZrLoginWindow::ReplaceContent()
{
    QWidget *previous = GetCentralWidget();
    SetCentralWidget(BuildContent());
    if (previous) {
        previous->hide();
        previous->deleteLater();
    }
}

void QZrLoginWindow::OnLoginFinished(bool bSuc, const QString &)
{
    m_manager->StopPolling();
    EmitLater(bSuc ? &QZrLoginWindow::login : &QZrLoginWindow::close);
}

void QZrLoginWindow::OnClickClose()
{
    m_manager->StopPolling();
    EmitLater(&QZrLoginWindow::close);
}

// The owner usually deletes the window on login() and close(); emitting
// from the event loop keeps that away from the stack of the button or the
// network reply that caused the signal.
void QZrLoginWindow::EmitLater(void (QZrLoginWindow::*signal)())
{
    QTimer::singleShot(0, this, signal);
}

void QZrLoginWindow::showEvent(QShowEvent *event)
{
    QZrMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        ReplaceContent();
    }
    m_manager->StartLogin(true);
}

void QZrLoginWindow::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().brush(QPalette::Current, QPalette::Window));
    painter.end();
    QWidget::paintEvent(event);
}

// The base gives a window back its shadow margin when its state changes;
// the login page fills this window edge to edge.
void QZrLoginWindow::changeEvent(QEvent *event)
{
    QZrMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        layout()->setContentsMargins(0, 0, 0, 0);
}

} // namespace ZRUI
