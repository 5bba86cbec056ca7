// Micro-benchmarks of wynpost --check: the cost of comparing a large reply with its saved
// response when they match, differ in a few lines, differ near the edit bound, or differ wholly
// (where the bound gives the one-block answer).
#include "cli/LineDiff.h"
#include "cli/ReplyCheck.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int KLines = 100000;  // about 4 MB of XML lines

QByteArray Lines(int count, const QByteArray& tag, int changeEvery)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        const bool changed = changeEvery > 0 && i % changeEvery == 0;
        const QByteArray value = changed ? "new" : "old";
        out += "  <" + tag + " id=\"" + QByteArray::number(i) + "\">" + value + "</" + tag + ">\r\n";
    }
    return out;
}

void Compare(benchmark::State& state, const QByteArray& saved, const QByteArray& reply)
{
    for (auto _ : state) benchmark::DoNotOptimize(CheckReply(reply, saved, {}, "saved", "reply"));
    state.SetBytesProcessed(state.iterations() * (saved.size() + reply.size()));
}

void BM_CheckMatching(benchmark::State& state)
{
    const QByteArray saved = Lines(KLines, "item", 0);
    Compare(state, saved, saved);
}

void BM_CheckTwoChanges(benchmark::State& state)
{
    Compare(state, Lines(KLines, "item", 0), Lines(KLines, "item", KLines / 2));
}

// Changed lines spread over the reply, each a removal and an addition: 400 of them stay within the
// 1000 edits the search may spend, 600 pass it and get the one-block answer.
void BM_CheckScatteredChanges(benchmark::State& state)
{
    Compare(state, Lines(KLines, "item", 0), Lines(KLines, "item", KLines / int(state.range(0))));
}

void BM_CheckWhollyDifferent(benchmark::State& state)
{
    Compare(state, Lines(KLines, "item", 0), Lines(KLines, "entry", 0));
}

}  // namespace

BENCHMARK(BM_CheckMatching)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckTwoChanges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckScatteredChanges)->Arg(400)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckWhollyDifferent)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
