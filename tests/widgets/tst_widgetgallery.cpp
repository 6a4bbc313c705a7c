// Shows one of each kit widget in a window on a real X server and saves a
// screenshot ("widget-gallery.png" in the test's working folder) for a person
// to look at: Chinese text, icons and colours. Only coarse facts are checked.
#include "QAudioAmpWidget.h"
#include "QScreenShotWidget.h"
#include "QSubtitleItem.h"
#include "QToastWindow.h"
#include "QZrComboBox.h"
#include "QZrHBoxLayout.h"
#include "QZrIconButton.h"
#include "QZrLabel.h"
#include "QZrLoginButton.h"
#include "QZrPlayButton.h"
#include "QZrPushButton.h"
#include "QZrSeparator.h"
#include "QZrTabBar.h"
#include "QZrTabWidget.h"
#include "QZrTabWrapper.h"
#include "QZrWebEngineView.h"
#include "WebEngineTestMain.h"
#include "WidgetKit.h"

#include <QBoxLayout>
#include <QDir>
#include <QGridLayout>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

using namespace ZRUI;

namespace {

// Asks for the family by name; where it is not installed, Qt picks another font. The size is in
// pixels, so it does not vary with the screen's DPI.
QFont Yahei(int pixelSize)
{
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(pixelSize);
    return font;
}

// The caption is chosen once from checked, so nothing here updates it if the button is toggled
// later. The parent owns the button.
QZrPlayButton *StartButton(QWidget *parent, bool checked, bool enabled)
{
    auto *button = new QZrPlayButton(parent);
    button->setFixedSize(146, 83);
    button->SetIconSpacing(10);
    button->SetIcons(QPixmap(":/icons/start-normal.svg"), QPixmap(":/icons/start-normal.svg"),
                     QPixmap(":/icons/stop-trans.svg"), QPixmap(":/icons/start-disabled.svg"));
    button->SetText(checked ? QStringLiteral("停止同传") : QStringLiteral("开始同传"));
    button->SetFont(Yahei(13));
    button->SetChecked(checked);
    button->setEnabled(enabled);
    return button;
}

// Two pictures fill four slots: normal goes into the first and last, hover into the two between.
QZrIconButton *IconButton(QWidget *parent, const QString &normal, const QString &hover)
{
    auto *button = new QZrIconButton(parent);
    button->setFixedSize(20, 20);
    button->SetIcons(QPixmap(normal), QPixmap(hover), QPixmap(hover), QPixmap(normal));
    return button;
}

} // namespace

class TestWidgetGallery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void screenshot();
};

// Qt Test runs this once before the test functions, so the kit is initialised before a widget is
// created.
void TestWidgetGallery::initTestCase()
{
    InitWidgetKit();
}

// Builds a grid of five rows and three columns: title bar, buttons, separator, tabs, then
// subtitles beside a side column. It then waits for the window and the web page, raises a toast
// and saves both pictures. The widgets end up under the window on the stack and are destroyed with
// it.
void TestWidgetGallery::screenshot()
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Vosker同传"));
    window.setWindowIcon(QIcon(QStringLiteral(":/icons/app.ico")));
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, Qt::white);
    window.setPalette(pal);
    window.setAutoFillBackground(true);
    auto *grid = new QGridLayout(&window);
    grid->setSpacing(16);

    // Title bar row.
    auto *title = new QZrHBoxLayout(&window);
    title->setFixedHeight(55);
    auto *logo = new QLabel(title);
    logo->setPixmap(QPixmap(QStringLiteral(":/icons/logo-main.svg")));
    title->layout()->addWidget(logo);
    // layout() returns a plain QLayout, which has no addStretch(). The cast is valid only as long
    // as this widget's layout is a QHBoxLayout. The stretch pushes everything added after it to
    // the right.
    static_cast<QHBoxLayout *>(title->layout())->addStretch();
    auto *avatar = new QZrLoginButton(title);
    avatar->setFixedSize(32, 32);
    title->layout()->addWidget(avatar);
    // The second avatar gets a picture, while the first shows how the button looks without one.
    auto *avatar2 = new QZrLoginButton(title);
    avatar2->setFixedSize(32, 32);
    avatar2->setPixmap(QPixmap(QStringLiteral(":/icons/headportrait.png")));
    title->layout()->addWidget(avatar2);
    title->layout()->addWidget(IconButton(title, ":/icons/help.png", ":/icons/help-hover.png"));
    title->layout()->addWidget(IconButton(title, ":/icons/minimize.svg", ":/icons/minimize-hover.svg"));
    title->layout()->addWidget(IconButton(title, ":/icons/close.svg", ":/icons/close-hover.svg"));
    // The two pictures are swapped on purpose of display: the hover picture appears at rest,
    // without a pointer over the button.
    title->layout()->addWidget(IconButton(title, ":/icons/close-hover.svg", ":/icons/close.svg"));
    grid->addWidget(title, 0, 0, 1, 3);

    // Buttons.
    auto *buttons = new QHBoxLayout;
    // The three buttons show the states side by side: unchecked, checked and disabled.
    buttons->addWidget(StartButton(&window, false, true));
    buttons->addWidget(StartButton(&window, true, true));
    buttons->addWidget(StartButton(&window, false, false));
    auto *push = new QZrPushButton(&window);
    push->setFixedSize(90, 32);
    push->SetText(QStringLiteral("注销"));
    push->SetFont(Yahei(14));
    buttons->addWidget(push);
    auto *pushOff = new QZrPushButton(&window);
    pushOff->setFixedSize(90, 32);
    pushOff->SetText(QStringLiteral("意见反馈"));
    pushOff->SetFont(Yahei(14));
    pushOff->setEnabled(false);
    buttons->addWidget(pushOff);
    grid->addLayout(buttons, 1, 0, 1, 3);

    auto *separator = new QZrSeparator(&window);
    separator->setFixedHeight(2);
    QPalette sepPal = separator->palette();
    // An alpha of 26 out of 255 is about 10 percent, so over the white window the line appears as
    // a very light grey.
    sepPal.setColor(QPalette::WindowText, QColor(46, 48, 51, 26));
    separator->setPalette(sepPal);
    grid->addWidget(separator, 2, 0, 1, 3);

    // Tabs with a sound-source page.
    auto *tabs = new QZrTabWidget(&window);
    tabs->GetTabBar()->setFont(Yahei(16));
    // Set before the AddPage calls below, since the bar gives new colours only to tabs added
    // later.
    tabs->GetTabBar()->SetTextColors(QColor(46, 48, 51), QColor(216, 62, 63), QColor(), QColor());
    tabs->GetTabBar()->setFixedHeight(36);
    // Has no parent yet; AddPage makes it a child of the tab widget. The other two pages are
    // created the same way.
    auto *screens = new QZrTabWrapper;
    auto *screenRow = new QHBoxLayout(screens);
    for (int i = 0; i < 2; ++i) {
        auto *thumb = new QScreenShotWidget(screens);
        thumb->setFixedSize(136, 77);
        thumb->setScaledContents(true);
        thumb->setPixmap(QPixmap(QStringLiteral(":/icons/no-screen.svg")));
        thumb->SetFrame(Qt::red, 4);
        thumb->SetChecked(i == 0, true);
        screenRow->addWidget(thumb);
    }
    auto *warning = new QLabel(screens);
    warning->setPixmap(QPixmap(QStringLiteral(":/icons/screen-warning.svg")));
    screenRow->addWidget(warning);
    screenRow->addWidget(new QLabel(QStringLiteral("无外接屏幕"), screens));
    tabs->AddPage(screens, QStringLiteral("字幕屏幕"));

    auto *sources = new QZrTabWrapper;
    auto *sourceColumn = new QVBoxLayout(sources);
    QAudioFormat format;
    format.setSampleSize(16);
    format.setChannelCount(1);
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    for (int i = 0; i < 2; ++i) {
        auto *row = new QHBoxLayout;
        auto *radio = new QRadioButton(i == 0 ? QStringLiteral("麦克风 (USB Audio)")
                                              : QStringLiteral("系统声音"), sources);
        // Both radio buttons have the same parent, which makes them exclusive: checking one
        // unchecks the other, although they sit in different row layouts.
        radio->setChecked(i == 0);
        // Only the radio buttons are managed; the level meters are not part of the group that is
        // switched on and off.
        sources->AddManaged(radio);
        row->addWidget(radio);
        row->addSpacing(20);
        auto *meter = new QAudioAmpWidget(sources);
        meter->setFixedSize(75, 13);
        // One sample of 16 bits on one channel takes exactly 2 bytes, so the buffer holds a single
        // frame in the format set above.
        QByteArray pcm(2, 0);
        // Writes the bytes in the order the format declares, whatever the host uses. Out of a full
        // scale of 32768, 20000 is about 61 percent and 4000 about 12 percent, so the meters get
        // clearly different levels.
        qToLittleEndian<qint16>(i == 0 ? 20000 : 4000, pcm.data());
        meter->UpdateLevel(pcm, format);
        row->addWidget(meter);
        row->addStretch();
        sourceColumn->addLayout(row);
    }
    tabs->AddPage(sources, QStringLiteral("声音来源"));

    auto *languages = new QZrTabWrapper;
    auto *languageRow = new QHBoxLayout(languages);
    languageRow->addWidget(new QLabel(QStringLiteral("源语言："), languages));
    auto *source = new QZrComboBox(languages);
    source->addItem(QStringLiteral("英语"));
    source->addItem(QStringLiteral("中文"));
    languageRow->addWidget(source);
    auto *arrow = new QLabel(languages);
    arrow->setPixmap(QPixmap(QStringLiteral(":/icons/right-arrow.svg")));
    languageRow->addWidget(arrow);
    languageRow->addWidget(new QLabel(QStringLiteral("翻译为："), languages));
    auto *target = new QZrComboBox(languages);
    target->addItem(QStringLiteral("中文"));
    languageRow->addWidget(target);
    tabs->AddPage(languages, QStringLiteral("语言"));
    // No page is shown until a tab is selected. Index 1 is the page with the level meters, so it
    // is the one that appears in the screenshot.
    tabs->GetTabBar()->SelectTab(1);
    // With 36 pixels taken by the tab bar, at most 114 are left for the page.
    tabs->setFixedHeight(150);
    grid->addWidget(tabs, 3, 0, 1, 3);

    // Subtitles on their dark background.
    auto *subtitles = new QWidget(&window);
    QPalette dark = subtitles->palette();
    dark.setColor(QPalette::Window, QColor(20, 20, 20));
    subtitles->setPalette(dark);
    // A child widget fills its background from the palette only with this set. Without it the
    // white window would show through behind the subtitles.
    subtitles->setAutoFillBackground(true);
    auto *subtitleColumn = new QVBoxLayout(subtitles);
    auto *logoSub = new QLabel(subtitles);
    logoSub->setPixmap(QPixmap(QStringLiteral(":/icons/logo-sub.svg")));
    subtitleColumn->addWidget(logoSub);
    // The three subtitle items differ in one setting each: the first keeps the defaults, the
    // second changes the line spacing and the third the text colour.
    auto *line = new QSubtitleItem(subtitles);
    line->SetText(QStringLiteral("Good morning, everyone."));
    subtitleColumn->addWidget(line);
    auto *translated = new QSubtitleItem(subtitles);
    translated->SetText(QStringLiteral("大家早上好，欢迎参加本次会议。"));
    translated->SetLineSpacing(17);
    subtitleColumn->addWidget(translated);
    auto *live = new QSubtitleItem(subtitles);
    live->SetText(QStringLiteral("今天我们讨论同声传译……"));
    live->SetTextColor(Qt::darkGray);
    subtitleColumn->addWidget(live);
    // Takes columns 0 and 1, leaving column 2 of the same row for the side column.
    grid->addWidget(subtitles, 4, 0, 1, 2);

    // Labels, the web view with local data.
    auto *side = new QVBoxLayout;
    auto *hint = new QZrLabel(&window);
    hint->setText(QStringLiteral("？直播码可以在系统下发的短信中找到"));
    hint->setFont(Yahei(12));
    hint->SetTextColor(QColor(102, 102, 102));
    // The qualified call uses QLabel's own size hint and bypasses an override in a derived class.
    // It has to follow setText and setFont, because the hint depends on both.
    hint->setFixedSize(hint->QLabel::sizeHint());
    side->addWidget(hint);
    auto *noScreen = new QLabel(&window);
    noScreen->setPixmap(QPixmap(QStringLiteral(":/icons/no-screen.svg")));
    side->addWidget(noScreen);
    auto *web = new QZrWebEngineView(&window);
    web->setFixedSize(260, 120);
    // Created before setHtml, so that the spy is already connected when loading starts.
    QSignalSpy loaded(web, &QWebEngineView::loadFinished);
    web->setHtml(QStringLiteral("<html><body style='font-family:sans-serif'>"
                                "<h3 style='color:#fc4041'>扫码登录</h3><a href='#'>注册账号</a>"
                                "</body></html>"));
    side->addWidget(web);
    grid->addLayout(side, 4, 2);

    window.resize(900, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Allows up to 20 seconds for the web engine to start and load. wait() returns false on
    // timeout, which fails the test here.
    QVERIFY(loaded.wait(20000));
    // The 3000 ms must outlast the 1500 ms wait below, because the toast is still expected to be
    // visible after the screenshot.
    ZRASR::QToastWindow::ShowToast(&window, QStringLiteral("即将开始同传..."), 3000);
    QTest::qWait(1500); // let the web page paint

    const QImage shot = window.grab().toImage();
    QVERIFY(!shot.isNull());
    const QString path = QDir::current().filePath(QStringLiteral("widget-gallery.png"));
    QVERIFY(shot.save(path));
    qInfo("Screenshot: %s", qPrintable(path));
    // Found through the object tree, so the toast must be a descendant of the window passed to
    // ShowToast.
    auto *toast = window.findChild<ZRASR::QToastWindow *>();
    QVERIFY(toast && toast->isVisible());
    QVERIFY(toast->grab().save(QDir::current().filePath(QStringLiteral("widget-gallery-toast.png"))));

    // The hint's Chinese text left ink in its own colour, not boxes of nothing.
    const QImage hintImage = hint->grab().toImage();
    // Counts pixels darker than grey 200. The text colour (102, 102, 102) has grey value 102 and
    // counts, as does a smoothed pixel halfway to white at about 178; the white background at 255
    // does not.
    int ink = 0;
    for (int y = 0; y < hintImage.height(); ++y)
        for (int x = 0; x < hintImage.width(); ++x)
            ink += qGray(hintImage.pixel(x, y)) < 200 ? 1 : 0;
    QVERIFY2(ink > 50, qPrintable(QString::number(ink)));
    // font() repeats the requested name, while QFontInfo tells which font is really used. The
    // check expects a substitute, so it holds only where the requested family is not installed.
    QVERIFY(QFontInfo(hint->font()).family() != QStringLiteral("微软雅黑"));
}

PARLANE_WEBENGINE_TEST_MAIN(TestWidgetGallery)

#include "tst_widgetgallery.moc"
