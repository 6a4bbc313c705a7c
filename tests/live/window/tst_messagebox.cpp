/*
 * Checks a message box from the outside, by finding its child widgets, sending mouse events and
 * comparing what it shows. Qt Test runs the private slots as test functions and feeds
 * buttonsHideFirst and buttonWidths with rows from the slot of the same name ending in _data. The
 * tests build their own box on the stack, show it and wait until it is exposed. Where a test needs
 * the push buttons it takes them by position, so index 0 is cancel and index 1 is OK.
 */
#include "QZrIconButton.h"
#include "QZrMessageBox.h"
#include "QZrPushButton.h"

#include <QLabel>
#include <QTest>

#include <memory>

using ZRUI::QZrMessageBox;
using ZRUI::QZrPushButton;

namespace {

// layout() finds the text label by comparing with this whole string, so the line break and the
// trailing space count too.
const QString kText = QStringLiteral(
    "确定要结束直播吗?\n结束直播后，现场端以及译员端、观众端将会都显示本场会议同传直播已结束。 ");

// The box's push buttons from left to right: cancel, then OK.
QList<QZrPushButton *> Buttons(const QWidget &box)
{
    // findChildren follows the object tree, not the screen, so the sort is what gives the indexes
    // their meaning. Callers show the box first, so that the positions are settled.
    QList<QZrPushButton *> buttons = box.findChildren<QZrPushButton *>();
    std::sort(buttons.begin(), buttons.end(),
              [](const QWidget *a, const QWidget *b) { return a->x() < b->x(); });
    return buttons;
}

} // namespace

class TestMessageBox : public QObject
{
    Q_OBJECT

private slots:
    void buttonsHideFirst_data();
    void buttonsHideFirst();
    void buttonWidths_data();
    void buttonWidths();
    void colours();
    void layout();
};

// An expected entry joins the signal with the box's state during emission: "cancel hidden" means
// the box was already hidden when the handler ran. The close icon expects an empty list, so it
// must report neither choice.
void TestMessageBox::buttonsHideFirst_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("cancel") << "cancel" << QStringList{"cancel hidden"};
    QTest::newRow("ok") << "ok" << QStringList{"ok hidden"};
    QTest::newRow("close icon") << "close" << QStringList();
}

void TestMessageBox::buttonsHideFirst()
{
    QFETCH(QString, button);
    QFETCH(QStringList, expected);

    // Declared before the box so that it is destroyed after it; in the other order the parent
    // would try to delete a box that lives on the stack.
    QWidget parent;
    QZrMessageBox box(&parent, QStringLiteral("提醒"), kText, QStringLiteral("点错了"),
                      QStringLiteral("确认结束直播"));
    QStringList events;
    const auto state = [&box] { return box.isVisible() ? QStringLiteral("visible") : QStringLiteral("hidden"); };
    connect(&box, &QZrMessageBox::MBcancle, this, [&] { events << "cancel " + state(); });
    connect(&box, &QZrMessageBox::MBok, this, [&] { events << "ok " + state(); });
    QVERIFY(!box.isVisible());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    const QList<QZrPushButton *> buttons = Buttons(box);
    // A failed QCOMPARE returns from the test function, so the indexing below runs only with two
    // buttons.
    QCOMPARE(buttons.size(), 2);
    // The push buttons get a press without a release, so they must act on the press alone. The
    // icon gets a full click.
    if (button == QLatin1String("close"))
        QTest::mouseClick(box.findChild<ZRUI::QZrIconButton *>(), Qt::LeftButton);
    else
        QTest::mousePress(buttons.at(button == QLatin1String("ok") ? 1 : 0), Qt::LeftButton);
    QCOMPARE(events, expected);
    QVERIFY(!box.isVisible());
    // Hiding must not detach the box from its parent.
    QCOMPARE(box.parent(), &parent);
}

// The expected widths fit 15 pixels per character plus 10: three characters give 55, six give 100,
// four give 70 and one gives 25.
void TestMessageBox::buttonWidths_data()
{
    QTest::addColumn<QString>("cancelText");
    QTest::addColumn<QString>("okText");
    QTest::addColumn<int>("cancelWidth");
    QTest::addColumn<int>("okWidth");

    QTest::newRow("live end") << QStringLiteral("点错了") << QStringLiteral("确认结束直播") << 55 << 100;
    QTest::newRow("four characters") << QStringLiteral("再想一想") << QStringLiteral("好") << 70 << 25;
}

void TestMessageBox::buttonWidths()
{
    QFETCH(QString, cancelText);
    QFETCH(QString, okText);
    QFETCH(int, cancelWidth);
    QFETCH(int, okWidth);

    QZrMessageBox box(nullptr, QStringLiteral("提醒"), kText, cancelText, okText);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QList<QZrPushButton *> buttons = Buttons(box);
    QCOMPARE(buttons.size(), 2);
    QCOMPARE(buttons.at(0)->size(), QSize(cancelWidth, 30));
    QCOMPARE(buttons.at(1)->size(), QSize(okWidth, 30));
    QCOMPARE(buttons.at(0)->findChild<QLabel *>()->text(), cancelText);
    QCOMPARE(buttons.at(1)->findChild<QLabel *>()->text(), okText);
}

void TestMessageBox::colours()
{
    QZrMessageBox box(nullptr, QStringLiteral("提醒"), kText, QStringLiteral("点错了"), QStringLiteral("确认结束直播"));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QList<QZrPushButton *> buttons = Buttons(box);
    QCOMPARE(buttons.size(), 2);
    using T = ButtonColorTable;
    // Rows are cancel and OK; columns follow the order of states below. So b = 1, s = 2 expects
    // QColor(121, 167, 255) for a pressed OK button.
    const QList<QList<QColor>> fills{
        {QColor(37, 137, 52), QColor(25, 97, 37), QColor(21, 79, 30), QColor(37, 137, 52)},
        {QColor(255, 103, 111), QColor(240, 47, 60), QColor(121, 167, 255), QColor(255, 103, 111)},
    };
    const int states[] = {T::Normal, T::Hover, T::Pressed, T::Disabled};
    // Kept as a copy, because the temporary button is gone at the end of this statement.
    const ButtonColorTable defaults = QZrPushButton().Colors();
    for (int b = 0; b < 2; ++b) {
        const ButtonColorTable &colors = buttons.at(b)->Colors();
        for (int s = 0; s < 4; ++s) {
            QCOMPARE(colors.Color(states[s], T::Fill), fills.at(b).at(s));
            QCOMPARE(colors.Color(states[s], T::Border), QColor(Qt::white));
            QCOMPARE(colors.Color(states[s], T::Text), QColor(Qt::white));
            // Roles other than these three must still have the values of a default button.
            for (int role = 0; role < T::kRoles; ++role) {
                if (role != T::Fill && role != T::Border && role != T::Text)
                    QCOMPARE(colors.Color(states[s], role), defaults.Color(states[s], role));
            }
        }
    }
}

void TestMessageBox::layout()
{
    QZrMessageBox box(nullptr, QStringLiteral("提醒"), kText, QStringLiteral("点错了"), QStringLiteral("确认结束直播"));
    QVERIFY(box.windowFlags().testFlag(Qt::Tool));
    QVERIFY(box.windowFlags().testFlag(Qt::SubWindow));
    QVERIFY(!box.isModal());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.minimumSize(), QSize(392, 206));
    QCOMPARE(box.size(), QSize(392, 206));
    // The starting size is a minimum, not a fixed size: growing must take effect.
    box.resize(500, 300);
    QCOMPARE(box.size(), QSize(500, 300));

    QLabel *text = nullptr;
    QLabel *title = nullptr;
    // The button captions are QLabels as well, so the two labels are told apart by their text.
    for (QLabel *label : box.findChildren<QLabel *>()) {
        if (label->text() == kText)
            text = label;
        if (label->text() == QStringLiteral("提醒"))
            title = label;
    }
    QVERIFY(text);
    QVERIFY(title);
    QVERIFY(text->wordWrap());
    QCOMPARE(title->font().weight(), int(QFont::Bold));
    QCOMPARE(title->font().pixelSize(), 14);
    QCOMPARE(text->font().pixelSize(), 13);
}

QTEST_MAIN(TestMessageBox)
#include "tst_messagebox.moc"
