#pragma once
// Where the program finds its resources, and program-wide display choices
// made once at start-up.
#include <QString>

namespace tarvik {

// A file or folder beside the program ("Icons/logo.gif").
QString programFile(const QString& relative);

// A file or folder in the directory above the program ("ReferenceManual.pdf").
QString programParentFile(const QString& relative);

// Font family of every plot surface.
QString plotFontFamily();
void setPlotFontFamily(const QString& family);

} // namespace tarvik
