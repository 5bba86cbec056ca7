// Micro-benchmarks of the response display's text work, on XML-like replies with blank lines:
// the one-pass removal on bytes against the route through the decoded text, and the cutting
// into decoded display pieces.
#include "slots/ResponseText.h"
#include "platform/core/TextFile.h"

#include <benchmark/benchmark.h>

namespace {

// Lines of XML with CR LF breaks; every 13th line empty and every 13th only blanks.
QByteArray XmlReply(qsizetype size)
{
    QByteArray out;
    out.reserve(size + 128);
    for (int i = 1; out.size() < size; ++i) {
        if (i % 13 == 5) {
            out += "\r\n";
        } else if (i % 13 == 9) {
            out += "   \t \r\n";
        } else {
            const int d = (i * 7919) % 1000;
            out += QByteArray(2 * (i % 4), ' ') + "<item id=\"" + QByteArray::number(i) + "\"><name>Value " +
                   QByteArray::number(d) + "</name><price>" + QByteArray::number(d) + "." +
                   QByteArray::number(10 + i % 90) + "</price></item>\r\n";
        }
    }
    return out;
}

const QByteArray& Reply(qsizetype mb)
{
    static QByteArray ten = XmlReply(10 << 20);
    static QByteArray hundred = XmlReply(100 << 20);
    return mb == 10 ? ten : hundred;
}

void BM_StripBlankLineBytes(benchmark::State& state)
{
    const QByteArray& reply = Reply(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(StripBlankLineBytes(reply));
    state.SetBytesProcessed(state.iterations() * reply.size());
}

void BM_StripThroughTheDecodedText(benchmark::State& state)
{
    const QByteArray& reply = Reply(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(StripBlankLines(DecodeText(NormalizeTextBytes(reply)).Text));
    state.SetBytesProcessed(state.iterations() * reply.size());
}

void BM_ResponsePieces(benchmark::State& state)
{
    const QByteArray& reply = Reply(state.range(0));
    for (auto _ : state) {
        TResponsePieces pieces(reply);
        QString piece;
        while (pieces.Next(&piece)) benchmark::DoNotOptimize(piece);
    }
    state.SetBytesProcessed(state.iterations() * reply.size());
}

BENCHMARK(BM_StripBlankLineBytes)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripThroughTheDecodedText)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResponsePieces)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
