/*
 * Checks what holds after one InitWidgetKit() call: the icons open and decode under :/icons/, and
 * a Chinese family name resolves to an installed CJK font. initTestCase() runs once before the
 * other slots, which build on the state it sets up. The data slot hands iconsAreCompiledIn() one
 * row per icon, so a failure names its file.
 */
#include "WidgetKit.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QRawFont>
#include <QTest>

class TestWidgetKit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void iconsAreCompiledIn_data();
    void iconsAreCompiledIn();
    void chineseFontFamilyMapsToCjkFont();
    void initTwiceAddsNothing();
};

void TestWidgetKit::initTestCase()
{
    ZRUI::InitWidgetKit();
}

void TestWidgetKit::iconsAreCompiledIn_data()
{
    QTest::addColumn<QString>("path");
    for (const char *name :
         { "app.ico", "close.svg", "close-hover.svg", "default-portrait.png", "headportrait.png",
           "help.png", "help-hover.png", "logo-main.svg", "logo-sub.svg", "minimize.svg",
           "minimize-hover.svg", "no-screen.svg", "right-arrow.svg", "screen-warning.svg",
           "start-disabled.svg", "start-normal.svg", "stop-trans.svg" })
        QTest::newRow(name) << QStringLiteral(":/icons/") + QLatin1String(name);
}

void TestWidgetKit::iconsAreCompiledIn()
{
    QFETCH(QString, path);
    QVERIFY(QFile::exists(path));
    // A file that exists can still fail to decode, for instance without the image plugin for SVG;
    // the error string then tells why.
    QImageReader reader(path);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QVERIFY(!QPixmap(path).isNull());
    QVERIFY(!QIcon(path).isNull());
}

void TestWidgetKit::chineseFontFamilyMapsToCjkFont()
{
    const QStringList families = QFontDatabase().families();
    bool anyInstalled = false;
    for (const QString &family : ZRUI::CjkFontFamilies())
        anyInstalled = anyInstalled || families.contains(family);
    QVERIFY2(anyInstalled, "no CJK font installed (fonts-noto-cjk or fonts-wqy-microhei)");

    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(20);
    // QFontInfo reports the family actually matched, not the one asked for.
    QVERIFY(ZRUI::CjkFontFamilies().contains(QFontInfo(font).family()));
    const QRawFont raw = QRawFont::fromFont(font);
    for (const QChar c : QStringLiteral("开始同传即将开始"))
        QVERIFY(raw.supportsCharacter(c));
}

void TestWidgetKit::initTwiceAddsNothing()
{
    // initTestCase() made the first call, so a second one that appended the same substitutes again
    // would make the lists differ.
    const QStringList before = QFont::substitutes(QStringLiteral("微软雅黑"));
    ZRUI::InitWidgetKit();
    QCOMPARE(QFont::substitutes(QStringLiteral("微软雅黑")), before);
    QVERIFY(QFile::exists(QStringLiteral(":/icons/close.svg")));
}

QTEST_MAIN(TestWidgetKit)
#include "tst_widgetkit.moc"
