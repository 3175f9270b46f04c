/*
 * Implements a dense row-major array of complex values whose storage is a shared buffer, so
 * copies, reshapes and squeezes share data until one of them writes. Every writer goes through
 * mutableData, which clones the buffer while another array still holds it. Element-wise operations
 * broadcast by giving size-1 and missing axes a stride of zero and walking both operands with
 * forEachIndex. Indexing turns a Key of integers and slices into a View of shape, base offset and
 * signed strides, which get and set walk the same way. Axis operations address each line along an
 * axis through lineOffset and stride.
 */
#include "ndarray.h"

#include "hugePages.h"
#include "memoryLimit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>

#include <sys/mman.h>

namespace tarvik {

void adviseHugePages(const void* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    // kHuge is 2 MiB; requiring at least 4 MiB guarantees one whole aligned huge page lies inside
    // the block.
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    if (bytes < 2 * kHuge) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    // first rounds the start up and last rounds the end down to 2 MiB boundaries; a block at
    // 0x100000 of 5 MiB advises 0x200000 to 0x600000, i.e. 4 MiB.
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1), last = (begin + bytes) & ~(kHuge - 1);
    // only a hint: where the system declines, pages come as before
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

void reserveValues(std::vector<cplx>& v, std::size_t n) {
    // The hint is given only when reserve will allocate a new block; an already large enough
    // buffer is left alone.
    const bool fresh = v.capacity() < n;
    v.reserve(n);
    if (fresh) adviseHugePages(v.data(), v.capacity() * sizeof(cplx));
}

namespace {

std::shared_ptr<std::vector<cplx>> copyOf(const std::vector<cplx>& values) {
    auto buf = std::make_shared<std::vector<cplx>>();
    // Reserving before assign lets a large buffer receive the huge-page hint before its pages are
    // written.
    reserveValues(*buf, values.size());
    buf->assign(values.begin(), values.end());
    return buf;
}

std::vector<std::size_t> rowMajorStrides(const Shape& shape) {
    std::vector<std::size_t> st(shape.size(), 1);
    // Filled from the back, each stride is the product of all later dimensions; shape {2,3,4}
    // gives {12,4,1}.
    for (std::size_t i = shape.size(); i-- > 1;) st[i - 1] = st[i] * shape[i];
    return st;
}

// Visits every multi-index of `shape` in row-major order, keeping two flat
// offsets in step with their own strides (signed: slices may run backwards).
template <class F>
void forEachIndex(const Shape& shape, std::size_t baseA, const std::vector<long long>& stA, std::size_t baseB,
                  const std::vector<long long>& stB, F&& f) {
    const std::size_t nd = shape.size();
    std::size_t total = 1;
    for (auto s : shape) total *= s;
    // A zero-length dimension means nothing to visit; a rank-0 shape has total 1 and visits its
    // base once.
    if (total == 0) return;
    if (nd == 0) {
        f(baseA, baseB);
        return;
    }
    std::vector<std::size_t> idx(nd, 0);
    long long a = static_cast<long long>(baseA), b = static_cast<long long>(baseB);
    const std::size_t inner = shape[nd - 1];
    const long long ia = stA[nd - 1], ib = stB[nd - 1];
    // The last axis runs in the tight inner loop stepping by the last strides; done counts visited
    // elements one line at a time.
    for (std::size_t done = 0; done < total; done += inner) {
        long long pa = a, pb = b;
        for (std::size_t k = 0; k < inner; ++k, pa += ia, pb += ib) f(static_cast<std::size_t>(pa), static_cast<std::size_t>(pb));
        // advance the outer indices
        for (std::size_t d = nd - 1; d-- > 0;) {
            // Odometer carry: bump axis d and its offsets; on wrap, undo shape[d] steps and carry
            // into d-1. After the final line the carry passes axis 0 and done reaches total.
            ++idx[d];
            a += stA[d];
            b += stB[d];
            if (idx[d] < shape[d]) break;
            a -= stA[d] * static_cast<long long>(shape[d]);
            b -= stB[d] * static_cast<long long>(shape[d]);
            idx[d] = 0;
        }
    }
}

std::vector<long long> signedStrides(const std::vector<std::size_t>& st) {
    return {st.begin(), st.end()};
}

// Strides that broadcast an array of shape `from` to shape `to` (0 on
// broadcast axes).
std::vector<long long> broadcastStrides(const Shape& from, const Shape& to) {
    std::vector<long long> out(to.size(), 0);
    auto st = rowMajorStrides(from);
    // The source is right-aligned with the target, so its missing leading axes keep stride 0; from
    // {3,1} to {2,3,4} gives {0,1,0}. Requires from to have no more axes than to.
    const std::size_t off = to.size() - from.size();
    for (std::size_t i = 0; i < from.size(); ++i)
        out[off + i] = from[i] == 1 ? 0 : static_cast<long long>(st[i]);
    return out;
}

void checkAxis(std::size_t axis, std::size_t nd, const char* what) {
    if (axis >= nd) throw std::out_of_range(std::string(what) + ": axis out of range");
}

}  // namespace

std::size_t shapeSize(const Shape& shape) { return shapeSize(std::span<const std::size_t>(shape)); }

std::size_t shapeSize(std::span<const std::size_t> shape) {
    std::size_t n = 1;
    for (auto s : shape) {
        // Each factor is checked before multiplying; a zero dimension makes the size 0 and skips
        // the check.
        if (s != 0 && n > std::numeric_limits<std::size_t>::max() / s) throw std::length_error("array size overflows");
        n *= s;
    }
    // Also rejects sizes whose byte count would not fit in size_t.
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(cplx)) throw std::length_error("array size overflows");
    return n;
}

Shape broadcastShapes(const Shape& a, const Shape& b) {
    const std::size_t nd = std::max(a.size(), b.size());
    Shape out(nd);
    for (std::size_t i = 0; i < nd; ++i) {
        // Missing leading axes of the shorter shape count as 1; {3,1} with {4} gives {3,4}.
        const std::size_t da = i < nd - a.size() ? 1 : a[i - (nd - a.size())];
        const std::size_t db = i < nd - b.size() ? 1 : b[i - (nd - b.size())];
        if (da != db && da != 1 && db != 1) throw std::invalid_argument("operands could not be broadcast together");
        out[i] = da == 1 ? db : da;
    }
    return out;
}

// Python slice rules: negative bounds count from the end and are then clamped. With step 3, start
// 2 and stop 9 on n=10, cnt is (7+2)/3 = 3, giving 2, 5, 8.
SliceRange resolveSlice(const Slice& s, std::size_t n) {
    const long long len = static_cast<long long>(n);
    const long long step = s.step.value_or(1);
    if (step == 0) throw std::invalid_argument("slice step cannot be zero");
    long long start, stop;
    auto clampIdx = [&](long long v, long long lo, long long hi) {
        if (v < 0) v += len;
        return std::clamp(v, lo, hi);
    };
    if (step > 0) {
        start = s.start ? clampIdx(*s.start, 0, len) : 0;
        stop = s.stop ? clampIdx(*s.stop, 0, len) : len;
        const long long cnt = stop > start ? (stop - start + step - 1) / step : 0;
        return {start, step, static_cast<std::size_t>(cnt)};
    }
    // For negative steps the range is [-1, len-1], where -1 means before the first element;
    // defaults on n=5 with step -2 give start 4, stop -1 and cnt 3, i.e. 4, 2, 0. An explicit stop
    // of -1 instead means the last element.
    start = s.start ? clampIdx(*s.start, -1, len - 1) : len - 1;
    stop = s.stop ? clampIdx(*s.stop, -1, len - 1) : -1;
    const long long cnt = start > stop ? (start - stop + (-step) - 1) / (-step) : 0;
    return {start, step, static_cast<std::size_t>(cnt)};
}

std::size_t resolveIndex(long long i, std::size_t n) {
    const long long len = static_cast<long long>(n);
    // -1 names the last element; the error message reports the already shifted index.
    if (i < 0) i += len;
    if (i < 0 || i >= len) throw std::out_of_range("index " + std::to_string(i) + " is out of bounds for axis with size " + std::to_string(n));
    return static_cast<std::size_t>(i);
}

// A rank-0 array holding one value-initialised element, i.e. zero.
NDArray::NDArray() : shape_{}, size_(1), buf_(std::make_shared<std::vector<cplx>>(1)) {}

NDArray::NDArray(Shape shape, cplx fill) : shape_(std::move(shape)), size_(shapeSize(shape_)) {
    // shapeSize has already rejected overflowing shapes; this enforces the memory limit before
    // anything is allocated.
    requireElements(size_, sizeof(cplx));
    auto buf = std::make_shared<std::vector<cplx>>();
    reserveValues(*buf, size_);
    buf->assign(size_, fill);
    buf_ = std::move(buf);
}

NDArray::NDArray(Shape shape, std::vector<cplx> values) : shape_(std::move(shape)), size_(shapeSize(shape_)) {
    if (values.size() != size_) throw std::invalid_argument("number of values does not match the shape");
    buf_ = std::make_shared<std::vector<cplx>>(std::move(values));
}

NDArray NDArray::scalar(cplx v) {
    NDArray a;
    (*a.buf_)[0] = v;
    return a;
}

NDArray NDArray::fromReal(Shape shape, const std::vector<double>& values) {
    std::vector<cplx> c(values.begin(), values.end());
    return NDArray(std::move(shape), std::move(c));
}

NDArray NDArray::vector(std::vector<cplx> values) {
    const std::size_t n = values.size();
    return NDArray(Shape{n}, std::move(values));
}

NDArray NDArray::arange(std::size_t n) {
    NDArray a(Shape{n});
    cplx* p = a.mutableData();
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<double>(i);
    return a;
}

// Product of the dimensions after axis, the same value as that axis's entry in strides().
std::size_t NDArray::stride(std::size_t axis) const {
    std::size_t s = 1;
    for (std::size_t i = axis + 1; i < shape_.size(); ++i) s *= shape_[i];
    return s;
}

std::vector<std::size_t> NDArray::strides() const { return rowMajorStrides(shape_); }

cplx* NDArray::mutableData() {
    // Copy-on-write: while another array holds the buffer, it is cloned so that array never sees
    // the write.
    if (buf_.use_count() > 1) buf_ = copyOf(*buf_);
    return buf_->data();
}

void NDArray::ownStorage() {
    if (buf_.use_count() <= 1) return;
    // Like mutableData but checks the memory limit first, so an oversized clone raises MemoryError
    // instead of allocating.
    requireElements(buf_->size(), sizeof(cplx));
    buf_ = copyOf(*buf_);
}

cplx NDArray::at(std::span<const std::size_t> idx) const {
    if (idx.size() != shape_.size()) throw std::invalid_argument("wrong number of indices");
    std::size_t off = 0;
    for (std::size_t i = 0; i < idx.size(); ++i) {
        if (idx[i] >= shape_[i]) throw std::out_of_range("index out of bounds");
        // Horner-style row-major offset; shape {2,3,4} with index {1,2,3} gives (1*3+2)*4+3 = 23.
        off = off * shape_[i] + idx[i];
    }
    return data()[off];
}

void NDArray::setAt(std::span<const std::size_t> idx, cplx v) {
    if (idx.size() != shape_.size()) throw std::invalid_argument("wrong number of indices");
    std::size_t off = 0;
    for (std::size_t i = 0; i < idx.size(); ++i) {
        if (idx[i] >= shape_[i]) throw std::out_of_range("index out of bounds");
        off = off * shape_[i] + idx[i];
    }
    // Writing through mutableData detaches a shared buffer first.
    mutableData()[off] = v;
}

cplx NDArray::item() const {
    if (size_ != 1) throw std::invalid_argument("only one-element arrays convert to a scalar");
    return data()[0];
}

NDArray NDArray::copy() const {
    NDArray out = *this;
    // Shape and size come from *this; only the buffer is replaced with a private clone.
    out.buf_ = copyOf(*buf_);
    return out;
}

NDArray NDArray::reshape(Shape shape) const {
    if (shapeSize(shape) != size_) throw std::invalid_argument("cannot reshape: sizes differ");
    // Shares the buffer, which is valid because storage is always contiguous row-major.
    NDArray out = *this;
    out.shape_ = std::move(shape);
    return out;
}

NDArray NDArray::map(const std::function<cplx(cplx)>& f) const {
    NDArray out(shape_);
    const cplx* s = data();
    // out is freshly built and sole owner of its buffer, so mutableData does not clone here.
    cplx* d = out.mutableData();
    for (std::size_t i = 0; i < size_; ++i) d[i] = f(s[i]);
    return out;
}

void NDArray::mapInPlace(const std::function<cplx(cplx)>& f) {
    cplx* d = mutableData();
    for (std::size_t i = 0; i < size_; ++i) d[i] = f(d[i]);
}

NDArray NDArray::real() const {
    NDArray out(shape_);
    const cplx* s = data();
    cplx* d = out.mutableData();
    for (std::size_t i = 0; i < size_; ++i) d[i] = s[i].real();
    return out;
}

NDArray NDArray::imag() const {
    NDArray out(shape_);
    const cplx* s = data();
    cplx* d = out.mutableData();
    for (std::size_t i = 0; i < size_; ++i) d[i] = s[i].imag();
    return out;
}

NDArray NDArray::conj() const {
    NDArray out(shape_);
    const cplx* s = data();
    cplx* d = out.mutableData();
    for (std::size_t i = 0; i < size_; ++i) d[i] = std::conj(s[i]);
    return out;
}

NDArray NDArray::abs() const {
    NDArray out(shape_);
    const cplx* s = data();
    cplx* d = out.mutableData();
    for (std::size_t i = 0; i < size_; ++i) d[i] = std::abs(s[i]);
    return out;
}

bool NDArray::allZero() const {
    const cplx* s = data();
    for (std::size_t i = 0; i < size_; ++i)
        if (s[i] != cplx(0.0, 0.0)) return false;
    return true;
}

bool NDArray::allFinite() const {
    const cplx* s = data();
    for (std::size_t i = 0; i < size_; ++i)
        if (!std::isfinite(s[i].real()) || !std::isfinite(s[i].imag())) return false;
    return true;
}

NDArray NDArray::binary(const NDArray& a, const NDArray& b, const std::function<cplx(cplx, cplx)>& f) {
    const Shape out = broadcastShapes(a.shape_, b.shape_);
    NDArray res(out);
    cplx* d = res.mutableData();
    const cplx* pa = a.data();
    const cplx* pb = b.data();
    // With no broadcasting, flat indices line up directly.
    if (a.shape_ == out && b.shape_ == out) {
        for (std::size_t i = 0; i < res.size_; ++i) d[i] = f(pa[i], pb[i]);
        return res;
    }
    auto sa = broadcastStrides(a.shape_, out), sb = broadcastStrides(b.shape_, out);
    std::size_t k = 0;
    // Broadcast strides are zero on stretched axes and the output is filled sequentially; a {3,1}
    // with b {4} uses strides {1,0} and {0,1} over {3,4}.
    forEachIndex(out, 0, sa, 0, sb, [&](std::size_t ia, std::size_t ib) { d[k++] = f(pa[ia], pb[ib]); });
    return res;
}

namespace {
// In-place broadcasting update where the result keeps the receiver's shape
// whenever possible (the common case), avoiding a temporary.
template <class Op>
NDArray& inplace(NDArray& self, const NDArray& o, Op op) {
    const Shape out = broadcastShapes(self.shape(), o.shape());
    // When broadcasting would grow the receiver, a fresh result replaces it.
    if (out != self.shape()) {
        self = NDArray::binary(self, o, op);
        return self;
    }
    // Because mutableData runs before o.data(), an o sharing the receiver's buffer keeps reading
    // the untouched original.
    cplx* d = self.mutableData();
    const cplx* po = o.data();
    if (o.shape() == out) {
        for (std::size_t i = 0; i < self.size(); ++i) d[i] = op(d[i], po[i]);
        return self;
    }
    auto so = broadcastStrides(o.shape(), out);
    std::vector<long long> sd = signedStrides(self.strides());
    // The receiver's own strides drive d while o is stretched with zero strides.
    forEachIndex(out, 0, sd, 0, so, [&](std::size_t id, std::size_t io) { d[id] = op(d[id], po[io]); });
    return self;
}
}  // namespace

NDArray& NDArray::operator+=(const NDArray& o) { return inplace(*this, o, std::plus<cplx>()); }
NDArray& NDArray::operator-=(const NDArray& o) { return inplace(*this, o, std::minus<cplx>()); }
NDArray& NDArray::operator*=(const NDArray& o) { return inplace(*this, o, std::multiplies<cplx>()); }
NDArray& NDArray::operator/=(const NDArray& o) { return inplace(*this, o, std::divides<cplx>()); }

NDArray& NDArray::operator+=(cplx v) {
    cplx* d = mutableData();
    for (std::size_t i = 0; i < size_; ++i) d[i] += v;
    return *this;
}
NDArray& NDArray::operator-=(cplx v) {
    cplx* d = mutableData();
    for (std::size_t i = 0; i < size_; ++i) d[i] -= v;
    return *this;
}
NDArray& NDArray::operator*=(cplx v) {
    cplx* d = mutableData();
    for (std::size_t i = 0; i < size_; ++i) d[i] *= v;
    return *this;
}
NDArray& NDArray::operator/=(cplx v) {
    cplx* d = mutableData();
    for (std::size_t i = 0; i < size_; ++i) d[i] /= v;
    return *this;
}

NDArray NDArray::operator-() const {
    return map([](cplx x) { return -x; });
}

bool NDArray::operator==(const NDArray& o) const {
    if (shape_ != o.shape_) return false;
    // The same buffer with the same shape is equal without scanning.
    if (buf_ == o.buf_) return true;
    return std::equal(data(), data() + size_, o.data());
}

namespace {
struct View {
    Shape shape;                  // shape of the region (dropped axes removed)
    std::size_t base = 0;         // flat offset of its first element
    // One entry per kept axis: slice step times that axis's row-major stride, negative for
    // reversed slices.
    std::vector<long long> strides;
};

// Integer keys drop their axis and add a fixed offset to base; slices keep the axis; axes past the
// key act as full slices. Shape {4,5} with key {1, Slice{3,0,-1}} gives base 8, shape {3}, stride
// -1, i.e. flat elements 8, 7, 6.
View makeView(const Shape& shape, const Key& key) {
    if (key.size() > shape.size()) throw std::out_of_range("too many indices for array");
    auto st = rowMajorStrides(shape);
    View v;
    long long base = 0;
    for (std::size_t ax = 0; ax < shape.size(); ++ax) {
        if (ax < key.size() && std::holds_alternative<long long>(key[ax])) {
            base += static_cast<long long>(resolveIndex(std::get<long long>(key[ax]), shape[ax]) * st[ax]);
            continue;
        }
        const Slice s = ax < key.size() ? std::get<Slice>(key[ax]) : Slice{};
        const SliceRange r = resolveSlice(s, shape[ax]);
        v.shape.push_back(r.count);
        // An empty slice's first may be -1 or len, outside the axis; leaving it out keeps base
        // non-negative before the size_t cast.
        if (r.count > 0) base += r.first * static_cast<long long>(st[ax]);
        v.strides.push_back(r.step * static_cast<long long>(st[ax]));
    }
    v.base = static_cast<std::size_t>(base);
    return v;
}
}  // namespace

NDArray NDArray::get(const Key& key) const {
    const View v = makeView(shape_, key);
    NDArray out(v.shape);
    if (out.size_ == 0) return out;
    cplx* d = out.mutableData();
    const cplx* s = data();
    std::size_t k = 0;
    // The second offset is unused, so it is walked with zero strides.
    std::vector<long long> dummy(v.shape.size(), 0);
    forEachIndex(v.shape, v.base, v.strides, 0, dummy, [&](std::size_t is, std::size_t) { d[k++] = s[is]; });
    return out;
}

void NDArray::set(const Key& key, const NDArray& value) {
    const View v = makeView(shape_, key);
    // An empty region writes nothing, even when the value would not broadcast into it.
    if (shapeSize(v.shape) == 0) return;
    // numpy allows leading length-1 axes of the value beyond the region's rank
    NDArray val = value;
    while (val.ndim() > v.shape.size() && val.shape()[0] == 1) val = val.squeezeAxis(0);
    if (broadcastShapes(v.shape, val.shape()) != v.shape)
        throw std::invalid_argument("could not broadcast value into the selected region");
    // A value sharing this array's storage is copied first, so src reads a buffer independent of
    // the one being written.
    const NDArray src = val.sharesStorageWith(*this) ? val.copy() : val;
    // Zero strides spread a smaller value over the region, so a rank-0 value fills it all.
    auto sv = broadcastStrides(src.shape(), v.shape);
    cplx* d = mutableData();
    const cplx* ps = src.data();
    forEachIndex(v.shape, v.base, v.strides, 0, sv, [&](std::size_t id, std::size_t is) { d[id] = ps[is]; });
}

void NDArray::set(const Key& key, cplx value) {
    const View v = makeView(shape_, key);
    if (shapeSize(v.shape) == 0) return;
    cplx* d = mutableData();
    std::vector<long long> dummy(v.shape.size(), 0);
    forEachIndex(v.shape, v.base, v.strides, 0, dummy, [&](std::size_t id, std::size_t) { d[id] = value; });
}

NDArray NDArray::broadcastTo(const Shape& shape) const {
    // Same shape returns an array sharing this buffer; otherwise the broadcast is materialised by
    // assigning through an empty Key, i.e. the whole array.
    if (shape == shape_) return *this;
    if (broadcastShapes(shape_, shape) != shape) throw std::invalid_argument("cannot broadcast to the requested shape");
    NDArray out(shape);
    out.set(Key{}, *this);
    return out;
}

NDArray NDArray::transpose(const std::vector<std::size_t>& perm) const {
    if (perm.size() != ndim()) throw std::invalid_argument("transpose: wrong permutation length");
    auto st = strides();
    Shape ns(ndim());
    std::vector<long long> sst(ndim());
    // Output axis i walks input axis perm[i] with that axis's stride; shape {2,3} with perm {1,0}
    // gives shape {3,2} and strides {1,3}.
    for (std::size_t i = 0; i < perm.size(); ++i) {
        checkAxis(perm[i], ndim(), "transpose");
        ns[i] = shape_[perm[i]];
        sst[i] = static_cast<long long>(st[perm[i]]);
    }
    NDArray out(ns);
    cplx* d = out.mutableData();
    const cplx* s = data();
    std::size_t k = 0;
    std::vector<long long> dummy(ns.size(), 0);
    forEachIndex(ns, 0, sst, 0, dummy, [&](std::size_t is, std::size_t) { d[k++] = s[is]; });
    return out;
}

NDArray NDArray::moveaxis(std::size_t from, std::size_t to) const {
    checkAxis(from, ndim(), "moveaxis");
    checkAxis(to, ndim(), "moveaxis");
    if (from == to) return *this;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < ndim(); ++i)
        if (i != from) order.push_back(i);
    // Removing from and reinserting it at to gives the permutation; ndim 3 with from 0 and to 2
    // yields {1,2,0}.
    order.insert(order.begin() + static_cast<long>(to), from);
    return transpose(order);
}

NDArray NDArray::expandDims(std::size_t axis) const {
    // axis may equal ndim, which appends a trailing length-1 axis.
    if (axis > ndim()) throw std::out_of_range("expand_dims: axis out of range");
    Shape s = shape_;
    s.insert(s.begin() + static_cast<long>(axis), 1);
    return reshape(std::move(s));
}

NDArray NDArray::squeezeAxis(std::size_t axis) const {
    checkAxis(axis, ndim(), "squeeze");
    if (shape_[axis] != 1) throw std::invalid_argument("cannot squeeze an axis longer than 1");
    Shape s = shape_;
    s.erase(s.begin() + static_cast<long>(axis));
    return reshape(std::move(s));
}

std::size_t NDArray::lineOffset(std::size_t axis, std::size_t line) const {
    const std::size_t st = stride(axis);
    const std::size_t outer = line / st, inner = line % st;
    return outer * st * shape_[axis] + inner;
}

NDArray NDArray::applyAlongAxis(std::size_t axis, const LineFn& f) const {
    checkAxis(axis, ndim(), "apply_along_axis");
    const std::size_t n = shape_[axis], st = stride(axis), lines = lineCount(axis);
    std::vector<cplx> line(n);
    const cplx* s = data();
    NDArray out;
    std::size_t newLen = 0;
    for (std::size_t l = 0; l < lines; ++l) {
        const std::size_t off = lineOffset(axis, l);
        for (std::size_t k = 0; k < n; ++k) line[k] = s[off + k * st];
        std::vector<cplx> r = f(line);
        // The first line's result fixes the output length along axis, and out is allocated only
        // then.
        if (l == 0) {
            newLen = r.size();
            Shape ns = shape_;
            ns[axis] = newLen;
            out = NDArray(ns);
        } else if (r.size() != newLen) {
            throw std::invalid_argument("apply_along_axis: lines of different lengths");
        }
        cplx* d = out.mutableData();
        const std::size_t ooff = out.lineOffset(axis, l);
        // The input stride st is reused because it depends only on later axes, which keep their
        // lengths.
        for (std::size_t k = 0; k < newLen; ++k) d[ooff + k * st] = r[k];
    }
    // With no lines, f is called once on an empty span to learn the output length.
    if (lines == 0) {
        Shape ns = shape_;
        ns[axis] = f(std::span<const cplx>{}).size();
        out = NDArray(ns);
    }
    return out;
}

void NDArray::applyAlongAxisInPlace(std::size_t axis, const LineInPlaceFn& f) {
    checkAxis(axis, ndim(), "apply_along_axis");
    const std::size_t n = shape_[axis], st = stride(axis), lines = lineCount(axis);
    cplx* d = mutableData();
    if (st == 1) {
        // With stride 1 the axis is last and its lines are contiguous, so f works on the buffer
        // directly; line l starts at l*n.
        for (std::size_t l = 0; l < lines; ++l) f(std::span<cplx>(d + l * n, n));
        return;
    }
    std::vector<cplx> line(n);
    // Otherwise each line is gathered into a scratch vector, transformed, then scattered back.
    for (std::size_t l = 0; l < lines; ++l) {
        const std::size_t off = lineOffset(axis, l);
        for (std::size_t k = 0; k < n; ++k) line[k] = d[off + k * st];
        f(line);
        for (std::size_t k = 0; k < n; ++k) d[off + k * st] = line[k];
    }
}

NDArray NDArray::take(const std::vector<std::size_t>& indices, std::size_t axis) const {
    checkAxis(axis, ndim(), "take");
    for (auto i : indices)
        if (i >= shape_[axis]) throw std::out_of_range("take: index out of bounds");
    Shape ns = shape_;
    ns[axis] = indices.size();
    NDArray out(ns);
    // st elements form one block below axis, and outer counts the blocks before it.
    const std::size_t st = stride(axis), outer = shapeSize(Shape(shape_.begin(), shape_.begin() + static_cast<long>(axis)));
    const cplx* s = data();
    cplx* d = out.mutableData();
    // Each chosen index copies one block per outer position, so repeated indices and their order
    // are kept; shape {2,3,4} on axis 1 with {2,0} copies from offsets (o*3+2)*4 and (o*3)*4.
    for (std::size_t o = 0; o < outer; ++o)
        for (std::size_t j = 0; j < indices.size(); ++j)
            std::copy_n(s + (o * shape_[axis] + indices[j]) * st, st, d + (o * indices.size() + j) * st);
    return out;
}

NDArray NDArray::concatenate(const std::vector<NDArray>& parts, std::size_t axis) {
    if (parts.empty()) throw std::invalid_argument("concatenate: nothing to join");
    const Shape& s0 = parts[0].shape();
    checkAxis(axis, s0.size(), "concatenate");
    std::size_t total = 0;
    for (const auto& p : parts) {
        if (p.ndim() != s0.size()) throw std::invalid_argument("concatenate: dimensions differ");
        for (std::size_t i = 0; i < s0.size(); ++i)
            if (i != axis && p.shape()[i] != s0[i]) throw std::invalid_argument("concatenate: shapes differ");
        total += p.shape()[axis];
    }
    Shape ns = s0;
    ns[axis] = total;
    NDArray out(ns);
    // st is taken from the output; every part has the same later axes, so it holds for all parts.
    const std::size_t st = out.stride(axis), outer = shapeSize(Shape(s0.begin(), s0.begin() + static_cast<long>(axis)));
    cplx* d = out.mutableData();
    for (std::size_t o = 0; o < outer; ++o) {
        std::size_t pos = 0;
        for (const auto& p : parts) {
            const std::size_t blk = p.shape()[axis] * st;
            // Each part's blocks are contiguous of length blk, so for every outer index the parts
            // are laid end to end.
            std::copy_n(p.data() + o * blk, blk, d + o * total * st + pos);
            pos += blk;
        }
    }
    return out;
}

NDArray NDArray::insert(std::size_t pos, const NDArray& block, std::size_t axis) const {
    checkAxis(axis, ndim(), "insert");
    if (pos > shape_[axis]) throw std::out_of_range("insert: position out of bounds");
    NDArray blk = block;
    if (blk.ndim() != ndim()) {
        // a block without the insertion axis is one slice
        if (blk.ndim() + 1 == ndim()) blk = blk.expandDims(axis);
        else throw std::invalid_argument("insert: dimensions differ");
    }
    Key head(ndim(), Slice{}), tail(ndim(), Slice{});
    head[axis] = Slice{0, static_cast<long long>(pos), std::nullopt};
    tail[axis] = Slice{static_cast<long long>(pos), std::nullopt, std::nullopt};
    // The array is split at pos by two slices and rejoined around the block; concatenate checks
    // that the other axes match.
    return concatenate({get(head), blk, get(tail)}, axis);
}

NDArray NDArray::erase(std::vector<std::size_t> indices, std::size_t axis) const {
    checkAxis(axis, ndim(), "delete");
    // A mask makes repeated indices delete the element once; kept elements stay in order.
    std::vector<bool> drop(shape_[axis], false);
    for (auto i : indices) {
        if (i >= shape_[axis]) throw std::out_of_range("delete: index out of bounds");
        drop[i] = true;
    }
    std::vector<std::size_t> keep;
    for (std::size_t i = 0; i < shape_[axis]; ++i)
        if (!drop[i]) keep.push_back(i);
    return take(keep, axis);
}

NDArray NDArray::sum(std::size_t axis, bool keepdims) const {
    checkAxis(axis, ndim(), "sum");
    Shape ns = shape_;
    ns[axis] = 1;
    NDArray out(ns);
    cplx* d = out.mutableData();
    // max guards the division for an empty axis; lines is then the count of lines along axis.
    const std::size_t n = shape_[axis], st = stride(axis), lines = size_ / std::max<std::size_t>(n, 1);
    const cplx* s = data();
    if (n > 0)
        for (std::size_t l = 0; l < lines; ++l) {
            const std::size_t off = lineOffset(axis, l);
            cplx acc = 0.0;
            for (std::size_t k = 0; k < n; ++k) acc += s[off + k * st];
            // out has length 1 on axis, so its flat index l is exactly line l.
            d[l] = acc;
        }
    return keepdims ? out : out.squeezeAxis(axis);
}

NDArray NDArray::mean(std::size_t axis, bool keepdims) const {
    NDArray s = sum(axis, keepdims);
    s /= cplx(static_cast<double>(shape_[axis]), 0.0);
    return s;
}

NDArray NDArray::diff(std::size_t axis) const {
    checkAxis(axis, ndim(), "diff");
    // An empty axis returns unchanged, since x.size() - 1 would wrap.
    if (shape_[axis] == 0) return *this;
    // Each line shrinks by one; {1,4,9} becomes {3,5}.
    return applyAlongAxis(axis, [](std::span<const cplx> x) {
        std::vector<cplx> r(x.size() - 1);
        for (std::size_t k = 0; k + 1 < x.size(); ++k) r[k] = x[k + 1] - x[k];
        return r;
    });
}

NDArray NDArray::cumsum(std::size_t axis) const {
    // copy gives a private buffer, so applyAlongAxisInPlace does not clone it again.
    NDArray out = copy();
    out.applyAlongAxisInPlace(axis, [](std::span<cplx> x) {
        for (std::size_t k = 1; k < x.size(); ++k) x[k] += x[k - 1];
    });
    return out;
}

NDArray NDArray::roll(long long shift, std::size_t axis) const {
    checkAxis(axis, ndim(), "roll");
    const long long n = static_cast<long long>(shape_[axis]);
    if (n == 0) return *this;
    // Brings any shift into [0, n); a shift of -1 with n = 5 gives 4.
    const long long sh = ((shift % n) + n) % n;
    if (sh == 0) return copy();
    NDArray out = copy();
    out.applyAlongAxisInPlace(axis, [sh](std::span<cplx> x) {
        // Moves the last sh elements to the front; {a,b,c,d,e} with sh 1 becomes {e,a,b,c,d}.
        std::rotate(x.begin(), x.end() - sh, x.end());
    });
    return out;
}

}  // namespace tarvik
