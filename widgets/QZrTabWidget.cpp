#include "QZrTabWidget.h"

#include "QZrTabBar.h"

#include <QBoxLayout>

namespace ZRUI {

QZrTabWidget::QZrTabWidget(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_tabBar = new QZrTabBar(this);
    m_tabBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(m_tabBar);
    connect(m_tabBar, &QZrTabBar::tabChanged, this, &QZrTabWidget::OnSelectPage);

    m_pageRow = new QHBoxLayout;
    layout->addLayout(m_pageRow);
}

void QZrTabWidget::AddPage(QWidget *page, const QString &title)
{
    if (!page)
        return;
    m_tabBar->AddTab(title);
    page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    page->hide();
    m_pageRow->addWidget(page);
    m_pages.push_back(page);
}

QWidget *QZrTabWidget::GetPage(int index) const
{
    if (index < 0 || index >= PageCount())
        return nullptr;
    return m_pages[static_cast<size_t>(index)];
}

void QZrTabWidget::ReplacePage(QWidget *page, int index)
{
    QWidget *old = GetPage(index);
    if (!page || !old || page == old)
        return;

    // isHidden(), not isVisible(): the tab widget itself may not be shown yet.
    const bool wasHidden = old->isHidden();
    old->hide();
    m_pageRow->removeWidget(old);
    delete old;

    page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (wasHidden)
        page->hide();
    m_pageRow->addWidget(page);
    if (!wasHidden)
        page->show();
    m_pages[static_cast<size_t>(index)] = page;
}

void QZrTabWidget::OnSelectPage(int idx)
{
    QWidget *selected = GetPage(idx);
    // Whether a page is explicitly hidden, not whether it is on screen, so
    // that selecting before the window is shown leaves exactly one page.
    for (int i = 0; i < PageCount(); ++i) {
        if (i != idx && !m_pages[static_cast<size_t>(i)]->isHidden())
            m_pages[static_cast<size_t>(i)]->hide();
    }
    if (selected)
        selected->show();
}

} // namespace ZRUI
