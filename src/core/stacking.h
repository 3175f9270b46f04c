#pragma once
// Stacking records along a new first axis: loading several paths at once and
// combining workspaces.
#include "spectrum.h"

#include <vector>

namespace tarvik {

// Stacks records of the shape of `s` behind it along a new first axis: one
// split, then one insert line and undo step per record, as inserting each at
// the end would; the data is joined in one pass (linear in the number of
// records). All or nothing.
void stackRecords(Spectrum& s, const std::vector<const HComplexData*>& others);

}  // namespace tarvik
