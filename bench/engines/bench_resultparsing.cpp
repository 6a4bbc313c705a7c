/*
 * Builds each JSON message before the timed loop and parses the same text in every iteration, so
 * building it is not measured. The three recognition benchmarks go through RunParser with their
 * engine type, while translation calls a static parser and needs no engine. main prepares the
 * application object and the working folder before any engine is constructed.
 */
#include "QPqSREngine.h"
#include "QTranslateEngine.h"
#include "QZrRawSREngine.h"
#include "QZrSREngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// Result parsing of every engine, in messages per second. The engines write
// their trace into a temporary working folder.

namespace {

// Word i spans i * 100 to i * 100 + 90 and the segment ends at words * 100: two words give 0-90
// and 100-190, with ed 200.
QString ZrMessage(int words)
{
    QString ws;
    for (int i = 0; i < words; ++i)
        ws += QStringLiteral(R"(%1{"w":"word%2 ","wb":%3,"we":%4})").arg(i ? "," : "").arg(i).arg(i * 100).arg(i * 100 + 90);
    return QStringLiteral(R"({"errorCode":"0","action":"recognition","result":[{"seg_id":7,"st":{"type":1,"bg":0,"ed":%1,"ws":[%2]}}]})")
        .arg(words * 100)
        .arg(ws);
}

template <typename Engine>
void RunParser(benchmark::State &state, const QString &message)
{
    // One engine serves the whole loop, so its construction is not timed and any state it keeps
    // carries over between messages.
    Engine engine;
    engine.SetLanguage(QStringLiteral("en"));
    for (auto _ : state)
        engine.ParseResult(message);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * message.toUtf8().size());
}

} // namespace

static void BM_ZrParseResult(benchmark::State &state)
{
    RunParser<ZRASR::QZrSREngine>(state, ZrMessage(int(state.range(0))));
}
BENCHMARK(BM_ZrParseResult)->Arg(5)->Arg(40);

static void BM_PqParseResult(benchmark::State &state)
{
    QString ws;
    for (int i = 0; i < state.range(0); ++i)
        ws += QStringLiteral(R"(%1{"w":"字","wb":%2})").arg(i ? "," : "").arg(i);
    RunParser<ZRASR::QPqSREngine>(
        state, QStringLiteral(R"({"code":"10000","action":"recognition","data":{"st":{"type":1,"bg":0,"ed":9,"ws":[%1]}}})")
                   .arg(ws));
}
BENCHMARK(BM_PqParseResult)->Arg(5)->Arg(40);

static void BM_RawParseResult(benchmark::State &state)
{
    // The result field is a string holding an escaped JSON array, with five timestamps for the
    // five words.
    RunParser<ZRASR::QZrRawSREngine>(
        state, QStringLiteral(R"({"status":"success","result":"[{\"sentence\":\"hello there how are you\",\"vad_id\":3,\"word_timestamps_eds\":[100,200,300,400,500]}]"})"));
}
BENCHMARK(BM_RawParseResult);

static void BM_ParseTranslation(benchmark::State &state)
{
    const QString body = QStringLiteral(
        R"({"errorCode":"0","error":0,"translateResult":[[{"src":"Hello there, how are you?","tgt":"你好，你好吗？"}]]})");
    for (auto _ : state)
        benchmark::DoNotOptimize(ZRASR::QTranslateEngine::ParseTranslation(body));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseTranslation);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The folder is deleted when this object is destroyed, so it has to outlive the benchmark run.
    QTemporaryDir workFolder;
    QDir::setCurrent(workFolder.path());

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
