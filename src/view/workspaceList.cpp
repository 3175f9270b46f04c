/*
 * Naming and combining helpers for the workspace list. firstFreeName counts up from 0 until the
 * stem plus a number is not taken. nameRefusal refuses an empty or duplicate name but lets `self`
 * pass. combineRecords checks every record against the first for shape and component count before
 * stacking the rest into a copy of the first.
 */
#include "workspaceList.h"

#include "core/stacking.h"

#include <algorithm>

namespace tarvik {

std::string firstFreeName(const std::vector<std::string>& taken, const std::string& stem) {
    // No bound is needed because `taken` is finite, so at most taken.size()+1 candidates are
    // tried; taken {spectrum0, spectrum2} gives spectrum1.
    for (std::size_t k = 0;; ++k) {
        std::string candidate = stem + std::to_string(k);
        if (std::find(taken.begin(), taken.end(), candidate) == taken.end()) return candidate;
    }
}

std::optional<std::string> nameRefusal(const std::vector<std::string>& taken, const std::string& answer,
                                       const std::optional<std::string>& self) {
    const bool isSelf = self && answer == *self;
    if (answer.empty() || (!isSelf && std::find(taken.begin(), taken.end(), answer) != taken.end()))
        return "Workspace name '" + answer + "' already exists";
    return std::nullopt;
}

Spectrum combineRecords(const std::vector<const Spectrum*>& records) {
    if (records.empty()) throw TarvikException("Please select at least one workspace to combine");
    Spectrum combined = *records.front();
    const Shape shape = combined.shape();
    const std::size_t components = combined.data.data.size();
    for (std::size_t i = 1; i < records.size(); ++i) {
        if (records[i]->shape() != shape) throw TarvikException("Not all the data has the same shape");
        if (records[i]->data.data.size() != components)
            throw TarvikException("Not all the data has the same hypercomplex shape");
    }
    std::vector<const HComplexData*> others;
    for (std::size_t i = 1; i < records.size(); ++i) others.push_back(&records[i]->data);
    stackRecords(combined, others);
    return combined;
}

}  // namespace tarvik
