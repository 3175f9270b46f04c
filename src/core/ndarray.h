#pragma once
// Row-major N-dimensional array of complex doubles with copy-on-write storage.
//
// Copies share their buffer until one of them is written, so snapshots of a
// record cost nothing until the data changes. Every mutable accessor detaches.
#include <complex>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace tarvik {

using cplx = std::complex<double>;
using Shape = std::vector<std::size_t>;

// A Python-style slice: absent fields take their natural defaults.
struct Slice {
    std::optional<long long> start;
    std::optional<long long> stop;
    std::optional<long long> step;
    bool operator==(const Slice&) const = default;
    static Slice all() { return {}; }
    static Slice range(long long a, long long b) { return {a, b, std::nullopt}; }
};

// One entry of a key: an integer index drops the axis, a slice keeps it.
using Index = std::variant<long long, Slice>;
// A key with fewer entries than axes leaves the remaining axes whole.
using Key = std::vector<Index>;

// Resolved slice on an axis of length n: first index, step and count.
struct SliceRange {
    long long first = 0;
    long long step = 1;
    std::size_t count = 0;
};
SliceRange resolveSlice(const Slice& s, std::size_t n);
// Normalises a possibly negative index; throws std::out_of_range when outside.
std::size_t resolveIndex(long long i, std::size_t n);

// Checked product of sizes (throws std::length_error on overflow).
std::size_t shapeSize(const Shape& shape);
std::size_t shapeSize(std::span<const std::size_t> shape);  // allocates nothing
// numpy broadcast of two shapes; throws std::invalid_argument when incompatible.
Shape broadcastShapes(const Shape& a, const Shape& b);

class NDArray {
public:
    NDArray();  // 0-d scalar holding 0
    explicit NDArray(Shape shape, cplx fill = cplx(0.0, 0.0));
    NDArray(Shape shape, std::vector<cplx> values);
    static NDArray scalar(cplx v);
    static NDArray fromReal(Shape shape, const std::vector<double>& values);
    static NDArray vector(std::vector<cplx> values);
    static NDArray arange(std::size_t n);  // 0, 1, ..., n-1

    const Shape& shape() const { return shape_; }
    std::size_t ndim() const { return shape_.size(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t stride(std::size_t axis) const;  // in elements
    std::vector<std::size_t> strides() const;

    const cplx* data() const { return buf_->data(); }
    cplx* mutableData();  // detaches shared storage
    // Detaches shared storage now, refused like any large allocation when the
    // copy would exceed the memory limit; afterwards mutableData() cannot fail
    // until the array is copied again.
    void ownStorage();
    std::span<const cplx> values() const { return {data(), size_}; }
    std::vector<cplx> toVector() const { return {data(), data() + size_}; }

    cplx operator[](std::size_t flat) const { return data()[flat]; }
    cplx at(std::span<const std::size_t> idx) const;
    void setAt(std::span<const std::size_t> idx, cplx v);
    cplx item() const;  // the single value of a one-element array

    bool sharesStorageWith(const NDArray& o) const { return buf_ == o.buf_; }
    NDArray copy() const;  // deep copy
    NDArray reshape(Shape shape) const;  // shares storage

    // Element-wise transforms.
    NDArray map(const std::function<cplx(cplx)>& f) const;
    void mapInPlace(const std::function<cplx(cplx)>& f);
    NDArray real() const;
    NDArray imag() const;
    NDArray conj() const;
    NDArray abs() const;
    bool allZero() const;
    bool allFinite() const;

    // Broadcasting binary operation.
    static NDArray binary(const NDArray& a, const NDArray& b, const std::function<cplx(cplx, cplx)>& f);
    NDArray& operator+=(const NDArray& o);
    NDArray& operator-=(const NDArray& o);
    NDArray& operator*=(const NDArray& o);
    NDArray& operator/=(const NDArray& o);
    NDArray& operator+=(cplx v);
    NDArray& operator-=(cplx v);
    NDArray& operator*=(cplx v);
    NDArray& operator/=(cplx v);
    friend NDArray operator+(NDArray a, const NDArray& b) { return a += b; }
    friend NDArray operator-(NDArray a, const NDArray& b) { return a -= b; }
    friend NDArray operator*(NDArray a, const NDArray& b) { return a *= b; }
    friend NDArray operator/(NDArray a, const NDArray& b) { return a /= b; }
    friend NDArray operator+(NDArray a, cplx v) { return a += v; }
    friend NDArray operator-(NDArray a, cplx v) { return a -= v; }
    friend NDArray operator*(NDArray a, cplx v) { return a *= v; }
    friend NDArray operator/(NDArray a, cplx v) { return a /= v; }
    NDArray operator-() const;
    bool operator==(const NDArray& o) const;

    // Regions.
    NDArray get(const Key& key) const;
    void set(const Key& key, const NDArray& value);  // value broadcast to the region
    void set(const Key& key, cplx value);
    NDArray broadcastTo(const Shape& shape) const;

    // Axis operations (axes non-negative).
    NDArray moveaxis(std::size_t from, std::size_t to) const;
    NDArray transpose(const std::vector<std::size_t>& perm) const;
    NDArray expandDims(std::size_t axis) const;
    NDArray squeezeAxis(std::size_t axis) const;  // axis must have length 1
    NDArray take(const std::vector<std::size_t>& indices, std::size_t axis) const;
    NDArray insert(std::size_t pos, const NDArray& block, std::size_t axis) const;
    NDArray erase(std::vector<std::size_t> indices, std::size_t axis) const;
    static NDArray concatenate(const std::vector<NDArray>& parts, std::size_t axis);
    NDArray sum(std::size_t axis, bool keepdims = false) const;
    NDArray mean(std::size_t axis, bool keepdims = false) const;
    NDArray diff(std::size_t axis) const;
    NDArray cumsum(std::size_t axis) const;
    NDArray roll(long long shift, std::size_t axis) const;

    // Calls f for every one-dimensional line along `axis` with a contiguous
    // copy of the line; f returns the new line (all results must have one
    // common length, which becomes the axis length of the result).
    using LineFn = std::function<std::vector<cplx>(std::span<const cplx>)>;
    NDArray applyAlongAxis(std::size_t axis, const LineFn& f) const;
    // In-place variant for kernels that keep the length.
    using LineInPlaceFn = std::function<void(std::span<cplx>)>;
    void applyAlongAxisInPlace(std::size_t axis, const LineInPlaceFn& f);
    std::size_t lineCount(std::size_t axis) const { return shape_.empty() || shape_[axis] == 0 ? 0 : size_ / shape_[axis]; }
    // Line l along axis: offset of its first element (stride is stride(axis)).
    std::size_t lineOffset(std::size_t axis, std::size_t line) const;

private:
    Shape shape_;
    std::size_t size_ = 1;
    std::shared_ptr<std::vector<cplx>> buf_;
};

}  // namespace tarvik
