// Subtitle latency inside Parlane as the audience sees it, in the subtitle
// window's default full-screen mode: from a recognition result on the
// engine's socket to its live line painted on the screen, and from a
// translation reply to its committed row painted. Both services are fakes on
// 127.0.0.1; the numbers include the loopback hops, the engine's parsing and
// trace, the translation request, the window's own work and the painting.

#include "FakeHttpServer.h"
#include "FakeWebSocketServer.h"
#include "QMainFrameWindow.h"
#include "QScreenUserData.h"
#include "QSubTitleWindow.h"
#include "TestSettings.h"
#include "WidgetKit.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QHash>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

class BenchWindow : public ZRASR::QMainFrameWindow
{
public:
    using QMainFrameWindow::StartSession;
    using QMainFrameWindow::StopSession;

    ZRASR::QSubTitleWindow *Subtitle() const { return screenRecords.front()->subtitleWindow; }
};

// Watches the paint events of one window: Shown() turns true once a widget
// of the window has been painted while `shows` held. The time taken after the
// event loop returns from that pass includes the painting and the flush.
class PaintProbe : public QObject
{
public:
    explicit PaintProbe(QWidget *window)
        : window(window)
    {
        qApp->installEventFilter(this);
    }

    void Expect(std::function<bool()> condition)
    {
        shows = std::move(condition);
        shown = false;
    }
    bool Shown() const { return shown; }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !shown && shows && object->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(object);
            if ((widget == window || window->isAncestorOf(widget)) && shows())
                shown = true;
        }
        return false;
    }

private:
    QWidget *window;
    std::function<bool()> shows;
    bool shown = false;
};

// Fake services, settings and a running English session.
struct Fixture
{
    Fixture()
    {
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
        QDir::setCurrent(home.path());

        asr.listen();
        http.listen();
        http.setHandler([this](const FakeHttpRequest &request) {
            FakeHttpResponse response;
            const QString text = request.query.queryItemValue(QStringLiteral("i"), QUrl::FullyDecoded);
            response.body = QStringLiteral(R"({"error":0,"translateResult":[[{"tgt":"T:%1"}]]})").arg(text).toUtf8();
            replied.insert(text, Clock::now());
            return response;
        });
        settings.set(QStringLiteral("engines/zr_endpoint"), asr.url(QStringLiteral("/zr")).toString() + QLatin1Char('?'));
        settings.set(QStringLiteral("translate/url_template"),
                     http.url(QStringLiteral("/translate_a")).toString()
                         + QStringLiteral("?keyfrom=%1&client=%2&i=%3&from=%4&to=%5&salt=%6&sign=%7&id=%8"));
        settings.set(QStringLiteral("usage/server"), http.url(QString()).toString());
        settings.set(QStringLiteral("update/server"), QString());
        settings.set(QStringLiteral("account/service_url"), QString());
        settings.set(QStringLiteral("account/login_url"), QString());

        // A machine without sound devices says so in a box; answer it.
        QObject::connect(&boxes, &QTimer::timeout, [] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                    box->done(QMessageBox::Ok);
            }
        });
        boxes.start(10);

        window = std::make_unique<BenchWindow>();
        window->StartSession(false);
        while (asr.openClientCount() == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        Settle(200);
    }

    ~Fixture() { window->StopSession(false, false); }

    static void Settle(int ms)
    {
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    QTemporaryDir home;
    TestSettings settings;
    FakeWebSocketServer asr;
    FakeHttpServer http;
    QHash<QString, Clock::time_point> replied;
    QTimer boxes;
    std::unique_ptr<BenchWindow> window;
};

QString ZrResult(int end, const QString &text)
{
    return QStringLiteral(R"({"errorCode":"0","action":"recognition","result":[{"seg_id":4242,)"
                          R"("st":{"type":1,"bg":0,"ed":%1,"ws":[{"w":"%2"}]}}]})")
        .arg(end)
        .arg(text);
}

void Report(benchmark::State &state, std::vector<double> &latencies)
{
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty())
        return;
    state.counters["median_us"] = latencies[latencies.size() / 2];
    state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
}

} // namespace

// From the fake recognizer's send of a partial result to its translation
// painted as the live line of the full-screen column (the default mode shows
// no source line). Every result lies far enough past the previous one to be
// translated at once.
static void BM_ResultToPaintedLine(benchmark::State &state)
{
    Fixture fixture;
    ZRASR::QSubTitleWindow *subtitle = fixture.window->Subtitle();
    if (subtitle->DisplayMode() != ZRASR::QSubTitleWindow::ST_FullScreen || !subtitle->isVisible()) {
        state.SkipWithError("the subtitle window is not shown full screen");
        return;
    }
    PaintProbe probe(subtitle);
    int end = 100;
    // The first result of the segment only opens it.
    fixture.asr.sendText(ZrResult(end, QStringLiteral("opening")));
    Fixture::Settle(100);
    std::vector<double> latencies;
    int n = 0;
    for (auto _ : state) {
        const QString text = QStringLiteral("words of result %1").arg(++n);
        const QString line = QStringLiteral("T:") + text;
        end += 1100;
        probe.Expect([subtitle, line] {
            const QStringList rows = subtitle->RowTexts();
            return !rows.isEmpty() && rows.last() == line;
        });
        const Clock::time_point sent = Clock::now();
        fixture.asr.sendText(ZrResult(end, text));
        while (!probe.Shown() && Clock::now() - sent < std::chrono::seconds(5))
            QCoreApplication::processEvents();
        if (!probe.Shown()) {
            state.SkipWithError("the live line was not painted within 5 s");
            break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
        state.SetIterationTime(seconds);
        latencies.push_back(seconds * 1e6);
    }
    Report(state, latencies);
}
BENCHMARK(BM_ResultToPaintedLine)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

// From the fake translation service's reply to the sentence's committed row
// painted in the full-screen column.
static void BM_TranslationReplyToPaintedRow(benchmark::State &state)
{
    Fixture fixture;
    ZRASR::QSubTitleWindow *subtitle = fixture.window->Subtitle();
    if (subtitle->DisplayMode() != ZRASR::QSubTitleWindow::ST_FullScreen || !subtitle->isVisible()) {
        state.SkipWithError("the subtitle window is not shown full screen");
        return;
    }
    PaintProbe probe(subtitle);
    int end = 100;
    std::vector<double> latencies;
    int n = 0;
    for (auto _ : state) {
        const QString sentence = QStringLiteral("finished sentence %1").arg(++n);
        const QString row = QStringLiteral("T:") + sentence;
        probe.Expect([subtitle, row] {
            const QStringList rows = subtitle->RowTexts();
            return rows.size() >= 2 && rows.at(rows.size() - 2) == row;
        });
        fixture.window->OnIatResult(sentence, 0, ++end, false);
        // The next sentence begins: the held one is queued and requested.
        fixture.window->OnIatResult(QStringLiteral("next"), 0, ++end, true);
        const Clock::time_point asked = Clock::now();
        while (!probe.Shown() && Clock::now() - asked < std::chrono::seconds(5))
            QCoreApplication::processEvents();
        if (!probe.Shown()) {
            state.SkipWithError("the committed row was not painted within 5 s");
            break;
        }
        const Clock::time_point painted = Clock::now();
        const double seconds = std::chrono::duration<double>(painted - fixture.replied.value(sentence)).count();
        state.SetIterationTime(seconds);
        latencies.push_back(seconds * 1e6);
    }
    Report(state, latencies);
}
BENCHMARK(BM_TranslationReplyToPaintedRow)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window's login page runs in Chromium, which has no sandbox as root.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QApplication app(argc, argv);
    ZRUI::InitWidgetKit();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
