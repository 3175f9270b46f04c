#pragma once
// N-dimensional hypercomplex data: a stack of complex components, one bit mask
// per component. Bit a stands for the imaginary unit of axis a; the last axis
// uses the stored complex unit and never has a bit.
#include "ndarray.h"

#include <string>
#include <vector>

namespace tarvik {

class HComplexData {
public:
    std::vector<NDArray> data;  // one array per component, all of one shape
    std::vector<int> hyper;     // one mask per component, unique and ascending

    HComplexData() = default;  // no components
    explicit HComplexData(NDArray values);  // one component, mask 0
    HComplexData(std::vector<NDArray> values, std::vector<int> masks);

    std::size_t ndim() const { return data.empty() ? 0 : data[0].ndim(); }
    Shape shape() const { return data.empty() ? Shape{} : data[0].shape(); }
    std::size_t len() const { return data.empty() || data[0].ndim() == 0 ? 0 : data[0].shape()[0]; }
    std::size_t components() const { return data.size(); }

    const NDArray& getHyperData(int mask) const;
    bool isHyperComplex(long long axis) const;
    bool isComplex(long long axis) const;
    HComplexData copy() const;  // deep
    bool operator==(const HComplexData& o) const;

    // Arithmetic.
    HComplexData operator+(const HComplexData& o) const;
    HComplexData operator+(const NDArray& o) const;
    HComplexData operator+(cplx v) const;
    HComplexData operator-(const HComplexData& o) const;
    HComplexData operator-(const NDArray& o) const;
    HComplexData operator-(cplx v) const;
    HComplexData operator*(const HComplexData& o) const;
    HComplexData operator*(const NDArray& o) const;
    HComplexData operator*(cplx v) const;
    HComplexData operator/(const HComplexData& o) const;
    HComplexData operator/(const NDArray& o) const;
    HComplexData operator/(cplx v) const;
    HComplexData& operator+=(const HComplexData& o) { return *this = *this + o; }
    HComplexData& operator+=(const NDArray& o);
    HComplexData& operator+=(cplx v);
    HComplexData& operator-=(const HComplexData& o) { return *this = *this - o; }
    HComplexData& operator-=(const NDArray& o);
    HComplexData& operator-=(cplx v);
    HComplexData& operator*=(const HComplexData& o) { return *this = *this * o; }
    HComplexData& operator*=(const NDArray& o);
    HComplexData& operator*=(cplx v);
    HComplexData& operator/=(const HComplexData& o) { return *this = *this / o; }
    HComplexData& operator/=(const NDArray& o);
    HComplexData& operator/=(cplx v);
    HComplexData operator-() const;
    HComplexData absolute() const;  // modulus of every stored value
    friend HComplexData operator+(cplx v, const HComplexData& d) { return d + v; }
    friend HComplexData operator*(cplx v, const HComplexData& d) { return d * v; }
    friend HComplexData operator-(cplx v, const HComplexData& d) { return (-d) + v; }
    friend HComplexData operator+(const NDArray& v, const HComplexData& d) { return d + v; }
    friend HComplexData operator*(const NDArray& v, const HComplexData& d) { return d * v; }
    friend HComplexData operator-(const NDArray& v, const HComplexData& d) { return (-d) + v; }

    // Regions.
    HComplexData get(const Key& key) const;
    void set(const Key& key, const HComplexData& value);
    void set(const Key& key, const NDArray& value);
    void set(const Key& key, cplx value);

    // Per-axis algebra (negative axes count from the end).
    HComplexData real(long long axis = -1) const;
    HComplexData imag(long long axis = -1) const;
    HComplexData abs(long long axis = -1) const;
    HComplexData conj(long long axis = -1) const;
    HComplexData conjAll() const;
    bool isAllReal() const;
    HComplexData complexReorder(long long axis) const;
    void icomplexReorder(long long axis);
    // Complex reorder for the unit of mask bit `bit`, for slices whose masks
    // still number the axes of the array they were cut from.
    void icomplexReorderBit(int bit);
    void states(long long axis, bool TPPI = false);
    void echoAntiEcho(long long axis);
    void insertDim(std::size_t axis);
    void removeDim(std::size_t axis);

    // Shape operations (new objects).
    HComplexData insert(std::size_t pos, const HComplexData& other, std::size_t axis) const;
    HComplexData insert(std::size_t pos, const NDArray& other, std::size_t axis) const;
    HComplexData erase(const std::vector<long long>& positions, std::size_t axis) const;
    HComplexData concatenate(std::size_t axis) const;
    HComplexData split(std::size_t sections, std::size_t axis) const;
    HComplexData append(const HComplexData& values, std::size_t axis) const;
    HComplexData expand_dims(std::size_t axis) const;
    HComplexData mean(std::size_t axis, bool keepdims = false) const;
    HComplexData sum(std::size_t axis, bool keepdims = false) const;
    HComplexData diff(std::size_t axis) const;
    HComplexData cumsum(std::size_t axis) const;
    HComplexData roll(long long shift, std::size_t axis) const;
    HComplexData max(std::size_t axis) const;
    HComplexData min(std::size_t axis) const;
    HComplexData argmax(std::size_t axis) const;
    HComplexData argmin(std::size_t axis) const;
    HComplexData moveaxis(std::size_t from, std::size_t to) const;
    HComplexData regrid(const std::vector<double>& newX, const std::vector<double>& oldX, std::size_t axis) const;
    HComplexData resize(std::size_t size, long long pos, std::size_t axis) const;
    HComplexData reorder(const std::vector<long long>& pos, std::optional<long long> newLength, std::size_t axis) const;
    HComplexData apply_along_axis(const NDArray::LineFn& f, std::size_t axis) const;
    HComplexData fft(std::size_t axis) const;
    HComplexData ifft(std::size_t axis) const;
    HComplexData fftshift(std::size_t axis) const;
    HComplexData ifftshift(std::size_t axis) const;
    HComplexData hilbert(std::size_t axis) const;

private:
    std::size_t normAxis(long long axis) const;
    std::size_t indexOfMask(int mask) const;  // components() when absent
    void insertComponent(int mask, NDArray comp);  // at its ascending place
};

}  // namespace tarvik
