/*
 * Draws, moves and resizes a window that has no system frame. The constructor reserves a 16-pixel
 * margin and installs the resize helper, which passes mouse events to the Handle methods.
 * HandlePress stores the edge mask, pointer position and geometry; HandleMove works from them
 * while the drag flag is set and otherwise just updates the cursor. changeEvent, paintEvent and
 * PaintBackground drop the margin or shadow for maximized and full-screen windows, so their
 * conditions must agree. With a native frame there is no margin and no helper.
 */
#include "QZrMainWindow.h"

#include "AppUtils.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFile>
#include <QHoverEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

namespace ZRUI {

namespace {

const char kShadowImageName[] = "mainWnd_shadow.png";

// Read once per process, on the first paint of any window.
const QImage &ShadowImage()
{
    // A failed load is kept as well, so the skins folder must be valid before the first paint.
    static const QImage image(GetSkinsFolder() + QLatin1String(kShadowImageName));
    return image;
}

} // namespace

QZrMainWindow::QZrMainWindow(QWidget *parent, bool nativeFrame, bool resizable)
    : QWidget(parent)
    , m_resizeHelper(this)
    , m_nativeFrame(nativeFrame)
    , m_resizable(resizable)
{
    m_layout = new QBoxLayout(QBoxLayout::BottomToTop, this);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);

    if (!m_nativeFrame) {
        QPalette pal = palette();
        pal.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::white));
        setPalette(pal);
        setWindowFlags(Qt::NoDropShadowWindowHint | Qt::WindowMaximizeButtonHint
                       | Qt::WindowMinimizeButtonHint | Qt::WindowSystemMenuHint
                       | Qt::FramelessWindowHint);
        // Qt does not fill the background of this window, so paintEvent has to fill the content
        // itself, and the margin can stay see-through around the shadow.
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        m_layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
        // Without tracking, moves arrive only while a button is held and the edge cursors would
        // not follow them.
        setAttribute(Qt::WA_MouseTracking);
        installEventFilter(&m_resizeHelper);
    }
}

QZrMainWindow::~QZrMainWindow()
{
    // The helper is a member and is destroyed before the QWidget base, so it is detached first.
    removeEventFilter(&m_resizeHelper);
}

void QZrMainWindow::SetCentralWidget(QWidget *widget)
{
    // This deletes the layout item alone: the old widget remains a child of the window. It also
    // keeps the layout at one item, which GetCentralWidget reads at index 0.
    if (m_layout->count() > 0)
        delete m_layout->takeAt(0);
    if (!widget)
        return;
    widget->setAttribute(Qt::WA_MouseTracking);
    m_layout->addWidget(widget);
}

QWidget *QZrMainWindow::GetCentralWidget() const
{
    if (m_layout->count() == 0)
        return nullptr;
    return m_layout->itemAt(0)->widget();
}

void QZrMainWindow::SetContentSize(const QSize &size)
{
    QSize windowSize = size;
    // Content of 800 by 600 needs a window of 832 by 632.
    if (!m_nativeFrame)
        windowSize += QSize(2 * kMargin, 2 * kMargin);
    if (m_resizable)
        setMinimumSize(windowSize);
    else
        setFixedSize(windowSize);
    resize(windowSize);
}

void QZrMainWindow::LoadStyleSheet(const QString &name)
{
    QFile file(GetStyleFolder() + name);
    QString sheet;
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        sheet = QString::fromUtf8(file.readAll());
        file.close();
    }
    // A file that cannot be opened leaves the string empty, which clears the current style sheet.
    setStyleSheet(sheet);
}

int QZrMainWindow::EdgeAt(const QPoint &globalPos) const
{
    if (m_nativeFrame || isMaximized())
        return EdgeNone;

    const QRect content = frameGeometry().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    // A fixed-size window gets no edge bits, so it can be moved but not resized.
    if (!m_resizable)
        return content.contains(globalPos) ? EdgeMove : EdgeNone;

    const QRect inner = content.adjusted(5, 5, -5, -5);
    const QRect outer = content.adjusted(-5, -5, 5, 5);
    if (inner.contains(globalPos))
        return EdgeMove;

    // The grip strips are 10 pixels wide along the content's border. For a 232 by 232 window at
    // (0, 0) the content spans 16 to 215 and the left strip covers x 11 to 20. Point (215, 15)
    // lies in the top and right strips and gives 6; (15, 100) gives 1.
    const bool top = QRect(outer.left(), outer.top(), outer.width(), 10).contains(globalPos);
    const bool right = QRect(inner.right(), outer.top(), 10, outer.height()).contains(globalPos);
    const bool bottom = QRect(outer.left(), inner.bottom(), outer.width(), 10).contains(globalPos);
    const bool left = QRect(outer.left(), outer.top(), 10, outer.height()).contains(globalPos);
    return (right ? (top ? 6 : 4) : (top ? 2 : 0)) | (bottom ? 16 : 0) | (left ? 1 : 0);
}

Qt::CursorShape QZrMainWindow::CursorForEdge(int mask)
{
    switch (mask) {
    case EdgeLeft:
    case EdgeRight:
        return Qt::SizeHorCursor;
    case EdgeTop:
    case EdgeBottom:
        return Qt::SizeVerCursor;
    case EdgeLeft | EdgeTop:
    case EdgeRight | EdgeBottom:
        return Qt::SizeFDiagCursor;
    case EdgeRight | EdgeTop:
    case EdgeLeft | EdgeBottom:
        return Qt::SizeBDiagCursor;
    default:
        return Qt::ArrowCursor;
    }
}

void QZrMainWindow::SetEdgeCursor(int mask)
{
    setCursor(CursorForEdge(mask));
}

bool QZrMainWindow::HandlePress(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    m_pressMask = EdgeAt(event->globalPos());
    if (m_pressMask == EdgeNone)
        return false;
    m_dragging = true;
    m_pressPos = event->globalPos();
    m_pressGeometry = frameGeometry();
    return true;
}

bool QZrMainWindow::HandleMove(QMouseEvent *event)
{
    if (!m_dragging || m_pressMask == EdgeNone) {
        const int mask = EdgeAt(event->globalPos());
        if (mask == EdgeNone) {
            unsetCursor();
            return false;
        }
        SetEdgeCursor(mask);
        return true;
    }

    int left = m_pressGeometry.left();
    int top = m_pressGeometry.top();
    int right = m_pressGeometry.right();
    int bottom = m_pressGeometry.bottom();
    // Travel is counted from the press, not from the last move, so an edge held at a limit picks
    // up the pointer again when it comes back.
    const QPoint travel = event->globalPos() - m_pressPos;
    const int dx = travel.x();
    const int dy = travel.y();

    // EdgeMove shares no bit with the edges, so the tests below do nothing for a move.
    if (m_pressMask == EdgeMove) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    // The opposite edge stays put and the size limits stop this one: with left 100, right 499 and
    // a minimum width of 300, a drag of 150 takes min(250, 199) and stops at 199.
    if (m_pressMask & EdgeLeft)
        left = qMax(qMin(left + dx, right - minimumWidth()), right - maximumWidth());
    if (m_pressMask & EdgeTop)
        top = qMax(qMin(top + dy, bottom - minimumHeight()), bottom - maximumHeight());
    if (m_pressMask & EdgeRight)
        right = qMax(qMin(right + dx, left + maximumWidth()), left + minimumWidth());
    if (m_pressMask & EdgeBottom)
        bottom = qMax(qMin(bottom + dy, top + maximumHeight()), top + minimumHeight());

    setGeometry(QRect(QPoint(left, top), QPoint(right, bottom)));
    return true;
}

bool QZrMainWindow::HandleLeave(QEvent *)
{
    // The resize cursor must stay when the pointer gets off the window in mid-drag.
    if (m_dragging)
        return false;
    unsetCursor();
    return true;
}

bool QZrMainWindow::HandleHover(QHoverEvent *event)
{
    // Hover positions are local to the window, while EdgeAt expects global ones.
    const int mask = EdgeAt(mapToGlobal(event->pos()));
    SetEdgeCursor(mask);
    return mask != EdgeNone;
}

void QZrMainWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_resizable && event->button() == Qt::LeftButton) {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    }
    QWidget::mouseDoubleClickEvent(event);
}

void QZrMainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && !m_nativeFrame) {
        const int margin = (isMaximized() || isFullScreen()) ? 0 : kMargin;
        m_layout->setContentsMargins(margin, margin, margin, margin);
    }
    QWidget::changeEvent(event);
}

void QZrMainWindow::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    if (!isMaximized() && !isFullScreen() && !isMinimized())
        PaintShadow(painter);
    PaintBackground(painter);
    painter.end();
    QWidget::paintEvent(event);
}

void QZrMainWindow::PaintShadow(QPainter &painter)
{
    const QImage &image = ShadowImage();
    if (image.isNull())
        return;
    const int W = width();
    const int H = height();
    const int w = image.width();
    const int h = image.height();
    const int m = kMargin;

    // Eight pieces go clockwise from the top left. Corners are copied at 16 by 16 and edges are
    // stretched along one axis: an image 100 wide has 68 source pixels for a top edge of 800 in a
    // window 832 wide. The centre is left out because PaintBackground fills it.
    const struct {
        QRect source;
        QRect target;
    } pieces[] = {
        {{0, 0, m, m}, {0, 0, m, m}},
        {{m, 0, w - 2 * m, m}, {m, 0, W - 2 * m, m}},
        {{w - m, 0, m, m}, {W - m, 0, m, m}},
        {{w - m, m, m, h - 2 * m}, {W - m, m, m, H - 2 * m}},
        {{w - m, h - m, m, m}, {W - m, H - m, m, m}},
        {{m, h - m, w - 2 * m, m}, {m, H - m, W - 2 * m, m}},
        {{0, h - m, m, m}, {0, H - m, m, m}},
        {{0, m, m, h - 2 * m}, {0, m, m, H - 2 * m}},
    };
    for (const auto &piece : pieces)
        painter.drawImage(piece.target, image, piece.source);
}

void QZrMainWindow::PaintBackground(QPainter &painter)
{
    QRect area = rect();
    if (!m_nativeFrame && !isMaximized() && !isFullScreen())
        area.adjust(kMargin, kMargin, -kMargin, -kMargin);
    painter.fillRect(area, palette().brush(QPalette::Current, QPalette::Window));
}

} // namespace ZRUI
