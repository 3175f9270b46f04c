#pragma once
// Byte builders and checks shared by the tests of the Varian, Chemagnetics,
// Magritek, JEOL Delta and NMRPipe loaders.
#include "core/exceptions.h"
#include "core/spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tarvik::test {

// The bytes of one value in the given byte order.
template <class T> std::string bytesOf(T x, bool big) {
    char b[sizeof(T)];
    std::memcpy(b, &x, sizeof(T));
    if (big != (std::endian::native == std::endian::big)) std::reverse(b, b + sizeof(T));
    return std::string(b, sizeof(T));
}

template <class T> std::string bytesOf(const std::vector<T>& v, bool big) {
    std::string out;
    for (T x : v) out += bytesOf(x, big);
    return out;
}

// Overwrites the bytes at `offset` (the string grows as needed).
inline void put(std::string& s, std::size_t offset, const std::string& bytes) {
    if (s.size() < offset + bytes.size()) s.resize(offset + bytes.size(), '\0');
    std::memcpy(s.data() + offset, bytes.data(), bytes.size());
}

inline ::testing::AssertionResult throwsLoad(const std::function<void()>& f, const std::vector<std::string>& mentions) {
    try {
        f();
    } catch (const LoadException& e) {
        const std::string msg = e.what();
        for (const auto& m : mentions)
            if (msg.find(m) == std::string::npos)
                return ::testing::AssertionFailure() << "message \"" << msg << "\" does not mention " << m;
        return ::testing::AssertionSuccess();
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "not a LoadException: " << e.what();
    }
    return ::testing::AssertionFailure() << "no exception";
}

inline std::string meta(const Spectrum& s, const std::string& key) {
    for (const auto& [k, v] : s.metaData)
        if (k == key) return v;
    return "<absent>";
}

inline bool near(cplx a, cplx b, double rel = 1e-12) {
    return std::abs(a - b) <= rel * std::max(1.0, std::max(std::abs(a), std::abs(b)));
}

}  // namespace tarvik::test
