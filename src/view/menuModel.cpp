/*
 * Describes the program's menus and actions as static tables, and keeps track of which actions and
 * menus are enabled. Every action is identified by its position in the actions table. Lookups by
 * attribute or toolbar name build maps once, on first call, and return that position. Groups are
 * fixed lists of such positions. toolbarLayout turns a list of toolbar names into separator and
 * action items. MenuState holds one enabled flag per action and one per menu. menuCheck sets these
 * flags from the current tab, and menuEnable is one of its steps, so within each case a later set
 * call overrides an earlier one.
 */
#include "menuModel.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace tarvik::menus {

namespace {

using M = Menu;
using K = Shortcut;

// One row per action, and a row's position is the action's index everywhere else in this code, so
// inserting or reordering rows shifts every index. The seventh field is the toolbar name, or
// nullptr for actions that cannot be placed on a toolbar. The row is matched to a saved toolbar
// entry by exact string comparison, so spacing must match the entry in toolbarNames character for
// character, as with "File -- > Save --> Matlab". The final flag is true only for noUndoAct.
const std::vector<ActionSpec> actions = {
    // File
    {"openAct", "&Open", M::File, "open.png", "Open a File", K::Open, "File --> Open", false},
    {"combineLoadAct", "&Open && Combine", M::File, "combine.png", "Open and Combine Multiple Files", K::None, nullptr, false},
    {"saveAct", "JSON", M::Save, "JSON.png", "Save as JSON File", K::Save, "File --> Save --> JSON", false},
    {"saveMatAct", "MATLAB", M::Save, "Matlab.png", "Save as MATLAB File", K::None, "File -- > Save --> Matlab", false},
    {"savefigAct", "Figure", M::Export, "figure.png", "Export as Figure", K::Print, "File --> Export --> Figure", false},
    {"saveSimpsonAct", "Simpson", M::Export, "simpson.png", "Export as Simpson File", K::None, "File --> Export --> Simpson", false},
    {"saveASCIIAct", "ASCII (1D/2D)", M::Export, "tarvik.png", "Save as ASCII Text File", K::None, "File --> Export --> ASCII (1D/2D)", false},
    {"preferencesAct", "&Preferences", M::File, "preferences.png", "Open Preferences Window", K::None, "File --> Preferences", false},
    {"quitAct", "&Quit", M::File, "quit.png", "Close Tarvik", K::Quit, "File --> Quit", false},
    // Workspaces
    {"newAct", "D&uplicate", M::Workspaces, "duplicate.png", "Duplicate Workspace", K::New, "Workspaces --> Duplicate", false},
    {"newSlice", "Slice to Workspace", M::Workspaces, "duplicate.png", "Copy Current Slice to New Workspace", K::None, "Workspaces --> Slice to Workspace", false},
    {"closeAct", "&Delete", M::Workspaces, "delete.png", "Delete Workspace", K::Close, "Workspaces --> Delete", false},
    {"renameWorkspaceAct", "&Rename", M::Workspaces, "rename.png", "Rename Workspace", K::F2, "Workspaces --> Rename", false},
    {"forwardAct", "&Next", M::Workspaces, "next.png", "Next Workspace", K::Forward, "Workspaces --> Next", false},
    {"backAct", "&Previous", M::Workspaces, "previous.png", "Previous Workspace", K::Back, "Workspaces --> Previous", false},
    {"workInfoAct", "&Info", M::Workspaces, "about.png", "Workspace Information", K::None, "Workspaces --> Info", false},
    // Macros
    {"macrostartAct", "St&art Recording", M::Macros, "record.png", "Start Recording Macro", K::None, "Macro --> Start Recording", false},
    {"macrostopAct", "St&op Recording", M::Macros, "stop.png", "Stop Recording Macro", K::None, "Macro --> Stop Recording", false},
    {"macroLoadAct", "&Load", M::Macros, "open.png", "Load Macro", K::None, "Macro --> Load", false},
    // Edit
    {"undoAction", "&Undo", M::Edit, "undo.png", "Undo", K::Undo, "Edit --> Undo", false},
    {"redoAction", "&Redo", M::Edit, "redo.png", "Redo", K::Redo, "Edit --> Redo", false},
    {"noUndoAct", "&No Undo Mode", M::Edit, "", "", K::None, nullptr, true},
    {"clearundoAct", "&Clear Undo/Redo List", M::Edit, "delete.png", "Clear Undo/Redo List", K::None, "History --> Clear Undo/Redo List", false},
    {"reloadAct", "Re&load", M::Edit, "reload.png", "Reload Current Data", K::Refresh, "Edit --> Reload", false},
    {"monitorAct", "&Monitor", M::Edit, "monitor.png", "Monitor Current Data", K::None, "Edit --> Monitor", false},
    // Tools
    {"realAct", "&Real", M::Tools, "real.png", "Take Real Part of Data", K::None, "Tools --> Real", false},
    {"imagAct", "&Imag", M::Tools, "imag.png", "Take Imaginary Part of Data", K::None, "Tools --> Imag", false},
    {"absAct", "&Abs", M::Tools, "abs.png", "Take Absolute of Data", K::None, "Tools --> Abs", false},
    {"conjAct", "&Complex Conjugate", M::Tools, "complexconj.png", "Take Complex Conjugate of Data", K::None, "Tools --> Complex Conjugate", false},
    {"apodizeAct", "Apo&dize", M::Tools, "apodize.png", "Open Apodize Window", K::None, "Tools --> Apodize", false},
    {"phaseAct", "&Phasing", M::Tools, "phase.png", "Open Phasing Window", K::None, "Tools --> Phase", false},
    {"autoPhaseAct0", "Autophase 0", M::Tools, "autophase0.png", "Autophase 0 order", K::None, "Tools --> Autophase 0", false},
    {"autoPhaseAct1", "Autophase 0+1", M::Tools, "autophase1.png", "Autophase 0 and 1 order", K::None, "Tools --> Autophase 0+1", false},
    {"swapEchoAct", "Swap &Echo", M::Tools, "swapecho.png", "Swap Echo", K::None, "Tools --> Swap Echo", false},
    {"corOffsetAct", "&Offset Correction", M::Tools, "offset.png", "Offset Correction", K::None, "Tools --> Offset Correction", false},
    {"baselineAct", "&Baseline Correction", M::Tools, "baseline.png", "Baseline Correction", K::None, "Tools --> Baseline Correction", false},
    {"subAvgAct", "S&ubtract Averages", M::Tools, "subaverage.png", "Subtract Averages", K::None, "Tools --> Subtract Averages", false},
    {"refDeconvAct", "Re&ference Deconvolution", M::Tools, "deconvolute.png", "Reference Deconvolution", K::None, "Tools --> Reference Deconvolution", false},
    {"digitalFilterAct", "&Correct Digital Filter", M::Tools, "dFilter.png", "Correct Digital Filter", K::None, "Tools --> Correct Digital Filter", false},
    {"scaleSWAct", "Scale SW", M::Tools, "ScaleSW.png", "Scale the Current Spectral Width", K::None, "Tools --> Scale SW", false},
    {"setrefAct", "&Set Reference", M::Reference, "setreference.png", "Set Reference", K::None, "Plot --> Set Reference", false},
    {"delrefAct", "&Clear Current Reference", M::Reference, "delete.png", "Clear Current Reference", K::None, "Plot --> Clear Current Reference", false},
    {"loadrefAct", "&Load", M::Reference, "open.png", "Load Reference", K::None, "Plot --> Load Reference", false},
    // Matrix
    {"sizingAct", "&Sizing", M::Matrix, "sizing.png", "Set Size", K::None, "Matrix --> Sizing", false},
    {"shiftAct", "S&hift Data", M::Matrix, "shift.png", "Shift Data", K::None, "Matrix --> Shift Data", false},
    {"intRegionAct", "&Integrate", M::Region, "int.png", "Integrate Region", K::None, "Matrix --> Region --> Integrate", false},
    {"sumRegionAct", "S&um", M::Region, "sum.png", "Sum Region", K::None, "Matrix --> Region --> Sum", false},
    {"maxRegionAct", "&Max", M::Region, "max.png", "Maximum of Region", K::None, "Matrix --> Region --> Max", false},
    {"minRegionAct", "M&in", M::Region, "min.png", "Minimum of Region", K::None, "Matrix --> Region --> Min", false},
    {"maxposRegionAct", "Ma&x position", M::Region, "maxpos.png", "Position of Maximum of Region", K::None, "Matrix --> Region --> Max Position", false},
    {"minposRegionAct", "Mi&n position", M::Region, "minpos.png", "Position of Minimum of Region", K::None, "Matrix --> Region --> Min Position", false},
    {"averageRegionAct", "&Average", M::Region, "average.png", "Average of Region", K::None, "Matrix --> Region --> Average", false},
    {"diffAct", "&Diff", M::Matrix, "diff.png", "Difference", K::None, "Matrix --> Diff", false},
    {"cumsumAct", "&Cumsum", M::Matrix, "cumsum.png", "Cumulative sum", K::None, "Matrix --> Cumsum", false},
    {"extractpartAct", "&Extract part", M::Matrix, "extractpart.png", "Extract part", K::None, "Matrix --> Extract Part", false},
    {"fliplrAct", "&Flip L/R", M::Matrix, "fliplr.png", "Flip L/R", K::None, "Matrix --> Flip L/R", false},
    {"matrixdelAct", "De&lete", M::Matrix, "matrixdelete.png", "Delete Points", K::None, "Matrix --> Delete", false},
    {"splitAct", "S&plit", M::Matrix, "split.png", "Split", K::None, "Matrix --> Split", false},
    {"multiplyAct", "Mul&tiply", M::Matrix, "multiply.png", "Multiply", K::None, "Matrix --> Multiply", false},
    {"normalizeAct", "Normalize", M::Matrix, "normalize.png", "Normalize", K::None, "Matrix --> Normalize", false},
    {"reorderAct", "&Reorder", M::Matrix, "reorder.png", "Reorder", K::None, "Matrix --> Reorder", false},
    {"regridAct", "Regrid", M::Matrix, "regrid.png", "Regrid", K::None, "Matrix --> Regrid", false},
    {"concatAct", "C&oncatenate", M::Matrix, "concatenate.png", "Concatenate", K::None, "Matrix --> Concatenate", false},
    {"shearAct", "Shearin&g", M::Matrix, "shear.png", "Shearing", K::None, "Matrix --> Shearing", false},
    // Transforms
    {"fourierAct", "&Fourier Transform", M::Transforms, "fourier.png", "Fourier Transform", K::CtrlF, "Transforms --> Fourier Transform", false},
    {"realFourierAct", "&Real Fourier Transform", M::Transforms, "realfourier.png", "Real Fourier Transform", K::None, "Transforms --> Real Fourier Transform", false},
    {"fftshiftAct", "Fft&shift", M::Transforms, "fftshift.png", "Fftshift", K::None, "Transforms --> Fftshift", false},
    {"invfftshiftAct", "&Inv fftshift", M::Transforms, "ifftshift.png", "Inverse fftshift", K::None, "Transforms --> Inv fftshift", false},
    {"hilbertAct", "&Hilbert Transform", M::Transforms, "hilbert.png", "Hilbert Transform", K::None, "Transforms --> Hilbert Transform", false},
    {"ffmAct", "&FFM", M::Nus, "ffm.png", "FFM", K::None, "Transforms --> NUS --> FFM", false},
    {"cleanAct", "&CLEAN", M::Nus, "clean.png", "CLEAN", K::None, "Transforms --> NUS --> CLEAN", false},
    {"istAct", "&IST", M::Nus, "ist.png", "IST", K::None, "Transforms --> NUS --> IST", false},
    {"statesAct", "&States", M::Hypercomplex, "States.png", "States Hypercomplex Data Processing", K::None, "Transforms --> Hypercomplex --> States", false},
    {"statesTPPIAct", "States-&TPPI", M::Hypercomplex, "statestppi.png", "States-TPPI Hypercomplex Data Processing", K::None, "Transforms --> Hypercomplex --> TPPI", false},
    {"echoantiAct", "Ec&ho-antiecho", M::Hypercomplex, "echoantiecho.png", "Echo-antiecho Hypercomplex Data Processing", K::None, "Transforms --> Hypercomplex --> Echo-antiecho", false},
    // Fitting
    {"snrAct", "&S/N", M::Fitting, "snr.png", "Signal-to-Noise Ratio", K::None, "Fitting --> S/N", false},
    {"fwhmAct", "&FWHM", M::Fitting, "fwhm.png", "Full Width at Half Maximum", K::None, "Fitting --> FWHM", false},
    {"massAct", "Centre of Mass", M::Fitting, "mass.png", "Centre of Mass", K::None, "Fitting --> Centre of Mass", false},
    {"intfitAct", "&Integrals", M::Fitting, "int.png", "Get Integrals", K::None, "Fitting --> Integrals", false},
    {"relaxAct", "&Relaxation Curve", M::Fitting, "relaxation.png", "Fit Relaxation Curve", K::None, "Fitting --> Relaxation Curve", false},
    {"diffusionAct", "&Diffusion Curve", M::Fitting, "diffusion.png", "Fit Diffusion Curve", K::None, "Fitting --> Diffusion Curve", false},
    {"lorentzfitAct", "&Lorentzian/Gaussian", M::Fitting, "lorentz.png", "Fit Lorentzian/Gaussian", K::None, "Fitting --> Lorentzian/Gaussian", false},
    {"csastaticAct", "&CSA", M::Fitting, "csastatic.png", "Fit CSA", K::None, "Fitting --> CSA", false},
    {"quadAct", "&Quadrupole", M::Fitting, "quadconversion.png", "Fit Quadrupole", K::None, "Fitting --> Quadrupole", false},
    {"czjzekAct", "C&zjzek", M::Fitting, "czjzekstatic.png", "Fit Czjzek Pattern", K::None, "Fitting --> Czjzek", false},
    {"mqmasAct", "&MQMAS", M::Fitting, "mqmas.png", "Fit MQMAS", K::None, "Fitting --> MQMAS", false},
    {"mqmasCzjzekAct", "Cz&jzek MQMAS", M::Fitting, "mqmas.png", "Fit Czjzek MQMAS", K::None, "Fitting --> Czjzek MQMAS", false},
    {"externalFitAct", "&External", M::Fitting, "simpson.png", "Fit External", K::None, "Fitting --> External", false},
    {"functionFitAct", "F&unction fit", M::Fitting, "function.png", "Fit Function", K::None, "Fitting --> Function", false},
    // Combine
    {"combineWorkspaceAct", "&Combine Workspaces", M::Combine, "combine.png", "Combine Workspaces", K::None, "Combine --> Combine Workspaces", false},
    {"insertdatAct", "&Insert From Workspace", M::Combine, "insert.png", "Insert From Workspace", K::None, "Combine --> Insert From Workspace", false},
    {"adddatAct", "&Add", M::Combine, "add.png", "Add Data From Workspace", K::None, "Combine --> Add", false},
    {"subdatAct", "&Subtract", M::Combine, "subtract.png", "Subtract Data From Workspace", K::None, "Combine --> Subtract", false},
    {"multdatAct", "&Multiply", M::Combine, "multiplyWorkspace.png", "Multiply Data From Workspace", K::None, "Combine --> Multiply", false},
    {"divdatAct", "&Divide", M::Combine, "divideWorkspace.png", "Divide Data From Workspace", K::None, "Combine --> Divide", false},
    // Plot
    {"onedplotAct", "&1D Plot", M::Plot, "1dplot.png", "1D plot", K::None, "Plot --> 1D Plot", false},
    {"scatterplotAct", "&Scatter Plot", M::Plot, "scatterplot.png", "Scatter Plot", K::None, "Plot --> Scatter", false},
    {"stackplotAct", "S&tack Plot", M::Plot, "stack.png", "Stack Plot", K::None, "Plot --> Stack Plot", false},
    {"arrayplotAct", "&Array Plot", M::Plot, "array.png", "Array Plot", K::None, "Plot --> Array Plot", false},
    {"contourplotAct", "&Contour Plot", M::Plot, "contour.png", "Contour Plot", K::None, "Plot --> Contour Plot", false},
    {"multiplotAct", "&Multi Plot", M::Plot, "multi.png", "Multi Plot", K::None, "Plot --> Multi Plot", false},
    {"userxAct", "&User X-axis", M::Plot, "xaxis.png", "User X-axis", K::None, "Plot --> User X-axis", false},
    {"plotprefAct", "&Plot Settings", M::Plot, "preferences.png", "Plot Settings", K::None, "Plot --> Plot Settings", false},
    // History
    {"historyAct", "&History", M::History, "history.png", "Show Processing History", K::None, "History --> History", false},
    {"errorAct", "&Error Messages", M::History, "error.png", "Show Error Messages", K::None, nullptr, false},
    // Utilities
    {"shiftconvAct", "&Chemical Shift Conversion Tool", M::Utilities, "shifttool.png", "Chemical Shift Conversion Tool", K::None, "Utilities --> Chemical Shift Conversion Tool", false},
    {"dipolarconvAct", "Dipolar Distance Tool", M::Utilities, "dipolar.png", "Dipolar Distance Tool", K::None, "Utilities --> Dipolar Distance Tool", false},
    {"quadconvAct", "&Quadrupole Coupling Conversion Tool", M::Utilities, "quadconversion.png", "Quadrupole Coupling Conversion Tool", K::None, "Utilities --> Quadrupole Coupling Conversion Tool", false},
    {"mqmasconvAct", "MQMAS Parameter Extraction Tool", M::Utilities, "mqmas.png", "MQMAS Parameter Extraction Tool", K::None, nullptr, false},
    {"tempcalAct", "Temperature Calibration Tool", M::Utilities, "temperature.png", "Temperature Calibration Tool", K::None, nullptr, false},
    {"nmrtableAct", "&NMR Table", M::Utilities, "table.png", "NMR Periodic Table", K::None, "Utilities --> NMR Table", false},
    // Help
    {"refmanAct", "Reference Manual", M::Help, "manual.png", "Open the Reference Manual", K::None, nullptr, false},
    {"basTutorialAct", "Basic Tutorial", M::Help, "Tutorial.png", "Open the Tutorial Folder", K::None, nullptr, false},
    {"tutorialAct", "Advanced Tutorials", M::Help, "Tutorial.png", "Link to Tarvik Advanced Processing Tutorials", K::None, "Help --> Tarvik Tutorials", false},
    {"githubAct", "GitHub Page", M::Help, "GitHub.png", "Tarvik GitHub Page", K::None, "Help --> GitHub Page", false},
    {"aboutAct", "&About", M::Help, "about.png", "About Menu", K::None, "Help --> About", false},
};

// menuSpec indexes this vector by the numeric value of Menu, so the rows must stay in the enum's
// order. A nullopt parent makes a top-level menu; otherwise the row is a submenu of the named
// menu, such as Save under File. The last two strings are empty except for the GoTo, macro and
// reference list submenus. For those, the last string is the attribute of an action in the actions
// table.
const std::vector<MenuSpec> menusTable = {
    {M::File, "&File", std::nullopt, "", ""},
    {M::Workspaces, "&Workspaces", std::nullopt, "", ""},
    {M::Macros, "&Macros", std::nullopt, "", ""},
    {M::Edit, "&Edit", std::nullopt, "", ""},
    {M::Tools, "&Tools", std::nullopt, "", ""},
    {M::Matrix, "M&atrix", std::nullopt, "", ""},
    {M::Transforms, "T&ransforms", std::nullopt, "", ""},
    {M::Fitting, "F&itting", std::nullopt, "", ""},
    {M::Combine, "Com&bine", std::nullopt, "", ""},
    {M::Plot, "&Plot", std::nullopt, "", ""},
    {M::History, "&History", std::nullopt, "", ""},
    {M::Utilities, "&Utilities", std::nullopt, "", ""},
    {M::Help, "&Help", std::nullopt, "", ""},
    {M::Save, "&Save", M::File, "", ""},
    {M::Export, "&Export", M::File, "", ""},
    {M::GoTo, "&Go to", M::Workspaces, "activemenu", "forwardAct"},
    {M::MacroRun, "&Run", M::Macros, "macrolistmenu", "macroLoadAct"},
    {M::MacroRename, "Re&name", M::Macros, "macrorenamemenu", "macroLoadAct"},
    {M::MacroDelete, "&Delete", M::Macros, "macrodeletemenu", "macroLoadAct"},
    {M::MacroSave, "&Save", M::Macros, "macrosavemenu", "macroLoadAct"},
    {M::Reference, "&Reference", M::Tools, "", ""},
    {M::RefApply, "&Apply", M::Reference, "referencerunmenu", "loadrefAct"},
    {M::RefDelete, "&Delete", M::Reference, "referencedeletemenu", "loadrefAct"},
    {M::RefRename, "Re&name", M::Reference, "referencerenamemenu", "loadrefAct"},
    {M::RefSave, "&Save", M::Reference, "referencesavemenu", "loadrefAct"},
    {M::Region, "Region", M::Matrix, "", ""},
    {M::Nus, "&NUS", M::Transforms, "", ""},
    {M::Hypercomplex, "Hypercomplex", M::Transforms, "", ""},
};

// The settings' own order of the toolbar names, which is not the menu order.
const std::vector<std::string> toolbarNames = {
    "Seperator", "File --> Open", "File --> Save --> JSON", "File -- > Save --> Matlab", "File --> Export --> Figure",
    "File --> Export --> Simpson", "File --> Export --> ASCII (1D/2D)", "File --> Preferences", "File --> Quit",
    "Workspaces --> Duplicate", "Workspaces --> Slice to Workspace", "Workspaces --> Delete", "Workspaces --> Rename",
    "Workspaces --> Next", "Workspaces --> Previous", "Workspaces --> Info", "Macro --> Start Recording",
    "Macro --> Stop Recording", "Macro --> Load", "Edit --> Undo", "Edit --> Redo", "Edit --> Reload", "Edit --> Monitor",
    "Tools --> Real", "Tools --> Imag", "Tools --> Abs", "Tools --> Complex Conjugate", "Tools --> Apodize",
    "Tools --> Phase", "Tools --> Autophase 0", "Tools --> Autophase 0+1", "Tools --> Swap Echo",
    "Tools --> Offset Correction", "Tools --> Baseline Correction", "Tools --> Subtract Averages",
    "Tools --> Reference Deconvolution", "Tools --> Correct Digital Filter", "Tools --> Scale SW", "Matrix --> Sizing",
    "Matrix --> Shift Data", "Matrix --> Multiply", "Matrix --> Normalize", "Matrix --> Region --> Integrate",
    "Matrix --> Region --> Sum", "Matrix --> Region --> Max", "Matrix --> Region --> Min",
    "Matrix --> Region --> Max Position", "Matrix --> Region --> Min Position", "Matrix --> Region --> Average",
    "Matrix --> Diff", "Matrix --> Cumsum", "Matrix --> Extract Part", "Matrix --> Flip L/R", "Matrix --> Delete",
    "Matrix --> Split", "Matrix --> Reorder", "Matrix --> Regrid", "Matrix --> Concatenate", "Matrix --> Shearing",
    "Transforms --> Fourier Transform", "Transforms --> Real Fourier Transform", "Transforms --> Fftshift",
    "Transforms --> Inv fftshift", "Transforms --> Hilbert Transform", "Transforms --> NUS --> FFM",
    "Transforms --> NUS --> CLEAN", "Transforms --> NUS --> IST", "Transforms --> Hypercomplex --> States",
    "Transforms --> Hypercomplex --> TPPI", "Transforms --> Hypercomplex --> Echo-antiecho", "Fitting --> S/N",
    "Fitting --> FWHM", "Fitting --> Centre of Mass", "Fitting --> Integrals", "Fitting --> Relaxation Curve",
    "Fitting --> Diffusion Curve", "Fitting --> Lorentzian/Gaussian", "Fitting --> CSA", "Fitting --> Quadrupole",
    "Fitting --> Czjzek", "Fitting --> MQMAS", "Fitting --> Czjzek MQMAS", "Fitting --> External",
    "Fitting --> Function", "Combine --> Combine Workspaces", "Combine --> Insert From Workspace", "Combine --> Add",
    "Combine --> Subtract", "Combine --> Multiply", "Combine --> Divide", "Plot --> 1D Plot", "Plot --> Scatter",
    "Plot --> Stack Plot", "Plot --> Array Plot", "Plot --> Contour Plot", "Plot --> Multi Plot",
    "Plot --> Set Reference", "Plot --> Clear Current Reference", "Plot --> Load Reference", "Plot --> User X-axis",
    "Plot --> Plot Settings", "History --> History", "History --> Clear Undo/Redo List",
    "Utilities --> Chemical Shift Conversion Tool", "Utilities --> Dipolar Distance Tool",
    "Utilities --> Quadrupole Coupling Conversion Tool", "Utilities --> NMR Table", "Help --> GitHub Page",
    "Help --> Tarvik Tutorials", "Help --> About",
};

// Resolves attributes to action indices, keeping their order and any duplicates. An unknown
// attribute makes action throw std::logic_error. Because this runs while the static group map is
// built, that error surfaces on the first groupActions call.
std::vector<int> indices(std::initializer_list<const char*> attributes) {
    std::vector<int> out;
    for (const char* a : attributes) out.push_back(action(a));
    return out;
}

// Collects, in table order, the index of every action whose menu is one of ms. An empty list
// yields an empty vector. For example, {Matrix, Region} gathers the Matrix rows and the Region
// rows, interleaved as they appear in the table.
std::vector<int> actionsIn(std::initializer_list<Menu> ms) {
    std::vector<int> out;
    // std::find over the small initializer list is a linear scan per action, which is enough for a
    // handful of menus.
    for (std::size_t i = 0; i < actions.size(); ++i)
        if (std::find(ms.begin(), ms.end(), actions[i].menu) != ms.end()) out.push_back(static_cast<int>(i));
    return out;
}

}  // namespace

const std::vector<ActionSpec>& actionTable() { return actions; }
const std::vector<MenuSpec>& menuTable() { return menusTable; }
// There is no bounds check; a Menu value beyond the table's last row reads past the end of the
// vector.
const MenuSpec& menuSpec(Menu m) { return menusTable[static_cast<std::size_t>(m)]; }

// Maps an attribute such as "openAct" to its row index, or nullopt if no row has that attribute.
std::optional<int> actionIndex(const std::string& attribute) {
    // Built once on the first call from the static actions table. If two rows shared an attribute,
    // emplace would keep the first index.
    static const std::map<std::string, int> byName = [] {
        std::map<std::string, int> m;
        for (std::size_t i = 0; i < actions.size(); ++i) m.emplace(actions[i].attribute, static_cast<int>(i));
        return m;
    }();
    const auto it = byName.find(attribute);
    if (it == byName.end()) return std::nullopt;
    return it->second;
}

// The throwing form of actionIndex, for names written into this code that must exist.
int action(const std::string& attribute) {
    const auto i = actionIndex(attribute);
    if (!i) throw std::logic_error("no menu action " + attribute);
    return *i;
}

// Returns the toolbar names in the settings' order, with the separator entry first. This order
// differs from the actions table. For example, "Matrix --> Multiply" comes right after "Matrix -->
// Shift Data" here.
const std::vector<std::string>& allActionsList() { return toolbarNames; }

// Maps a toolbar name string to an action index, or nullopt when no action carries that name.
std::optional<int> actionForToolbarName(const std::string& name) {
    // Rows with a nullptr toolbar name are left out, so names like the error-messages action never
    // match. The first row wins if a name repeats.
    static const std::map<std::string, int> byName = [] {
        std::map<std::string, int> m;
        for (std::size_t i = 0; i < actions.size(); ++i)
            if (actions[i].toolbarName) m.emplace(actions[i].toolbarName, static_cast<int>(i));
        return m;
    }();
    const auto it = byName.find(name);
    if (it == byName.end()) return std::nullopt;
    return it->second;
}

// Builds toolbar items from a list of names. A separator entry always adds a new separator item,
// so several separators may appear. Names that match no action are dropped without error. An
// action named twice ends up only at its later position; for example, [Open, separator, Open]
// yields [separator, Open]. An empty list gives an empty layout.
std::vector<ToolbarItem> toolbarLayout(const std::vector<std::string>& names) {
    std::vector<ToolbarItem> out;
    for (const auto& name : names) {
        // The separator is checked before the action lookup, because it is not the toolbar name of
        // any action.
        if (name == separatorName) {
            // An index of -1 marks a separator item, which refers to no action.
            out.push_back({true, -1});
            continue;
        }
        const auto a = actionForToolbarName(name);
        if (!a) continue;
        // a QAction shows once on a toolbar: adding it again moves it to the end
        out.erase(std::remove(out.begin(), out.end(), ToolbarItem{false, *a}), out.end());
        out.push_back({false, *a});
    }
    return out;
}

// Returns the action indices for a group. The map is built on the first call, and every attribute
// listed must exist, or building it throws. Groups built with actionsIn follow the menu each row
// is in. So Tools holds only Tools-menu rows, not the Reference rows under it, while Matrix also
// takes the Region rows and Transform also takes NUS and Hypercomplex. Groups may overlap, as when
// regridAct is in both SpecOnly and NotInArrayPlot.
const std::vector<int>& groupActions(Group g) {
    static const std::map<Group, std::vector<int>> groups = {
        {Group::Save, indices({"saveAct", "saveMatAct"})},
        {Group::Export, indices({"savefigAct", "saveSimpsonAct", "saveASCIIAct"})},
        {Group::File, indices({"openAct", "saveAct", "saveMatAct", "savefigAct", "saveSimpsonAct", "saveASCIIAct",
                               "combineLoadAct", "preferencesAct", "quitAct"})},
        {Group::Workspace,
         indices({"newAct", "newSlice", "closeAct", "renameWorkspaceAct", "forwardAct", "backAct", "workInfoAct"})},
        {Group::Macro, indices({"macrostartAct", "macrostopAct"})},
        {Group::Edit, indices({"undoAction", "redoAction", "clearundoAct", "noUndoAct", "reloadAct", "monitorAct"})},
        {Group::Tools, actionsIn({M::Tools})},
        {Group::Matrix, actionsIn({M::Matrix, M::Region})},
        {Group::Transform, actionsIn({M::Transforms, M::Nus, M::Hypercomplex})},
        {Group::Fitting, actionsIn({M::Fitting})},
        {Group::Plot, indices({"onedplotAct", "scatterplotAct", "stackplotAct", "arrayplotAct", "contourplotAct",
                               "multiplotAct", "setrefAct", "delrefAct", "userxAct", "plotprefAct"})},
        {Group::Combine, actionsIn({M::Combine})},
        {Group::History, indices({"historyAct"})},
        {Group::SpecOnly, indices({"regridAct", "csastaticAct", "quadAct", "czjzekAct"})},
        {Group::FidOnly, indices({"relaxAct", "diffusionAct", "swapEchoAct"})},
        {Group::Only1DPlot, indices({"snrAct", "fwhmAct", "massAct", "intfitAct"})},
        {Group::NotInArrayPlot,
         indices({"userxAct", "setrefAct", "swapEchoAct", "corOffsetAct", "baselineAct", "subAvgAct", "refDeconvAct",
                  "intRegionAct", "sumRegionAct", "maxRegionAct", "minRegionAct", "maxposRegionAct",
                  "minposRegionAct", "averageRegionAct", "extractpartAct", "matrixdelAct", "normalizeAct",
                  "regridAct"})},
        {Group::MultiD, indices({"concatAct", "shearAct", "stackplotAct", "arrayplotAct", "contourplotAct"})},
    };
    // at() throws std::out_of_range for a Group with no entry in this map, rather than returning
    // an empty list.
    return groups.at(g);
}

// Everything starts enabled, with one flag per actions-table row and menuCount flags for the
// menus.
MenuState::MenuState() : actions_(actions.size(), true), menus_(menuCount, true) {}

// Writes the flag of each action in the group. Actions outside it keep their current value.
void MenuState::set(Group g, bool on) {
    // Indices come from groupActions and lie within actions_, since both are sized from the same
    // actions table.
    for (int a : groupActions(g)) actions_[static_cast<std::size_t>(a)] = on;
}

// Turns the processing menus and groups on or off together. menuActive_ stays true whenever
// internalWindow is set, even when enable is false.
void MenuState::menuEnable(bool enable, bool internalWindow) {
    // For example, enable=false with internalWindow=true leaves menuActive_ true while the Edit,
    // Matrix and other processing actions are switched off.
    menuActive_ = enable || internalWindow;
    // MacroRun and RefApply are included here, so the macro and reference list submenus follow
    // enable as well.
    for (Menu m : {M::MacroRun, M::Edit, M::Matrix, M::Transforms, M::Fitting, M::Combine, M::RefApply}) set(m, enable);
    for (Group g : {Group::Macro, Group::Edit, Group::Tools, Group::Matrix, Group::Transform, Group::Fitting,
                    Group::Plot, Group::Combine, Group::History})
        set(g, enable);
    // The File, Workspaces and Tools menus, the File and Workspace groups, the browser and
    // other-tabs flags change only outside an internal window. With internalWindow set, they keep
    // whatever an earlier step gave them.
    if (!internalWindow) {
        browserEnabled_ = enable;
        otherTabsEnabled_ = enable;
        // The Tools menu itself is switched only here, while the Tools group above is switched in
        // both cases.
        for (Menu m : {M::File, M::Workspaces, M::Tools}) set(m, enable);
        set(Group::File, enable);
        set(Group::Workspace, enable);
    }
    set("undoAction", enable);
    set("redoAction", enable);
}

// Recomputes every flag for the current tab. Each case applies broad settings first and then
// narrower overrides, so moving a line changes the result. For example, a spectrum tab in array
// view first enables regridAct through SpecOnly, then disables it through NotInArrayPlot.
void MenuState::menuCheck(const TabState& tab) {
    // Enables the processing menus and groups. Group::Macro is not part of this step, so macro
    // start/stop are set per case.
    const auto workspaceStep1 = [this] {
        for (Menu m : {M::Edit, M::Tools, M::Matrix, M::Transforms, M::Fitting, M::Combine, M::RefApply}) set(m, true);
        for (Group g : {Group::Edit, Group::Tools, Group::Matrix, Group::Transform, Group::Fitting, Group::Plot,
                        Group::History, Group::Combine})
            set(g, true);
    };
    // Cases not listed in the switch leave every flag unchanged.
    switch (tab.kind) {
        // With no tab open, the data menus and groups are turned off while the Tools menu itself
        // stays on. The File menu, the File group and menuActive_ are left as they were.
        case TabKind::None:
            for (Menu m : {M::Save, M::Export, M::Workspaces, M::Edit, M::Matrix, M::Transforms, M::Fitting,
                           M::Combine, M::MacroRun, M::RefApply})
                set(m, false);
            set(M::Tools, true);
            for (Group g : {Group::Save, Group::Export, Group::Workspace, Group::Macro, Group::Edit, Group::Tools,
                            Group::Matrix, Group::Transform, Group::Fitting, Group::Plot, Group::Combine,
                            Group::History})
                set(g, false);
            // Returning here skips the shared Workspace steps, so noUndoChecked_ keeps its
            // previous value.
            return;
        // A data workspace enables everything through workspaceStep1 and menuEnable(true). It then
        // narrows the actions by data type, view, dimension, undo history and recording state.
        case TabKind::Workspace:
            workspaceStep1();
            // Called with one argument, so internalWindow takes its default. This enables File,
            // Workspaces and Tools too, and sets undo/redo true until they are reset below.
            menuEnable(true);
            set(Group::SpecOnly, false);
            set(Group::FidOnly, false);
            set(tab.spec ? Group::SpecOnly : Group::FidOnly, true);
            // Only1DPlot actions are turned off in multi, stack and array views, and left enabled
            // in any other view.
            if (tab.view == ViewKind::Multi || tab.view == ViewKind::Stack || tab.view == ViewKind::Array)
                set(Group::Only1DPlot, false);
            // Runs after the spec/FID step so that regridAct and swapEchoAct, also in
            // NotInArrayPlot, end up off in array view whatever the data type.
            if (tab.view == ViewKind::Array) set(Group::NotInArrayPlot, false);
            // Only this case copies the tab's no-undo setting.
            noUndoChecked_ = tab.noUndo;
            set(Group::MultiD, tab.ndim >= 2);
            set("undoAction", tab.canUndo);
            set("redoAction", tab.canRedo);
            // clearundoAct stays enabled if either list has entries, and is turned off only when
            // both are empty.
            if (!tab.canUndo && !tab.canRedo) set("clearundoAct", false);
            set(M::Save, true);
            set(M::Export, true);
            set("savefigAct", true);
            set(M::MacroRun, true);
            set("macrostopAct", tab.recording);
            set("macrostartAct", !tab.recording);
            set(M::Workspaces, true);
            // The macro start and stop actions are set opposite to each other, so exactly one of
            // them is enabled.
            return;
        // The figure-export tab disables processing and saving but keeps workspace switching.
        case TabKind::FigureExport:
            // menuEnable(false, true) right after this undoes nearly all of it. Of this step, only
            // the Tools menu stays on, because the internal-window call does not touch that menu.
            workspaceStep1();
            // Passing internalWindow=true keeps menuActive_ true and leaves the File menu, File
            // group and browser flags unchanged.
            menuEnable(false, true);
            set(M::Save, false);
            set(M::Export, false);
            set(Group::Workspace, true);
            set(Group::Save, false);
            set(Group::Export, false);
            set(M::Workspaces, true);
            set(M::MacroRun, false);
            set("workInfoAct", false);
            // Unlike the Fitting case, the Export menu and savefigAct stay off here.
            return;
        // The fitting tab is handled like figure export, except that figure export stays possible.
        case TabKind::Fitting:
            // As in the figure-export case, only the Tools menu from this step survives the
            // following menuEnable(false, true).
            workspaceStep1();
            menuEnable(false, true);
            set(M::Save, false);
            set(M::Export, true);
            set(M::Workspaces, true);
            set(M::MacroRun, false);
            set(Group::Save, false);
            set(Group::Export, false);
            set(Group::Workspace, true);
            set("savefigAct", true);
            set("workInfoAct", false);
            // With workInfoAct cleared after the Workspace group is enabled, the other workspace
            // actions stay on while the info action is off.
            return;
    }
}

}  // namespace tarvik::menus
