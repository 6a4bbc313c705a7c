// Ring buffer throughput, format conversion throughput and the pump's
// latency from a stored block to its emitted packet.

#include "AudioStreamConverter.h"
#include "QAudioPump.h"
#include "RingBuffer.h"

#include <QCoreApplication>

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

// Time from Write() of the byte that completes a packet to the packet's
// sendAudioData() on the owning thread: the worker's wake-up, the cut and
// the hop back through the event loop. Reports median and 99th percentile.
static void BM_PumpLatency(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto packetSize = quint32(state.range(0));
    ZRASR::QAudioPump pump;
    Clock::time_point emitted;
    int packets = 0;
    QObject::connect(&pump, &ZRASR::QAudioPump::sendAudioData, [&](const QByteArray&, bool) {
        emitted = Clock::now();
        ++packets;
    });
    pump.Start(packetSize, false, false);
    // One byte ahead, so every block of packetSize bytes releases one packet.
    pump.Write(QByteArray(1, '\0'));
    const QByteArray block(int(packetSize), '\1');

    std::vector<double> latencies;
    for (auto _ : state) {
        const int before = packets;
        const Clock::time_point written = Clock::now();
        pump.Write(block);
        while (packets == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double seconds = std::chrono::duration<double>(emitted - written).count();
        state.SetIterationTime(seconds);
        latencies.push_back(seconds * 1e6);
    }
    pump.Stop();

    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["median_us"] = latencies[latencies.size() / 2];
        state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
}
BENCHMARK(BM_PumpLatency)->Arg(1280)->Arg(6400)->UseManualTime()->Iterations(2000);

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
