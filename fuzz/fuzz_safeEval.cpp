// Feeds arbitrary bytes to the expression evaluator under every result kind,
// with both names bound. It must return, never crash, never leak.
#include "core/safeEval.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Smaller arrays than the program allows, so one input stays within the
    // fuzzer's memory limit; the checks are the same.
    tarvik::EvalLimits limits;
    limits.maxArrayElements = std::size_t{1} << 20;
    limits.maxSequence = std::size_t{1} << 16;
    limits.workBudget = std::size_t{1} << 23;
    tarvik::EvalNames names;
    names.length = 1024;
    names.x = std::vector<double>{0.0, 0.5, 1.0, 1.5};
    for (auto kind : {tarvik::EvalKind::All, tarvik::EvalKind::FI, tarvik::EvalKind::C}) {
        const auto r = tarvik::safeEval(text, kind, names, limits);
        if (r && kind == tarvik::EvalKind::FI && !r->isNumber()) __builtin_trap();
    }
    return 0;
}
