#include "engine/OfflineAsr.h"

#include "base/Logging.h"
#include "base/ModelFile.h"
#include "decoder/ReadWordTable.h"
#include "engine/LanguageLoader.h"
#include "engine/OfflineAsrDecodeThread.h"
#include "engine/OfflineAsrState.h"
#include "features/LogMelFrontEnd.h"
#include "nnet/ModelFiles.h"
#include "punctuation/ChinesePunctuation.h"
#include "vad/VoiceActivityDetector.h"

#include <fst/symbol-table.h>

#include <chrono>
#include <stdexcept>

namespace {

using namespace offline_asr;

constexpr auto kPollInterval = std::chrono::milliseconds(10);

LanguageLoader& Loader()
{
    static LanguageLoader loader;
    return loader;
}

std::string FolderPath(const char* folder)
{
    std::string path = folder ? folder : "";
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// Reads a table of the model folder with read(path) when anything is there.
// The tables serve one language each but are read for all: one that cannot
// be read is emptied with clear() and its reason kept (the error line has
// logged it) for the language that needs it, which then refuses to load.
template <typename Read, typename Clear>
void ReadTable(EngineResources& r, const std::string& folder, const char* name, Read read, Clear clear)
{
    const std::string path = folder + name;
    if (ProbeModelFile(path) == ModelFilePresence::Missing)
        return;
    try {
        read(path);
    } catch (const std::exception& e) {
        clear();
        r.table_errors[name] = eesen::ErrorText(e);
    }
}

// Runs at the end of its scope.
template <typename F> class ScopeExit
{
public:
    explicit ScopeExit(F f)
        : m_f(std::move(f))
    {
    }
    ~ScopeExit() { m_f(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F m_f;
};

// With busy set by the caller: waits until no session runs and no result is
// being collected, then runs claim under audio_mutex. A session whose input
// has not ended is ended, so the wait cannot last for ever; busy makes its
// remaining work stop early.
template <typename Claim> void ClaimIdleEngine(OfflineAsrState& state, Claim claim)
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(state.audio_mutex);
            if (state.session_count <= 0 && state.collection_idle) {
                claim();
                return;
            }
            if (state.session_count > 0 && state.thread_ready && !state.input_ended) {
                state.input_ended = true;
                state.audio_cond.notify_one();
            }
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

void JoinDecodeThread(OfflineAsrState& state)
{
    std::lock_guard<std::mutex> lock(state.thread_mutex);
    if (state.decode_thread.joinable())
        state.decode_thread.join();
}

// With the engine claimed: drops the loaded language's models.
void DropModels(OfflineAsrState& state)
{
    std::unique_lock<std::shared_mutex> models(state.models_mutex);
    state.models.reset();
    state.language = kOfflineAsrReleased;
    // What the last session accumulated belongs to the dropped language.
    std::lock_guard<std::mutex> lock(state.audio_mutex);
    state.forward_outputs.clear();
    state.backward_inputs.clear();
    state.final_frame_count = 0;
}

void FreeResources(OfflineAsrState& state)
{
    EngineResources& r = state.resources;
    r.weight_buffer.reset();
    r.punctuation_buffer.reset();
    r.vad.reset();
    r.logmel_filters = std::vector<double>();
    r.recurrent_state = RecurrentState();
    r.token_to_words.clear();
    r.token_list.clear();
    r.korean_words.reset();
    r.table_errors.clear();
    r.decodable.reset();
    r.score_matrix = Matrix();
    std::lock_guard<std::mutex> lock(state.audio_mutex);
    state.audio_samples.clear();
    state.audio_samples.shrink_to_fit();
    state.forward_outputs.clear();
    state.forward_outputs.shrink_to_fit();
    state.backward_inputs.clear();
    state.backward_inputs.shrink_to_fit();
    state.final_frame_count = 0;
}

} // namespace

namespace offline_asr {

void SetLanguageLoader(LanguageLoader loader)
{
    Loader() = std::move(loader);
}

} // namespace offline_asr

void OfflineAsrInit(const char* model_folder)
{
    OfflineAsrState& state = OfflineAsrStateBlock();
    if (state.initialized)
        return;
    const std::string folder = FolderPath(model_folder);
    EngineResources& r = state.resources;

    const std::int64_t chinese_size = FileSize(folder + "asr_model_ch");
    r.small_chinese_model = chinese_size <= kSmallChineseModelMaxBytes;
    r.hidden_size = r.small_chinese_model ? 512 : 768;
    state.switch_allowed = true;

    r.vad = std::make_unique<VoiceActivityDetector>();
    if (r.vad->Init())
        r.vad->SetMode(3);
    r.logmel_filters = ComputeMelFilterBank(kLogMelBins, kLogMelFftSize, 16000, 0, 8000);
    r.recurrent_state = MakeRecurrentState();

    // Left uninitialised: untouched pages cost nothing until a load fills them.
    r.weight_buffer.reset(new float[kAcousticModelBufferFloats]);
    r.punctuation_buffer.reset(new float[kPunctuationBufferFloats]);

    r.token_to_words.clear();
    r.token_to_words.max_load_factor(1.0f);
    r.token_to_words.rehash(8);
    r.table_errors.clear();
    ReadTable(
        r, folder, "pinyin2word",
        [&r](const std::string& path) {
            ModelFile file(path, kMaxTextTableBytes);
            ReadTokenWords(file, r.token_to_words);
        },
        [&r] { r.token_to_words.clear(); });
    ReadTable(
        r, folder, "vocab.txt_ch",
        [&r](const std::string& path) {
            ModelFile file(path, kMaxTextTableBytes);
            ReadTokenList(file, r.token_list);
        },
        [&r] { r.token_list.clear(); });
    ReadTable(
        r, folder, "words.txt.ko", [&r](const std::string& path) { r.korean_words = ReadWordTable(path); },
        [&r] { r.korean_words.reset(); });

    r.lattice_options = eesen::LatticeDecoderOptions();
    r.lattice_options.search_beam = 10.0f;
    r.lattice_options.max_active_tokens = 700;
    r.lattice_options.lattice_prune_beam = 4.0f;
    r.score_matrix.Resize(1, 84);
    r.decodable = std::make_unique<eesen::DecodableMatrixScaled>(r.score_matrix, 1.0f);

    state.initialized = true;
}

void OfflineAsrSetLanguage(OfflineAsrLanguage language, const char* model_folder)
{
    OfflineAsrState& state = OfflineAsrStateBlock();
    if (state.language == language)
        return;
    if (!IsOfflineAsrLanguage(language)) {
        state.language = language;
        return;
    }
    if (!state.initialized)
        throw std::runtime_error("OfflineAsrSetLanguage: the engine is not initialised");

    // One switch at a time; the one under way ends after its load.
    while (!state.switch_allowed.exchange(false))
        std::this_thread::sleep_for(kPollInterval);
    const ScopeExit allow_switch([&state] { state.switch_allowed = true; });

    if (state.busy.exchange(true))
        return;
    // busy stays set for the whole switch: no session may start on models
    // that are being replaced.
    const ScopeExit idle([&state] { state.busy = false; });
    ClaimIdleEngine(state, [] {});
    JoinDecodeThread(state);

    DropModels(state);
    const std::string folder = FolderPath(model_folder);
    std::unique_lock<std::shared_mutex> models(state.models_mutex);
    state.models = Loader() ? Loader()(language, folder, state) : LoadLanguageModels(language, folder, state);
    state.language = language;
}

namespace {

// Drops the loaded language once no session runs. Skipped while a start or a
// switch is under way, unless wait: then it waits for that to end.
void ReleaseLanguage(OfflineAsrState& state, bool wait)
{
    while (state.busy.exchange(true)) {
        if (!wait)
            return;
        std::this_thread::sleep_for(kPollInterval);
    }
    const ScopeExit idle([&state] { state.busy = false; });
    ClaimIdleEngine(state, [] {});
    JoinDecodeThread(state);
    DropModels(state);
}

} // namespace

void OfflineAsrReleaseLanguage()
{
    ReleaseLanguage(OfflineAsrStateBlock(), false);
}

void OfflineAsrRelease()
{
    OfflineAsrState& state = OfflineAsrStateBlock();
    if (!state.initialized)
        return;
    // The release of everything cannot be skipped.
    ReleaseLanguage(state, true);
    state.language = kOfflineAsrNoLanguage;
    FreeResources(state);
    state.switch_allowed = false;
    state.initialized = false;
}

void OfflineAsrStart(int mode)
{
    OfflineAsrState& state = OfflineAsrStateBlock();
    if (state.busy.exchange(true))
        return;
    ClaimIdleEngine(state, [&state, mode] {
        ++state.session_count;
        state.busy = false;
        state.thread_ready = false;
        state.mode = std::uint8_t(mode);
    });
    {
        std::lock_guard<std::mutex> lock(state.thread_mutex);
        // The previous session's thread has ended: its session is uncounted.
        if (state.decode_thread.joinable())
            state.decode_thread.join();
        state.decode_thread = std::thread(OfflineAsrDecodeThread);
    }
    std::unique_lock<std::mutex> lock(state.audio_mutex);
    state.ready_cond.wait(lock, [&state] { return state.thread_ready.load(); });
}

void OfflineAsrAcceptAudio(const std::int16_t* samples, int count, int final)
{
    OfflineAsrState& state = OfflineAsrStateBlock();
    if (state.input_ended)
        return;
    {
        std::unique_lock<std::mutex> lock(state.audio_mutex);
        state.ready_cond.wait(lock, [&state] { return state.thread_ready.load(); });
        if (state.input_ended)
            return;
        if (samples && count > 0)
            state.audio_samples.insert(state.audio_samples.end(), samples, samples + count);
        state.input_ended = final != 0;
    }
    state.audio_cond.notify_one();
}

void OfflineAsrStop()
{
    OfflineAsrAcceptAudio(nullptr, 0, 1);
    JoinDecodeThread(OfflineAsrStateBlock());
}

std::string OfflineAsrGetResult()
{
    OfflineAsrState& state = OfflineAsrStateBlock();
    std::shared_lock<std::shared_mutex> models(state.models_mutex);
    ResultQuery query;
    {
        std::lock_guard<std::mutex> lock(state.audio_mutex);
        state.collection_idle = false;
        query.session_running = state.session_count > 0;
        query.mode = state.mode;
    }
    const ScopeExit idle([&state] { state.collection_idle = true; });
    if (!state.models || !IsOfflineAsrLanguage(state.language))
        return std::string();
    try {
        return state.models->Result(query);
    } catch (const std::exception& e) {
        eesen::WarningLogLine("OfflineAsrGetResult", __FILE__, __LINE__).Stream()
            << "result query failed: " << e.what();
        return std::string();
    }
}
