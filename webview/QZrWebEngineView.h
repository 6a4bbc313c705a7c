#pragma once

#include <QString>
#include <QWebEngineView>

// A web view that never opens a second window of its own: a page asking for
// one gets the link under the pointer opened in the system's browser, and
// only when that link is a web (http or https) address.
class QZrWebEngineView : public QWebEngineView
{
    Q_OBJECT

public:
    explicit QZrWebEngineView(QWidget *parent = nullptr);

    QString HoveredLink() const { return m_hoveredLink; }

    // Whether a link may leave the view for the system's browser.
    static bool IsExternalWebLink(const QUrl &url);

public slots:
    void linkHovered(const QString &url);

protected:
    QWebEngineView *createWindow(QWebEnginePage::WebWindowType type) override;

private:
    QString m_hoveredLink;
};
