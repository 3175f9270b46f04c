/*
 * Resolves the corpus folder from the compile-time TARVIK_CORPUS_DIR definition and uses the
 * TARVIK_REQUIRE_CORPUS environment variable to decide whether a missing folder is a failure or a
 * skip. The macro expands to an immediately invoked lambda that yields the path, followed by an if
 * statement that may return from or skip the enclosing function. It therefore belongs at the start
 * of a function returning void.
 */
#pragma once
// Locates the real-data corpus for loader tests. Call through CORPUS_DIR_OR_SKIP()
// at the start of a test: it skips with a clear message when the corpus is
// absent, or fails when TARVIK_REQUIRE_CORPUS=1 (as in CI).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tarvik::test {

inline std::filesystem::path corpusDir() { return std::filesystem::path(TARVIK_CORPUS_DIR); }

inline bool corpusRequired() {
    const char* v = std::getenv("TARVIK_REQUIRE_CORPUS");
    // Only the exact value 1 requires the corpus; an unset variable or any other value allows
    // skipping.
    return v && std::string(v) == "1";
}

}  // namespace tarvik::test

// When the corpus is required and missing, the lambda records a non-fatal failure and the trailing
// return ends the test without a skip; otherwise GTEST_SKIP ends it as skipped.
#define CORPUS_DIR_OR_SKIP()                                                                                  \
    [] {                                                                                                      \
        const auto dir = ::tarvik::test::corpusDir();                                                         \
        if (!std::filesystem::is_directory(dir)) {                                                            \
            if (::tarvik::test::corpusRequired()) {                                                           \
                ADD_FAILURE() << "The real-data corpus is required but missing: " << dir;                     \
            }                                                                                                 \
        }                                                                                                     \
        return dir;                                                                                           \
    }();                                                                                                      \
    if (!std::filesystem::is_directory(::tarvik::test::corpusDir())) {                                       \
        if (::tarvik::test::corpusRequired()) return;                                                        \
        GTEST_SKIP() << "Real-data corpus not found at " << ::tarvik::test::corpusDir()                       \
                     << " (set the CMake cache variable TARVIK_CORPUS_DIR)";                                 \
    }
