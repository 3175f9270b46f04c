// The isotope-table loader on arbitrary bytes, read back from a file as the
// program does, then the periodic-table state built from whatever loaded.
#include "nmr/loadIsotopes.h"
#include "nmr/nmrTable.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

// Scratch path made once per process and named with the process id, so parallel fuzzing processes
// do not share a file.
const std::filesystem::path& scratchFile() {
    static const std::filesystem::path p =
        std::filesystem::temp_directory_path() / ("fuzz_isotopeTable_" + std::to_string(::getpid()));
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& path = scratchFile();
    // If the scratch file cannot be opened, the input is skipped, because the loader reads only
    // from a path.
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    tarvik::IsotopeInfo info = tarvik::getIsotopeInfo(path);
    // The file is removed once loaded; from here on the table works only on the loaded info.
    std::filesystem::remove(path);

    tarvik::NmrTable table(std::move(info));
    // z runs from 0 to one past maxAtomNum, so the cell calls also get a number on each side of
    // the loaded range: with maxAtomNum 3, z takes 0 to 4.
    for (int z = 0; z <= table.maxAtomNum() + 1; ++z) {
        (void)table.cellLabel(z);
        (void)table.cellText(z);
        (void)table.cellColour(z);
        (void)table.setElementFrequency(z, 400.0);
    }
    // Each order index below the size of LIST_ORDER_NAMES is cast to a ListOrder, and every row
    // index that listRows gives for it is read back through listRow.
    for (int o = 0; o < static_cast<int>(tarvik::LIST_ORDER_NAMES.size()); ++o)
        for (std::size_t i : table.listRows(static_cast<tarvik::ListOrder>(o))) (void)table.listRow(i);
    // The per-isotope texts are asked for every entry of the loaded info, with sensitivity given 0
    // as its second argument.
    for (std::size_t i = 0; i < table.info().size(); ++i) {
        (void)table.abundanceText(i);
        (void)table.sensitivityText(i, 0);
        (void)table.linewidthText(i);
        (void)table.spinText(i);
    }
    (void)table.legendSpins();
    return 0;
}
