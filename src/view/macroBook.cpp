/*
 * Keeps named macros and reference frequencies for the main window, and ties one workspace's macro
 * recording to a Spectrum's undo and redo stacks. Macros are name and step-list pairs searched
 * linearly; references are two parallel vectors, names and values, always added and removed at the
 * same index. WorkspaceMacros holds one flag per undo entry and per redo entry of the record,
 * saying whether that entry's operation was appended to the current macro. sync trims or pads
 * these flags to the record's stack sizes around every call. operationApplied appends a step and
 * marks the new entry; undo moves the macro's last step onto redoMacro_ and redo moves it back, so
 * the macro follows the record's history.
 */
#include "macroBook.h"

#include "core/exceptions.h"
#include "core/spectrum.h"

#include <algorithm>
#include <filesystem>

namespace tarvik {

bool MacroBook::hasMacro(const std::string& name) const {
    return std::any_of(macros_.begin(), macros_.end(), [&](const auto& m) { return m.first == name; });
}

// Every lookup by name that modifies or reads a macro goes through here, so an unknown name raises
// "No macro named" rather than touching a wrong entry.
std::size_t MacroBook::macroIndex(const std::string& name) const {
    for (std::size_t i = 0; i < macros_.size(); ++i)
        if (macros_[i].first == name) return i;
    throw TarvikException("No macro named '" + name + "'");
}

const Macro& MacroBook::macro(const std::string& name) const { return macros_[macroIndex(name)].second; }

// Counts up from 0 and returns the first unused name: with macro0 and macro1 taken it returns
// "macro2".
std::string MacroBook::macroProposal() const {
    for (std::size_t k = 0;; ++k)
        if (!hasMacro("macro" + std::to_string(k))) return "macro" + std::to_string(k);
}

std::optional<std::string> MacroBook::macroNameRefusal(const std::string& answer) const {
    // An empty answer is refused with the same "already exists" text as a taken name.
    if (answer.empty() || hasMacro(answer)) return "Macro name '" + answer + "' already exists";
    return std::nullopt;
}

void MacroBook::createMacro(const std::string& name, Macro steps) {
    if (auto why = macroNameRefusal(name)) throw TarvikException(*why);
    macros_.emplace_back(name, std::move(steps));
}

void MacroBook::addStep(const std::string& name, const MacroStep& step) {
    macros_[macroIndex(name)].second.push_back(step);
}

void MacroBook::replaceMacro(const std::string& name, Macro steps) {
    macros_[macroIndex(name)].second = std::move(steps);
}

void MacroBook::renameMacro(const std::string& oldName, const std::string& newName) {
    // The old name is resolved first, so a missing macro is reported before the new name is
    // checked; renaming a macro to its own name is refused because that name exists.
    const std::size_t i = macroIndex(oldName);
    if (auto why = macroNameRefusal(newName)) throw TarvikException(*why);
    auto entry = std::move(macros_[i]);
    macros_.erase(macros_.begin() + static_cast<std::ptrdiff_t>(i));
    entry.first = newName;
    macros_.push_back(std::move(entry));
}

void MacroBook::deleteMacro(const std::string& name) {
    macros_.erase(macros_.begin() + static_cast<std::ptrdiff_t>(macroIndex(name)));
}

// Names and values share indices, so the value sits at the position where the name was found.
std::optional<double> MacroBook::reference(const std::string& name) const {
    for (std::size_t i = 0; i < refNames_.size(); ++i)
        if (refNames_[i] == name) return refValues_[i];
    return std::nullopt;
}

bool MacroBook::referenceNameRefused(const std::string& answer) const {
    return answer.empty() || reference(answer).has_value();
}

std::string MacroBook::referenceProposal(const std::string& filePath) const {
    std::string name = std::filesystem::path(filePath).filename().string();
    // For "/data/water.txt" the proposal is "water"; if "water" is taken, the first free one of
    // "ref0", "ref1", and so on is returned.
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".txt") == 0) name.resize(name.size() - 4);
    if (!referenceNameRefused(name)) return name;
    for (std::size_t k = 0;; ++k)
        if (!reference("ref" + std::to_string(k))) return "ref" + std::to_string(k);
}

void MacroBook::addReference(const std::string& name, double value) {
    if (referenceNameRefused(name)) throw TarvikException("Name exists");
    refNames_.push_back(name);
    refValues_.push_back(value);
}

void MacroBook::renameReference(const std::string& oldName, const std::string& newName) {
    const auto it = std::find(refNames_.begin(), refNames_.end(), oldName);
    if (it == refNames_.end()) throw TarvikException("No reference named '" + oldName + "'");
    // Returning here keeps a same-name rename from being refused by the "Name exists" check, which
    // would match the old entry itself.
    if (newName == oldName) return;
    if (referenceNameRefused(newName)) throw TarvikException("Name exists");
    *it = newName;
}

void MacroBook::removeReference(const std::string& name) {
    const auto it = std::find(refNames_.begin(), refNames_.end(), name);
    // An unknown name is ignored without an error. The value's offset is taken from the name
    // iterator before that iterator is erased.
    if (it == refNames_.end()) return;
    refValues_.erase(refValues_.begin() + (it - refNames_.begin()));
    refNames_.erase(it);
}

void MacroBook::loadReference(const std::string& path, const std::string& name) {
    double value = 0;
    // Any std::exception from reading the file becomes the path-naming message; a refused name
    // from addReference is thrown outside the try and keeps its own "Name exists" text.
    try {
        value = readReferenceFile(path);
    } catch (const std::exception&) {
        throw TarvikException("Failed loading '" + path + "' as reference.");
    }
    addReference(name, value);
}

void WorkspaceMacros::start(const std::string& macroName) {
    // Steps kept for redo belong to the previous recording, so they are dropped when a new one
    // starts.
    redoMacro_.clear();
    currentMacro_ = macroName;
}

void WorkspaceMacros::stop() {
    redoMacro_.clear();
    currentMacro_.reset();
}

void WorkspaceMacros::macroRenamed(const std::string& oldName, const std::string& newName) {
    if (currentMacro_ == oldName) currentMacro_ = newName;
}

void WorkspaceMacros::macroDeleted(const std::string& name) {
    if (currentMacro_ == name) stop();
}

void WorkspaceMacros::sync(const Spectrum& record) {
    // entries pushed without a recorded step, or dropped by the record
    undoFlags_.resize(record.undoList.size(), false);
    redoFlags_.resize(record.redoList.size(), false);
}

void WorkspaceMacros::operationApplied(MacroBook& book, const Spectrum& record, const MacroStep& step) {
    // Counting the flags before sync shows whether the record pushed an entry: 3 flags before and
    // 4 undo entries after means the new fourth entry gets marked. sync runs even when not
    // recording so the flags stay aligned with the stacks.
    const std::size_t before = undoFlags_.size();
    sync(record);
    if (!currentMacro_) return;
    book.addStep(*currentMacro_, step);
    // A new recorded operation makes earlier undone steps unreachable by redo, so they are
    // discarded.
    redoMacro_.clear();
    // in no-undo mode nothing was pushed: there is no entry to mark
    if (undoFlags_.size() > before) undoFlags_.back() = true;
}

std::string WorkspaceMacros::undo(MacroBook& book, Spectrum& record) {
    sync(record);
    // the entry undo takes is the last one that holds a step
    std::size_t idx = record.undoList.size();
    while (idx > 0 && !record.undoList[idx - 1]) --idx;
    // With undoList [A, B, null], idx is 2 and the flag of B decides. After the record's undo the
    // flags are cut to idx − 1 and that flag moves onto the redo flags, before sync realigns both
    // with the record.
    const bool recorded = idx > 0 && undoFlags_[idx - 1];
    std::string message = record.undo();
    if (idx > 0) undoFlags_.resize(idx - 1);
    redoFlags_.push_back(recorded);
    sync(record);
    // A step is taken off the macro only when the undone entry was recorded, the macro still
    // exists and it has steps; the step is kept on redoMacro_ for redo.
    if (recorded && currentMacro_ && book.hasMacro(*currentMacro_)) {
        Macro steps = book.macro(*currentMacro_);
        if (!steps.empty()) {
            redoMacro_.push_back(steps.back());
            steps.pop_back();
            book.replaceMacro(*currentMacro_, std::move(steps));
        }
    }
    return message;
}

void WorkspaceMacros::redo(MacroBook& book, Spectrum& record) {
    sync(record);
    // The top redo flag belongs to the entry redo takes; it moves back onto the undo flags so a
    // later undo sees the same mark.
    const bool recorded = !redoFlags_.empty() && redoFlags_.back();
    record.redo();
    if (!redoFlags_.empty()) redoFlags_.pop_back();
    undoFlags_.push_back(recorded);
    sync(record);
    // redoMacro_ is last in, first out, so consecutive redos restore steps in the order the undos
    // removed them.
    if (recorded && currentMacro_ && !redoMacro_.empty() && book.hasMacro(*currentMacro_)) {
        book.addStep(*currentMacro_, redoMacro_.back());
        redoMacro_.pop_back();
    }
}

}  // namespace tarvik
