/*
 * Measures how long the level meter takes to work out the level of one PCM block. Format() and
 * Block() build the input once before each timed loop, so only LevelOf() is timed. The meter is a
 * widget, so main() creates the QApplication before it runs the benchmarks.
 */
#include "QAudioAmpWidget.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

QAudioFormat Format(int sampleSize, QAudioFormat::SampleType type, int channels)
{
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(channels);
    format.setSampleSize(sampleSize);
    format.setSampleType(type);
    format.setByteOrder(QAudioFormat::LittleEndian);
    return format;
}

QByteArray Block(int bytes)
{
    QByteArray block(bytes, 0);
    // The bytes follow a sine between -100 and 100, which fits a signed char, and repeat about
    // every 628 bytes.
    for (int i = 0; i < bytes; ++i)
        block[i] = char(std::lround(100 * std::sin(i * 0.01)));
    return block;
}

} // namespace

// One capture block of the programs' own format (6400 bytes = 200 ms).
static void BM_LevelOf16BitMono(benchmark::State &state)
{
    ZRUI::QAudioAmpWidget meter;
    const QByteArray pcm = Block(int(state.range(0)));
    const QAudioFormat format = Format(16, QAudioFormat::SignedInt, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(meter.LevelOf(pcm, format));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LevelOf16BitMono)->Arg(6400)->Arg(64000);

// A loopback device's native block: 48 kHz stereo float, 10 ms.
static void BM_LevelOfFloatStereo(benchmark::State &state)
{
    ZRUI::QAudioAmpWidget meter;
    // 480 frames of two 4-byte samples make 3840 bytes.
    const QByteArray pcm = Block(48000 / 100 * 2 * 4);
    const QAudioFormat format = Format(32, QAudioFormat::Float, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(meter.LevelOf(pcm, format));
    state.SetBytesProcessed(state.iterations() * pcm.size());
}
BENCHMARK(BM_LevelOfFloatStereo);

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this must come first; no
    // display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
