#pragma once
// The open workspaces in tab order: their windows, their unique names and the
// current index, kept together so that no operation can leave them out of
// step. Qt-free; the shell instantiates it with its window pointers.
#include "core/exceptions.h"
#include "core/spectrum.h"

#include <optional>
#include <string>
#include <vector>

namespace tarvik {

// The first free name of "spectrum" followed by 0, 1, 2, ...
std::string firstFreeName(const std::vector<std::string>& taken, const std::string& stem = "spectrum");

// Why a typed name cannot be used ("Workspace name 'x' already exists"), or
// nullopt. `self` is a name that counts as free (the old name when renaming).
std::optional<std::string> nameRefusal(const std::vector<std::string>& taken, const std::string& answer,
                                       const std::optional<std::string>& self = std::nullopt);

// The workspaces `records` (in order) stacked along a new first axis into one
// record: a copy of the first, split along a new axis, then one insert per
// further record. Raises TarvikException on differing shapes or components.
Spectrum combineRecords(const std::vector<const Spectrum*>& records);

template <class Window>
class WorkspaceList {
public:
    std::size_t size() const { return windows_.size(); }
    bool empty() const { return windows_.empty(); }
    // -1 when no workspace is open
    int current() const { return current_; }
    const std::vector<std::string>& names() const { return names_; }
    const std::vector<Window>& windows() const { return windows_; }
    Window& window(std::size_t i) { return windows_.at(i); }
    const std::string& name(std::size_t i) const { return names_.at(i); }
    bool taken(const std::string& n) const { return indexOf(n).has_value(); }

    std::optional<std::size_t> indexOf(const std::string& n) const {
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == n) return i;
        return std::nullopt;
    }

    // The proposal of the naming dialog: `name` when given and free, else the
    // first free "spectrum" number.
    std::string proposal(const std::optional<std::string>& name) const {
        if (name && !name->empty() && !taken(*name)) return *name;
        return firstFreeName(names_);
    }

    // Appends and makes it current; returns its index.
    std::size_t append(Window w, const std::string& n) {
        if (n.empty() || taken(n)) throw TarvikException("Workspace name '" + n + "' already exists");
        windows_.push_back(std::move(w));
        names_.push_back(n);
        current_ = static_cast<int>(windows_.size()) - 1;
        return windows_.size() - 1;
    }

    void rename(std::size_t i, const std::string& n) {
        if (auto why = nameRefusal(names_, n, names_.at(i))) throw TarvikException(*why);
        names_[i] = n;
    }

    // Makes index i current (the shell then refreshes the tab and the menus).
    void setCurrent(std::size_t i) {
        if (i >= windows_.size()) throw TarvikException("No workspace number " + std::to_string(i));
        current_ = static_cast<int>(i);
    }

    // Next/Previous: wraps around, always a valid index. Nothing with fewer than two.
    void step(long long by) {
        if (windows_.size() < 2) return;
        const long long n = static_cast<long long>(windows_.size());
        current_ = static_cast<int>(((current_ + by) % n + n) % n);
    }

    // Removes entry `num` and returns its window; the current index keeps
    // pointing at the same workspace, or the new last one when the current last was removed.
    Window remove(std::size_t num) {
        Window w = std::move(windows_.at(num));
        windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(num));
        names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(num));
        const int n = static_cast<int>(num);
        if (windows_.empty()) current_ = -1;
        else if (n == current_ && current_ >= static_cast<int>(windows_.size())) current_ = static_cast<int>(windows_.size()) - 1;
        else if (n < current_) --current_;
        return w;
    }

    // A tab dragged from `from` to `to`; the current workspace stays current.
    void move(std::size_t from, std::size_t to) {
        if (from >= windows_.size() || to >= windows_.size()) throw TarvikException("No such workspace position");
        if (from == to) return;
        Window w = std::move(windows_[from]);
        std::string n = std::move(names_[from]);
        windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(from));
        names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(from));
        windows_.insert(windows_.begin() + static_cast<std::ptrdiff_t>(to), std::move(w));
        names_.insert(names_.begin() + static_cast<std::ptrdiff_t>(to), std::move(n));
        const int f = static_cast<int>(from), t = static_cast<int>(to);
        if (current_ == f) current_ = t;
        else if (t < f && current_ >= t && current_ < f) ++current_;
        else if (f < t && current_ > f && current_ <= t) --current_;
    }

    // Puts another window in the place of entry i (the tab hand-off); returns the old one.
    Window replace(std::size_t i, Window w) {
        std::swap(windows_.at(i), w);
        return w;
    }

private:
    std::vector<Window> windows_;
    std::vector<std::string> names_;
    int current_ = -1;
};

}  // namespace tarvik
