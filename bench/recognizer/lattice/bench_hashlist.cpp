// The lattice decoder's per-frame token churn: every frame detaches all
// active tokens, hands their elements back and inserts the next frame's
// tokens, looking each state up first. The hash list recycles its elements;
// the baseline is a std::unordered_map cleared and refilled the same way.

#include "lattice/HashList.h"

#include <benchmark/benchmark.h>

#include <random>
#include <unordered_map>
#include <vector>

namespace {

struct Token
{
    float cost;
};

// Graph states touched per frame: a few thousand out of a large graph.
std::vector<std::vector<int>> Frames(int activeTokens)
{
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> state(0, 5000000);
    std::vector<std::vector<int>> frames(50);
    for (auto &f : frames)
        for (int i = 0; i < activeTokens * 2; ++i)
            f.push_back(state(rng));
    return frames;
}

void BM_HashListFrameChurn(benchmark::State &state)
{
    const auto frames = Frames(int(state.range(0)));
    Token token{0};
    eesen::HashList<int, Token *> hash;
    hash.SetBucketCount(size_t(state.range(0)) * 2);
    for (auto _ : state) {
        for (const auto &frame : frames) {
            using Elem = eesen::HashList<int, Token *>::Elem;
            Elem *e = hash.DetachAll();
            while (e != nullptr) {
                Elem *next = e->tail;
                hash.ReturnElem(e);
                e = next;
            }
            for (int s : frame)
                if (hash.FindEntry(s) == nullptr)
                    hash.AddEntry(s, &token);
        }
    }
    eesen::HashList<int, Token *>::Elem *e = hash.DetachAll();
    while (e != nullptr) {
        auto *next = e->tail;
        hash.ReturnElem(e);
        e = next;
    }
    state.SetItemsProcessed(state.iterations() * int64_t(frames.size() * frames[0].size()));
}

void BM_UnorderedMapFrameChurn(benchmark::State &state)
{
    const auto frames = Frames(int(state.range(0)));
    Token token{0};
    std::unordered_map<int, Token *> map;
    map.reserve(size_t(state.range(0)) * 2);
    for (auto _ : state) {
        for (const auto &frame : frames) {
            map.clear();
            for (int s : frame)
                map.emplace(s, &token);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(frames.size() * frames[0].size()));
}

} // namespace

BENCHMARK(BM_HashListFrameChurn)->Arg(700)->Arg(2500);
BENCHMARK(BM_UnorderedMapFrameChurn)->Arg(700)->Arg(2500);

BENCHMARK_MAIN();
