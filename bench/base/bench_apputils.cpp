/*
 * Times Md5Hex and HmacSha1 on inputs built once before each loop, so building them costs no
 * measured time.
 */
#include "AppUtils.h"

#include <benchmark/benchmark.h>

static void BM_Md5Hex(benchmark::State &state)
{
    const QString text(int(state.range(0)), QLatin1Char('x'));
    for (auto _ : state)
        benchmark::DoNotOptimize(Md5Hex(text));
    // The text is ASCII, so its character count is also its UTF-8 byte count.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Md5Hex)->Arg(38)->Arg(1024);

static void BM_HmacSha1(benchmark::State &state)
{
    const QByteArray key(32, 'k');
    const QByteArray message(int(state.range(0)), 'm');
    for (auto _ : state)
        benchmark::DoNotOptimize(HmacSha1(message, key));
}
BENCHMARK(BM_HmacSha1)->Arg(32);

BENCHMARK_MAIN();
