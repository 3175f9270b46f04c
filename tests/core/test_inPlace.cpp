// Steps that write the data in place (phase, apodize, complexFourier): the
// same numbers as the passes they replace, bit for bit, along every axis,
// with undo on and off; a record that shares its buffer keeps its values; a
// refused preparation changes nothing.
#include "core/fft.h"
#include "core/memoryLimit.h"
#include "core/spectrum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

using namespace tarvik;

namespace {

// Hypercomplex along axis 0 (masks 0 and 1): rows x cols values per component.
Spectrum hyperRecord(std::size_t rows, std::size_t cols, int spec, bool noUndo, unsigned seed = 7) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<NDArray> parts;
    for (int c = 0; c < 2; ++c) {
        NDArray a(Shape{rows, cols});
        cplx* p = a.mutableData();
        for (std::size_t i = 0; i < a.size(); ++i) p[i] = cplx(u(gen), u(gen));
        parts.push_back(a);
    }
    Spectrum s(HComplexData(std::move(parts), {0, 1}), {100.6e6, 400.1e6}, {10000.0, 50000.0},
               {.spec = std::vector<int>{spec, spec}, .ref = std::vector<std::optional<double>>{100.6e6 + 300.0, 400.1e6 - 800.0}});
    s.setNoUndo(noUndo);
    return s;
}

bool sameBits(const HComplexData& a, const HComplexData& b) {
    if (a.hyper != b.hyper || a.components() != b.components()) return false;
    for (std::size_t k = 0; k < a.components(); ++k)
        if (a.data[k].shape() != b.data[k].shape() ||
            std::memcmp(a.data[k].data(), b.data[k].data(), a.data[k].size() * sizeof(cplx)) != 0)
            return false;
    return true;
}

::testing::AssertionResult sameRecord(const Spectrum& a, const Spectrum& b) {
    if (!sameBits(a.data, b.data)) return ::testing::AssertionFailure() << "data differs";
    if (a.spec != b.spec) return ::testing::AssertionFailure() << "spec differs";
    if (a.xaxArray != b.xaxArray) return ::testing::AssertionFailure() << "coordinates differ";
    if (a.freq != b.freq || a.sw != b.sw || a.ref != b.ref || a.wholeEcho != b.wholeEcho)
        return ::testing::AssertionFailure() << "axis values differ";
    return ::testing::AssertionSuccess();
}

// The centred transform by the whole-array passes: complex reorder, every
// component transformed, reorder back.
void fourierByWholePasses(Spectrum& s, std::size_t axis) {
    const bool forward = s.spec[axis] == 0;
    const double first = s.wholeEcho[axis] ? 1.0 : (forward ? 0.5 : 2.0);
    const int bit = 1 << axis;
    s.data.icomplexReorderBit(bit);
    for (NDArray& c : s.data.data) fft::transformAxisCentred(c, axis, !forward, first);
    s.data.icomplexReorderBit(bit);
    s.spec[axis] = forward ? 1 : 0;
    s.resetXax(static_cast<long long>(axis));
}

struct StepCase {
    std::string name;
    int spec;  // domain of both axes before the step
    std::function<void(Spectrum&, long long axis)> step;
    // the same change by the passes the step used before it wrote in place
    std::function<void(Spectrum&, long long axis)> reference;
};

std::vector<StepCase> stepCases() {
    return {
        {"phase of a spectrum", 1, [](Spectrum& s, long long a) { s.phase(0.3, -0.7, a); },
         [](Spectrum& s, long long a) { s.phase(0.3, -0.7, a, {}, true); }},
        {"phase of an FID", 0, [](Spectrum& s, long long a) { s.phase(-1.1, 0.4, a); },
         [](Spectrum& s, long long a) { s.phase(-1.1, 0.4, a, {}, true); }},
        {"apodize", 0,
         [](Spectrum& s, long long a) { s.apodize(20.0, 5.0, {}, std::nullopt, 0.0, 0.0, std::nullopt, a); },
         [](Spectrum& s, long long a) { s.apodize(20.0, 5.0, {}, std::nullopt, 0.0, 0.0, std::nullopt, a, {}, true); }},
        {"apodize with shifting", 0,
         [](Spectrum& s, long long a) { s.apodize(20.0, std::nullopt, {}, std::nullopt, 0.0, 0.3, 1 - a, a); },
         [](Spectrum& s, long long a) { s.apodize(20.0, std::nullopt, {}, std::nullopt, 0.0, 0.3, 1 - a, a, {}, true); }},
        {"forward transform", 0, [](Spectrum& s, long long a) { s.complexFourier(a); },
         [](Spectrum& s, long long a) { fourierByWholePasses(s, static_cast<std::size_t>(a)); }},
        {"inverse transform", 1, [](Spectrum& s, long long a) { s.complexFourier(a); },
         [](Spectrum& s, long long a) { fourierByWholePasses(s, static_cast<std::size_t>(a)); }},
    };
}

// Large enough to be shared out between workers, with a partial block of
// lines or columns left at the end of every pass; and a small one.
const std::vector<std::pair<std::size_t, std::size_t>>& shapes() {
    static const std::vector<std::pair<std::size_t, std::size_t>> s{{130, 2100}, {6, 10}};
    return s;
}

}  // namespace

TEST(InPlace, StepsGiveTheNumbersOfTheirWholeArrayPasses) {
    for (const StepCase& c : stepCases())
        for (const auto& [rows, cols] : shapes())
            for (long long axis : {0LL, 1LL})
                for (bool noUndo : {true, false}) {
                    SCOPED_TRACE(c.name + ", " + std::to_string(rows) + " x " + std::to_string(cols) + ", axis " +
                                 std::to_string(axis) + (noUndo ? ", no undo" : ", undo"));
                    const Spectrum start = hyperRecord(rows, cols, c.spec, noUndo);
                    Spectrum expected = start;
                    c.reference(expected, axis);
                    ASSERT_FALSE(sameBits(expected.data, start.data));
                    Spectrum s = start;
                    c.step(s, axis);
                    EXPECT_TRUE(sameRecord(s, expected));
                    // the copy it started from shared the buffer and keeps its values
                    EXPECT_TRUE(sameRecord(start, hyperRecord(rows, cols, c.spec, noUndo)));
                    EXPECT_EQ(s.history.size(), start.history.size() + 1);
                    EXPECT_EQ(s.undoList.size(), noUndo ? 0u : 1u);
                }
}

TEST(InPlace, UndoAndRedoAfterAnInPlaceStep) {
    for (const StepCase& c : stepCases())
        for (long long axis : {0LL, 1LL}) {
            SCOPED_TRACE(c.name + ", axis " + std::to_string(axis));
            const Spectrum start = hyperRecord(6, 10, c.spec, false);
            Spectrum s = start;
            c.step(s, axis);
            const Spectrum done = s;
            s.undo();
            // a snapshot gives the data back exactly; an inverse step to rounding
            if (c.name.starts_with("apodize")) {
                EXPECT_TRUE(sameRecord(s, start));
            } else {
                for (std::size_t k = 0; k < s.data.components(); ++k)
                    for (std::size_t i = 0; i < s.data.data[k].size(); ++i)
                        ASSERT_NEAR(std::abs(s.data.data[k][i] - start.data.data[k][i]), 0.0, 1e-12);
                EXPECT_EQ(s.spec, start.spec);
                EXPECT_EQ(s.xaxArray, start.xaxArray);
            }
            EXPECT_EQ(s.history, start.history);
            s.redo();
            if (c.name.starts_with("apodize")) {
                EXPECT_TRUE(sameRecord(s, done));
            }
            EXPECT_EQ(s.history, done.history);
            EXPECT_EQ(s.spec, done.spec);
        }
}

TEST(InPlace, RefusedPreparationChangesNothing) {
    struct Restore {
        ~Restore() { setMemoryLimit(0); }
    } restore;
    for (const StepCase& c : stepCases())
        for (long long axis : {0LL, 1LL})
            for (bool noUndo : {true, false}) {
                SCOPED_TRACE(c.name + ", axis " + std::to_string(axis) + (noUndo ? ", no undo" : ", undo"));
                const Spectrum start = hyperRecord(6, 10, c.spec, noUndo);
                Spectrum s = start;  // shares the buffer: writing needs a copy first
                setMemoryLimit(64);
                EXPECT_THROW(c.step(s, axis), MemoryError);
                setMemoryLimit(0);
                EXPECT_TRUE(sameRecord(s, start));
                EXPECT_EQ(s.history, start.history);
                EXPECT_EQ(s.undoList.size(), start.undoList.size());
                EXPECT_TRUE(sameRecord(start, hyperRecord(6, 10, c.spec, noUndo)));
            }
}
