// Any message through one recognizer's result parser (the engine is chosen
// at build time by PARLANE_FUZZ_ENGINE). Its trace goes to the working
// folder of the fuzz run.
#include "EngineFactory.h"
#include "QSREngineBase.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {
std::unique_ptr<ZRASR::QSREngineBase> g_engine;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    std::unique_ptr<ZRASR::ISREngine> engine = CreateEngine(QStringLiteral(PARLANE_FUZZ_ENGINE));
    g_engine.reset(dynamic_cast<ZRASR::QSREngineBase *>(engine.release()));
    if (!g_engine)
        abort();
    g_engine->SetLanguage(QStringLiteral("en"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    g_engine->ParseResult(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    return 0;
}
