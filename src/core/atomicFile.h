#pragma once
// Saving never destroys the previous file: the bytes go to a temporary file in
// the target's folder, which then replaces the target by a rename.
//
// A symbolic link is written through: its final target is replaced (in the
// target's folder), the link stays. A target without write permission is
// refused unless the caller has confirmed replacing it. Temporary files are
// named ".tarvik-save-<start of the name>-XXXXXX"; one left behind by an
// interrupted save is removed the next time a file is saved in that folder.
#include "exceptions.h"

#include <string>
#include <string_view>

namespace tarvik {

struct SaveOptions {
    bool replaceReadOnly = false;  // the user confirmed replacing a read-only file
};

// The target exists and is read-only; nothing was written. The shell may ask
// the user and save again with SaveOptions::replaceReadOnly.
class ReadOnlyTargetException : public SpectrumException {
public:
    explicit ReadOnlyTargetException(const std::string& path)
        : SpectrumException("Could not save: '" + path + "' is read-only"), path_(path) {}
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Prefix of the temporary files of a save.
inline constexpr std::string_view SAVE_TEMP_PREFIX = ".tarvik-save-";

// One save in progress: the temporary file beside the final target. Without
// commit() the temporary file is removed and the target is left as it was.
class AtomicSave {
public:
    // Raises SpectrumException naming the path (ReadOnlyTargetException for a
    // read-only target) when the save cannot start.
    explicit AtomicSave(const std::string& path, const SaveOptions& options = {});
    ~AtomicSave();
    AtomicSave(const AtomicSave&) = delete;
    AtomicSave& operator=(const AtomicSave&) = delete;

    const std::string& tempPath() const { return temp_; }
    int fd() const { return fd_; }
    // Writes all of `bytes` at the current position of the temporary file.
    void write(std::string_view bytes);
    // Flushes the temporary file to disk and renames it over the target.
    void commit();
    // Raises SpectrumException "Could not save '<path>': <why>".
    [[noreturn]] void fail(const std::string& why) const;

private:
    std::string path_;    // as given, for messages
    std::string target_;  // the file that is replaced (a link's final target)
    std::string temp_;
    int fd_ = -1;
    bool committed_ = false;
};

// Raises SpectrumException naming the path when anything fails; the previous
// file is then left as it was and no temporary file remains.
void writeFileAtomic(const std::string& path, std::string_view bytes, const SaveOptions& options = {});

}  // namespace tarvik
