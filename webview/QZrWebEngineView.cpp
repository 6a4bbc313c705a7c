#include "QZrWebEngineView.h"

#include <QDesktopServices>
#include <QWebEnginePage>

QZrWebEngineView::QZrWebEngineView(QWidget *parent)
    : QWebEngineView(parent)
{
    connect(page(), &QWebEnginePage::linkHovered, this, &QZrWebEngineView::linkHovered);
}

void QZrWebEngineView::linkHovered(const QString &url)
{
    // The page reports an empty text when the pointer leaves a link.
    m_hoveredLink = url;
}

bool QZrWebEngineView::IsExternalWebLink(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QWebEngineView *QZrWebEngineView::createWindow(QWebEnginePage::WebWindowType)
{
    if (m_hoveredLink.isEmpty())
        return nullptr;
    // A remote page must not reach local files or custom protocol handlers.
    const QUrl url(m_hoveredLink, QUrl::TolerantMode);
    if (IsExternalWebLink(url))
        QDesktopServices::openUrl(url);
    else
        qWarning("Refused to open a link that is not a web address (scheme \"%s\")",
                 qPrintable(url.scheme()));
    return nullptr;
}
