#pragma once
// Number text appended in place, for writers of long runs of numbers.
#include <string>

namespace tarvik {

// realText(x) appended to `out`, without temporaries.
void appendRealText(std::string& out, double x);

}  // namespace tarvik
