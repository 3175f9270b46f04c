#pragma once
// Where the program finds its resources, and program-wide display choices
// made once at start-up.
#include <QString>

namespace tarvik {

// A resource ("Icons/logo.gif"): beside the program in a build tree, in the
// installed data folder otherwise.
QString programFile(const QString& relative);

// A document ("ReferenceManual.pdf"): in the folder above the program in a
// build tree, in the installed documentation folder otherwise.
QString programParentFile(const QString& relative);

// Font family of every plot surface.
QString plotFontFamily();
void setPlotFontFamily(const QString& family);

} // namespace tarvik
