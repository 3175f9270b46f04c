#pragma once
// Memory for large arrays is asked to come in huge pages before it is first
// written: a step over a large record writes fresh memory, and one fault per
// 4 KiB page costs more than the step's own arithmetic (most of all in a
// virtual machine). Neither changes any value.
#include "ndarray.h"

#include <cstddef>
#include <vector>

namespace tarvik {

void adviseHugePages(const void* p, std::size_t bytes);
// v.reserve(n), with memory it newly takes advised as above.
void reserveValues(std::vector<cplx>& v, std::size_t n);

}  // namespace tarvik
