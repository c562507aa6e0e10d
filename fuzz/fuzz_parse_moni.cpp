// libFuzzer target for the #MONI answers: the serving-cell text, the band
// lines and the 2G and 3G cell tables of any answer, for the models with
// and without blanks in their last 2G field; rows always fit their columns.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "NetworkParsers.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    const std::string serving = parseMoniServing(answer);
    Check(serving.find('\r') == std::string::npos && serving.find('\n') == std::string::npos);
    for (const std::string_view bands : {"", "1,15", "2"})
        bandLines(serving, bands);
    for (const std::string_view model : {"KC710", "KA740", "KC200-EU"}) {
        if (const auto rows = parseMoniCells2G(answer, model)) {
            for (const CellRow& row : *rows)
                Check(row.size() == cellColumns("2G", model).size());
        }
        if (const auto rows = parseMoniCells3G(answer, model)) {
            Check(!rows->empty());
            for (const CellRow& row : *rows)
                Check(row.size() == cellColumns("3G", model).size());
        }
    }
    return 0;
}
