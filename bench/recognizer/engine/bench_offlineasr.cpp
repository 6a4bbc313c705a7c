// What a user of the offline recognizer waits for: loading a language's
// models, and a whole session on one core, with full-size synthetic models
// of random weights, the large Chinese model among them (the graphs are tiny,
// so the decoders cost less than with real graphs). A session is 10 s of audio handed over in packets of 200 ms
// at ten times real time, then stopped and its final text collected.
// Counters: rtf = processor time of the session / audio time (target <= 0.1);
// final_ms = wall time from the stop to the final text; peak_rss_mb = the
// process's peak resident memory so far.
#include "SyntheticModelFolder.h"
#include "TemporaryFolder.h"

#include "engine/OfflineAsr.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kSessionSeconds = 10;
constexpr int kPacketSamples = 3200;

// The synthetic model folder, about 150 MB, removed at exit.
const std::string &ModelFolder()
{
    static const recognizer_test::TemporaryFolder temporary("bench_offlineasr");
    static const std::string folder = [] {
        if (temporary.Path().empty()) {
            std::fprintf(stderr, "cannot make a temporary folder\n");
            std::exit(1);
        }
        const std::string path = temporary.Path() + "/asrmodel";
        engine_test::SyntheticModelOptions options;
        options.random_weights = true;
        options.large_chinese = true;
        std::string error;
        if (!engine_test::WriteSyntheticModelFolder(path, options, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        return path;
    }();
    return folder;
}

double ProcessSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double PeakRssMb()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

std::vector<std::int16_t> Speech(int seconds)
{
    std::vector<std::int16_t> audio(std::size_t(seconds) * 16000);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = std::int16_t(3000 * std::sin(2 * M_PI * (220 + (i / 1600) % 7 * 40) * double(i) / 16000.0)
                                + (std::rand() % 200 - 100));
    return audio;
}

void BM_LoadLanguage(benchmark::State &state)
{
    const int language = int(state.range(0));
    const std::string &folder = ModelFolder();
    for (auto _ : state) {
        OfflineAsrRelease();
        const auto start = std::chrono::steady_clock::now();
        OfflineAsrInit(folder.c_str());
        OfflineAsrSetLanguage(language, folder.c_str());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    OfflineAsrRelease();
    state.counters["peak_rss_mb"] = PeakRssMb();
}

void BM_Session(benchmark::State &state)
{
    const int language = int(state.range(0));
    const std::string &folder = ModelFolder();
    OfflineAsrInit(folder.c_str());
    OfflineAsrSetLanguage(language, folder.c_str());
    const std::vector<std::int16_t> audio = Speech(kSessionSeconds);
    double rtf = 0;
    double finalMs = 0;
    for (auto _ : state) {
        const double cpuStart = ProcessSeconds();
        OfflineAsrStart(0);
        for (std::size_t at = 0; at < audio.size(); at += kPacketSamples) {
            OfflineAsrAcceptAudio(audio.data() + at, kPacketSamples, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const auto stop = std::chrono::steady_clock::now();
        OfflineAsrStop();
        benchmark::DoNotOptimize(OfflineAsrGetResult());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stop).count();
        const double cpu = ProcessSeconds() - cpuStart;
        state.SetIterationTime(cpu);
        rtf = cpu / kSessionSeconds;
        finalMs = seconds * 1000.0;
    }
    OfflineAsrRelease();
    state.counters["rtf"] = rtf;
    state.counters["final_ms"] = finalMs;
    state.counters["peak_rss_mb"] = PeakRssMb();
}

} // namespace

// 0 English, 1 Chinese, 2 Japanese, 3 Korean.
BENCHMARK(BM_LoadLanguage)->DenseRange(0, 3)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Session)->DenseRange(0, 3)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // One core: the decode thread, the feeding thread and everything else
    // share it, as on a busy machine.
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                ::sched_setaffinity(0, sizeof(one), &one);
                break;
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
