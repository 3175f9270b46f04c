#pragma once
// Macros and references as the main window keeps them, and the recording
// state of one workspace. Qt-free: the shell adds dialogs and menu entries.
#include "core/macro.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

class Spectrum;

// Named macros in creation order and named reference frequencies (Hz).
class MacroBook {
public:
    const std::vector<std::pair<std::string, Macro>>& macros() const { return macros_; }
    bool hasMacro(const std::string& name) const;
    const Macro& macro(const std::string& name) const;
    // "macro" followed by the first free number
    std::string macroProposal() const;
    // The status-bar text for a name that cannot be used, or nullopt.
    std::optional<std::string> macroNameRefusal(const std::string& answer) const;
    void createMacro(const std::string& name, Macro steps = {});
    void addStep(const std::string& name, const MacroStep& step);
    void replaceMacro(const std::string& name, Macro steps);
    // Moves to the new name, at the end of the order.
    void renameMacro(const std::string& oldName, const std::string& newName);
    void deleteMacro(const std::string& name);

    const std::vector<std::string>& referenceNames() const { return refNames_; }
    const std::vector<double>& referenceValues() const { return refValues_; }
    std::optional<double> reference(const std::string& name) const;
    // Whether a typed reference name is refused ("Name exists").
    bool referenceNameRefused(const std::string& answer) const;
    // The file's name without directory and ".txt", or the first free "ref" number.
    std::string referenceProposal(const std::string& filePath) const;
    void addReference(const std::string& name, double value);
    void renameReference(const std::string& oldName, const std::string& newName);
    void removeReference(const std::string& name);
    // Reads a reference file and adds it; TarvikException "Failed loading '" +
    // path + "' as reference." when the content is not one finite number.
    void loadReference(const std::string& path, const std::string& name);

private:
    std::size_t macroIndex(const std::string& name) const;
    std::vector<std::pair<std::string, Macro>> macros_;
    std::vector<std::string> refNames_;
    std::vector<double> refValues_;
};

// The recording of one workspace. Each undo entry of the record carries a
// flag saying whether its operation went into the macro, so that undo takes a
// step off the macro only for recorded operations (and redo puts it back).
class WorkspaceMacros {
public:
    const std::optional<std::string>& currentMacro() const { return currentMacro_; }
    const Macro& redoMacro() const { return redoMacro_; }
    bool recording() const { return currentMacro_.has_value(); }

    void start(const std::string& macroName);
    void stop();
    // The book renamed or deleted a macro.
    void macroRenamed(const std::string& oldName, const std::string& newName);
    void macroDeleted(const std::string& name);

    // An operation on `record` succeeded (its undo entry, if any, is on top).
    void operationApplied(MacroBook& book, const Spectrum& record, const MacroStep& step);
    // Undo/redo on the record with the macro bookkeeping; returns what
    // Spectrum::undo returns. Errors of the record pass and change nothing here.
    std::string undo(MacroBook& book, Spectrum& record);
    void redo(MacroBook& book, Spectrum& record);
    // The record's stacks were emptied or replaced.
    void stacksCleared() {
        undoFlags_.clear();
        redoFlags_.clear();
    }

private:
    void sync(const Spectrum& record);
    std::optional<std::string> currentMacro_;
    Macro redoMacro_;
    std::vector<bool> undoFlags_;
    std::vector<bool> redoFlags_;
};

}  // namespace tarvik
