/*
 * Checks the main window from the outside, with a new window for each test: controls are found by
 * object name, and their texts, sizes, defaults and effects are compared. Input goes through the
 * signals a user's action would raise, and a session is imitated by emitting the window's own
 * start() and stop(). Results are read from the window's getters, from the widgets and from the
 * subtitle windows in the screen records. The message handler and the box closer are set up once
 * in initTestCase(), before the first window exists, because the hot-key test counts a message
 * logged while that window is built.
 */
#include "MessageBoxCloser.h"
#include "QAudioUserData.h"
#include "QMainFrameWindow.h"
#include "QScreenUserData.h"
#include "QSubTitleWindow.h"
#include "QZrPlayButton.h"
#include "QZrTabBar.h"
#include "QZrTabButton.h"
#include "QZrTabWidget.h"
#include "WidgetKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <memory>

using ZRASR::QMainFrameWindow;
using ZRASR::QSubTitleWindow;

namespace {

// Counts over the whole process and is not reset between tests, which is how a second window can
// be shown to add no second message.
int g_hotKeyMessages = 0;
// The handler that was active before ours, as returned by qInstallMessageHandler();
// CountHotKeyMessages() passes each message on to it.
QtMessageHandler g_previousHandler = nullptr;

// Counts by a piece of the message text and then hands the message on, counted or not, so the
// usual logging goes on. A change to that wording in the window's log message would leave the
// count at 0.
void CountHotKeyMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.contains(QLatin1String("global hot key")))
        ++g_hotKeyMessages;
    g_previousHandler(type, context, text);
}

// Searches all levels below the widget and includes hidden labels, so a text in the result need
// not be visible. The buttons tested here carry their captions in such child labels.
QStringList LabelTexts(const QWidget *widget)
{
    QStringList texts;
    for (const QLabel *label : widget->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

// Chooses an item the way the user does.
void Activate(QComboBox *combo, int index)
{
    // setCurrentIndex() does not emit activated(), which Qt keeps for the user's own choice, so a
    // slot connected to that signal needs the emit that follows. The index is set first, so that
    // such a slot already finds the new item current.
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

template <typename T>
T *Find(const QWidget &window, const char *name)
{
    // Gives null when the name is unknown and also when the named child is not a T. The warning
    // tells which lookup failed.
    T *child = window.findChild<T *>(QString::fromLatin1(name));
    if (!child)
        qWarning("no child %s", name);
    return child;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void hotKeyUnavailableIsLoggedOnce();
    void frame();
    void titleBar();
    void buttons();
    void tabs();
    void comboItems_data();
    void comboItems();
    void inputDefaults_data();
    void inputDefaults();
    void rowVisibility();
    void chineseEngineRule();
    void targetLanguage();
    void lockedWhileRunning_data();
    void lockedWhileRunning();
    void screenPage();
    void uncheckedScreenHidesWindow();
    void subtitleSettingsReachWindows();
    void clearButton();
    void stopFromSubtitleWindow();
    void closing();

private:
    // Declared before m_window and therefore destroyed after it.
    std::unique_ptr<MessageBoxCloser> m_boxes;
    std::unique_ptr<QMainFrameWindow> m_window;
};

void TestMainWindow::initTestCase()
{
    ZRUI::InitWidgetKit();
    g_previousHandler = qInstallMessageHandler(CountHotKeyMessages);
    m_boxes = std::make_unique<MessageBoxCloser>();
}

void TestMainWindow::init()
{
    m_window = std::make_unique<QMainFrameWindow>();
}

void TestMainWindow::cleanup()
{
    // Drops whatever state a test leaves behind; targetLanguage(), for example, emits start() and
    // no stop(). The texts collected by m_boxes are not checked here, so a box is closed without
    // failing the test.
    m_window.reset();
}

void TestMainWindow::hotKeyUnavailableIsLoggedOnce()
{
    // init() built the first window of the process; here comes a second.
    QCOMPARE(g_hotKeyMessages, 1);
    // The test expects a platform on which the global key cannot be taken. Where it can be, the
    // window would hold a key and this fails.
    QVERIFY(!m_window->HasStopHotKey());
    QMainFrameWindow another;
    QCOMPARE(g_hotKeyMessages, 1);
}

void TestMainWindow::frame()
{
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Vosker同传"));
    QCOMPARE(m_window->size(), QSize(832, 632));
    // Equal limits mean that the user cannot resize the window.
    QCOMPARE(m_window->minimumSize(), m_window->maximumSize());
    QCOMPARE(m_window->palette().color(QPalette::Window), QColor(Qt::white));

    auto *overlay = Find<QWidget>(*m_window, "dimmingOverlay");
    QVERIFY(overlay);
    // isHidden() reads the child's own state. isVisible() would be false here for any child,
    // because the window itself has not been shown.
    QVERIFY(overlay->isHidden());
    // The overlay leaves a margin of 16 pixels on each side: 16 + 800 + 16 = 832 wide and 16 + 600
    // + 16 = 632 high.
    QCOMPARE(overlay->geometry(), QRect(16, 16, 800, 600));
}

void TestMainWindow::titleBar()
{
    auto *bar = Find<QWidget>(*m_window, "titleBar");
    QVERIFY(bar);
    QCOMPARE(bar->height(), 55);
    QStringList tips;
    for (const QWidget *child : bar->findChildren<QWidget *>()) {
        if (!child->toolTip().isEmpty())
            tips << child->toolTip();
    }
    // The order is that of the child list, not of the positions on screen, so creating the title
    // bar's buttons in another order changes this result.
    QCOMPARE(tips, (QStringList{QStringLiteral("登录"), QStringLiteral("帮助"),
                                QStringLiteral("最小化"), QStringLiteral("关闭")}));
}

void TestMainWindow::buttons()
{
    auto *play = Find<ZRUI::QZrPlayButton>(*m_window, "playButton");
    QVERIFY(play);
    QCOMPARE(play->size(), QSize(146, 83));
    QVERIFY(LabelTexts(play).contains(QStringLiteral("开始同传")));
    QVERIFY(play->isEnabled());
    QVERIFY(!play->IsChecked());

    auto *clear = Find<QWidget>(*m_window, "clearButton");
    QVERIFY(clear);
    QCOMPARE(clear->size(), QSize(146, 41));
    QVERIFY(LabelTexts(clear).contains(QStringLiteral("清除字幕")));

    auto *preview = Find<QLabel>(*m_window, "preview");
    QVERIFY(preview);
    QVERIFY(preview->minimumSize() == QSize(584, 329));
}

void TestMainWindow::tabs()
{
    ZRUI::QZrTabWidget *tabs = m_window->TabWidget();
    QStringList titles;
    QList<ZRUI::QZrTabButton *> buttons = tabs->GetTabBar()->findChildren<ZRUI::QZrTabButton *>();
    // findChildren() follows the child list, which need not match the order of the tabs, so the
    // buttons are sorted by their own index before the titles are compared.
    std::sort(buttons.begin(), buttons.end(),
              [](auto *a, auto *b) { return a->GetIndex() < b->GetIndex(); });
    for (const ZRUI::QZrTabButton *button : buttons)
        titles << button->text();
    QCOMPARE(titles, (QStringList{QStringLiteral("选择字幕输出屏幕"), QStringLiteral("选择声源"),
                                  QStringLiteral("选择语言"), QStringLiteral("字幕设置")}));
    QVERIFY(buttons.first()->IsChecked());

    // Only the screen page is shown.
    QCOMPARE(tabs->PageCount(), 4);
    QVERIFY(!tabs->GetPage(QMainFrameWindow::kTabScreens)->isHidden());
    for (int i = 1; i < 4; ++i)
        QVERIFY(tabs->GetPage(i)->isHidden());
    QCOMPARE(tabs->height(), 177);
}

void TestMainWindow::comboItems_data()
{
    QTest::addColumn<QString>("combo");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QVariantList>("data");

    QTest::newRow("source language")
        << "sourceLanguageCombo" << QStringList{"英文", "中文"} << QVariantList{"en", "zh-CHS"};
    // The order counts here and in other tests that choose by index: in targetLanguage(), index 6
    // means "ar" and index 2 means "ja".
    QTest::newRow("target language")
        << "targetLanguageCombo"
        << QStringList{"英文", "中文", "日文", "韩文", "法文", "德文", "阿拉伯文"}
        << QVariantList{"en", "zh-CHS", "ja", "ko", "fr", "de", "ar"};
    QTest::newRow("chinese engine") << "chineseEngineCombo"
                                    << QStringList{"中文识别引擎1", "中文识别引擎2"}
                                    << QVariantList{false, true};
    QTest::newRow("display mode")
        << "displayModeCombo" << QStringList{"全屏模式", "叠加模式"}
        << QVariantList{QVariant::fromValue(QSubTitleWindow::ST_FullScreen),
                        QVariant::fromValue(QSubTitleWindow::ST_Overlay)};
    QTest::newRow("position") << "positionCombo"
                              << QStringList{"屏幕顶部", "屏幕中间", "屏幕底部"}
                              << QVariantList{QVariant::fromValue(QSubTitleWindow::ST_Top),
                                              QVariant::fromValue(QSubTitleWindow::ST_Middle),
                                              QVariant::fromValue(QSubTitleWindow::ST_Bottom)};
}

void TestMainWindow::comboItems()
{
    QFETCH(QString, combo);
    QFETCH(QStringList, texts);
    QFETCH(QVariantList, data);

    auto *box = Find<QComboBox>(*m_window, combo.toLatin1().constData());
    QVERIFY(box);
    // The count has to match before the loop, which uses the combo's indexes to read the expected
    // lists; a surplus item would reach past their end.
    QCOMPARE(box->count(), texts.size());
    for (int i = 0; i < box->count(); ++i) {
        QCOMPARE(box->itemText(i), texts.at(i));
        QCOMPARE(box->itemData(i), data.at(i));
    }
}

void TestMainWindow::inputDefaults_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("value");
    // The limits apply to spin boxes only. The combo rows carry 0 as a filler, which
    // inputDefaults() does not compare.
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");

    QTest::newRow("source language") << "sourceLanguageCombo" << "英文" << 0 << 0;
    QTest::newRow("target language") << "targetLanguageCombo" << "中文" << 0 << 0;
    QTest::newRow("chinese engine") << "chineseEngineCombo" << "中文识别引擎1" << 0 << 0;
    QTest::newRow("display mode") << "displayModeCombo" << "全屏模式" << 0 << 0;
    QTest::newRow("position") << "positionCombo" << "屏幕底部" << 0 << 0;
    QTest::newRow("source text size") << "sourceTextSizeSpin" << "30" << 10 << 200;
    QTest::newRow("target text size") << "targetTextSizeSpin" << "40" << 10 << 200;
    QTest::newRow("maximum lines") << "maxLinesSpin" << "5" << 5 << 15;
}

void TestMainWindow::inputDefaults()
{
    QFETCH(QString, input);
    QFETCH(QString, value);
    QFETCH(int, minimum);
    QFETCH(int, maximum);

    QWidget *widget = m_window->findChild<QWidget *>(input);
    QVERIFY(widget);
    // The type of the widget found decides the check. Whatever is not a combo has to be a spin
    // box.
    if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        QCOMPARE(combo->currentText(), value);
    } else {
        auto *spin = qobject_cast<QSpinBox *>(widget);
        QVERIFY(spin);
        // The expected value is text for both kinds of input, so a spin value of 30 is compared as
        // "30".
        QCOMPARE(QString::number(spin->value()), value);
        QCOMPARE(spin->minimum(), minimum);
        QCOMPARE(spin->maximum(), maximum);
        QCOMPARE(spin->width(), 115);
    }

    // The getters have to agree with the displayed defaults before any input is touched: 英文 goes
    // with "en" and 中文 with "zh-CHS".
    QCOMPARE(m_window->SourceLanguage(), QStringLiteral("en"));
    QCOMPARE(m_window->TargetLanguage(), QStringLiteral("zh-CHS"));
    QVERIFY(!m_window->UseSecondChineseEngine());
}

void TestMainWindow::rowVisibility()
{
    // These states follow from the defaults: an English source needs no choice of Chinese engine,
    // and full-screen mode takes a line limit but no position.
    QVERIFY(Find<QWidget>(*m_window, "chineseEngineRow")->isHidden());
    QVERIFY(Find<QWidget>(*m_window, "positionRow")->isHidden());
    QVERIFY(!Find<QWidget>(*m_window, "maxLinesRow")->isHidden());
}

void TestMainWindow::chineseEngineRule()
{
    auto *source = Find<QComboBox>(*m_window, "sourceLanguageCombo");
    auto *target = Find<QComboBox>(*m_window, "targetLanguageCombo");
    auto *engine = Find<QComboBox>(*m_window, "chineseEngineCombo");
    auto *engineRow = Find<QWidget>(*m_window, "chineseEngineRow");

    // Index 1 is Chinese. Choosing it reveals the engine row and moves the target from Chinese to
    // English, so that source and target differ.
    Activate(source, 1);
    QCOMPARE(m_window->SourceLanguage(), QStringLiteral("zh-CHS"));
    QVERIFY(!engineRow->isHidden());
    QCOMPARE(target->currentText(), QStringLiteral("英文"));
    QCOMPARE(m_window->TargetLanguage(), QStringLiteral("en"));

    Activate(engine, 1);
    QVERIFY(m_window->UseSecondChineseEngine());
    Activate(engine, 0);
    QVERIFY(!m_window->UseSecondChineseEngine());

    // The way back has to undo all of it: the source is English, the engine row is hidden and the
    // target is Chinese again.
    Activate(source, 0);
    QCOMPARE(m_window->SourceLanguage(), QStringLiteral("en"));
    QVERIFY(engineRow->isHidden());
    QCOMPARE(target->currentText(), QStringLiteral("中文"));
    QCOMPARE(m_window->TargetLanguage(), QStringLiteral("zh-CHS"));

    // The choice is made only by the engine combo itself.
    m_window->OnASREngineChanged(1);
    // The call passed 1 while the combo still stands at 0, and the flag stays with the combo.
    QVERIFY(!m_window->UseSecondChineseEngine());
}

void TestMainWindow::targetLanguage()
{
    auto *target = Find<QComboBox>(*m_window, "targetLanguageCombo");
    Activate(target, 6);
    QCOMPARE(m_window->TargetLanguage(), QStringLiteral("ar"));
    // Changeable while a session runs.
    emit m_window->start();
    QVERIFY(target->isEnabled());
    Activate(target, 2);
    QCOMPARE(m_window->TargetLanguage(), QStringLiteral("ja"));
}

void TestMainWindow::lockedWhileRunning_data()
{
    QTest::addColumn<QString>("input");
    // True for an input that has to be disabled between start() and stop(). Only the source
    // language and the Chinese engine are; the others stay adjustable during a session.
    QTest::addColumn<bool>("locked");

    QTest::newRow("source language") << "sourceLanguageCombo" << true;
    QTest::newRow("chinese engine") << "chineseEngineCombo" << true;
    QTest::newRow("target language") << "targetLanguageCombo" << false;
    QTest::newRow("display mode") << "displayModeCombo" << false;
    QTest::newRow("position") << "positionCombo" << false;
    QTest::newRow("source text size") << "sourceTextSizeSpin" << false;
    QTest::newRow("target text size") << "targetTextSizeSpin" << false;
    QTest::newRow("maximum lines") << "maxLinesSpin" << false;
}

void TestMainWindow::lockedWhileRunning()
{
    QFETCH(QString, input);
    QFETCH(bool, locked);

    QWidget *widget = m_window->findChild<QWidget *>(input);
    QVERIFY(widget);
    const QList<QRadioButton *> sources = m_window->findChildren<QRadioButton *>();
    const QList<QCheckBox *> screens = m_window->findChildren<QCheckBox *>();
    // Without these two checks the loops below would pass on empty lists.
    QVERIFY(!sources.isEmpty());
    QVERIFY(!screens.isEmpty());

    emit m_window->start();
    // No event loop runs between the emit and this check, so the slots have to set the lock within
    // the emit itself.
    QCOMPARE(widget->isEnabled(), !locked);
    for (const QRadioButton *radio : sources)
        QVERIFY(!radio->isEnabled());
    for (const QCheckBox *check : screens)
        QVERIFY(check->isEnabled());

    emit m_window->stop();
    // Holds for each row, locked or not: after stop() no input may stay disabled.
    QVERIFY(widget->isEnabled());
    for (const QRadioButton *radio : sources)
        QVERIFY(radio->isEnabled());
}

void TestMainWindow::screenPage()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    const auto &records = m_window->ScreenRecords();
    QCOMPARE(int(records.size()), screens.size());

    QWidget *page = m_window->TabWidget()->GetPage(QMainFrameWindow::kTabScreens);
    const QList<QCheckBox *> checks = page->findChildren<QCheckBox *>();
    QCOMPARE(checks.size(), screens.size());
    QCOMPARE(checks.first()->text(), QStringLiteral("本机屏幕"));
    // The notice is looked for only with a single screen; with several, the test says nothing
    // about it.
    if (screens.size() == 1)
        QVERIFY(LabelTexts(page).contains(QStringLiteral("无外接屏幕")));

    for (const ZRASR::QScreenUserData *record : records) {
        // Only the primary screen starts out checked and viewed. The other records exist from the
        // start too, each with its own subtitle window.
        const bool primary = record->screen == QGuiApplication::primaryScreen();
        QCOMPARE(record->checked, primary);
        QCOMPARE(record->viewed, primary);
        QVERIFY(record->subtitleWindow);
        // Without a parent it is a top-level window whose visibility does not follow the main
        // window's, which is why closing() checks that it gets hidden as well.
        QVERIFY(!record->subtitleWindow->parent());
        QVERIFY(record->subtitleWindow->isHidden());
        QCOMPARE(record->subtitleWindow->width(), record->screen->availableGeometry().width());
    }
}

void TestMainWindow::uncheckedScreenHidesWindow()
{
    ZRASR::QScreenUserData *record = m_window->ScreenRecords().front();
    record->subtitleWindow->ShowOnScreen();
    QVERIFY(record->subtitleWindow->isVisible());

    // This box and the front record have to stand for the same screen, otherwise the test would
    // watch the wrong window.
    auto *check = m_window->TabWidget()->GetPage(0)->findChildren<QCheckBox *>().first();
    // setChecked() emits toggled() but not clicked(), so the record has to follow the change of
    // state and not the mouse click.
    check->setChecked(false);
    QVERIFY(!record->checked);
    QVERIFY(record->subtitleWindow->isHidden());
    check->setChecked(true);
    QVERIFY(record->checked);
    // It shows again with the next start or result, not at once.
    QVERIFY(record->subtitleWindow->isHidden());
}

void TestMainWindow::subtitleSettingsReachWindows()
{
    QSubTitleWindow *window = m_window->ScreenRecords().front()->subtitleWindow;

    // Index 1 is the overlay mode. It swaps the two rows: the position can now be chosen, and the
    // line limit disappears.
    Activate(Find<QComboBox>(*m_window, "displayModeCombo"), 1);
    QCOMPARE(window->DisplayMode(), int(QSubTitleWindow::ST_Overlay));
    QVERIFY(!Find<QWidget>(*m_window, "positionRow")->isHidden());
    QVERIFY(Find<QWidget>(*m_window, "maxLinesRow")->isHidden());

    Activate(Find<QComboBox>(*m_window, "positionCombo"), 0);
    QCOMPARE(window->Position(), int(QSubTitleWindow::ST_Top));
    m_window->OnSubtitlePostionChanged(-1); // nothing chosen: nothing changes
    m_window->OnSubtitlePostionChanged(3);
    // The position combo has the indexes 0 to 2, so -1 and 3 lie just outside at either end, and
    // the top position chosen before has to survive both.
    QCOMPARE(window->Position(), int(QSubTitleWindow::ST_Top));

    // setValue() emits valueChanged() itself, so no helper like Activate() is needed. The signal
    // comes only on a real change; 24, 50 and 9 differ from the defaults 30, 40 and 5 and lie
    // within the limits.
    Find<QSpinBox>(*m_window, "sourceTextSizeSpin")->setValue(24);
    Find<QSpinBox>(*m_window, "targetTextSizeSpin")->setValue(50);
    Find<QSpinBox>(*m_window, "maxLinesSpin")->setValue(9);
    QCOMPARE(window->SourceTextSize(), 24);
    QCOMPARE(window->TargetTextSize(), 50);
    QCOMPARE(window->MaxLines(), 9);

    Activate(Find<QComboBox>(*m_window, "displayModeCombo"), 0);
    QCOMPARE(window->DisplayMode(), int(QSubTitleWindow::ST_FullScreen));
    QVERIFY(Find<QWidget>(*m_window, "positionRow")->isHidden());
    QVERIFY(!Find<QWidget>(*m_window, "maxLinesRow")->isHidden());
}

void TestMainWindow::clearButton()
{
    QSubTitleWindow *window = m_window->ScreenRecords().front()->subtitleWindow;
    window->AddSentence(QStringLiteral("sentence"));
    m_window->show();
    QTest::mouseClick(Find<QWidget>(*m_window, "clearButton"), Qt::LeftButton);
    // A cleared window still has one row with an empty text, so the expected list holds one empty
    // string and is not itself empty.
    QCOMPARE(window->RowTexts(), QStringList{QString()});
}

void TestMainWindow::stopFromSubtitleWindow()
{
    QSubTitleWindow *window = m_window->ScreenRecords().front()->subtitleWindow;
    window->AddSentence(QStringLiteral("sentence"));
    window->ShowOnScreen();
    // The spy records only what is emitted after it is made, so it has to come before stopASR().
    QSignalSpy stops(m_window.get(), &QMainFrameWindow::stop);

    emit window->stopASR();
    // One request from the subtitle window has to become exactly one stop() of the main window.
    // The same request hides the subtitle window and clears its rows, as the next checks show.
    QCOMPARE(stops.count(), 1);
    QVERIFY(window->isHidden());
    QCOMPARE(window->RowTexts(), QStringList{QString()});
    QVERIFY(LabelTexts(m_window->PlayButton()).contains(QStringLiteral("开始同传")));
}

void TestMainWindow::closing()
{
    m_window->show();
    QSubTitleWindow *window = m_window->ScreenRecords().front()->subtitleWindow;
    window->ShowOnScreen();
    QSignalSpy stops(m_window.get(), &QMainFrameWindow::stop);

    QTest::mouseClick(Find<QWidget>(*m_window, "closeButton"), Qt::LeftButton);
    QVERIFY(m_window->isHidden());
    QVERIFY(window->isHidden());
    // Closing emits stop() once, even though this test has started no session.
    QCOMPARE(stops.count(), 1);
    QVERIFY(!m_window->HasStopHotKey());
    // No other window keeps the program alive.
    for (const QWidget *widget : QApplication::topLevelWidgets()) {
        // Qt ends the program when the last visible window with WA_QuitOnClose is closed. A window
        // that stays visible must therefore lack the attribute, while a hidden one may keep it.
        // The class name in the message tells which window fails.
        QVERIFY2(!widget->isVisible() || !widget->testAttribute(Qt::WA_QuitOnClose),
                 widget->metaObject()->className());
    }
}

// Creates the QApplication before the test object and runs the private slots in the order of their
// declaration.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
