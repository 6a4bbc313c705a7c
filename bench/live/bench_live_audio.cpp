// Audio latency inside ParlaneLive: how long the main window takes from a
// captured block to its bytes arriving from the binary socket at a live
// service on 127.0.0.1 (the ring buffer, the pump's worker, the hop back to
// the GUI thread, the client and the loopback hop). The baseline is the same
// 6400 bytes sent straight on a bare WebSocket to the same server.

#include "FakeWebSocketServer.h"
#include "QAudioUserData.h"
#include "QMainFrameWindow.h"
#include "TestSettings.h"
#include "WidgetKit.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBlock = 6400;

class BenchWindow : public ZRASR::QMainFrameWindow
{
public:
    void Capture(const QByteArray &block) { audioPump.Write(block); }
    void SilenceSources()
    {
        for (ZRASR::QAudioUserData *record : audioRecords)
            record->selected = false;
    }
};

void WaitUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void Report(benchmark::State &state, std::vector<double> &latencies)
{
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty())
        return;
    state.counters["median_us"] = latencies[latencies.size() / 2];
    state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
}

// A live service on 127.0.0.1 and settings that keep everything else local.
struct Service
{
    Service()
    {
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
        QDir::setCurrent(home.path());
        ws.listen();
        connect();
        settings.set(QStringLiteral("live/ws_base"), ws.url(QStringLiteral("/")).toString());
        settings.set(QStringLiteral("live/http_base"), QStringLiteral("http://127.0.0.1:9"));
        settings.set(QStringLiteral("usage/server"), QStringLiteral("http://127.0.0.1:9"));
        settings.set(QStringLiteral("update/server"), QString());
        // No code window, no update check: the conference is joined directly.
        settings.set(QStringLiteral("live/delayed_start_ms"), 3600000);
        settings.set(QStringLiteral("live/heartbeat_ms"), 3600000);

        // A machine without sound devices says so in a box; answer it.
        QObject::connect(&boxes, &QTimer::timeout, [] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                    box->done(QMessageBox::Ok);
            }
        });
        boxes.start(10);
    }

    void connect()
    {
        QObject::connect(&ws, &FakeWebSocketServer::binaryReceived, [this](const QByteArray &data) {
            ++received;
            receivedBytes += data.size();
        });
    }

    QTemporaryDir home;
    TestSettings settings;
    FakeWebSocketServer ws;
    QTimer boxes;
    int received = 0;
    qint64 receivedBytes = 0;
};

} // namespace

// From a captured block of 6400 bytes (200 ms of audio) handed to the window
// to its packet arriving at the service.
static void BM_CapturedBlockToBinarySocket(benchmark::State &state)
{
    Service service;
    BenchWindow window;
    window.SilenceSources();
    window.OnTryConnect(1234567, QStringLiteral("bench-token"));
    WaitUntil([&] { return service.ws.openClientCount() == 2; });
    window.OnTransButtonClicked();
    // The stream's first block carries the header: afterwards every block
    // makes exactly one packet.
    window.Capture(QByteArray(kBlock, '\1'));
    WaitUntil([&] { return service.received == 1; });

    std::vector<double> latencies;
    const QByteArray block(kBlock, '\2');
    for (auto _ : state) {
        const int before = service.received;
        const Clock::time_point captured = Clock::now();
        window.Capture(block);
        WaitUntil([&] { return service.received > before; });
        const double seconds = std::chrono::duration<double>(Clock::now() - captured).count();
        state.SetIterationTime(seconds);
        latencies.push_back(seconds * 1e6);
    }
    Report(state, latencies);
    state.SetBytesProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_CapturedBlockToBinarySocket)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// Baseline: the same bytes sent straight on a bare WebSocket.
static void BM_BareWebSocketSend(benchmark::State &state)
{
    Service service;
    QWebSocket socket;
    socket.open(service.ws.url(QStringLiteral("/hts-lumet-binaryapi")));
    WaitUntil([&] { return service.ws.openClientCount() == 1 && socket.state() == QAbstractSocket::ConnectedState; });

    std::vector<double> latencies;
    const QByteArray block(kBlock, '\2');
    for (auto _ : state) {
        const int before = service.received;
        const Clock::time_point sent = Clock::now();
        socket.sendBinaryMessage(block);
        WaitUntil([&] { return service.received > before; });
        const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
        state.SetIterationTime(seconds);
        latencies.push_back(seconds * 1e6);
    }
    Report(state, latencies);
    state.SetBytesProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_BareWebSocketSend)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ZRUI::InitWidgetKit();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
