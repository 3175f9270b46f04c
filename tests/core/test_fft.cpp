/*
 * Checks the paired and single centred FFT routines and the reordered multiply bit for bit against
 * references built from the lower-level fft calls. A pair of arrays holds two components, and
 * reorder converts between that pair and the form the per-component reference works on, value by
 * value. Applying reorder twice gives back the original. Random inputs containing a negative zero
 * and a table of shapes and axes feed each test, and the last test checks how the paired routines
 * reject bad arguments.
 */
#include "core/fftPairs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

using namespace tarvik;

namespace {

NDArray randomArray(const Shape& shape, unsigned seed) {
    NDArray a(shape);
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> g;
    cplx* p = a.mutableData();
    for (std::size_t i = 0; i < a.size(); ++i) p[i] = cplx(g(rng), g(rng));
    if (a.size() > 3) p[3] = cplx(-0.0, 0.0);  // signs of zeros must come through too
    return a;
}

// Bit for bit, signs of zeros included.
bool sameBits(const NDArray& a, const NDArray& b) {
    // memcmp compares raw bytes, so −0.0 and 0.0 count as different.
    return a.shape() == b.shape() && std::memcmp(a.data(), b.data(), a.size() * sizeof(cplx)) == 0;
}

// The complex reorder of a pair of components, value by value.
void reorder(NDArray& lo, NDArray& hi) {
    // Swaps lo's imaginary parts with hi's real parts: lo becomes (Re lo, Re hi) and hi becomes
    // (Im lo, Im hi), and a second call restores both arrays.
    cplx* p = lo.mutableData();
    cplx* q = hi.mutableData();
    for (std::size_t i = 0; i < lo.size(); ++i) {
        const cplx x = p[i], y = q[i];
        p[i] = cplx(x.real(), y.real());
        q[i] = cplx(x.imag(), y.imag());
    }
}

// Centred transform by whole-array passes: one strided plan over every line.
void centredByPasses(NDArray& a, std::size_t axis, bool inverse, double first) {
    // Inverse rotates back by h with a 1/n scale, transforms unscaled, then scales point 0 by
    // first. Forward runs the same steps in reverse order, so first scales the input's point 0.
    const std::size_t n = a.shape()[axis], h = n / 2;
    if (inverse) {
        fft::rotateAxis(a, axis, -static_cast<long long>(h), 1.0 / static_cast<double>(n));
        fft::transformAxisUnscaled(a, axis, true);
        if (first != 1.0) fft::scaleIndex(a, axis, 0, first);
    } else {
        if (first != 1.0) fft::scaleIndex(a, axis, 0, first);
        fft::transformAxisUnscaled(a, axis, false);
        fft::rotateAxis(a, axis, static_cast<long long>(h));
    }
}

struct AxisCase {
    Shape shape;
    std::size_t axis;
    bool inverse;
    double first;
};

// Axes of every position, odd and prime lengths, partial column blocks, and
// one array large enough to be shared out to the workers.
const std::vector<AxisCase> kAxisCases = {
    {{64, 48}, 0, false, 0.5},    {{64, 48}, 0, true, 2.0},    {{7, 5, 6}, 1, false, 0.5}, {{7, 5, 6}, 0, true, 1.0},
    {{13, 1000}, 0, false, 1.0},  {{3, 257, 9}, 1, true, 2.0}, {{1, 1, 4}, 1, false, 0.5}, {{512, 1024}, 0, false, 0.5},
    {{512, 1024}, 0, true, 2.0},
};

std::string describe(const AxisCase& c) {
    // Builds the failure text, for example "shape 7 5 6 axis 1 forward".
    std::string s = "shape";
    for (auto n : c.shape) s += " " + std::to_string(n);
    return s + " axis " + std::to_string(c.axis) + (c.inverse ? " inverse" : " forward");
}

}  // namespace

TEST(Fft, ColumnBlocksGiveTheNumbersOfWholeArrayPasses) {
    for (const AxisCase& c : kAxisCases) {
        const NDArray lo0 = randomArray(c.shape, 1), hi0 = randomArray(c.shape, 2);
        NDArray lo = lo0.copy(), hi = hi0.copy();
        // The reference reorders into per-component form, transforms each array by whole passes,
        // then reorders back; the paired result must match it bit for bit.
        fft::transformAxisCentredPair(lo, hi, c.axis, c.inverse, c.first);
        NDArray rlo = lo0.copy(), rhi = hi0.copy();
        reorder(rlo, rhi);
        centredByPasses(rlo, c.axis, c.inverse, c.first);
        centredByPasses(rhi, c.axis, c.inverse, c.first);
        reorder(rlo, rhi);
        EXPECT_TRUE(sameBits(lo, rlo) && sameBits(hi, rhi)) << describe(c) << " (pair)";

        NDArray one = lo0.copy(), ref = lo0.copy();
        fft::transformAxisCentred(one, c.axis, c.inverse, c.first);
        centredByPasses(ref, c.axis, c.inverse, c.first);
        EXPECT_TRUE(sameBits(one, ref)) << describe(c) << " (one component)";
    }
}

TEST(Fft, ReorderedMultiplyEqualsReorderMultiplyReorder) {
    for (const AxisCase& c : kAxisCases) {
        const std::size_t n = c.shape[c.axis];
        std::vector<cplx> v(n);
        // Unit-modulus factors with phase 0.37k − 1 rad, one per point of the axis.
        for (std::size_t k = 0; k < n; ++k) v[k] = std::polar(1.0, 0.37 * static_cast<double>(k) - 1.0);
        const NDArray lo0 = randomArray(c.shape, 3), hi0 = randomArray(c.shape, 4);
        NDArray lo = lo0.copy(), hi = hi0.copy();
        fft::multiplyAlongAxisReordered(lo, hi, c.axis, v);
        NDArray rlo = lo0.copy(), rhi = hi0.copy();
        reorder(rlo, rhi);
        // reference: the product written out, line by line
        for (NDArray* a : {&rlo, &rhi}) {
            // layoutOf splits the shape into outer, n and inner, so point k of line (o, j) is at
            // (o·n + k)·inner + j.
            const fft::AxisLayout l = fft::layoutOf(a->shape(), c.axis);
            cplx* d = a->mutableData();
            for (std::size_t o = 0; o < l.outer; ++o)
                for (std::size_t k = 0; k < l.n; ++k)
                    for (std::size_t j = 0; j < l.inner; ++j) {
                        cplx& x = d[(o * l.n + k) * l.inner + j];
                        // The four-product formula is written out so the bit-for-bit check pins
                        // the reordered multiply to exactly this rounding.
                        x = cplx(x.real() * v[k].real() - x.imag() * v[k].imag(), x.real() * v[k].imag() + x.imag() * v[k].real());
                    }
        }
        reorder(rlo, rhi);
        EXPECT_TRUE(sameBits(lo, rlo) && sameBits(hi, rhi)) << describe(c);
    }
}

TEST(Fft, PairedTransformRefusesTheLastAxisAndUnequalShapes) {
    NDArray a = randomArray({4, 6}, 5), b = randomArray({4, 6}, 6), c = randomArray({4, 5}, 7);
    // On a 2-D array axis 1 is the last axis, which the paired transform refuses with
    // invalid_argument.
    EXPECT_THROW(fft::transformAxisCentredPair(a, b, 1, false), std::invalid_argument);
    EXPECT_THROW(fft::transformAxisCentredPair(a, c, 0, false), std::invalid_argument);
    EXPECT_THROW(fft::multiplyAlongAxisReordered(a, c, 0, std::vector<cplx>(4)), std::invalid_argument);
}
