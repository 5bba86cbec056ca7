// Reading an editor's text back, exactly and as the bytes a save writes, on XML-like texts of
// 10 and 100 MB: both must stay linear in the text's size.
#include "platform/Controls.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

QString XmlText(qsizetype size)
{
    QString out;
    out.reserve(size + 128);
    for (int i = 1; out.size() < size; ++i)
        out +=
            QStringLiteral("  <item id=\"%1\"><name>Caf\u00e9\u00a0%2</name></item>\r\n").arg(i).arg(i % 977);
    return out;
}

TMemo& Memo(qsizetype mb)
{
    // Built on the first call, because widgets need the QApplication that main creates first.
    static TMemo ten, hundred;
    TMemo& memo = mb == 10 ? ten : hundred;
    // Filled once per editor, outside the timed loops; repeated calls reuse the text.
    if (memo.document()->isEmpty()) memo.SetText(XmlText(mb << 20));
    return memo;
}

void BM_MemoText(benchmark::State& state)
{
    TMemo& memo = Memo(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(memo.Text());
    // Counts the nominal size: 10 gives 10 << 20 = 10485760 per pass.
    state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}

void BM_MemoTextBytes(benchmark::State& state)
{
    TMemo& memo = Memo(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(memo.TextBytes());
    state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}

BENCHMARK(BM_MemoText)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoTextBytes)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Must precede the QApplication, which picks its platform plugin when constructed; no display
    // is then needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
