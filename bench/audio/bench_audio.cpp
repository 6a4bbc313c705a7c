// Ring buffer throughput, format conversion throughput and the pump's
// latency from a stored block to its emitted packet, alone and in a stream of
// 20 ms capture blocks.

#include "AudioStreamConverter.h"
#include "QAudioPump.h"
#include "RingBuffer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using ZRASR::RingBuffer;

// One block in, one block out: two copies per byte, wrapping as it goes.
static void BM_RingBufferWriteRead(benchmark::State& state)
{
    const auto block = uint32_t(state.range(0));
    std::vector<char> in(block, 'a'), out(block);
    RingBuffer ring;
    ring.Reset(0);
    for (auto _ : state) {
        ring.Write(in.data(), block);
        benchmark::DoNotOptimize(ring.Read(out.data(), block));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * block);
}
BENCHMARK(BM_RingBufferWriteRead)->Arg(640)->Arg(6400)->Arg(65536);

// Capture-sized blocks in, packet-sized blocks out, as in a session.
static void BM_RingBufferCaptureToPackets(benchmark::State& state)
{
    const auto packet = uint32_t(state.range(0));
    constexpr uint32_t kBlock = 3200; // 100 ms of audio
    std::vector<char> in(kBlock, 'a'), out(packet);
    RingBuffer ring;
    ring.Reset(0);
    for (auto _ : state) {
        ring.Write(in.data(), kBlock);
        while (ring.Size() > packet)
            benchmark::DoNotOptimize(ring.Read(out.data(), packet));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
}
BENCHMARK(BM_RingBufferCaptureToPackets)->Arg(1280)->Arg(6400);

// Minutes (the argument) of 100 ms blocks stored while nothing reads them (a
// session that does not start): the ring, and as the baseline a naive ring
// that grows by twice the block each time, copying all it holds, whose cost
// grows with the square of the minutes.
static void BM_RingBufferMinutesUnread(benchmark::State& state)
{
    constexpr uint32_t kBlock = 3200;
    const int kBlocks = int(state.range(0)) * 600;
    std::vector<char> in(kBlock, 'a');
    for (auto _ : state) {
        RingBuffer ring;
        ring.Reset(0);
        for (int i = 0; i < kBlocks; ++i)
            ring.Write(in.data(), kBlock);
        benchmark::DoNotOptimize(ring.Size());
    }
}
BENCHMARK(BM_RingBufferMinutesUnread)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);

static void BM_NaiveGrowthMinutesUnread(benchmark::State& state)
{
    constexpr size_t kBlock = 3200;
    const int kBlocks = int(state.range(0)) * 600;
    std::vector<char> in(kBlock, 'a');
    for (auto _ : state) {
        std::vector<char> storage(RingBuffer::kDefaultCapacity);
        size_t stored = 0;
        for (int i = 0; i < kBlocks; ++i) {
            if (stored + kBlock + 1 > storage.size()) {
                std::vector<char> bigger(storage.size() + 2 * kBlock);
                std::copy(storage.begin(), storage.begin() + ptrdiff_t(stored), bigger.begin());
                storage.swap(bigger);
            }
            std::copy(in.begin(), in.end(), storage.begin() + ptrdiff_t(stored));
            stored += kBlock;
        }
        benchmark::DoNotOptimize(storage.data());
    }
}
BENCHMARK(BM_NaiveGrowthMinutesUnread)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// 48 kHz stereo 16-bit to the stream format, in 10 ms blocks.
static void BM_ConvertDeviceFormat(benchmark::State& state)
{
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(2);
    format.setSampleSize(16);
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setCodec(QStringLiteral("audio/pcm"));
    ZRASR::AudioStreamConverter converter(format);
    const QByteArray block(480 * 4, '\1');
    for (auto _ : state)
        benchmark::DoNotOptimize(converter.Convert(block));
    state.SetBytesProcessed(int64_t(state.iterations()) * block.size());
}
BENCHMARK(BM_ConvertDeviceFormat);

namespace {

using Clock = std::chrono::steady_clock;

void ReportPercentiles(benchmark::State& state, std::vector<double> latenciesUs)
{
    std::sort(latenciesUs.begin(), latenciesUs.end());
    if (latenciesUs.empty())
        return;
    state.counters["median_us"] = latenciesUs[latenciesUs.size() / 2];
    state.counters["p99_us"] = latenciesUs[std::min(latenciesUs.size() - 1, latenciesUs.size() * 99 / 100)];
    state.counters["max_us"] = latenciesUs.back();
}

// Runs the event loop until `deadline`.
void ServeUntil(Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        QEventLoop loop;
        QTimer::singleShot(int(left.count()), &loop, &QEventLoop::quit);
        loop.exec();
    }
    QCoreApplication::processEvents();
}

} // namespace

// Time from Write() of the block that exactly fills a packet to the packet's
// sendAudioData() on the owning thread: the worker's wake-up, the cut and the
// hop back through the event loop. Nothing is written ahead, so a packet that
// waited for the next block would show here as a timeout.
static void BM_PumpLatency(benchmark::State& state)
{
    const auto packetSize = quint32(state.range(0));
    ZRASR::QAudioPump pump;
    Clock::time_point emitted;
    int packets = 0;
    QObject::connect(&pump, &ZRASR::QAudioPump::sendAudioData, [&](const QByteArray&, bool) {
        emitted = Clock::now();
        ++packets;
    });
    pump.Start(packetSize, false, false);
    const QByteArray block(int(packetSize), '\1');

    std::vector<double> latencies;
    for (auto _ : state) {
        const int before = packets;
        const Clock::time_point written = Clock::now();
        pump.Write(block);
        const Clock::time_point giveUp = written + std::chrono::seconds(1);
        while (packets == before && Clock::now() < giveUp) {
            QEventLoop loop;
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
            QObject::connect(&pump, &ZRASR::QAudioPump::sendAudioData, &loop, &QEventLoop::quit);
            loop.exec();
        }
        if (packets == before) {
            state.SkipWithError("an exactly full packet was not sent");
            break;
        }
        const double seconds = std::chrono::duration<double>(emitted - written).count();
        state.SetIterationTime(seconds);
        latencies.push_back(seconds * 1e6);
    }
    pump.Stop();
    ReportPercentiles(state, std::move(latencies));
}
BENCHMARK(BM_PumpLatency)->Arg(1280)->Arg(6400)->UseManualTime()->Iterations(2000);

// What a session sees: a capture delivers a 20 ms block (640 bytes) every
// 20 ms, the stream begins with the WAV header, so packets end anywhere inside
// a block. For every packet: time from the Write() of the block holding its
// last byte to its sendAudioData(). Real time: each iteration is one block.
static void BM_PumpBlockStream(benchmark::State& state)
{
    const auto packetSize = qint64(state.range(0));
    constexpr int kBlockBytes = 640;
    constexpr auto kBlockPeriod = std::chrono::milliseconds(20);

    ZRASR::QAudioPump pump;
    std::vector<Clock::time_point> emittedAt;
    QObject::connect(&pump, &ZRASR::QAudioPump::sendAudioData,
                     [&](const QByteArray&, bool) { emittedAt.push_back(Clock::now()); });
    pump.Start(quint32(packetSize), true, false);
    const QByteArray block(kBlockBytes, '\1');

    // Write time of every block and the stream offset just past it.
    std::vector<std::pair<qint64, Clock::time_point>> blocks;
    qint64 streamBytes = 44; // the header goes in with the first block
    Clock::time_point next = Clock::now();
    for (auto _ : state) {
        pump.Write(block);
        streamBytes += kBlockBytes;
        blocks.emplace_back(streamBytes, Clock::now());
        next += kBlockPeriod;
        ServeUntil(next);
    }
    pump.Stop();

    std::vector<double> latencies;
    size_t b = 0;
    for (size_t k = 0; k < emittedAt.size(); ++k) {
        const qint64 lastByteEnd = qint64(k + 1) * packetSize;
        while (b < blocks.size() && blocks[b].first < lastByteEnd)
            ++b;
        if (b == blocks.size())
            break; // the tail the stop flushed
        latencies.push_back(std::chrono::duration<double, std::micro>(emittedAt[k] - blocks[b].second).count());
    }
    state.counters["packets"] = double(latencies.size());
    ReportPercentiles(state, std::move(latencies));
}
BENCHMARK(BM_PumpBlockStream)->Arg(1280)->Iterations(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PumpBlockStream)->Arg(6400)->Iterations(1500)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
