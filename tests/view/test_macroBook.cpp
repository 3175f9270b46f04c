/*
 * Checks MacroBook, which keeps named macros of steps and named reference frequencies, and
 * WorkspaceMacros, which records steps into one macro of the book while a spectrum's undo history
 * moves. A step is first run on the spectrum and then handed to operationApplied. Undo and redo go
 * through the workspace, which moves the spectrum and also takes recorded steps off the macro into
 * its redo macro, or puts them back. Renames and deletions are passed to the book and the
 * workspace separately, and references come from files holding a single number.
 */
#include "core/exceptions.h"
#include "core/spectrum.h"
#include "view/macroBook.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

using namespace tarvik;
namespace fs = std::filesystem;

namespace {

Spectrum line() {
    NDArray a(Shape{8});
    // Eight points k + 1i, so conj, diff and flipLR each change the data.
    for (std::size_t k = 0; k < 8; ++k) a.mutableData()[k] = cplx(double(k), 1.0);
    return Spectrum(a, {1e8}, {1e3});
}

// Applies a step as the view does: operation first, recording after success.
void apply(WorkspaceMacros& ws, MacroBook& book, Spectrum& s, const MacroStep& step) {
    runMacroStep(s, step);
    ws.operationApplied(book, s, step);
}

// The three steps differ only by name and share one argument tuple.
const MacroStep conjStep{"conj", Tuple{{Value(-1LL)}}};
const MacroStep diffStep{"diff", Tuple{{Value(-1LL)}}};
const MacroStep flipStep{"flipLR", Tuple{{Value(-1LL)}}};

}  // namespace

TEST(MacroBook, NamesProposalsAndRenames) {
    MacroBook book;
    // Proposals count up from macro0 to the first name not taken.
    EXPECT_EQ(book.macroProposal(), "macro0");
    book.createMacro("macro0");
    EXPECT_EQ(book.macroProposal(), "macro1");
    EXPECT_EQ(book.macroNameRefusal("macro0"), "Macro name 'macro0' already exists");
    // The empty name is refused with the same message.
    EXPECT_EQ(book.macroNameRefusal(""), "Macro name '' already exists");
    EXPECT_THROW(book.createMacro("macro0"), TarvikException);
    book.createMacro("b", {conjStep});
    book.renameMacro("macro0", "a");  // a renamed macro moves to the end
    ASSERT_EQ(book.macros().size(), 2u);
    EXPECT_EQ(book.macros()[0].first, "b");
    EXPECT_EQ(book.macros()[1].first, "a");
    EXPECT_EQ(book.macro("b"), Macro{conjStep});

    // a workspace recording into a renamed macro keeps recording; a deleted one stops
    WorkspaceMacros ws;
    ws.start("a");
    // The workspace does not follow the book by itself: each rename and delete is passed to both.
    ws.macroRenamed("a", "c");
    book.renameMacro("a", "c");
    EXPECT_EQ(ws.currentMacro(), "c");
    book.deleteMacro("c");
    ws.macroDeleted("c");
    EXPECT_FALSE(ws.recording());
}

TEST(MacroBook, UndoTakesOnlyRecordedStepsOffTheMacro) {
    MacroBook book;
    Spectrum s = line();
    WorkspaceMacros ws;
    apply(ws, book, s, conjStep);  // A, before recording
    book.createMacro("m");
    ws.start("m");
    apply(ws, book, s, diffStep);  // B, recorded
    const Spectrum afterA = [&] {
        Spectrum t = line();
        runMacroStep(t, conjStep);
        return t;
    }();

    // Undoing B takes diff off the macro and keeps it as the redo macro; undoing A, applied before
    // recording, leaves the macro as it is.
    ws.undo(book, s);
    EXPECT_TRUE(book.macro("m").empty());
    EXPECT_EQ(ws.redoMacro(), Macro{diffStep});
    ws.undo(book, s);
    EXPECT_TRUE(book.macro("m").empty());
    ws.redo(book, s);  // A again: not recorded, the macro stays empty
    // Element 3 is 3 + 1i before conj and 3 − 1i after it.
    EXPECT_EQ(s.data.data[0].data()[3], afterA.data.data[0].data()[3]);
    EXPECT_TRUE(book.macro("m").empty());
    ws.redo(book, s);
    EXPECT_EQ(book.macro("m"), Macro{diffStep});
    EXPECT_TRUE(ws.redoMacro().empty());

    // a new recorded step empties the redo macro; undo with an empty macro leaves it empty
    ws.undo(book, s);
    apply(ws, book, s, flipStep);
    // A newly recorded step clears what redo could have put back.
    EXPECT_TRUE(ws.redoMacro().empty());
    EXPECT_EQ(book.macro("m"), Macro{flipStep});
    book.replaceMacro("m", {});
    // Flip was already removed by replaceMacro, so undo finds nothing to move and the redo macro
    // stays empty.
    ws.undo(book, s);
    EXPECT_TRUE(book.macro("m").empty());
    EXPECT_TRUE(ws.redoMacro().empty());

    // errors of the record pass through and change nothing
    Spectrum fresh = line();
    WorkspaceMacros other;
    // A fresh spectrum has no history, so the spectrum's own exception comes through unchanged.
    EXPECT_THROW(other.undo(book, fresh), SpectrumException);
    EXPECT_THROW(other.redo(book, fresh), SpectrumException);
}

TEST(MacroBook, NoUndoModeRecordsWithoutMarkingEntries) {
    MacroBook book;
    book.createMacro("m");
    Spectrum s = line();
    s.setNoUndo(true);
    WorkspaceMacros ws;
    ws.start("m");
    apply(ws, book, s, conjStep);
    EXPECT_EQ(book.macro("m"), Macro{conjStep});
    // In no-undo mode the step is recorded but leaves no undo entry, so undo fails and the macro
    // keeps conj.
    EXPECT_THROW(ws.undo(book, s), SpectrumException);
    EXPECT_EQ(book.macro("m"), Macro{conjStep});
}

TEST(MacroBook, ReferencesLoadOnlyFromOneNumber) {
    // A random suffix keeps repeated or parallel runs from sharing the directory.
    const fs::path dir = fs::temp_directory_path() / ("tarvik_refs_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    MacroBook book;
    const std::string good = (dir / "13C.txt").string();
    writeReferenceFile(good, 100e6);
    // The proposal is the file's stem while that name is free, and refN once it is taken.
    EXPECT_EQ(book.referenceProposal(good), "13C");
    book.loadReference(good, book.referenceProposal(good));
    EXPECT_EQ(book.reference("13C"), 100e6);
    EXPECT_EQ(book.referenceProposal(good), "ref0");  // the file name is taken now
    EXPECT_TRUE(book.referenceNameRefused("13C"));
    EXPECT_TRUE(book.referenceNameRefused(""));

    const std::string bad = (dir / "bad.txt").string();
    std::ofstream(bad) << "abc";
    try {
        book.loadReference(bad, "x");
        FAIL();
    } catch (const TarvikException& e) {
        // A file whose content is not one number fails with this exact message and adds no
        // reference.
        EXPECT_EQ(std::string(e.what()), "Failed loading '" + bad + "' as reference.");
    }
    EXPECT_EQ(book.referenceNames(), std::vector<std::string>{"13C"});
    book.renameReference("13C", "carbon");
    // A name taken through a rename is refused by addReference.
    EXPECT_THROW(book.addReference("carbon", 1.0), TarvikException);
    book.removeReference("carbon");
    EXPECT_TRUE(book.referenceNames().empty());
    fs::remove_all(dir);
}
