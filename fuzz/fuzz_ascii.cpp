// The ASCII table reader on arbitrary bytes; the first byte picks the
// settings (dimensions, order, spectrum flag, delimiter), the rest is the file.
#include "fuzzFile.h"
#include "io/ascii.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const char* const orders[] = {"XRI", "XR", "XI", "RI", "R"};
    static const char* const delims[] = {"Tab", "Space", "Comma"};
    const unsigned k = data[0];
    tarvik::AsciiInfo info;
    info.dims = 1 + static_cast<int>(k & 1u);
    info.order = orders[(k >> 1) % 5];
    info.spec = ((k >> 4) & 1u) != 0;
    info.delim = delims[(k >> 5) % 3];
    info.swKHz = 10.0;
    return tarvik::fuzz::loadFromBytes(data + 1, size - 1, "fuzz_ascii", ".txt",
                                       [&](const std::string& p) { return tarvik::loadAscii(p, info); });
}
