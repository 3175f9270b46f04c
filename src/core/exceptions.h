#pragma once
// Exception families. Everything derived from one of the three family roots
// (SpectrumException, HComplexException, SimException) is a user-facing error
// whose message is shown in the status bar; anything else is an internal error.
#include <stdexcept>
#include <string>

namespace tarvik {

class SpectrumException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LoadException : public SpectrumException {
public:
    using SpectrumException::SpectrumException;
};

class FittingException : public SpectrumException {
public:
    using SpectrumException::SpectrumException;
};

class TarvikException : public SpectrumException {
public:
    using SpectrumException::SpectrumException;
};

class HComplexException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SimException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised by Spectrum::checkAxis. Deliberately outside the families: an invalid
// axis reaching the record is a programming error, recorded as unexpected.
class AxisError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// True when the error belongs to one of the user-facing families.
inline bool isFamilyError(const std::exception& e) {
    return dynamic_cast<const SpectrumException*>(&e) != nullptr
        || dynamic_cast<const HComplexException*>(&e) != nullptr
        || dynamic_cast<const SimException*>(&e) != nullptr;
}

} // namespace tarvik
