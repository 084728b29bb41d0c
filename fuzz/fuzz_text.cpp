// The text decoder fed with arbitrary bytes: it decides or refuses, and what it decides holds.
#include "base/TextDecoding.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const rek2::DecodedText d = rek2::decodeText(bytes);
    if (d.ok()) {
        // A decision is named, and its text holds no NUL character.
        if (d.encoding.isEmpty() || d.text.contains(QChar(0)))
            std::abort();
        // UTF-8 without a mark is exactly the bytes.
        if (d.encoding == QLatin1String("UTF-8") && d.text.toUtf8() != bytes)
            std::abort();
    } else {
        // A refusal says what is wrong and decides no encoding; its place lies within the data.
        if (d.problem.isEmpty() || !d.encoding.isEmpty() || d.offset >= static_cast<qsizetype>(size) + 4)
            std::abort();
        (void)rek2::lineAtEnd(d.text);
    }
    return 0;
}
