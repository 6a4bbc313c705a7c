#pragma once

#include <QWidget>

#include <vector>

class QHBoxLayout;

namespace ZRUI {

class QZrTabBar;

// A tab bar over a row of pages of which only the selected one is visible.
// Tab i and page i belong together.
class QZrTabWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QZrTabWidget(QWidget *parent = nullptr);

    // The page starts hidden; no page shows until a tab is selected.
    void AddPage(QWidget *page, const QString &title);
    // Puts page in place of the page at index, which is deleted; the new page
    // keeps the old one's visibility and tab.
    void ReplacePage(QWidget *page, int index);
    QZrTabBar *GetTabBar() const { return m_tabBar; }
    QWidget *GetPage(int index) const;
    int PageCount() const { return static_cast<int>(m_pages.size()); }

public slots:
    void OnSelectPage(int idx);

private:
    std::vector<QWidget *> m_pages;
    QZrTabBar *m_tabBar = nullptr;
    QHBoxLayout *m_pageRow = nullptr;
};

} // namespace ZRUI
