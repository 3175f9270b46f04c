/*
 * Holds hypercomplex data as two parallel lists: `hyper`, a list of ascending unique bit masks,
 * and `data`, one NDArray of equal shape per mask. Bit a of a mask marks the component that
 * carries the hypercomplex unit of axis a, while the last axis keeps its imaginary part inside the
 * cplx values. Arithmetic pairs components by mask and multiplies units by the XOR of their masks,
 * with one sign per shared bit. Per-axis operations select, split or rebuild components by one
 * bit. Shape and reduction operations run the same NDArray operation on every component and keep
 * the masks. indexOfMask returns hyper.size() for an absent mask, and every caller tests against
 * that.
 */
#include "hypercomplex.h"

#include "exceptions.h"
#include "fft.h"
#include "hugePages.h"
#include "memoryLimit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <set>

namespace tarvik {

namespace {

// Sorted, duplicate-free union of two mask lists, in the order the std::set keeps its keys; e.g.
// {0, 2} and {1, 2} give {0, 1, 2}.
std::vector<int> sortedUnion(const std::vector<int>& a, const std::vector<int>& b) {
    std::set<int> s(a.begin(), a.end());
    s.insert(b.begin(), b.end());
    return {s.begin(), s.end()};
}

// Key that takes every element along all axes except `axis`, where it applies `idx`; used to pick
// even or odd points, or a slab, along one axis.
Key axisKey(std::size_t ndim, std::size_t axis, Index idx) {
    Key k(ndim, Slice{});
    k[axis] = idx;
    return k;
}

// `a` with `count` zeros inserted before index `pos` along `axis`, every
// value written once (no zero-filled buffer to overwrite).
NDArray insertZeros(const NDArray& a, std::size_t pos, std::size_t count, std::size_t axis) {
    const Shape& shape_ = a.shape();
    if (axis >= shape_.size()) throw std::out_of_range("insert: axis out of range");
    if (pos > shape_[axis]) throw std::out_of_range("insert: position out of bounds");
    Shape ns = shape_;
    ns[axis] += count;
    const std::size_t total = shapeSize(ns);
    // The enlarged element count goes through requireElements before any memory is reserved for
    // the result.
    requireElements(total, sizeof(cplx));
    const std::size_t st = a.stride(axis), blk = shape_[axis] * st;
    // `outer` is the number of blocks before the axis. When a block is empty (a length-0 axis or a
    // zero-length later axis), a.size() / blk would divide by zero, so the product of the leading
    // dimensions is used instead.
    const std::size_t outer = blk == 0 ? shapeSize(Shape(shape_.begin(), shape_.begin() + static_cast<long>(axis))) : a.size() / blk;
    std::vector<cplx> out;
    reserveValues(out, total);
    const cplx* s = a.data();
    // Each outer block is copied as three runs: the first pos·st values, then count·st zeros, then
    // the rest. This relies on row-major contiguous data, where one block along `axis` spans
    // shape[axis]·stride values.
    for (std::size_t o = 0; o < outer; ++o) {
        const cplx* row = s + o * blk;
        // E.g. shape (2, 3), axis 1, pos 1, count 2: st = 1 and blk = 3, so each row a b c becomes
        // a 0 0 b c.
        out.insert(out.end(), row, row + pos * st);
        out.resize(out.size() + count * st, cplx(0.0, 0.0));
        out.insert(out.end(), row + pos * st, row + blk);
    }
    return NDArray(std::move(ns), std::move(out));
}

// Ordering of complex values by real part, ties by imaginary part.
bool lessComplex(cplx a, cplx b) {
    // A NaN part compares false both ways, so in extremePositions a NaN is never chosen unless it
    // sits at index 0.
    return a.real() < b.real() || (a.real() == b.real() && a.imag() < b.imag());
}

}  // namespace

// A plain array becomes a single component under mask 0, i.e. real in every axis but the last.
HComplexData::HComplexData(NDArray values) : data{std::move(values)}, hyper{0} {}

HComplexData::HComplexData(std::vector<NDArray> values, std::vector<int> masks)
    : data(std::move(values)), hyper(std::move(masks)) {
    // Checks the rules the other methods rely on: one array per mask, every shape equal to the
    // first, and masks strictly ascending, which also rules out duplicates. Empty lists pass.
    if (data.size() != hyper.size()) throw HComplexException("Length of hyper and data mismatch");
    for (std::size_t i = 1; i < data.size(); ++i) {
        if (data[i].shape() != data[0].shape()) throw HComplexException("Components of hypercomplex data differ in shape");
        if (hyper[i] <= hyper[i - 1]) throw HComplexException("Hypercomplex masks must be unique and ascending");
    }
}

std::size_t HComplexData::normAxis(long long axis) const {
    const long long n = static_cast<long long>(ndim());
    // Negative axes count from the end: with three dimensions, -1 becomes 2.
    if (axis < 0) axis += n;
    if (axis < 0 || axis >= n) throw std::out_of_range("axis " + std::to_string(axis) + " out of range for hypercomplex data");
    return static_cast<std::size_t>(axis);
}

std::size_t HComplexData::indexOfMask(int mask) const {
    // Linear search that returns hyper.size() when the mask is absent.
    auto it = std::find(hyper.begin(), hyper.end(), mask);
    return static_cast<std::size_t>(it - hyper.begin());
}

void HComplexData::insertComponent(int mask, NDArray comp) {
    // lower_bound keeps `hyper` ascending, and the array is inserted at the same position so the
    // two lists stay aligned. Nothing checks whether an equal mask is already present.
    auto it = std::lower_bound(hyper.begin(), hyper.end(), mask);
    const auto pos = it - hyper.begin();
    hyper.insert(it, mask);
    data.insert(data.begin() + pos, std::move(comp));
}

const NDArray& HComplexData::getHyperData(int mask) const {
    const std::size_t i = indexOfMask(mask);
    if (i == hyper.size()) throw HComplexException("No component with mask " + std::to_string(mask));
    return data[i];
}

bool HComplexData::isHyperComplex(long long axis) const {
    const std::size_t a = normAxis(axis);
    // Only the largest mask is tested, so the answer for axis a is whether bit a is set in
    // hyper.back(). Masks {0, 2} give true for axis 1 and false for axis 0. Axes from 31 on give
    // false because 1 << 31 would overflow int.
    if (hyper.empty() || a >= 31) return false;
    return (hyper.back() & (1 << a)) != 0;
}

bool HComplexData::isComplex(long long axis) const {
    const std::size_t a = normAxis(axis);
    // The last axis always counts as complex because its imaginary part is stored in the cplx
    // values.
    return a + 1 == ndim() || isHyperComplex(static_cast<long long>(a));
}

HComplexData HComplexData::copy() const {
    HComplexData out;
    out.hyper = hyper;
    for (const auto& d : data) out.data.push_back(d.copy());
    return out;
}

bool HComplexData::operator==(const HComplexData& o) const { return hyper == o.hyper && data == o.data; }

// ---- arithmetic ---------------------------------------------------------

HComplexData HComplexData::operator+(const HComplexData& o) const {
    HComplexData out;
    // The sum carries every mask of either operand. Each component starts from NDArray(shape) of
    // the broadcast shape and adds whichever operands hold that mask, so a mask found on one side
    // only is taken from that side.
    out.hyper = sortedUnion(hyper, o.hyper);
    const Shape shape = broadcastShapes(this->shape(), o.shape());
    for (int m : out.hyper) {
        NDArray c(shape);
        if (auto i = indexOfMask(m); i < hyper.size()) c += data[i];
        if (auto j = o.indexOfMask(m); j < o.hyper.size()) c += o.data[j];
        out.data.push_back(std::move(c));
    }
    return out;
}

HComplexData HComplexData::operator+(const NDArray& o) const {
    HComplexData out = *this;
    out += o;
    return out;
}

HComplexData HComplexData::operator+(cplx v) const {
    HComplexData out = *this;
    out += v;
    return out;
}

HComplexData& HComplexData::operator+=(const NDArray& o) {
    const Shape shape = broadcastShapes(this->shape(), o.shape());
    // Components after the first are broadcast to the combined shape so they still match data[0]
    // once the array is added to it. A plain array or a scalar counts as mask 0 only, so only
    // data[0] takes the value.
    for (std::size_t i = 1; i < data.size(); ++i) data[i] = data[i].broadcastTo(shape);
    if (!data.empty()) data[0] += o;
    return *this;
}

HComplexData& HComplexData::operator+=(cplx v) {
    if (!data.empty()) data[0] += v;
    return *this;
}

// Subtraction adds the negated operand; negating HComplexData negates every component.
HComplexData HComplexData::operator-(const HComplexData& o) const { return *this + (-o); }
HComplexData HComplexData::operator-(const NDArray& o) const { return *this + (-o); }
HComplexData HComplexData::operator-(cplx v) const { return *this + (-v); }
HComplexData& HComplexData::operator-=(const NDArray& o) { return *this += -o; }
HComplexData& HComplexData::operator-=(cplx v) { return *this += -v; }

HComplexData HComplexData::operator*(const HComplexData& o) const {
    // The product can hold any mask of either factor and any XOR of one mask from each; e.g. {0,
    // 1} × {0, 2} gives {0, 1, 2, 3}.
    std::vector<int> masks = sortedUnion(hyper, o.hyper);
    for (int a : hyper)
        for (int b : o.hyper) masks.push_back(a ^ b);
    std::sort(masks.begin(), masks.end());
    masks.erase(std::unique(masks.begin(), masks.end()), masks.end());
    const Shape shape = broadcastShapes(this->shape(), o.shape());
    HComplexData out;
    out.hyper = masks;
    for (std::size_t k = 0; k < masks.size(); ++k) out.data.emplace_back(shape);
    for (std::size_t i = 0; i < hyper.size(); ++i)
        for (std::size_t j = 0; j < o.hyper.size(); ++j) {
            // Units commute here, and mask a times mask b lands on a ^ b. E.g. mask 1 times mask 3
            // shares bit 0 (popcount 1), so the product is subtracted from mask 2.
            NDArray prod = data[i] * o.data[j];
            NDArray& target = out.data[out.indexOfMask(hyper[i] ^ o.hyper[j])];
            // units shared by both factors square to -1
            if (std::popcount(static_cast<unsigned>(hyper[i] & o.hyper[j])) % 2 == 0) target += prod;
            else target -= prod;
        }
    return out;
}

HComplexData HComplexData::operator*(const NDArray& o) const {
    HComplexData out = *this;
    out *= o;
    return out;
}

HComplexData HComplexData::operator*(cplx v) const {
    HComplexData out = *this;
    out *= v;
    return out;
}

HComplexData& HComplexData::operator*=(const NDArray& o) {
    for (auto& d : data) d *= o;
    return *this;
}

HComplexData& HComplexData::operator*=(cplx v) {
    for (auto& d : data) d *= v;
    return *this;
}

HComplexData HComplexData::operator/(const HComplexData& o) const {
    // A divisor with one component divides every component of the dividend directly.
    if (o.data.size() == 1) {
        HComplexData out = *this;
        for (auto& d : out.data) d /= o.data[0];
        return out;
    }
    // Multiply dividend and divisor by the divisor's conjugate along one
    // hypercomplex axis at a time: (D0 + D1 j)(D0 - D1 j) = D0² + D1² has no j,
    // so after one step per axis the divisor has a single component.
    HComplexData num = *this, den = o;
    const int allBits = std::accumulate(den.hyper.begin(), den.hyper.end(), 0, std::bit_or<int>());
    // Bit positions run only from 0 to 30, as in isHyperComplex.
    for (int a = 0; a < 31; ++a) {
        const int b = 1 << a;
        if (!(allBits & b)) continue;
        // E.g. for divisor D0 + D1·u (masks 0, 1), c = D0 − D1·u. Then den·c holds D0² + D1² under
        // mask 0 and D0·(−D1) + D1·D0 = 0 under mask 1, so dropping the masks with bit b discards
        // only zeros.
        HComplexData c = den;
        for (std::size_t k = 0; k < c.hyper.size(); ++k)
            if (c.hyper[k] & b) c.data[k] = -c.data[k];
        num = num * c;
        den = den * c;
        HComplexData kept;
        for (std::size_t k = 0; k < den.hyper.size(); ++k)
            if (!(den.hyper[k] & b)) {
                kept.hyper.push_back(den.hyper[k]);
                kept.data.push_back(den.data[k]);
            }
        den = std::move(kept);
    }
    // Once every bit has been removed only mask 0 is left; it exists because each den·c includes a
    // ^ a = 0.
    const NDArray& d0 = den.getHyperData(0);
    for (auto& d : num.data) d /= d0;
    return num;
}

HComplexData HComplexData::operator/(const NDArray& o) const {
    HComplexData out = *this;
    out /= o;
    return out;
}

HComplexData HComplexData::operator/(cplx v) const {
    HComplexData out = *this;
    out /= v;
    return out;
}

HComplexData& HComplexData::operator/=(const NDArray& o) {
    for (auto& d : data) d /= o;
    return *this;
}

HComplexData& HComplexData::operator/=(cplx v) {
    for (auto& d : data) d /= v;
    return *this;
}

HComplexData HComplexData::operator-() const {
    HComplexData out = *this;
    for (auto& d : out.data) d = -d;
    return out;
}

HComplexData HComplexData::absolute() const {
    HComplexData out = *this;
    for (auto& d : out.data) d = d.abs();
    return out;
}

// ---- regions --------------------------------------------------------------

HComplexData HComplexData::get(const Key& key) const {
    HComplexData out;
    out.hyper = hyper;
    for (const auto& d : data) out.data.push_back(d.get(key));
    return out;
}

void HComplexData::set(const Key& key, const HComplexData& value) {
    // check before changing anything
    const Shape region = data.empty() ? Shape{} : data[0].get(key).shape();
    // The region's shape is read from component 0. Each value component, with its leading length-1
    // axes removed, must broadcast to exactly that shape.
    for (const auto& v : value.data) {
        NDArray probe = v;
        while (probe.ndim() > region.size() && probe.shape()[0] == 1) probe = probe.squeezeAxis(0);
        if (broadcastShapes(region, probe.shape()) != region)
            throw std::invalid_argument("could not broadcast value into the selected region");
    }
    // The region is cleared in every component first, so components the value lacks end up zero
    // there. Masks found only in the value are added as arrays of the full shape before they are
    // written.
    for (auto& d : data) d.set(key, cplx(0.0, 0.0));
    for (int m : value.hyper)
        if (indexOfMask(m) == hyper.size()) insertComponent(m, NDArray(shape()));
    for (std::size_t k = 0; k < value.hyper.size(); ++k) data[indexOfMask(value.hyper[k])].set(key, value.data[k]);
}

void HComplexData::set(const Key& key, const NDArray& value) {
    // A plain array or scalar is real in every hypercomplex axis. It goes to mask 0, and every
    // other component is zeroed over the region. With no components nothing is written.
    if (data.empty()) return;
    data[0].set(key, value);
    for (std::size_t i = 1; i < data.size(); ++i) data[i].set(key, cplx(0.0, 0.0));
}

void HComplexData::set(const Key& key, cplx value) {
    if (data.empty()) return;
    data[0].set(key, value);
    for (std::size_t i = 1; i < data.size(); ++i) data[i].set(key, cplx(0.0, 0.0));
}

// ---- per-axis algebra -------------------------------------------------------

HComplexData HComplexData::real(long long axis) const {
    const std::size_t a = normAxis(axis);
    HComplexData out;
    // Along a hypercomplex axis, the real part is the set of components without that axis's bit,
    // with masks unchanged. Otherwise each component's complex values lose their imaginary part.
    if (isHyperComplex(static_cast<long long>(a))) {
        for (std::size_t k = 0; k < hyper.size(); ++k)
            if (!(hyper[k] & (1 << a))) {
                out.hyper.push_back(hyper[k]);
                out.data.push_back(data[k]);
            }
        return out;
    }
    out.hyper = hyper;
    for (const auto& d : data) out.data.push_back(d.real());
    return out;
}

HComplexData HComplexData::imag(long long axis) const {
    const std::size_t a = normAxis(axis);
    HComplexData out;
    if (isHyperComplex(static_cast<long long>(a))) {
        const int b = 1 << a;
        // The imaginary part keeps the components that have the bit and clears the bit from their
        // masks. Masks {0, 1, 2, 3} along axis 0 give {0, 2}, taken from masks 1 and 3.
        for (std::size_t k = 0; k < hyper.size(); ++k)
            if (hyper[k] & b) {
                out.hyper.push_back(hyper[k] - b);
                out.data.push_back(data[k]);
            }
        return out;
    }
    out.hyper = hyper;
    for (const auto& d : data) out.data.push_back(d.imag());
    return out;
}

HComplexData HComplexData::abs(long long axis) const {
    const std::size_t a = normAxis(axis);
    if (!isHyperComplex(static_cast<long long>(a))) return absolute();
    const int b = 1 << a;
    std::vector<int> masks;
    // Each mask is folded onto its partner without bit b. Masks {0, 1, 2, 3} on axis 0 give {0,
    // 2}, pairing 0 with 1 and 2 with 3.
    for (int m : hyper) masks.push_back(m & b ? m - b : m);
    std::sort(masks.begin(), masks.end());
    masks.erase(std::unique(masks.begin(), masks.end()), masks.end());
    HComplexData out;
    out.hyper = masks;
    for (int m : masks) {
        const std::size_t i = indexOfMask(m), j = indexOfMask(m + b);
        if (i < hyper.size() && j < hyper.size()) {
            NDArray c(shape());
            cplx* d = c.mutableData();
            const cplx* p = data[i].data();
            const cplx* q = data[j].data();
            // Real and imaginary parts are combined separately: p = 3+1i and q = 4+0i give 5+1i. A
            // mask without a partner is copied unchanged.
            for (std::size_t k = 0; k < c.size(); ++k)
                d[k] = cplx(std::hypot(p[k].real(), q[k].real()), std::hypot(p[k].imag(), q[k].imag()));
            out.data.push_back(std::move(c));
        } else {
            out.data.push_back(i < hyper.size() ? data[i] : data[j]);
        }
    }
    return out;
}

HComplexData HComplexData::conj(long long axis) const {
    const std::size_t a = normAxis(axis);
    HComplexData out = *this;
    // On the last axis, or on an axis without a unit, conjugation flips the sign of every
    // imaginary part. On a hypercomplex axis it negates the components that carry that axis's
    // unit.
    if (!isHyperComplex(static_cast<long long>(a)) || a + 1 == ndim()) {
        for (auto& d : out.data) d = d.conj();
        return out;
    }
    for (std::size_t k = 0; k < hyper.size(); ++k)
        if (hyper[k] & (1 << a)) out.data[k] = -out.data[k];
    return out;
}

HComplexData HComplexData::conjAll() const {
    HComplexData out = *this;
    // Component 0 is conjugated; every other component is conjugated and negated.
    for (std::size_t k = 0; k < out.data.size(); ++k) out.data[k] = k == 0 ? out.data[k].conj() : -out.data[k].conj();
    return out;
}

bool HComplexData::isAllReal() const {
    // Only the components after the first are tested, so imaginary parts in component 0 do not
    // matter. Any nonzero value in another component gives false.
    for (std::size_t k = 1; k < data.size(); ++k)
        if (!data[k].allZero()) return false;
    return true;
}

HComplexData HComplexData::complexReorder(long long axis) const {
    HComplexData out = *this;
    out.icomplexReorder(axis);
    return out;
}

void HComplexData::icomplexReorder(long long axis) {
    const std::size_t a = normAxis(axis);
    if (a >= 31) return;
    icomplexReorderBit(1 << a);
}

void HComplexData::icomplexReorderBit(int b) {
    // Nothing happens unless the largest mask has bit b, the same test isHyperComplex makes.
    if (hyper.empty() || !(hyper.back() & b)) return;
    // The masks are copied because insertComponent changes `hyper` while the loop walks it. Every
    // mask m gets its partner m ^ b, created as an array of the full shape.
    const std::vector<int> masks = hyper;
    for (int m : masks) {
        const int partner = m ^ b;
        if (indexOfMask(partner) == hyper.size()) insertComponent(partner, NDArray(shape()));
    }
    // For each pair lo (bit clear) and hi (bit set), the imaginary part of lo swaps places with
    // the real part of hi. E.g. x = 1+2i and y = 3+4i become lo = 1+3i and hi = 2+4i. Running the
    // reorder twice restores the input.
    for (std::size_t k = 0; k < hyper.size(); ++k) {
        if (hyper[k] & b) continue;
        NDArray& lo = data[k];
        NDArray& hi = data[indexOfMask(hyper[k] + b)];
        cplx* p = lo.mutableData();
        cplx* q = hi.mutableData();
        for (std::size_t i = 0; i < lo.size(); ++i) {
            const cplx x = p[i], y = q[i];
            p[i] = cplx(x.real(), y.real());
            q[i] = cplx(x.imag(), y.imag());
        }
    }
}

namespace {
void checkConvertible(const HComplexData& d, std::size_t a) {
    // Conversion needs an axis that is neither the last nor hypercomplex, and an even length,
    // since each pair of points becomes one complex point.
    if (d.isComplex(static_cast<long long>(a)))
        throw HComplexException("Data is already complex in dimension " + std::to_string(a + 1));
    if (d.shape()[a] % 2 != 0)
        throw HComplexException("For conversion the data has to have even datapoints in dimension " + std::to_string(a + 1));
}

// Returns points 0, 2, 4, … and points 1, 3, 5, … along `axis`, each half the length.
std::pair<NDArray, NDArray> evenOdd(const NDArray& x, std::size_t axis) {
    const std::size_t nd = x.ndim();
    return {x.get(axisKey(nd, axis, Slice{0, std::nullopt, 2})), x.get(axisKey(nd, axis, Slice{1, std::nullopt, 2}))};
}
}  // namespace

void HComplexData::states(long long axis, bool TPPI) {
    const std::size_t a = normAxis(axis);
    checkConvertible(*this, a);
    const int b = 1 << a;
    HComplexData out;
    for (std::size_t k = 0; k < hyper.size(); ++k) {
        // Even points stay under the mask and odd points become the component with bit b.
        // insertComponent keeps the new masks ascending.
        auto [A, B] = evenOdd(data[k], a);
        if (TPPI) {
            // TPPI also negates every second point of each half, which are original points 2, 3,
            // 6, 7, … of a line. For length 8, A's odd entries are points 2 and 6, and B's are
            // points 3 and 7.
            const Key odd = axisKey(ndim(), a, Slice{1, std::nullopt, 2});
            A.set(odd, -A.get(odd));
            B.set(odd, -B.get(odd));
        }
        out.insertComponent(hyper[k], std::move(A));
        out.insertComponent(hyper[k] + b, std::move(B));
    }
    *this = std::move(out);
}

void HComplexData::echoAntiEcho(long long axis) {
    const std::size_t a = normAxis(axis);
    checkConvertible(*this, a);
    const int b = 1 << a;
    HComplexData out;
    for (std::size_t k = 0; k < hyper.size(); ++k) {
        auto [A, B] = evenOdd(data[k], a);
        // Echo and anti-echo points combine as A + B for the real part and i(A − B) for the part
        // with bit b.
        out.insertComponent(hyper[k], A + B);
        out.insertComponent(hyper[k] + b, (A - B) * cplx(0.0, 1.0));
    }
    *this = std::move(out);
}

void HComplexData::insertDim(std::size_t axis) {
    // Bits at and above `axis` move up one place and bits below it stay. Inserting axis 1 turns
    // mask 5 (0b101) into 9 (0b1001).
    const int lowMask = (1 << axis) - 1;
    for (int& m : hyper) {
        const int low = m & lowMask;
        m = 2 * (m - low) + low;
    }
}

void HComplexData::removeDim(std::size_t axis) {
    // The bit is checked on hyper.back(), as isHyperComplex does. When it is set, only the
    // components without the removed axis's bit are kept.
    if (axis < 31 && !hyper.empty() && (hyper.back() & (1 << axis))) {
        // the removed axis was hypercomplex: keep its real part
        HComplexData kept;
        for (std::size_t k = 0; k < hyper.size(); ++k)
            if (!(hyper[k] & (1 << axis))) {
                kept.hyper.push_back(hyper[k]);
                kept.data.push_back(data[k]);
            }
        *this = std::move(kept);
    }
    // real() is called before the masks are renumbered. Bit axis − 1 lies below lowMask, so it
    // keeps its place either way.
    if (axis == ndim() && axis > 0) {
        // the removed axis was the last: keep the real part along the new last axis
        *this = real(static_cast<long long>(axis - 1));
    }
    // Bits above `axis` move down one place, the reverse of insertDim: with axis 1, mask 9 becomes
    // 5.
    const int lowMask = (1 << axis) - 1;
    for (int& m : hyper) {
        const int low = m & lowMask;
        m = (m - low) / 2 + low;
    }
}

// ---- shape operations -----------------------------------------------------------

HComplexData HComplexData::insert(std::size_t pos, const HComplexData& other, std::size_t axis) const {
    HComplexData out;
    // Masks are merged. A side that lacks a mask contributes NDArray of its own shape in that
    // place, so an insert runs for every mask.
    out.hyper = sortedUnion(hyper, other.hyper);
    const Shape otherShape = other.shape();
    for (int m : out.hyper) {
        const std::size_t i = indexOfMask(m), j = other.indexOfMask(m);
        NDArray mine = i < hyper.size() ? data[i] : NDArray(shape());
        NDArray theirs = j < other.hyper.size() ? other.data[j] : NDArray(otherShape);
        out.data.push_back(mine.insert(pos, theirs, axis));
    }
    return out;
}

HComplexData HComplexData::insert(std::size_t pos, const NDArray& other, std::size_t axis) const {
    return insert(pos, HComplexData(other), axis);
}

HComplexData HComplexData::erase(const std::vector<long long>& positions, std::size_t axis) const {
    if (axis >= ndim()) throw std::out_of_range("delete: axis out of range");
    std::vector<std::size_t> idx;
    // Positions are resolved once with resolveIndex against the axis length, and the same list is
    // erased from every component.
    for (long long p : positions) idx.push_back(resolveIndex(p, shape()[axis]));
    HComplexData out;
    out.hyper = hyper;
    for (const auto& d : data) out.data.push_back(d.erase(idx, axis));
    return out;
}

HComplexData HComplexData::concatenate(std::size_t axis) const {
    if (ndim() < 2) throw std::invalid_argument("concatenate needs at least two dimensions");
    HComplexData out;
    out.hyper = hyper;
    for (const auto& d : data) {
        std::vector<NDArray> parts;
        // Each component is cut into its slices along the first axis, and those slices are joined
        // along `axis`.
        for (std::size_t i = 0; i < d.shape()[0]; ++i) parts.push_back(d.get(Key{static_cast<long long>(i)}));
        out.data.push_back(NDArray::concatenate(parts, axis));
    }
    return out;
}

HComplexData HComplexData::split(std::size_t sections, std::size_t axis) const {
    if (axis >= ndim()) throw std::out_of_range("split: axis out of range");
    const std::size_t n = shape()[axis];
    // Sections must divide the axis exactly. E.g. length 6 in 3 sections gives slices [0,2), [2,4)
    // and [4,6); each gets a new leading axis and they are stacked along it.
    if (sections == 0 || n % sections != 0) throw std::invalid_argument("array split does not result in an equal division");
    const std::size_t part = n / sections;
    HComplexData out;
    out.hyper = hyper;
    for (const auto& d : data) {
        std::vector<NDArray> parts;
        for (std::size_t s = 0; s < sections; ++s) {
            const long long a = static_cast<long long>(s * part);
            parts.push_back(d.get(axisKey(ndim(), axis, Slice{a, a + static_cast<long long>(part), std::nullopt})).expandDims(0));
        }
        out.data.push_back(NDArray::concatenate(parts, 0));
    }
    return out;
}

HComplexData HComplexData::append(const HComplexData& values, std::size_t axis) const {
    // Both operands must have identical mask lists, so their components pair by position.
    if (values.hyper != hyper) throw HComplexException("Appended data must have the same hypercomplex components");
    HComplexData out;
    out.hyper = hyper;
    for (std::size_t k = 0; k < data.size(); ++k) out.data.push_back(NDArray::concatenate({data[k], values.data[k]}, axis));
    return out;
}

HComplexData HComplexData::expand_dims(std::size_t axis) const {
    HComplexData out;
    out.hyper = hyper;
    for (const auto& d : data) out.data.push_back(d.expandDims(axis));
    return out;
}

HComplexData HComplexData::mean(std::size_t axis, bool keepdims) const {
    HComplexData out;
    out.hyper = hyper;
    for (const auto& d : data) out.data.push_back(d.mean(axis, keepdims));
    return out;
}

HComplexData HComplexData::sum(std::size_t axis, bool keepdims) const {
    HComplexData out;
    out.hyper = hyper;
    for (const auto& d : data) out.data.push_back(d.sum(axis, keepdims));
    return out;
}

HComplexData HComplexData::diff(std::size_t axis) const {
    HComplexData out;
    out.hyper = hyper;
    for (const auto& d : data) out.data.push_back(d.diff(axis));
    return out;
}

HComplexData HComplexData::cumsum(std::size_t axis) const {
    HComplexData out;
    out.hyper = hyper;
    for (const auto& d : data) out.data.push_back(d.cumsum(axis));
    return out;
}

HComplexData HComplexData::roll(long long shift, std::size_t axis) const {
    HComplexData out;
    out.hyper = hyper;
    for (const auto& d : data) out.data.push_back(d.roll(shift, axis));
    return out;
}

namespace {
// Positions of the extreme value of every line of the first component.
NDArray extremePositions(const NDArray& first, std::size_t axis, bool wantMax) {
    // Returns one real value per line, the index of the extreme, so the axis has length 1 in the
    // result. Strict comparisons keep the first index among equal values.
    return first.applyAlongAxis(axis, [wantMax](std::span<const cplx> x) {
        std::size_t best = 0;
        for (std::size_t k = 1; k < x.size(); ++k)
            if (wantMax ? lessComplex(x[best], x[k]) : lessComplex(x[k], x[best])) best = k;
        return std::vector<cplx>{cplx(static_cast<double>(best), 0.0)};
    });
}

HComplexData pickAt(const HComplexData& d, const NDArray& pos, std::size_t axis) {
    HComplexData out;
    out.hyper = d.hyper;
    // Positions come from component 0 and are applied to every component, so all components are
    // taken where the first one is extreme.
    const std::size_t st = d.data[0].stride(axis), n = d.shape()[axis];
    for (const auto& c : d.data) {
        NDArray r = pos;  // shape with the axis of length 1
        cplx* o = r.mutableData();
        for (std::size_t l = 0; l < r.size(); ++l) {
            // Index l of the positions array splits into outer = l / st and inner = l % st, where
            // st is the stride of `axis` (the product of the later lengths) and is the same in
            // both arrays. The value is then at (outer·n + k)·st + inner. E.g. shape (2, 3, 4),
            // axis 1: st = 4, and l = 5 gives outer 1, inner 1 and element (3 + k)·4 + 1.
            const std::size_t outer = l / st, inner = l % st;
            const auto k = static_cast<std::size_t>(pos[l].real());
            o[l] = c[(outer * n + k) * st + inner];
        }
        out.data.push_back(r.squeezeAxis(axis));
    }
    return out;
}
}  // namespace

HComplexData HComplexData::max(std::size_t axis) const {
    // The axis is checked before shape()[axis] is read, and an empty axis has no extreme.
    if (axis >= ndim() || shape()[axis] == 0) throw std::invalid_argument("max of an empty axis");
    return pickAt(*this, extremePositions(data[0], axis, true), axis);
}

HComplexData HComplexData::min(std::size_t axis) const {
    if (axis >= ndim() || shape()[axis] == 0) throw std::invalid_argument("min of an empty axis");
    return pickAt(*this, extremePositions(data[0], axis, false), axis);
}

HComplexData HComplexData::argmax(std::size_t axis) const {
    if (axis >= ndim() || shape()[axis] == 0) throw std::invalid_argument("argmax of an empty axis");
    // Positions come back as real values in a single mask-0 component.
    return HComplexData(extremePositions(data[0], axis, true).squeezeAxis(axis));
}

HComplexData HComplexData::argmin(std::size_t axis) const {
    if (axis >= ndim() || shape()[axis] == 0) throw std::invalid_argument("argmin of an empty axis");
    return HComplexData(extremePositions(data[0], axis, false).squeezeAxis(axis));
}

HComplexData HComplexData::moveaxis(std::size_t from, std::size_t to) const {
    HComplexData out;
    out.hyper = hyper;
    for (const auto& d : data) out.data.push_back(d.moveaxis(from, to));
    return out;
}

HComplexData HComplexData::regrid(const std::vector<double>& newX, const std::vector<double>& oldX,
                                  std::size_t axis) const {
    if (axis >= ndim() || oldX.size() != shape()[axis]) throw std::invalid_argument("regrid: old axis does not match the data");
    // interpolation needs ascending coordinates
    std::vector<std::size_t> order(oldX.size());
    std::iota(order.begin(), order.end(), 0);
    // stable_sort keeps equal coordinates in their original order. `order` maps each sorted
    // position to its original index, so y is read through it.
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return oldX[a] < oldX[b]; });
    std::vector<double> xs(oldX.size());
    for (std::size_t i = 0; i < order.size(); ++i) xs[i] = oldX[order[i]];
    return apply_along_axis(
        [&](std::span<const cplx> y) {
            std::vector<cplx> r(newX.size(), cplx(0.0, 0.0));
            if (xs.empty()) return r;
            for (std::size_t k = 0; k < newX.size(); ++k) {
                const double x = newX[k];
                // Points outside [xs.front(), xs.back()], and NaN, stay zero.
                if (!(x >= xs.front() && x <= xs.back())) continue;
                // upper_bound gives the first coordinate above x, so xs[lo] ≤ x < xs[hi] and the
                // divisor is never zero, even with repeated coordinates. An x equal to the largest
                // coordinate gives hi = size and takes that point's value. E.g. with xs = {0, 1,
                // 2} and x = 0.5: hi = 1, lo = 0, t = 0.5.
                auto it = std::upper_bound(xs.begin(), xs.end(), x);
                std::size_t hi = static_cast<std::size_t>(it - xs.begin());
                if (hi >= xs.size()) {
                    r[k] = y[order.back()];
                    continue;
                }
                const std::size_t lo = hi - 1;
                const double t = (x - xs[lo]) / (xs[hi] - xs[lo]);
                r[k] = y[order[lo]] + (y[order[hi]] - y[order[lo]]) * t;
            }
            return r;
        },
        axis);
}

HComplexData HComplexData::resize(std::size_t size, long long pos, std::size_t axis) const {
    if (axis >= ndim()) throw std::out_of_range("resize: axis out of range");
    const std::size_t L = shape()[axis];
    // Growing inserts size − L zeros before `pos`, which may be anywhere from 0 to L.
    if (size > L) {
        if (pos < 0 || static_cast<std::size_t>(pos) > L) throw std::out_of_range("resize: position out of range");
        HComplexData out;
        out.hyper = hyper;
        for (const auto& d : data) out.data.push_back(insertZeros(d, static_cast<std::size_t>(pos), size - L, axis));
        return out;
    }
    // Shrinking removes d = L − size points around pos: r1 before it and r2 from it onward. E.g. L
    // = 10, size = 6: r1 = r2 = 2, and pos = 5 drops points 3 to 6.
    const long long d = static_cast<long long>(L - size), r1 = d / 2, r2 = d - r1;
    const long long len = static_cast<long long>(L);
    Key key = axisKey(ndim(), axis, Slice{});
    // If the window would start before 0, the last `size` points are kept (pos = 1 keeps 4 to 9).
    // If it would run past the end, the first `size` points are kept (pos = 9 keeps 0 to 5).
    if (pos < r1) {
        key[axis] = Slice{len - static_cast<long long>(size), std::nullopt, std::nullopt};
        return get(key);
    }
    if (len - pos < r2) {
        key[axis] = Slice{0, static_cast<long long>(size), std::nullopt};
        return get(key);
    }
    std::vector<long long> drop;
    for (long long i = pos - r1; i < pos + r2; ++i) drop.push_back(i);
    return erase(drop, axis);
}

HComplexData HComplexData::reorder(const std::vector<long long>& pos, std::optional<long long> newLength,
                                   std::size_t axis) const {
    if (axis >= ndim()) throw std::out_of_range("reorder: axis out of range");
    if (pos.size() != shape()[axis]) throw std::invalid_argument("The number of positions does not match the data length");
    if (pos.empty()) throw HComplexException("Positions out of bounds in reorder");
    const long long mx = *std::max_element(pos.begin(), pos.end());
    const long long mn = *std::min_element(pos.begin(), pos.end());
    // The new length defaults to the largest position plus one, and every position must then lie
    // in 0 … n − 1.
    const long long n = newLength.value_or(mx + 1);
    if (mx >= n || mn < 0) throw HComplexException("Positions out of bounds in reorder");
    return apply_along_axis(
        [&](std::span<const cplx> x) {
            // Each line starts as zeros and value j goes to pos[j]. E.g. pos {2, 0} gives {x1, 0,
            // x0}; with repeated positions, the later value wins.
            std::vector<cplx> r(static_cast<std::size_t>(n), cplx(0.0, 0.0));
            for (std::size_t j = 0; j < x.size(); ++j) r[static_cast<std::size_t>(pos[j])] = x[j];
            return r;
        },
        axis);
}

HComplexData HComplexData::apply_along_axis(const NDArray::LineFn& f, std::size_t axis) const {
    HComplexData out;
    out.hyper = hyper;
    // The line function runs on each component separately, with the masks unchanged.
    for (const auto& d : data) out.data.push_back(d.applyAlongAxis(axis, f));
    return out;
}

HComplexData HComplexData::fft(std::size_t axis) const {
    HComplexData out = *this;
    // Per transformAxis, the forward transform is unscaled and the inverse carries 1/N. Each
    // component is transformed on its own.
    for (auto& d : out.data) fft::transformAxis(d, axis, false);
    return out;
}

HComplexData HComplexData::ifft(std::size_t axis) const {
    HComplexData out = *this;
    for (auto& d : out.data) fft::transformAxis(d, axis, true);
    return out;
}

HComplexData HComplexData::fftshift(std::size_t axis) const {
    // fftshift rolls ⌊n/2⌋ places right and ifftshift the same amount left, so the two undo each
    // other for odd n too: n = 5 rolls by 2 and −2. shape().at throws for an axis out of range.
    return roll(static_cast<long long>(shape().at(axis) / 2), axis);
}

HComplexData HComplexData::ifftshift(std::size_t axis) const {
    return roll(-static_cast<long long>(shape().at(axis) / 2), axis);
}

HComplexData HComplexData::hilbert(std::size_t axis) const {
    HComplexData out = *this;
    for (auto& d : out.data) {
        // Each component keeps only its real part before the analytic signal is formed.
        d = d.real();
        d.applyAlongAxisInPlace(axis, [](std::span<cplx> x) {
            const std::size_t n = x.size();
            if (n == 0) return;
            fft::transformLine(x, false);
            // Index 0 keeps weight 1. Positive frequencies get 2 and negative ones 0, and for even
            // n the Nyquist term n/2 keeps 1. E.g. n = 4 gives weights 1, 2, 1, 0, and n = 5 gives
            // 1, 2, 2, 0, 0.
            for (std::size_t k = 1; k < n; ++k) {
                double h = 0.0;
                if (n % 2 == 0) h = k < n / 2 ? 2.0 : (k == n / 2 ? 1.0 : 0.0);
                else h = k <= (n - 1) / 2 ? 2.0 : 0.0;
                x[k] *= h;
            }
            fft::transformLine(x, true);
        });
    }
    return out;
}

}  // namespace tarvik
