// One reader fed with arbitrary bytes: it must end with rows or with rek2::Error, nothing else.
#include "base/Error.h"
#include "sheets/SheetReader.h"

#include <cstddef>
#include <cstdint>
#include <pthread.h>
#include <sanitizer/common_interface_defs.h>

using namespace rek2::sheets;

namespace {
#if defined(REK2_FUZZ_XLSX)
constexpr Format kFormat = Format::Xlsx;
#elif defined(REK2_FUZZ_ODS)
constexpr Format kFormat = Format::Ods;
#elif defined(REK2_FUZZ_XLS)
constexpr Format kFormat = Format::Xls;
#else
constexpr Format kFormat = Format::Csv;
#endif

// Smaller bounds than a real import, so that a slow input shows as one, not as a stall.
Limits fuzzLimits()
{
    Limits l;
    l.maxEntryBytes = std::int64_t(64) << 20;
    l.maxCells = 2'000'000;
    return l;
}
} // namespace

// The .xls reader parses in a forked child; a fault there is contained and must not be
// reported by the fuzzer's own handler, which the child inherits.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    pthread_atfork(nullptr, nullptr, [] { __sanitizer_set_death_callback(nullptr); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Limits limits = fuzzLimits();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        auto reader = openSheetData(bytes, kFormat, QStringLiteral("fuzz"), limits);
        Row row;
        std::size_t chars = 0;
        while (reader->next(row)) {
            for (const Cell& cell : row.cells) {
                chars += static_cast<std::size_t>(cell.toText().size());
                if (cell.type == Cell::Type::Date)
                    chars += cell.dateTime().isValid() ? 1 : 0;
            }
        }
        if (chars == static_cast<std::size_t>(-1))
            return 1;
    } catch (const rek2::Error&) {
    }
    return 0;
}
