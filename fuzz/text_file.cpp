// The text-file rules over any bytes: the text ends before the first zero byte, every break is
// CR LF, the rules are idempotent, and decoding then encoding gives the normalised bytes back
// byte for byte, so a file the user did not edit is saved exactly as it was read.
#include "platform/core/TextFile.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

QByteArray WithoutBreaks(QByteArray bytes)
{
    bytes.replace('\r', QByteArray());
    bytes.replace('\n', QByteArray());
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView raw(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nul = raw.indexOf('\0');
    const QByteArrayView kept = nul < 0 ? raw : raw.first(nul);

    const QByteArray normal = NormalizeTextBytes(raw);
    Check(!normal.contains('\0'));
    Check(NormalizeTextBytes(normal) == normal);
    Check(WithoutBreaks(normal) == WithoutBreaks(kept.toByteArray()));
    for (qsizetype i = 0; i < normal.size(); ++i) {
        if (normal[i] == '\r') Check(i + 1 < normal.size() && normal[i + 1] == '\n');
        if (normal[i] == '\n') Check(i > 0 && normal[i - 1] == '\r');
    }
    // Every lone CR, lone LF and CR LF of the kept bytes is one CR LF.
    qsizetype breaks = 0;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (kept[i] == '\n' || (kept[i] == '\r' && !(i + 1 < kept.size() && kept[i + 1] == '\n'))) ++breaks;
    }
    Check(normal.count("\r\n") == breaks);

    const TLoadedText text = DecodeText(normal);
    Check(EncodeText(text.Text, text.Latin1) == normal);
    if (text.Latin1) Check(text.Text.size() == normal.size());
    // The first line as the URL field takes it.
    const QString first = FirstLine(text.Text);
    Check(first.size() <= 4096 && !first.contains(u'\r') && !first.contains(u'\n'));
    Check(text.Text.startsWith(first));
    return 0;
}
