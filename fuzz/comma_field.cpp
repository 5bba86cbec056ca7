// CommaField over any list and index. The field never holds a double quote, is trimmed, is empty
// for an index outside the list, and for a list without quotes is the plain comma split.
#include "framework/TextWorkUnit.h"

#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

QString Trimmed(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20) ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20) --end;
    return text.mid(begin, end - begin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const int pick = input.ConsumeIntegral<int>();
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    const QString list = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));

    // Fields are counted by the commas outside quotes.
    int fields = 1;
    bool inQuotes = false;
    for (QChar c : list) {
        if (c == u'"')
            inQuotes = !inQuotes;
        else if (c == u',' && !inQuotes)
            ++fields;
    }
    const QStringList plain = list.split(u',');
    const bool quoted = list.contains(u'"');

    // The index the input names, its neighbours and the edges.
    for (int index : {pick, pick % (fields + 2), 0, 1, fields, fields + 1, -1}) {
        const QString field = CommaField(list, index);
        Check(!field.contains(u'"'));
        Check(field == Trimmed(field));
        Check(field.size() <= list.size() + 1);
        if (index < 1 || index > fields)
            Check(field.isEmpty());
        else if (!quoted)
            Check(field == Trimmed(plain.at(index - 1)));
    }
    return 0;
}
