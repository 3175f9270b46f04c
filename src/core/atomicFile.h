#pragma once
// Saving never destroys the previous file: the bytes go to a temporary file in
// the target's folder, which then replaces the target by a rename.
#include <string>
#include <string_view>

namespace tarvik {

// Raises SpectrumException naming the path when anything fails; the previous
// file is then left as it was and no temporary file remains.
void writeFileAtomic(const std::string& path, std::string_view bytes);

}  // namespace tarvik
