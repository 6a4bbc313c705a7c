#include "WebEngineTestMain.h"
#include "MessageBoxCloser.h"
#include "QAudioUserData.h"
#include "QScreenShotWidget.h"
#include "QScreenUserData.h"
#include "QSubTitleWindow.h"
#include "QZrPlayButton.h"
#include "QZrTabWidget.h"
#include "ServicesWindow.h"
#include "TestSettings.h"
#include "WidgetKit.h"

#include <QApplication>
#include <QAudioDeviceInfo>
#include <QCheckBox>
#include <QPointer>
#include <QProcess>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using ZRASR::QMainFrameWindow;

namespace {

// Longer than two rounds of the device watch.
constexpr int kWatchRounds = 2500;

// Runs pactl against the test server; false when it fails.
bool Pactl(const QStringList &arguments, QString *output = nullptr)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), arguments);
    if (!pactl.waitForFinished(10000) || pactl.exitStatus() != QProcess::NormalExit
        || pactl.exitCode() != 0) {
        qWarning("pactl %s failed: %s", qPrintable(arguments.join(QLatin1Char(' '))),
                 pactl.readAllStandardError().constData());
        return false;
    }
    if (output)
        *output = QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
    return true;
}

QString Sources()
{
    QString sources;
    Pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}, &sources);
    return sources;
}

QStringList RowNames(const QMainFrameWindow &window)
{
    QStringList names;
    for (const ZRASR::QAudioUserData *record : window.AudioRecords())
        names << qobject_cast<QRadioButton *>(record->parent())->text();
    return names;
}

QString SelectedRow(const QMainFrameWindow &window)
{
    for (const ZRASR::QAudioUserData *record : window.AudioRecords()) {
        if (record->selected)
            return qobject_cast<QRadioButton *>(record->parent())->text();
    }
    return QString();
}

} // namespace

// The device watch against the private PulseAudio server of the test
// command: a null sink loaded while the window runs adds its monitor to the
// sound sources.
class TestDeviceWatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sourceAddedWhileIdleRebuildsPage();
    void noRebuildDuringSession();
    void screenChangeRebuildsScreenPage();

private:
    // Adds a sink to the test server; its monitor is a new source.
    bool AddSource();
    QWidget *SourcePage() const { return m_window->TabWidget()->GetPage(QMainFrameWindow::kTabAudioSource); }

    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<MessageBoxCloser> m_boxes;
    std::unique_ptr<ServicesWindow> m_window;
    QString m_module;
    QString m_sourceName;
};

void TestDeviceWatch::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"),
             "needs the PulseAudio test server of scripts/test-services.sh");
    ZRUI::InitWidgetKit();
    m_boxes = std::make_unique<MessageBoxCloser>();
    // No update server and no account service: the delayed start asks
    // nobody.
    m_settings = std::make_unique<TestSettings>();
    m_settings->set(QStringLiteral("update/server"), QString());
    m_settings->set(QStringLiteral("account/login_url"), QString());
    m_settings->set(QStringLiteral("account/service_url"), QString());
}

void TestDeviceWatch::init()
{
    m_window = std::make_unique<ServicesWindow>();
}

void TestDeviceWatch::cleanup()
{
    m_window.reset();
    if (!m_module.isEmpty())
        Pactl({QStringLiteral("unload-module"), m_module});
    m_module.clear();
    // The server has forgotten the sink before the next window lists.
    if (!m_sourceName.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(!Sources().contains(m_sourceName + QLatin1Char('\t')), 5000);
    m_sourceName.clear();
    QVERIFY(m_boxes->texts().isEmpty());
}

bool TestDeviceWatch::AddSource()
{
    const QString sink = QStringLiteral("parlane_watch_%1").arg(QCoreApplication::applicationPid());
    m_sourceName = sink + QStringLiteral(".monitor");
    return Pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                  QStringLiteral("sink_name=") + sink},
                 &m_module);
}

void TestDeviceWatch::sourceAddedWhileIdleRebuildsPage()
{
    const QPointer<QWidget> oldPage = SourcePage();
    const QString defaultInput = QAudioDeviceInfo::defaultInputDevice().deviceName();
    QCOMPARE(SelectedRow(*m_window), defaultInput);
    // Another row chosen, and the start button off: both come back.
    qobject_cast<QRadioButton *>(m_window->AudioRecords().back()->parent())->click();
    m_window->PlayButton()->setEnabled(false);

    // Nothing changes, nothing is rebuilt.
    QTest::qWait(kWatchRounds);
    QCOMPARE(SourcePage(), oldPage.data());

    QVERIFY(AddSource());
    QTRY_VERIFY_WITH_TIMEOUT(oldPage.isNull(), 5000);
    QVERIFY(SourcePage());
    QVERIFY(RowNames(*m_window).contains(m_sourceName));
    QCOMPARE(SelectedRow(*m_window), defaultInput);
    QVERIFY(m_window->PlayButton()->isEnabled());
    // The new page is the one on the tab.
    QCOMPARE(SourcePage()->findChildren<QRadioButton *>().size(),
             int(m_window->AudioRecords().size()));

    // Gone again: the row goes with the next rebuild.
    const QPointer<QWidget> withSource = SourcePage();
    QVERIFY(Pactl({QStringLiteral("unload-module"), m_module}));
    m_module.clear();
    QTRY_VERIFY_WITH_TIMEOUT(withSource.isNull(), 5000);
    QVERIFY(!RowNames(*m_window).contains(m_sourceName));
}

void TestDeviceWatch::noRebuildDuringSession()
{
    const QPointer<QWidget> oldPage = SourcePage();
    const QStringList oldRows = RowNames(*m_window);
    m_window->SetRunning(true);

    QVERIFY(AddSource());
    QTest::qWait(kWatchRounds);
    QCOMPARE(SourcePage(), oldPage.data());
    QCOMPARE(RowNames(*m_window), oldRows);

    // The session ends: the page catches up.
    m_window->SetRunning(false);
    QTRY_VERIFY_WITH_TIMEOUT(oldPage.isNull(), 5000);
    QVERIFY(RowNames(*m_window).contains(m_sourceName));
}

void TestDeviceWatch::screenChangeRebuildsScreenPage()
{
    QWidget *const oldPage = m_window->TabWidget()->GetPage(QMainFrameWindow::kTabScreens);
    const QPointer<QWidget> oldPageGuard = oldPage;
    QCOMPARE(int(m_window->ScreenRecords().size()), 1);
    ZRASR::QScreenUserData *oldRecord = m_window->ScreenRecords().front();
    const QPointer<ZRASR::QSubTitleWindow> oldWindow = oldRecord->subtitleWindow;
    // A choice on the old page that the new one does not keep.
    qobject_cast<QCheckBox *>(oldRecord->parent())->setChecked(false);

    // The same signals the platform gives when a screen comes or goes.
    emit qApp->screenAdded(QGuiApplication::primaryScreen());

    QVERIFY(oldPageGuard.isNull());
    QVERIFY(oldWindow.isNull());
    QWidget *page = m_window->TabWidget()->GetPage(QMainFrameWindow::kTabScreens);
    QVERIFY(page);
    QCOMPARE(int(m_window->ScreenRecords().size()), QGuiApplication::screens().size());
    ZRASR::QScreenUserData *record = m_window->ScreenRecords().front();
    QCOMPARE(record->screen, QGuiApplication::primaryScreen());
    QVERIFY(record->checked);
    QVERIFY(record->viewed);
    QVERIFY(qobject_cast<QCheckBox *>(record->parent())->isChecked());
    QVERIFY(record->thumbnail->IsChecked());
    QCOMPARE(record->thumbnail->parentWidget(), page);

    const QPointer<QWidget> addedPage = page;
    emit qApp->screenRemoved(QGuiApplication::primaryScreen());
    QVERIFY(addedPage.isNull());
    QCOMPARE(int(m_window->ScreenRecords().size()), 1);
}

PARLANE_WEBENGINE_TEST_MAIN(TestDeviceWatch)

#include "tst_devicewatch.moc"
