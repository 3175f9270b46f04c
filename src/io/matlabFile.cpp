/*
 * Saves a Spectrum as a MATLAB struct and loads one back. The struct has the fields dim, data,
 * hyper, freq, sw, spec, wholeEcho, ref, history, xaxArray and metaData, plus dFilter when set.
 * Level-5 files are written by writeLevel5: matio writes only the 128-byte header, and the struct
 * bytes are streamed after it, with the C-order parts transposed strip by strip into column-major
 * order. 7.3 files, and the matio-built level-5 variant, go through writeMat. On loading, the
 * header's version text picks the path. Level-5 files are first walked by Level5Check to catch
 * sizes that would make matio over-allocate and to find the raw doubles of data; 7.3 files are
 * converted by a separate helper process into a 7.3 file of this program's making, which is then
 * read here. buildRecord checks each field against dim and the x-axis lengths; saving throws
 * SpectrumException and loading throws LoadException.
 */
#include "matlabFile.h"

#include "core/exceptions.h"
#include "core/hugePages.h"
#include "core/literal.h"
#include "core/memoryLimit.h"
#include "core/parallel.h"
#include "zipArchive.h"

#include <matio.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <memory>
#include <optional>
#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <spawn.h>
#include <poll.h>
#include <csignal>
#include <unistd.h>

namespace tarvik {

namespace fs = std::filesystem;

namespace {

// matio reports problems on stderr by default; our callers get exceptions.
void quietMatio() {
    // std::call_once installs the silent log handler exactly once, even when several threads save
    // or load at the same time; later calls return at once.
    static std::once_flag once;
    std::call_once(once, [] { Mat_LogInitFunc("tarvik", [](int, char*) {}); });
}

// These deleters let unique_ptr release matio variables and open files on every path, including
// the many throws below.
struct VarFree {
    void operator()(matvar_t* v) const { Mat_VarFree(v); }
};
using VarPtr = std::unique_ptr<matvar_t, VarFree>;
struct MatClose {
    void operator()(mat_t* m) const { Mat_Close(m); }
};
using MatPtr = std::unique_ptr<mat_t, MatClose>;

// Steps through an array's elements in C order while tracking the offset of
// the same element in column-major order.
class OrderWalker {
public:
    // fstride_[k] is the column-major stride of axis k, the product of the lengths before it:
    // shape {2,3,4} gives {1,2,6}. idx_ is the current C-order index, starting at all zeros, where
    // the column-major offset off_ is 0.
    explicit OrderWalker(const Shape& shape) : shape_(shape), idx_(shape.size(), 0), fstride_(shape.size(), 1) {
        for (std::size_t k = 1; k < shape.size(); ++k) fstride_[k] = fstride_[k - 1] * shape[k - 1];
    }
    std::size_t fortran() const { return off_; }
    // Advances to the next element in C order, last axis fastest, like an odometer. The last axis
    // that does not wrap adds its stride, and each axis that wraps back to 0 subtracts stride ×
    // (length − 1). For shape {2,3} the offsets visited are 0, 2, 4, 1, 3, 5; one more step wraps
    // every axis and returns to 0.
    void next() {
        std::size_t a = shape_.size();
        while (a > 0) {
            --a;
            if (++idx_[a] < shape_[a]) {
                off_ += fstride_[a];
                return;
            }
            off_ -= fstride_[a] * (shape_[a] - 1);
            idx_[a] = 0;
        }
    }

private:
    Shape shape_;
    std::vector<std::size_t> idx_;
    std::vector<std::size_t> fstride_;
    // Column-major offset of the element at idx_, kept in step with idx_ by next() and never
    // recomputed from scratch.
    std::size_t off_ = 0;
};

// The C-order row over the leading axes of `axes` at each column-major
// position of those axes (empty when they are one axis: the identity).
std::vector<std::size_t> rowsInFortranOrder(const Shape& axes, std::size_t rowsPerPart) {
    std::vector<std::size_t> rowOf;
    // Only with three or more axes does the C order of the leading rows differ from their
    // column-major order; otherwise the leading part is one axis and the empty result means
    // identity. Example: axes {2,3,5}, rowsPerPart 6: the walker over {2,3} visits positions 0, 2,
    // 4, 1, 3, 5 for rows 0..5, so rowOf = {0,3,1,4,2,5}. rowsPerPart must equal the product of
    // the leading lengths, as the callers pass shapeSize(axes) / last.
    if (axes.size() >= 3) {
        const Shape lead(axes.begin(), axes.end() - 1);
        rowOf.resize(rowsPerPart);
        OrderWalker w(lead);
        for (std::size_t k = 0; k < rowsPerPart; ++k, w.next()) rowOf[w.fortran()] = k;
    }
    return rowOf;
}

// The references as stored: NaN where an axis has none.
std::vector<double> refsOrNaN(const Spectrum& s) {
    std::vector<double> ref;
    // buildRecord maps a stored NaN back to an axis without a reference.
    for (const auto& r : s.ref) ref.push_back(r ? *r : std::nan(""));
    return ref;
}

// The x axes as one column-major matrix (axis index fastest) when they all
// have one length; none otherwise (they are then stored as a cell array).
std::optional<std::vector<double>> xaxMatrix(const Spectrum& s) {
    const std::size_t d = s.xaxArray.size();
    // One length mismatch sends all axes to the cell-array form.
    for (const auto& x : s.xaxArray)
        if (x.size() != s.xaxArray[0].size()) return std::nullopt;
    const std::size_t n = d ? s.xaxArray[0].size() : 0;
    // Element (a, k) of the d × n matrix lies at a + d·k, so each row holds one axis: with d = 2
    // and n = 3, point 2 of axis 1 lands at 1 + 2·2 = 5. With no axes, d and n are 0 and an empty
    // matrix comes back.
    std::vector<double> m(d * n);
    for (std::size_t a = 0; a < d; ++a)
        for (std::size_t k = 0; k < n; ++k) m[a + d * k] = s.xaxArray[a][k];
    return m;
}

// Copies part `p` of `parts` (C order, shape `axes`) to and from the
// column-major layout of the whole array (part index first). 1-D and 2-D
// parts go through tiles that stay in the cache; deeper ones through the walker.
constexpr std::size_t kTile = 32;
// Rows moved together by the strip transposes: one cache line of doubles of
// the column-major side at a time, and few enough rows on the other side that
// rows a power of two apart do not evict each other.
constexpr std::size_t kRowBlock = 8;

// Element k of part p lands at p + parts·(column-major index of k within axes), so the part index
// varies fastest in the whole array. In the 2-D tiles the column loop is outside. Example: rows 3,
// cols 4, parts 2: v[1·4 + 2] (r 1, c 2) of part 0 goes to 0 + 2·(1 + 3·2) = 14.
void partToColumnMajor(const cplx* v, const Shape& axes, std::size_t p, std::size_t parts, double* re, double* im) {
    if (axes.size() == 1) {
        for (std::size_t i = 0; i < axes[0]; ++i) {
            re[p + parts * i] = v[i].real();
            im[p + parts * i] = v[i].imag();
        }
        return;
    }
    if (axes.size() == 2) {
        const std::size_t rows = axes[0], cols = axes[1];
        for (std::size_t r0 = 0; r0 < rows; r0 += kTile)
            for (std::size_t c0 = 0; c0 < cols; c0 += kTile) {
                const std::size_t r1 = std::min(rows, r0 + kTile), c1 = std::min(cols, c0 + kTile);
                for (std::size_t c = c0; c < c1; ++c)
                    for (std::size_t r = r0; r < r1; ++r) {
                        const std::size_t at = p + parts * (r + rows * c);
                        re[at] = v[r * cols + c].real();
                        im[at] = v[r * cols + c].imag();
                    }
            }
        return;
    }
    // The walker runs over {parts, axes...} in C order, where the part index is slowest. After
    // p·perPart skipped steps it stands on part p's first element and then visits that part in the
    // order of v, while fortran() gives the whole-array offset. The skip costs p·perPart steps for
    // each part.
    Shape full{parts};
    full.insert(full.end(), axes.begin(), axes.end());
    OrderWalker w(full);
    const std::size_t perPart = shapeSize(axes);
    for (std::size_t k = 0; k < p * perPart; ++k) w.next();
    for (std::size_t k = 0; k < perPart; ++k, w.next()) {
        re[w.fortran()] = v[k].real();
        im[w.fortran()] = v[k].imag();
    }
}

// Inverse of partToColumnMajor with the same index mapping. A null im gives zero imaginary parts,
// as for real stored arrays. Here the 2-D tiles put the row loop outside, so writes to v are
// contiguous.
void partFromColumnMajor(const double* re, const double* im, const Shape& axes, std::size_t p, std::size_t parts,
                         cplx* v) {
    if (axes.size() == 1) {
        for (std::size_t i = 0; i < axes[0]; ++i) v[i] = cplx(re[p + parts * i], im ? im[p + parts * i] : 0.0);
        return;
    }
    if (axes.size() == 2) {
        const std::size_t rows = axes[0], cols = axes[1];
        for (std::size_t r0 = 0; r0 < rows; r0 += kTile)
            for (std::size_t c0 = 0; c0 < cols; c0 += kTile) {
                const std::size_t r1 = std::min(rows, r0 + kTile), c1 = std::min(cols, c0 + kTile);
                for (std::size_t r = r0; r < r1; ++r)
                    for (std::size_t c = c0; c < c1; ++c) {
                        const std::size_t at = p + parts * (r + rows * c);
                        v[r * cols + c] = cplx(re[at], im ? im[at] : 0.0);
                    }
            }
        return;
    }
    Shape full{parts};
    full.insert(full.end(), axes.begin(), axes.end());
    OrderWalker w(full);
    const std::size_t perPart = shapeSize(axes);
    for (std::size_t k = 0; k < p * perPart; ++k) w.next();
    for (std::size_t k = 0; k < perPart; ++k, w.next()) v[k] = cplx(re[w.fortran()], im ? im[w.fortran()] : 0.0);
}

// ---- writing ----

VarPtr realMatrix(const char* name, std::size_t rows, std::size_t cols, const double* values) {
    // Mat_VarCreate's data argument is not const, hence the cast. The values must be in
    // column-major order for rows × cols. A null result is passed on, and setField turns it into
    // an exception.
    size_t dims[2] = {rows, cols};
    return VarPtr(Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, const_cast<double*>(values), 0));
}

VarPtr realRow(const char* name, const std::vector<double>& xs) {
    return realMatrix(name, 1, xs.size(), xs.data());
}

VarPtr intRow(const char* name, const std::vector<std::int32_t>& xs) {
    size_t dims[2] = {1, xs.size()};
    return VarPtr(Mat_VarCreate(name, MAT_C_INT32, MAT_T_INT32, 2, dims, const_cast<std::int32_t*>(xs.data()), 0));
}

// Each line becomes a row padded with blanks to the longest line, with cell (r, c) at r + rows·c:
// {"ab", "c"} gives a, c, b, blank. When every line is empty, or there are none, the matrix is 0 ×
// 0 with no data.
VarPtr charMatrix(const char* name, const std::vector<std::string>& lines) {
    std::size_t width = 0;
    for (const auto& l : lines) width = std::max(width, l.size());
    const std::size_t rows = width == 0 ? 0 : lines.size();
    std::vector<char> buf(rows * width, ' ');
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < lines[r].size(); ++c) buf[r + rows * c] = lines[r][c];
    size_t dims[2] = {rows, width};
    return VarPtr(Mat_VarCreate(name, MAT_C_CHAR, MAT_T_UINT8, 2, dims, rows ? buf.data() : nullptr, 0));
}

// Takes ownership of value. If value was never built, or the struct did not take it, the throw
// leaves value in the unique_ptr, so it is freed. Ownership is released only after the struct is
// seen to hold that very pointer.
void setField(matvar_t* st, const char* field, VarPtr value) {
    if (!value) throw SpectrumException(std::string("Could not build the MATLAB field ") + field);
    // the call returns the field it replaced, so success shows in the struct
    Mat_VarSetStructFieldByName(st, field, 0, value.get());
    if (Mat_VarGetStructFieldByName(st, field, 0) != value.get())
        throw SpectrumException(std::string("Could not build the MATLAB field ") + field);
    value.release();  // the struct owns it now
}

// matio does not report failed writes, so a level-5 file is checked against
// the byte count of its variable's tag: the file must end where it says.
void checkLevel5Size(const std::string& path) {
    // errno is read before the stream and file_size calls below can overwrite it; both writers
    // leave in it the error of a failing write, or 0.
    const int writeErr = errno;  // of the writing calls, if one failed
    const auto reason = [&] { return writeErr ? ": " + std::string(std::strerror(writeErr)) : std::string(); };
    std::ifstream in(path, std::ios::binary);
    // Reads the 128-byte header and the first data element's tag: type at bytes 128–131, byte
    // count at 132–135, assembled as little-endian. A complete file is 136 bytes plus that count,
    // which holds for a file with one top-level variable, as both writers produce.
    unsigned char tag[136] = {};
    if (!in.read(reinterpret_cast<char*>(tag), sizeof tag)) throw SpectrumException("the file was not written" + reason());
    const std::uint64_t declared = std::uint64_t(tag[132]) | (std::uint64_t(tag[133]) << 8) |
                                   (std::uint64_t(tag[134]) << 16) | (std::uint64_t(tag[135]) << 24);
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size != 136 + declared) throw SpectrumException("the file was not written completely" + reason());
}

// Builds the whole struct in memory with matio and writes it in one call. It serves 7.3 files and
// the matio-built level-5 path. The data field needs full column-major copies of the real and of
// the imaginary parts.
void writeMat(const std::string& target, const Spectrum& s, const std::string& varName, MatlabLayout layout) {
    const std::size_t d = s.ndim();
    const std::size_t parts = s.data.components();
    const Shape axes = s.shape();

    // Mat_VarCreateStruct2 takes a null-terminated list of names. dFilter is listed only when set,
    // so on reading its absence means no filter.
    std::vector<const char*> fields = {"dim", "data", "hyper", "freq", "sw", "spec", "wholeEcho", "ref", "history",
                                       "xaxArray", "metaData"};
    if (s.dFilter) fields.push_back("dFilter");
    fields.push_back(nullptr);
    size_t one[2] = {1, 1};
    VarPtr st(Mat_VarCreateStruct2(varName.c_str(), 2, one, fields.data()));
    if (!st) throw SpectrumException("Could not build the MATLAB variable");

    // dim is a 1 × 1 int32 holding the number of axes.
    const std::vector<std::int32_t> dim{static_cast<std::int32_t>(d)};
    setField(st.get(), "dim", VarPtr(Mat_VarCreate("dim", MAT_C_INT32, MAT_T_INT32, 2, one,
                                                   const_cast<std::int32_t*>(dim.data()), 0)));

    // complex data, column-major with the part index first
    Shape full{parts};
    full.insert(full.end(), axes.begin(), axes.end());
    const std::size_t perPart = shapeSize(axes);
    // every value is written once: no zero-filled buffers to overwrite
    const std::unique_ptr<double[]> re(new double[perPart * parts]), im(new double[perPart * parts]);
    adviseHugePages(re.get(), perPart * parts * sizeof(double));
    adviseHugePages(im.get(), perPart * parts * sizeof(double));
    // Each part fills only its own slots, p + parts·j, of the shared buffers, so the parts never
    // overlap and every slot is written exactly once.
    for (std::size_t p = 0; p < parts; ++p) partToColumnMajor(s.data.data[p].data(), axes, p, parts, re.get(), im.get());
    mat_complex_split_t split{re.get(), im.get()};
    std::vector<size_t> ddims(full.begin(), full.end());
    // With MAT_F_DONT_COPY_DATA the variable refers to re and im through split instead of holding
    // its own copy. Both buffers and split must therefore stay alive until Mat_VarWrite below has
    // run.
    setField(st.get(), "data",
             VarPtr(Mat_VarCreate("data", MAT_C_DOUBLE, MAT_T_DOUBLE, static_cast<int>(ddims.size()), ddims.data(),
                                  &split, MAT_F_COMPLEX | MAT_F_DONT_COPY_DATA)));

    setField(st.get(), "hyper", intRow("hyper", std::vector<std::int32_t>(s.data.hyper.begin(), s.data.hyper.end())));
    setField(st.get(), "freq", realRow("freq", s.freq));
    setField(st.get(), "sw", realRow("sw", s.sw));
    setField(st.get(), "spec", intRow("spec", std::vector<std::int32_t>(s.spec.begin(), s.spec.end())));
    {
        // Each flag is stored as one byte and marked logical, giving a 1 × d logical row.
        std::vector<std::uint8_t> echo(s.wholeEcho.begin(), s.wholeEcho.end());
        size_t dims[2] = {1, d};
        setField(st.get(), "wholeEcho",
                 VarPtr(Mat_VarCreate("wholeEcho", MAT_C_UINT8, MAT_T_UINT8, 2, dims, echo.data(), MAT_F_LOGICAL)));
    }
    const std::vector<double> ref = refsOrNaN(s);
    setField(st.get(), "ref", realRow("ref", ref));
    setField(st.get(), "history", charMatrix("history", s.history));

    // Equal-length axes go out as a d × n matrix. Otherwise they go out as a 1 × d cell of rows;
    // each cell is released to the cell only after it is seen in place, as setField does for
    // fields.
    if (const auto m = xaxMatrix(s)) {
        const std::size_t n = s.xaxArray[0].size();
        setField(st.get(), "xaxArray", realMatrix("xaxArray", d, n, m->data()));
    } else {
        size_t dims[2] = {1, d};
        VarPtr cell(Mat_VarCreate("xaxArray", MAT_C_CELL, MAT_T_CELL, 2, dims, nullptr, 0));
        if (!cell) throw SpectrumException("Could not build the MATLAB field xaxArray");
        for (std::size_t a = 0; a < d; ++a) {
            VarPtr v = realRow(nullptr, s.xaxArray[a]);
            if (!v) throw SpectrumException("Could not build the MATLAB field xaxArray");
            Mat_VarSetCell(cell.get(), static_cast<int>(a), v.get());
            if (Mat_VarGetCell(cell.get(), static_cast<int>(a)) != v.get())
                throw SpectrumException("Could not build the MATLAB field xaxArray");
            v.release();
        }
        setField(st.get(), "xaxArray", std::move(cell));
    }

    // The field names are the metadata keys in stored order, so field i holds the value of entry
    // i. An empty value becomes a 0 × 0 char array with no data.
    std::vector<const char*> keys;
    for (const auto& kv : s.metaData) keys.push_back(kv.first.c_str());
    keys.push_back(nullptr);
    VarPtr meta(Mat_VarCreateStruct2("metaData", 2, one, keys.data()));
    if (!meta) throw SpectrumException("Could not build the MATLAB field metaData");
    for (std::size_t i = 0; i < s.metaData.size(); ++i) {
        const std::string& v = s.metaData[i].second;
        size_t dims[2] = {v.empty() ? 0u : 1u, v.size()};
        VarPtr cv(Mat_VarCreate(nullptr, MAT_C_CHAR, MAT_T_UINT8, 2, dims,
                                v.empty() ? nullptr : const_cast<char*>(v.data()), 0));
        if (!cv) throw SpectrumException("Could not build the MATLAB field metaData");
        Mat_VarSetStructFieldByIndex(meta.get(), i, 0, cv.get());
        if (Mat_VarGetStructFieldByIndex(meta.get(), i, 0) != cv.get())
            throw SpectrumException("Could not build the MATLAB field metaData");
        cv.release();
    }
    setField(st.get(), "metaData", std::move(meta));
    // An unset dFilter writes no field at all, matching the field list built above.
    if (s.dFilter) {
        const double f = *s.dFilter;
        setField(st.get(), "dFilter", realMatrix("dFilter", 1, 1, &f));
    }

    // matio reports a failed write by its result only; the reason is the
    // system's, left in errno by the failing call
    const auto failed = [](const std::string& what) {
        const int err = errno;
        throw SpectrumException(what + (err ? ": " + std::string(std::strerror(err)) : std::string()));
    };
    quietMatio();
    // errno is cleared before each matio call, so a value left by earlier work is not reported as
    // the reason this call failed.
    errno = 0;
    MatPtr mat(Mat_CreateVer(target.c_str(), nullptr, layout == MatlabLayout::V73 ? MAT_FT_MAT73 : MAT_FT_MAT5));
    if (!mat) failed("could not create the file");
    errno = 0;
    if (Mat_VarWrite(mat.get(), st.get(), MAT_COMPRESSION_NONE) != 0) failed("could not write the data");
    // The write's errno is kept because closing can change it. If the close succeeds and leaves
    // errno 0, the write's value is restored, so checkLevel5Size can name the reason when a write
    // that failed silently left the file short.
    const int writeErr = errno;
    if (Mat_Close(mat.release()) != 0) failed("could not close the file");
    if (errno == 0) errno = writeErr;
    // Only level-5 files are checked this way; a 7.3 file has no single tag whose count gives its
    // size.
    if (layout == MatlabLayout::Level5) checkLevel5Size(target);
}

// ---- level-5 writing, streamed ----
//
// The level-5 file is written here directly, byte for byte as matio writes
// it (matio still writes the 128-byte header): matio can only write the
// numeric array from whole column-major copies of the real and imaginary
// parts, which cost two passes and twice the record's memory. Here the array
// goes out in strips of the last axis, each transposed in a buffer that
// stays small.

constexpr std::uint32_t miINT8 = 1, miUINT8 = 2, miINT32 = 5, miUINT32 = 6, miDOUBLE = 9, miMATRIX = 14, miUTF8 = 16;
constexpr std::uint32_t mxCELL = 1, mxSTRUCT = 2, mxCHAR = 4, mxDOUBLE = 6, mxUINT8 = 9, mxINT32 = 12;
constexpr std::uint32_t kComplexFlag = 0x800, kLogicalFlag = 0x200;

void putU32(std::string& out, std::uint32_t v) {
    char b[4];
    std::memcpy(b, &v, 4);  // the machine's byte order, as the header declares
    out.append(b, 4);
}

// Pads the whole string to the next multiple of 8: a 13-byte string gets 3 NULs, a 16-byte one
// none.
void padTo8(std::string& out) { out.append((8 - out.size() % 8) % 8, '\0'); }

// A data element: tag, bytes, zero padding to 8 bytes. Every piece built here
// starts at an offset that is a multiple of 8, so padding by the piece's own
// length pads the file.
void putElement(std::string& out, std::uint32_t type, const void* data, std::size_t bytes) {
    // The tag carries the unpadded byte count; the padding that follows is not counted.
    putU32(out, type);
    putU32(out, static_cast<std::uint32_t>(bytes));
    if (bytes) out.append(static_cast<const char*>(data), bytes);
    padTo8(out);
}

// Array flags, dimensions and name of a matrix element (fields and cells have
// empty names; names of up to four bytes go in a small element).
std::string matrixHead(std::uint32_t cls, std::uint32_t flags, const std::vector<std::size_t>& dims, std::string_view name) {
    // The array flags are an 8-byte miUINT32 element: class and flag bits, then 0. The dimensions
    // are an miINT32 element of 4 bytes each, so an odd count gets 4 bytes of padding. Example:
    // the name "spec" takes one 8-byte small element (type in the low half, length 4 in the high
    // half); "spectrum" takes an 8-byte tag plus 8 bytes; an empty name is a bare 8-byte tag.
    std::string out;
    putU32(out, miUINT32);
    putU32(out, 8);
    putU32(out, cls | flags);
    putU32(out, 0);
    putU32(out, miINT32);
    putU32(out, static_cast<std::uint32_t>(4 * dims.size()));
    for (std::size_t d : dims) putU32(out, static_cast<std::uint32_t>(d));
    padTo8(out);
    if (!name.empty() && name.size() <= 4) {
        putU32(out, miINT8 | (static_cast<std::uint32_t>(name.size()) << 16));
        out.append(name);
        padTo8(out);
    } else {
        putElement(out, miINT8, name.data(), name.size());
    }
    return out;
}

// The tag's count is the body's length. The body is already a multiple of 8 because every piece in
// it was padded.
void putMatrix(std::string& out, const std::string& body) {
    putU32(out, miMATRIX);
    putU32(out, static_cast<std::uint32_t>(body.size()));
    out += body;
}

// A whole unnamed numeric matrix element: the head, then one data element.
void putNumeric(std::string& out, std::uint32_t cls, std::uint32_t flags, const std::vector<std::size_t>& dims,
                std::uint32_t type, const void* data, std::size_t bytes) {
    std::string body = matrixHead(cls, flags, dims, {});
    putElement(body, type, data, bytes);
    putMatrix(out, body);
}

void putReals(std::string& out, std::size_t rows, std::size_t cols, const double* xs) {
    putNumeric(out, mxDOUBLE, 0, {rows, cols}, miDOUBLE, xs, rows * cols * sizeof(double));
}

void putInts(std::string& out, const std::vector<std::int32_t>& xs) {
    putNumeric(out, mxINT32, 0, {1, xs.size()}, miINT32, xs.data(), xs.size() * sizeof(std::int32_t));
}

// Character matrix, one row per line padded with blanks, column-major.
void putChars(std::string& out, const std::vector<std::string>& lines) {
    // Same layout as charMatrix, but the bytes go in as miUTF8, so UTF-8 text keeps its bytes;
    // width counts bytes, not characters.
    std::size_t width = 0;
    for (const auto& l : lines) width = std::max(width, l.size());
    const std::size_t rows = width == 0 ? 0 : lines.size();
    std::vector<char> buf(rows * width, ' ');
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < lines[r].size(); ++c) buf[r + rows * c] = lines[r][c];
    putNumeric(out, mxCHAR, 0, {rows, width}, miUTF8, buf.data(), buf.size());
}

// A struct's field-name length and names: each name padded with NULs to one
// length, the longest name plus one, grown until all names fill whole 8-byte words.
void putFieldNames(std::string& out, const std::vector<std::string_view>& names) {
    // The length is the longest name plus a NUL, grown until names × length is a multiple of 8.
    // The eleven standard fields have "wholeEcho", 9 bytes, as the longest: 10 → 110 bytes, grown
    // to 16 → 176. With dFilter, twelve names × 10 = 120 already fits. The length itself goes in a
    // 4-byte small element.
    std::size_t len = 0;
    for (auto n : names) len = std::max(len, n.size());
    ++len;
    while ((names.size() * len) % 8 != 0) ++len;
    putU32(out, miINT32 | (4u << 16));
    putU32(out, static_cast<std::uint32_t>(len));
    std::string all(names.size() * len, '\0');
    for (std::size_t i = 0; i < names.size(); ++i) std::memcpy(all.data() + i * len, names[i].data(), names[i].size());
    putElement(out, miINT8, all.data(), all.size());
}

// The parts' values in column-major order (part index fastest, last axis
// slowest), handed to `put` in strips of the last axis. `imag` selects the
// imaginary parts.
template <class Put> void columnMajorStrips(const HComplexData& data, bool imag, Put&& put) {
    const Shape& axes = data.shape();
    const std::size_t parts = data.components(), d = axes.size();
    // m is the number of values at each position of the last axis: parts × rowsPerPart. In the
    // file order, position c holds m consecutive values; entry i is part i % parts at column-major
    // row i / parts.
    const std::size_t last = axes[d - 1], rowsPerPart = shapeSize(axes) / last, m = parts * rowsPerPart;
    const std::vector<std::size_t> rowOf = rowsInFortranOrder(axes, rowsPerPart);
    constexpr std::size_t kStripBytes = std::size_t{4} << 20;
    // The width keeps buf near 4 MiB, with at least one column and at most the whole axis.
    // Example: 2 parts of axes {256, 8192}: m = 512, one column is 4096 bytes, width = 1024, so 8
    // strips of 4 MiB.
    const std::size_t width = std::clamp<std::size_t>(kStripBytes / (m * sizeof(double)), 1, last);
    std::vector<double> buf(m * width);
    std::vector<const double*> rows(kRowBlock);
    const std::size_t comp = imag ? 1 : 0;
    for (std::size_t c0 = 0; c0 < last; c0 += width) {
        const std::size_t w = std::min(width, last - c0);
        for (std::size_t m0 = 0; m0 < m; m0 += kRowBlock) {
            const std::size_t m1 = std::min(m, m0 + kRowBlock);
            // Row pointers for a block of up to 8 entries point into part i % parts, at the
            // C-order row whose column-major position is i / parts. They are offset by comp to
            // pick the real or the imaginary half of each cplx, read as two adjacent doubles, so
            // column c0 + c is double 2·(c0 + c).
            for (std::size_t i = m0; i < m1; ++i) {
                const std::size_t f = i / parts, row = rowOf.empty() ? f : rowOf[f];
                rows[i - m0] = reinterpret_cast<const double*>(data.data[i % parts].data() + row * last) + comp;
            }
            // Consecutive i fill the strip buffer in sequence while eight source rows are read
            // side by side.
            for (std::size_t c = 0; c < w; ++c) {
                double* out = buf.data() + m * c;
                const std::size_t at = 2 * (c0 + c);
                for (std::size_t i = m0; i < m1; ++i) out[i] = rows[i - m0][at];
            }
        }
        // Each strip is handed over whole; put must consume it before the next strip overwrites
        // buf.
        put(buf.data(), m * w * sizeof(double));
    }
}

// Writes in pieces of at most 1 GiB, resumes after partial writes and retries on EINTR. Any other
// error throws with the system's reason.
void writeAll(int fd, const void* p, std::size_t bytes) {
    const char* at = static_cast<const char*>(p);
    while (bytes > 0) {
        const ssize_t w = ::write(fd, at, std::min<std::size_t>(bytes, std::size_t{1} << 30));
        if (w < 0) {
            if (errno == EINTR) continue;
            throw SpectrumException("could not write the data: " + std::string(std::strerror(errno)));
        }
        at += w;
        bytes -= static_cast<std::size_t>(w);
    }
}

// The file is laid out in this order: matio's 128-byte header and the struct's miMATRIX tag. Then
// come the struct head with field names and dim, the data field's tag and head, and the real
// parts' tag and values. The imaginary tag and values follow, then tail, the small fields after
// data, built in memory. Their order must follow the field list.
void writeLevel5(const std::string& target, int fd, const Spectrum& s, const std::string& varName) {
    const std::size_t d = s.ndim();
    const std::size_t parts = s.data.components();
    const Shape axes = s.shape();
    const std::size_t values = parts * shapeSize(axes);
    // arrayBytes counts the real parts alone; the imaginary parts take as many bytes again.
    const std::uint64_t arrayBytes = std::uint64_t(values) * sizeof(double);

    std::vector<std::string_view> fields = {"dim", "data", "hyper", "freq", "sw", "spec", "wholeEcho", "ref",
                                            "history", "xaxArray", "metaData"};
    if (s.dFilter) fields.push_back("dFilter");

    // struct head, the field "dim" and the head of "data"
    std::string head = matrixHead(mxSTRUCT, 0, {1, 1}, varName);
    putFieldNames(head, fields);
    const std::int32_t dim = static_cast<std::int32_t>(d);
    putNumeric(head, mxINT32, 0, {1, 1}, miINT32, &dim, sizeof dim);
    std::vector<std::size_t> full{parts};
    full.insert(full.end(), axes.begin(), axes.end());
    // The data dims put the part count first, as writeMat does, so both writers give the same
    // shape.
    const std::string dataHead = matrixHead(mxDOUBLE, kComplexFlag, full, {});

    // the fields after "data"
    std::string tail;
    putInts(tail, std::vector<std::int32_t>(s.data.hyper.begin(), s.data.hyper.end()));
    putReals(tail, 1, d, s.freq.data());
    putReals(tail, 1, d, s.sw.data());
    putInts(tail, std::vector<std::int32_t>(s.spec.begin(), s.spec.end()));
    {
        const std::vector<std::uint8_t> echo(s.wholeEcho.begin(), s.wholeEcho.end());
        putNumeric(tail, mxUINT8, kLogicalFlag, {1, d}, miUINT8, echo.data(), echo.size());
    }
    const std::vector<double> ref = refsOrNaN(s);
    putReals(tail, 1, d, ref.data());
    putChars(tail, s.history);
    if (const auto m = xaxMatrix(s)) {
        const std::size_t n = s.xaxArray[0].size();
        putReals(tail, d, n, m->data());
    } else {
        std::string cell = matrixHead(mxCELL, 0, {1, d}, {});
        for (const auto& x : s.xaxArray) putReals(cell, 1, x.size(), x.data());
        putMatrix(tail, cell);
    }
    {
        std::vector<std::string_view> keys;
        for (const auto& kv : s.metaData) keys.emplace_back(kv.first);
        std::string meta = matrixHead(mxSTRUCT, 0, {1, 1}, {});
        putFieldNames(meta, keys);
        for (const auto& kv : s.metaData) {
            const std::string& v = kv.second;
            putNumeric(meta, mxCHAR, 0, {v.empty() ? 0u : 1u, v.size()}, miUTF8, v.data(), v.size());
        }
        putMatrix(tail, meta);
    }
    if (s.dFilter) {
        const double f = *s.dFilter;
        putReals(tail, 1, 1, &f);
    }

    // Both number elements need no padding, as their counts are multiples of 8. dataBody is the
    // head, two 8-byte tags and both arrays; body adds the data field's own 8-byte tag. Both must
    // fit 32-bit tag counts: e.g. 2 parts of 2^24 values take 2^28 bytes per array, 2^29 for both,
    // under the limit.
    const std::uint64_t dataBody = dataHead.size() + 16 + 2 * arrayBytes;
    const std::uint64_t body = head.size() + 8 + dataBody + tail.size();
    if (arrayBytes > UINT32_MAX || body > UINT32_MAX)
        throw SpectrumException("the record is too large for a MATLAB level 5 file");

    // matio writes the header: its text names the library and the time
    const auto failed = [](const std::string& what) {
        const int err = errno;
        throw SpectrumException(what + (err ? ": " + std::string(std::strerror(err)) : std::string()));
    };
    quietMatio();
    errno = 0;
    // matio creates the file and writes only its header. After Mat_Close the file must hold
    // exactly those 128 bytes; lseek to the end checks that and leaves fd, which must refer to
    // target's file, positioned for the appends.
    MatPtr mat(Mat_CreateVer(target.c_str(), nullptr, MAT_FT_MAT5));
    if (!mat) failed("could not create the file");
    errno = 0;
    if (Mat_Close(mat.release()) != 0) failed("could not close the file");
    errno = 0;
    if (::lseek(fd, 0, SEEK_END) != 128) failed("could not create the file");

    std::string prefix;
    putU32(prefix, miMATRIX);
    putU32(prefix, static_cast<std::uint32_t>(body));
    prefix += head;
    putU32(prefix, miMATRIX);
    putU32(prefix, static_cast<std::uint32_t>(dataBody));
    prefix += dataHead;
    putU32(prefix, miDOUBLE);
    putU32(prefix, static_cast<std::uint32_t>(arrayBytes));
    writeAll(fd, prefix.data(), prefix.size());
    const auto put = [fd](const double* p, std::size_t bytes) { writeAll(fd, p, bytes); };
    // Real parts come first, then the imaginary element's tag and the imaginary parts, the order
    // in which a complex level-5 array stores them.
    columnMajorStrips(s.data, false, put);
    std::string imTag;
    putU32(imTag, miDOUBLE);
    putU32(imTag, static_cast<std::uint32_t>(arrayBytes));
    writeAll(fd, imTag.data(), imTag.size());
    columnMajorStrips(s.data, true, put);
    writeAll(fd, tail.data(), tail.size());
    // errno is cleared so a size mismatch is not reported with the reason of some unrelated
    // earlier call; writeAll has already thrown on any write error.
    errno = 0;
    checkLevel5Size(target);
}

// ---- reading ----

class Reader {
public:
    // Keeps the path for messages and whether the file is the 7.3 kind, and holds the checks and
    // conversions that turn matio variables into plain vectors. Every failure throws LoadException
    // naming the path.
    Reader(std::string path, bool hdf5) : path_(std::move(path)), hdf5_(hdf5) {}

    [[noreturn]] void fail(const std::string& why) const {
        throw LoadException("Could not load MATLAB file " + path_ + ": " + why);
    }

    // Returns the product of the dimensions, checked for overflow; a zero dimension gives 0. A
    // rank outside 0..32, or a missing dims array, is refused before matio's arrays are touched.
    std::size_t count(const matvar_t* v) const {
        std::size_t n = 1;
        if (v->rank < 0 || v->rank > 32 || (v->rank > 0 && !v->dims)) fail("a variable has an invalid size");
        for (int k = 0; k < v->rank; ++k) {
            if (v->dims[k] != 0 && n > SIZE_MAX / v->dims[k]) fail("a variable is too large");
            n *= v->dims[k];
        }
        return n;
    }

    // Bytes per element of the in-memory data, 2 for char. Cells, structs, sparse arrays and the
    // other classes get 0, which marks them as not flat numbers.
    static std::size_t classBytes(matio_classes c) {
        switch (c) {
            case MAT_C_DOUBLE: case MAT_C_INT64: case MAT_C_UINT64: return 8;
            case MAT_C_SINGLE: case MAT_C_INT32: case MAT_C_UINT32: return 4;
            case MAT_C_INT16: case MAT_C_UINT16: case MAT_C_CHAR: return 2;
            case MAT_C_INT8: case MAT_C_UINT8: return 1;
            default: return 0;
        }
    }

    // Bytes the data of a variable and everything inside it will take once read.
    std::size_t dataBytes(matvar_t* v, int depth = 0) const {
        if (depth > 8) fail("variables are nested too deeply");
        const std::size_t n = count(v);
        // Each struct field is fetched as element i / nf, field i % nf, and adds its own nested
        // bytes. Recursion stops at depth 8, so nested structs cannot run the walk without bound.
        if (v->class_type == MAT_C_STRUCT) {
            const std::size_t nf = Mat_VarGetNumberOfFields(v);
            if (nf != 0 && n > SIZE_MAX / nf) fail("a variable is too large");
            std::size_t total = 0;
            for (std::size_t i = 0; i < n * nf; ++i) {
                matvar_t* f = Mat_VarGetStructFieldByIndex(v, i % nf, i / nf);
                if (f) total += dataBytes(f, depth + 1);
            }
            return total;
        }
        if (v->class_type == MAT_C_CELL) {
            std::size_t total = 0;
            for (std::size_t i = 0; i < n; ++i) {
                matvar_t* c = Mat_VarGetCell(v, static_cast<int>(std::min<std::size_t>(i, INT32_MAX)));
                if (c) total += dataBytes(c, depth + 1);
            }
            return total;
        }
        const std::size_t b = classBytes(v->class_type);
        if (b == 0) return 0;
        // The bound of SIZE_MAX / 16 covers the largest element, 8 bytes, doubled for complex
        // values.
        if (n > SIZE_MAX / 16) fail("a variable is too large");
        return n * b * (v->isComplex ? 2 : 1);
    }

    // Looks only at element 0 of the struct; an absent optional field gives null.
    matvar_t* field(matvar_t* st, const char* name, bool required) const {
        matvar_t* f = Mat_VarGetStructFieldByName(st, name, 0);
        if (!f && required) fail(std::string("the field ") + name + " is missing");
        return f;
    }

    bool isNumeric(const matvar_t* v) const { return classBytes(v->class_type) != 0 && v->class_type != MAT_C_CHAR; }

    template <class T> static void convert(const void* src, std::size_t n, double* dst) {
        const T* p = static_cast<const T*>(src);
        for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<double>(p[i]);
    }

    // n == 0 returns before the data pointer is checked, so empty fields without a buffer pass.
    // 64-bit integers above 2^53 are rounded to the nearest double.
    void toDoubles(const matvar_t* v, const void* src, std::size_t n, double* dst, const char* name) const {
        if (n == 0) return;
        if (!src) fail(std::string("the field ") + name + " holds no data");
        switch (v->class_type) {
            case MAT_C_DOUBLE: convert<double>(src, n, dst); break;
            case MAT_C_SINGLE: convert<float>(src, n, dst); break;
            case MAT_C_INT8: convert<std::int8_t>(src, n, dst); break;
            case MAT_C_UINT8: convert<std::uint8_t>(src, n, dst); break;
            case MAT_C_INT16: convert<std::int16_t>(src, n, dst); break;
            case MAT_C_UINT16: convert<std::uint16_t>(src, n, dst); break;
            case MAT_C_INT32: convert<std::int32_t>(src, n, dst); break;
            case MAT_C_UINT32: convert<std::uint32_t>(src, n, dst); break;
            case MAT_C_INT64: convert<std::int64_t>(src, n, dst); break;
            case MAT_C_UINT64: convert<std::uint64_t>(src, n, dst); break;
            default: fail(std::string("the field ") + name + " is not numeric");
        }
    }

    // A real or complex double array whose data matio holds in full.
    bool plainDoubles(const matvar_t* v) const {
        // data_size 8 confirms the elements are doubles. A real array must hold all count·8 bytes;
        // for a complex array only the two split pointers are checked.
        if (v->class_type != MAT_C_DOUBLE || count(v) == 0 || !v->data || v->data_size != 8)
            return false;
        if (!v->isComplex) return v->nbytes >= count(v) * 8;
        const auto* sp = static_cast<const mat_complex_split_t*>(v->data);
        return sp->Re && sp->Im;
    }

    // Empty arrays pass with no data. Otherwise the element size must match the class, and a real
    // array must hold n elements. Complex arrays keep their parts behind a split struct whose
    // pointers complexes checks.
    void checkStored(const matvar_t* v, const char* name) const {
        const std::size_t n = count(v);
        if (n == 0) return;
        if (!v->data || static_cast<std::size_t>(v->data_size) != classBytes(v->class_type))
            fail(std::string("the field ") + name + " holds no readable data");
        if (!v->isComplex && v->nbytes < n * classBytes(v->class_type))
            fail(std::string("the field ") + name + " holds too little data");
    }

    std::vector<double> reals(const matvar_t* v, const char* name) const {
        if (!isNumeric(v) || v->isComplex || v->class_type == MAT_C_SPARSE)
            fail(std::string("the field ") + name + " is not a real number array");
        checkStored(v, name);
        std::vector<double> out(count(v));
        toDoubles(v, v->data, out.size(), out.data(), name);
        return out;
    }

    // Integer classes are converted as well; a real stored array gets zero imaginary parts.
    std::vector<cplx> complexes(const matvar_t* v, const char* name) const {
        if (!isNumeric(v)) fail(std::string("the field ") + name + " is not a number array");
        checkStored(v, name);
        const std::size_t n = count(v);
        std::vector<double> re(n), im(n);
        if (v->isComplex && n) {
            const auto* sp = static_cast<const mat_complex_split_t*>(v->data);
            if (!sp->Re || !sp->Im) fail(std::string("the field ") + name + " holds no readable data");
            toDoubles(v, sp->Re, n, re.data(), name);
            toDoubles(v, sp->Im, n, im.data(), name);
        } else {
            toDoubles(v, v->data, n, re.data(), name);
        }
        std::vector<cplx> out(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = cplx(re[i], im[i]);
        return out;
    }

    // A vector of `n` entries stored as a row, a column or anything with at
    // most one dimension longer than one.
    std::vector<double> vector(const matvar_t* v, std::size_t n, const char* name) const {
        // reals flattens the array, so only the entry count is compared: a 2 × 2 matrix passes for
        // n = 4.
        std::vector<double> xs = reals(v, name);
        if (xs.size() != n) fail(std::string("the field ") + name + " does not have one entry per dimension");
        return xs;
    }

    double scalar(const matvar_t* v, const char* name) const {
        std::vector<double> xs = reals(v, name);
        if (xs.size() != 1) fail(std::string("the field ") + name + " is not a single number");
        return xs[0];
    }

    // Encodes a code point in 1 to 4 bytes: U+00E9 gives C3 A9 and U+1F600 gives F0 9F 98 80.
    static void appendUtf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Rows of a character matrix (column-major), each decoded to UTF-8.
    std::vector<std::string> charRows(const matvar_t* v, const char* name) const {
        if (v->class_type != MAT_C_CHAR) fail(std::string("the field ") + name + " is not text");
        const std::size_t n = count(v);
        if (n == 0) return {};
        // The first dimension gives the row count and the rest, flattened, gives the columns.
        // data_size 1 passes bytes through unchanged, 2 reads UTF-16 units and 4 reads code
        // points.
        const std::size_t rows = v->rank >= 1 ? v->dims[0] : 1;
        const std::size_t cols = n / rows;
        const std::size_t size = static_cast<std::size_t>(v->data_size);
        if (!v->data || (size != 1 && size != 2 && size != 4) || v->nbytes < n * size)
            fail(std::string("the field ") + name + " holds no readable text");
        std::vector<std::string> out(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            std::uint32_t pendingHigh = 0;
            for (std::size_t c = 0; c < cols; ++c) {
                const std::size_t i = r + rows * c;
                std::uint32_t u = 0;
                if (size == 1) {
                    out[r] += static_cast<const char*>(v->data)[i];
                    continue;
                }
                if (size == 2) {
                    u = static_cast<const std::uint16_t*>(v->data)[i];
                } else {
                    u = static_cast<const std::uint32_t*>(v->data)[i];
                }
                // A high surrogate is held for the next unit, and a following low one combines
                // with it: D83D, DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone low
                // surrogate, or a value above 0x10FFFF, becomes U+FFFD. A held high surrogate is
                // dropped when anything else follows or the row ends.
                if (u >= 0xD800 && u < 0xDC00) {
                    pendingHigh = u;
                    continue;
                }
                if (u >= 0xDC00 && u < 0xE000 && pendingHigh) {
                    u = 0x10000 + ((pendingHigh - 0xD800) << 10) + (u - 0xDC00);
                } else if (u >= 0xD800 && u < 0xE000) {
                    u = 0xFFFD;
                } else if (u > 0x10FFFF) {
                    u = 0xFFFD;
                }
                pendingHigh = 0;
                appendUtf8(out[r], u);
            }
        }
        return out;
    }

    // Rows are joined with no separator, so a multi-row char matrix becomes one string.
    std::string text(const matvar_t* v, const char* name) const {
        std::string s;
        for (const auto& row : charRows(v, name)) s += row;
        return s;
    }

    bool hdf5() const { return hdf5_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool hdf5_;
};

// matio allocates cells and struct fields from the sizes in a level-5 file
// while it reads variable information, before we can look at them. This walk
// checks those counts against the bytes that are really there first.
class Level5Check {
public:
    // The reader serves only for failure messages and the path. file() runs the walk, and dataAt()
    // returns what the walk found.
    explicit Level5Check(const Reader& r) : r_(r) {}

    // Where the numbers of the field "data" of the first variable lie in an
    // uncompressed file, found on the way (type 0: not found).
    struct DataAt {
        std::string varName;
        std::vector<std::size_t> dims;
        bool complex = false;
        std::uint32_t reType = 0, imType = 0;
        std::uint64_t reAt = 0, reBytes = 0, imAt = 0, imBytes = 0;
    };
    const DataAt& dataAt() const { return at_; }

    // Starts after the 128-byte header and skips whole top-level elements, padded to 8, until the
    // first matrix (14) or compressed element (15). base_ is set only for an uncompressed matrix,
    // because offsets into an inflated copy would not be positions in the file.
    void file(std::string_view bytes) {
        std::size_t pos = 128;
        while (pos + 8 <= bytes.size()) {
            const std::uint32_t type = u32(bytes, pos), n = u32(bytes, pos + 4);
            if (type >> 16) break;  // a small element at top level: nothing matio allocates for
            // n is compared with the bytes left rather than pos + 8 + n being compared with the
            // size, so the sum cannot overflow.
            if (n > bytes.size() - pos - 8) r_.fail("a variable is cut short");
            const std::string_view payload(bytes.data() + pos + 8, n);
            // only the first variable is read
            if (type == 15) {
                matrix(inflate(payload, bytes.size()), 0);
                return;
            }
            if (type == 14) {
                base_ = bytes.data();
                matrix(payload, 0);
                return;
            }
            pos += 8 + ((std::size_t(n) + 7) / 8) * 8;
        }
    }

private:
    // Little-endian read of four bytes at any alignment.
    static std::uint32_t u32(std::string_view b, std::size_t at) {
        return std::uint32_t(std::uint8_t(b[at])) | (std::uint32_t(std::uint8_t(b[at + 1])) << 8) |
               (std::uint32_t(std::uint8_t(b[at + 2])) << 16) | (std::uint32_t(std::uint8_t(b[at + 3])) << 24);
    }

    // Inflates the one compressed variable, no further than the size its tag
    // declares. The tag and the matrix's first element are checked as soon as
    // they arrive, so a stream of anything else stops after its first block
    // instead of being expanded to its end.
    std::string inflate(std::string_view in, std::size_t fileSize) const {
        // cap limits the declared size to 1100 times the file, or 1 MiB if that is larger, beyond
        // what deflate can reach, so a forged tag cannot demand memory. The first target is 24
        // bytes: the 8-byte tag and the 16-byte array-flags element.
        const std::uint64_t cap = std::uint64_t(std::max<std::size_t>(fileSize, 1 << 20)) * 1100;
        z_stream z{};
        if (inflateInit(&z) != Z_OK) r_.fail("the compressed data could not be read");
        // inflateEnd runs on every exit, including the failures thrown below.
        struct End {
            z_stream& z;
            ~End() { inflateEnd(&z); }
        } end{z};
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT32_MAX));
        std::string out;
        std::size_t want = 24;  // tag, then the array-flags element
        int rc = Z_OK;
        bool checked = false;
        // Output grows up to want in pieces of at most 1 MiB. Once 24 bytes are in, want becomes
        // the tag's count plus 8, after requireMemory has accepted that much: a tag declaring 1000
        // bytes makes want 1008.
        while (out.size() < want) {
            const std::size_t chunk = std::min<std::size_t>(want - out.size(), 1 << 20);
            const std::size_t had = out.size();
            out.resize(had + chunk);
            z.next_out = reinterpret_cast<Bytef*>(out.data() + had);
            z.avail_out = static_cast<uInt>(chunk);
            rc = ::inflate(&z, Z_NO_FLUSH);
            out.resize(had + chunk - z.avail_out);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) r_.fail("the compressed data is damaged");
            if (!checked && out.size() >= want) {
                checked = true;
                const std::uint32_t type = u32(out, 0), n = u32(out, 4);
                if (type != 14) r_.fail("the compressed data does not hold a whole variable");
                const std::uint32_t flagsTag = u32(out, 8);
                const bool smallFlags = (flagsTag >> 16) != 0;
                // The flags element may be a small element, with its type in the low half, or a
                // regular one of 8 bytes; either way its type must be miUINT32 (6). A zero count
                // means an empty matrix and skips this test.
                if (n > 0 && ((smallFlags ? (flagsTag & 0xFFFF) : flagsTag) != 6 || (!smallFlags && u32(out, 12) != 8)))
                    r_.fail("a variable is malformed");
                if (n > cap) r_.fail("the compressed data expands beyond any real size");
                requireMemory(std::size_t(n) + 8, "reading " + r_.path());
                want = std::size_t(n) + 8;
                out.reserve(want);
            }
            // Stops at the end of the stream, or when zlib needs input that is no longer there; a
            // stream shorter than its tag is caught just below.
            if (rc == Z_STREAM_END || (rc == Z_BUF_ERROR && z.avail_in == 0)) break;
        }
        if (out.size() < 8) r_.fail("the compressed data is damaged");
        const std::uint32_t n = u32(out, 4);
        if (u32(out, 0) != 14 || n > out.size() - 8) r_.fail("the compressed data does not hold a whole variable");
        // Only the matrix's payload is returned, cut to the declared count; any further inflated
        // bytes are dropped.
        out.erase(0, 8);
        out.resize(n);
        return out;
    }

    // One subelement of a matrix: its type, its data and the position after it.
    struct Sub {
        std::uint32_t type;
        std::string_view data;
        std::size_t next;
    };
    Sub sub(std::string_view b, std::size_t pos) const {
        if (pos + 8 > b.size()) r_.fail("a variable is cut short");
        const std::uint32_t w = u32(b, pos);
        if (w >> 16) {  // small element: type, count and up to four bytes in eight
            const std::uint32_t n = w >> 16;
            if (n > 4) r_.fail("a variable is malformed");
            return {w & 0xFFFF, b.substr(pos + 4, n), pos + 8};
        }
        // The next position is rounded up to 8 but held to the end of b, so a last element without
        // padding still ends the walk cleanly.
        const std::uint32_t n = u32(b, pos + 4);
        if (n > b.size() - pos - 8) r_.fail("a variable is cut short");
        return {w, b.substr(pos + 8, n), std::min<std::size_t>(b.size(), pos + 8 + ((std::size_t(n) + 7) / 8) * 8)};
    }

    void matrix(std::string_view b, int depth) const {
        if (depth > 8) r_.fail("variables are nested too deeply");
        if (b.empty()) return;  // an empty matrix
        const Sub flags = sub(b, 0);
        if (flags.data.size() < 8) r_.fail("a variable is malformed");
        // The class is the first byte of the flags word as stored little-endian; the valid classes
        // are 1 to MAT_C_UINT64 (15).
        const unsigned cls = std::uint8_t(flags.data[0]);
        if (cls == 0 || cls > MAT_C_UINT64) return;  // objects of other layouts: matio sizes nothing from them
        const Sub dims = sub(b, flags.next);
        // At most 32 dimensions, as in Reader::count. Each dimension must fit in 31 bits and the
        // product must stay within 2^40 elements, tested before each multiplication.
        if (dims.data.size() % 4 != 0 || dims.data.size() > 4 * 32) r_.fail("a variable has an invalid size");
        std::uint64_t count = 1;
        for (std::size_t k = 0; k < dims.data.size(); k += 4) {
            const std::uint32_t d = u32(dims.data, k);
            if (d > 0x7FFFFFFF) r_.fail("a variable has an invalid size");
            if (d && count > (std::uint64_t(1) << 40) / d) r_.fail("a variable is too large");
            count *= d;
        }
        const Sub name = sub(b, dims.next);
        // The top-level name is kept so readRecord can match this walk with the variable matio
        // reports.
        if (depth == 0) at_.varName.assign(name.data);
        std::size_t pos = name.next;
        std::uint64_t children = 0;
        std::uint32_t fieldLen = 0;
        std::string_view fieldNames;
        // Cells have one child per element; structs and objects have count × fields children, the
        // names element being split into entries of l bytes. A name length of 0 gives no fields.
        if (cls == MAT_C_CELL) {
            children = count;
        } else if (cls == MAT_C_STRUCT || cls == MAT_C_OBJECT) {
            if (cls == MAT_C_OBJECT) pos = sub(b, pos).next;  // class name
            const Sub len = sub(b, pos);
            const Sub names = sub(b, len.next);
            const std::uint32_t l = len.data.size() >= 4 ? u32(len.data, 0) : 0;
            const std::uint64_t nf = l ? names.data.size() / l : 0;
            fieldLen = l;
            fieldNames = names.data.substr(0, nf * l);
            children = count * nf;
            pos = names.next;
        } else {
            // the data elements must lie inside the variable: matio sizes
            // text from an element's own byte count
            for (std::size_t at = pos; at + 8 <= b.size();) at = sub(b, at).next;
            return;
        }
        // every child is a matrix element of at least one tag
        if (children > (b.size() - std::min(pos, b.size())) / 8) r_.fail("a variable holds more entries than the file");
        // Each child must be a matrix element and is walked to the same rules, one level deeper.
        for (std::uint64_t i = 0; i < children; ++i) {
            const Sub child = sub(b, pos);
            if (child.type != 14) r_.fail("a variable is malformed");
            matrix(child.data, depth + 1);
            // the first element's fields come first
            if (depth == 0 && base_ && cls == MAT_C_STRUCT && fieldLen && i < fieldNames.size() / fieldLen &&
                at_.reType == 0) {
                // Names are NUL-padded to fieldLen, so only the text before the first NUL is
                // compared. reType still 0 means data has not been found yet, so only the first
                // match counts.
                std::string_view field = fieldNames.substr(i * fieldLen, fieldLen);
                field = field.substr(0, field.find('\0'));
                if (field == "data") locateData(child.data);
            }
            pos = child.next;
        }
    }

    // Records the data field's real and imaginary number elements: offsets from the file's first
    // byte, types, byte counts and dims. Only double arrays are taken, and an element missing from
    // the view leaves reType 0, which readRecord treats as not found. The complex flag is bit 0x08
    // of the flags word's second byte, the 0x800 bit of a little-endian word.
    void locateData(std::string_view b) const {
        if (b.empty()) return;
        const Sub flags = sub(b, 0);
        if (flags.data.size() < 8 || std::uint8_t(flags.data[0]) != MAT_C_DOUBLE) return;
        const Sub dims = sub(b, flags.next);
        const Sub name = sub(b, dims.next);
        if (name.next + 8 > b.size()) return;
        const Sub re = sub(b, name.next);
        at_.complex = (std::uint8_t(flags.data[1]) & 0x08) != 0;
        if (at_.complex) {
            if (re.next + 8 > b.size()) return;
            const Sub im = sub(b, re.next);
            at_.imType = im.type;
            at_.imAt = static_cast<std::uint64_t>(im.data.data() - base_);
            at_.imBytes = im.data.size();
        }
        at_.dims.clear();
        for (std::size_t k = 0; k + 4 <= dims.data.size(); k += 4) at_.dims.push_back(u32(dims.data, k));
        at_.reAt = static_cast<std::uint64_t>(re.data.data() - base_);
        at_.reBytes = re.data.size();
        at_.reType = re.type;
    }

    const Reader& r_;
    const char* base_ = nullptr;  // the file's first byte, when the variable is read from the file as it is
    // Mutable because matrix() and locateData() are const yet record what they find.
    mutable DataAt at_;
};

// Drops lengths of 1, so {1, 512} and {512} compare equal; shapes are matched up to singleton
// axes.
std::vector<std::size_t> nonSingleton(const std::vector<std::size_t>& dims) {
    std::vector<std::size_t> out;
    for (std::size_t x : dims)
        if (x != 1) out.push_back(x);
    return out;
}

// The doubles of the data field where they lie in the file: the real parts,
// then (`complex`) as many imaginary parts.
struct StoredDoubles {
    std::string path;
    std::uint64_t reAt = 0, imAt = 0;
    bool complex = false;
    std::size_t count = 0;
};

class ReadFile {
public:
    // Keeps path open read-only for the object's lifetime. pread takes its own offset, so workers
    // reading different strips through this one descriptor do not move each other's position. End
    // of file before all bytes arrive is a failure.
    ReadFile(const Reader& r, const std::string& path) : r_(r), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0) r.fail(std::strerror(errno));
    }
    ~ReadFile() { ::close(fd_); }
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;
    void read(void* to, std::size_t bytes, std::uint64_t at) const {
        auto* p = static_cast<char*>(to);
        while (bytes > 0) {
            const ssize_t got = ::pread(fd_, p, bytes, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) r_.fail("the data could not be read");
            p += got;
            at += static_cast<std::uint64_t>(got);
            bytes -= static_cast<std::size_t>(got);
        }
    }

private:
    const Reader& r_;
    int fd_;
};

// `n` values of a part. A fresh page costs more to fault in than to fill, so
// the pages are faulted in on both workers before the (single-threaded)
// zeroing pass of the vector; where the system cannot, they come as before.
std::vector<cplx> freshValues(std::size_t n) {
    std::vector<cplx> v;
    reserveValues(v, n);
#ifdef MADV_POPULATE_WRITE
    constexpr std::uintptr_t kBlock = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(v.data());
    // first and last round the buffer's ends inward to 2 MiB boundaries. Only whole blocks between
    // them are populated; the partial blocks at either end are left to resize, and a buffer
    // spanning no whole block is not advised at all.
    const std::uintptr_t first = (begin + kBlock - 1) & ~(kBlock - 1), last = (begin + n * sizeof(cplx)) & ~(kBlock - 1);
    if (last > first)
        forChunks((last - first) / kBlock, n * 2, [&](std::size_t b0, std::size_t b1) {
            ::madvise(reinterpret_cast<void*>(first + b0 * kBlock), (b1 - b0) * kBlock, MADV_POPULATE_WRITE);
        });
#endif
    // resize value-initialises every element to zero; the populated pages only make that pass
    // cheaper.
    v.resize(n);
    return v;
}

// The stored values in their column-major order.
std::vector<cplx> allStored(const Reader& r, const StoredDoubles& in) {
    // Reads all real parts, and if complex all imaginary parts, in one call each, then pairs them.
    // This needs memory for both double arrays besides the result.
    const ReadFile f(r, in.path);
    std::vector<double> re(in.count), im(in.complex ? in.count : 0);
    f.read(re.data(), in.count * 8, in.reAt);
    if (in.complex) f.read(im.data(), in.count * 8, in.imAt);
    std::vector<cplx> out(in.count);
    for (std::size_t i = 0; i < in.count; ++i) out[i] = cplx(re[i], in.complex ? im[i] : 0.0);
    return out;
}

// The stored array, column-major with the part index first, read in strips of
// the last axis (both workers) and transposed into the parts, C order.
void readColumnMajorStrips(const Reader& r, const StoredDoubles& in, const Shape& axes, std::vector<std::vector<cplx>>& parts) {
    const std::size_t d = axes.size(), nparts = parts.size();
    const std::size_t last = axes[d - 1], rowsPerPart = shapeSize(axes) / last, m = nparts * rowsPerPart;
    const std::vector<std::size_t> rowOf = rowsInFortranOrder(axes, rowsPerPart);
    constexpr std::size_t kStripBytes = std::size_t{256} << 10;
    // Each strip takes about 256 KiB per component in each worker. Example: 2 parts of axes {256,
    // 8192}: m = 512, width = 262144 / 4096 = 64, so 128 strips.
    const std::size_t width = std::clamp<std::size_t>(kStripBytes / (m * sizeof(double)), 1, last);
    const std::size_t strips = (last + width - 1) / width;
    const ReadFile f(r, in.path);
    // forChunks splits the strips among the workers. Each worker has its own buffers and writes
    // only the columns of its own strips, so no two workers write the same element.
    forChunks(strips, m * last * 2, [&](std::size_t s0, std::size_t s1) {
        std::vector<double> re(m * width), im(in.complex ? m * width : 0);
        std::vector<double*> rows(kRowBlock);
        for (std::size_t s = s0; s < s1; ++s) {
            const std::size_t c0 = s * width, w = std::min(width, last - c0);
            // The strip at column c0 starts m·c0 doubles into each stored array, real and
            // imaginary alike.
            f.read(re.data(), m * w * 8, in.reAt + std::uint64_t(m) * c0 * 8);
            if (in.complex) f.read(im.data(), m * w * 8, in.imAt + std::uint64_t(m) * c0 * 8);
            for (std::size_t m0 = 0; m0 < m; m0 += kRowBlock) {
                const std::size_t m1 = std::min(m, m0 + kRowBlock);
                for (std::size_t i = m0; i < m1; ++i) {
                    const std::size_t fo = i / nparts, row = rowOf.empty() ? fo : rowOf[fo];
                    // The reverse of columnMajorStrips' mapping: entry i goes to part i % nparts
                    // at C-order row rowOf[i / nparts]. Doubles to and to + 1 are the real and
                    // imaginary halves of column c0 + c.
                    rows[i - m0] = reinterpret_cast<double*>(parts[i % nparts].data() + row * last);
                }
                for (std::size_t c = 0; c < w; ++c) {
                    const double* x = re.data() + m * c;
                    const double* y = in.complex ? im.data() + m * c : nullptr;
                    const std::size_t to = 2 * (c0 + c);
                    for (std::size_t i = m0; i < m1; ++i) {
                        rows[i - m0][to] = x[i];
                        rows[i - m0][to + 1] = y ? y[i] : 0.0;
                    }
                }
            }
        }
    });
}

Spectrum buildRecord(const Reader& r, matvar_t* st, const StoredDoubles* direct) {
    // Fields come from the struct's first element. When direct is set it gives the place of data's
    // doubles in the file, matio having read that field as empty.
    const double dimValue = r.scalar(r.field(st, "dim", true), "dim");
    // A NaN fails both comparisons and is refused with the rest; only whole numbers from 1 to 30
    // pass.
    if (!(dimValue >= 1 && dimValue <= 30) || dimValue != std::floor(dimValue))
        r.fail("the field dim is not a number of dimensions");
    const auto d = static_cast<std::size_t>(dimValue);

    // Without a hyper field there is one part with mask 0, and no part axis is expected in the
    // stored data; a present but empty hyper keeps that default. Masks must be whole numbers below
    // 2^d, strictly ascending: for d = 2, {0, 1, 2, 3} passes, while {0, 2, 2} and {4} fail.
    std::vector<int> hyper{0};
    matvar_t* hv = r.field(st, "hyper", false);
    const bool hasHyper = hv != nullptr;
    if (hv) {
        const std::vector<double> hs = r.reals(hv, "hyper");
        if (!hs.empty()) hyper.clear();
        for (double h : hs) {
            if (!(h >= 0 && h < static_cast<double>(1 << d)) || h != std::floor(h))
                r.fail("the field hyper holds a mask outside the axes of the data");
            const int m = static_cast<int>(h);
            if (!hyper.empty() && m <= hyper.back()) r.fail("the field hyper is not unique and ascending");
            hyper.push_back(m);
        }
    }

    // the axis lengths come from the x axes
    std::vector<std::vector<double>> xax;
    matvar_t* xv = r.field(st, "xaxArray", true);
    if (xv->class_type == MAT_C_CELL) {
        const std::size_t n = r.count(xv);
        if (n != d) r.fail("the field xaxArray does not hold one axis per dimension");
        for (std::size_t a = 0; a < d; ++a) {
            matvar_t* c = Mat_VarGetCell(xv, static_cast<int>(a));
            if (!c) r.fail("the field xaxArray holds an empty cell");
            xax.push_back(r.reals(c, "xaxArray"));
        }
    } else {
        const std::vector<double> m = r.reals(xv, "xaxArray");
        // For d = 1 any shape is one axis. For d > 1 a 2-D matrix holds one axis per row, as the
        // writers store it, or one per column; when rows and columns both equal d, rows win.
        if (d == 1) {
            xax.push_back(m);
        } else {
            if (xv->rank != 2) r.fail("the field xaxArray does not hold one axis per dimension");
            const std::size_t rows = xv->dims[0], cols = xv->dims[1];
            if (rows == d) {
                for (std::size_t a = 0; a < d; ++a) {
                    std::vector<double> x(cols);
                    for (std::size_t k = 0; k < cols; ++k) x[k] = m[a + rows * k];
                    xax.push_back(std::move(x));
                }
            } else if (cols == d) {
                for (std::size_t a = 0; a < d; ++a)
                    xax.emplace_back(m.begin() + static_cast<long>(a * rows), m.begin() + static_cast<long>((a + 1) * rows));
            } else {
                r.fail("the field xaxArray does not hold one axis per dimension");
            }
        }
    }
    Shape axes;
    for (const auto& x : xax) {
        if (x.empty()) r.fail("the field xaxArray holds an empty axis");
        axes.push_back(x.size());
    }
    const std::size_t perPart = shapeSize(axes);

    // data, column-major, rebuilt into C order
    matvar_t* dv = r.field(st, "data", true);
    const std::vector<std::size_t> storedDims(dv->dims, dv->dims + dv->rank);
    Shape full = axes;
    if (hasHyper) full.insert(full.begin(), hyper.size());
    std::vector<NDArray> parts;
    // sameLayout holds when the stored dims match the expected shape up to singletons, with the
    // part count first when hyper is present, and the value count agrees. A 1-D record stored with
    // several rows is excluded. Example: d = 1, axes {512}, no hyper: 1 × 512 qualifies, while 512
    // × 1 and 3 × 512 take the branches below.
    const bool sameLayout = nonSingleton(storedDims) == nonSingleton(full) && r.count(dv) == perPart * hyper.size() &&
                            !(!hasHyper && d == 1 && storedDims.size() == 2 && storedDims[0] > 1);
    // Direct path: parts are allocated with pre-faulted pages and filled straight from the file in
    // strips.
    if (direct && sameLayout) {
        std::vector<std::vector<cplx>> vals;
        for (std::size_t p = 0; p < hyper.size(); ++p) vals.push_back(freshValues(perPart));
        readColumnMajorStrips(r, *direct, axes, vals);
        for (auto& v : vals) parts.emplace_back(axes, std::move(v));
    } else if (!direct && r.plainDoubles(dv) && sameLayout) {
        // doubles as written by the program: straight from matio's buffers
        const double* re = static_cast<const double*>(dv->isComplex ? static_cast<mat_complex_split_t*>(dv->data)->Re : dv->data);
        const double* im = dv->isComplex ? static_cast<const double*>(static_cast<mat_complex_split_t*>(dv->data)->Im) : nullptr;
        for (std::size_t p = 0; p < hyper.size(); ++p) {
            std::vector<cplx> vals;
            reserveValues(vals, perPart);
            vals.resize(perPart);
            partFromColumnMajor(re, im, axes, p, hyper.size(), vals.data());
            parts.emplace_back(axes, std::move(vals));
        }
    }
    // Otherwise all values are gathered in column-major order: from the file when the walk found
    // them, else from matio's buffers converted to complex.
    std::vector<cplx> stored =
        !parts.empty() ? std::vector<cplx>{} : direct ? allStored(r, *direct) : r.complexes(dv, "data");
    if (!parts.empty()) {
    } else if (!hasHyper && d == 1 && storedDims.size() == 2 && storedDims[1] == axes[0] && storedDims[0] > 1) {
        std::vector<cplx> row(axes[0]);  // the first row of a matrix
        // Element (0, k) of a rows × n matrix is at k·rows: for a 3 × 100 matrix the row is
        // stored[0], stored[3], …, stored[297].
        for (std::size_t k = 0; k < axes[0]; ++k) row[k] = stored[k * storedDims[0]];
        stored = std::move(row);
    } else if (nonSingleton(storedDims) != nonSingleton(full) || stored.size() != perPart * hyper.size()) {
        r.fail("the field data does not have the shape given by dim, hyper and xaxArray");
    }
    if (parts.empty()) {
        // General path: the walker over full visits positions in C order with the part index
        // slowest, so the parts are filled one after another from their column-major offsets.
        // Without hyper, full is just the axes and there is one part.
        OrderWalker w(full);
        for (std::size_t p = 0; p < hyper.size(); ++p) {
            std::vector<cplx> vals(perPart);
            for (std::size_t k = 0; k < perPart; ++k, w.next()) vals[k] = stored[w.fortran()];
            parts.emplace_back(axes, std::move(vals));
        }
    }

    // Each per-axis field must hold d entries. sw may not be 0 and spec holds only 0 or 1;
    // wholeEcho is true above 0, and a NaN reference means none.
    const std::vector<double> freq = r.vector(r.field(st, "freq", true), d, "freq");
    const std::vector<double> sw = r.vector(r.field(st, "sw", true), d, "sw");
    const std::vector<double> specIn = r.vector(r.field(st, "spec", true), d, "spec");
    const std::vector<double> echoIn = r.vector(r.field(st, "wholeEcho", true), d, "wholeEcho");
    const std::vector<double> refIn = r.vector(r.field(st, "ref", true), d, "ref");
    std::vector<int> spec(d);
    std::vector<bool> echo(d);
    std::vector<std::optional<double>> ref(d);
    for (std::size_t a = 0; a < d; ++a) {
        if (!std::isfinite(freq[a])) r.fail("the field freq is not finite");
        if (!std::isfinite(sw[a]) || sw[a] == 0.0) r.fail("the field sw is not a finite non-zero number");
        if (specIn[a] != 0.0 && specIn[a] != 1.0) r.fail("the field spec holds a value other than 0 and 1");
        spec[a] = specIn[a] != 0.0 ? 1 : 0;
        echo[a] = echoIn[a] > 0;
        if (!std::isnan(refIn[a])) ref[a] = refIn[a];
    }

    Spectrum::Options opts;
    // A cell array gives one line per cell that matio returns, each cell's rows joined; a char
    // matrix gives one line per row; an empty one gives no history.
    if (matvar_t* h = r.field(st, "history", false)) {
        if (h->class_type == MAT_C_CELL) {
            for (std::size_t i = 0, n = r.count(h); i < n; ++i)
                if (matvar_t* c = Mat_VarGetCell(h, static_cast<int>(i))) opts.history.push_back(r.text(c, "history"));
        } else if (r.count(h) > 0) {
            opts.history = r.charRows(h, "history");
        }
    }
    MetaData meta;
    matvar_t* mv = r.field(st, "metaData", false);
    if (mv) {
        if (mv->class_type != MAT_C_STRUCT) r.fail("the field metaData is not a struct");
        const unsigned nf = Mat_VarGetNumberOfFields(mv);
        char* const* names = Mat_VarGetStructFieldnames(mv);
        if (r.count(mv) >= 1 && names) {
            for (unsigned i = 0; i < nf; ++i) {
                const std::string key = names[i] ? names[i] : "";
                matvar_t* f = Mat_VarGetStructFieldByIndex(mv, i, 0);
                std::string value;
                if (f && f->class_type == MAT_C_CHAR) {
                    value = r.text(f, "metaData");
                } else if (f && r.isNumeric(f) && !f->isComplex) {
                    // Text values are kept as read; real numbers are written with realText and
                    // joined by single spaces. Anything else leaves the value empty.
                    for (double x : r.reals(f, "metaData")) value += (value.empty() ? "" : " ") + realText(x);
                }
                // From level-5 files, empty values become "-" and an empty table becomes none,
                // which selects the standard table. From 7.3 files, empty values and an empty
                // table are kept as they are.
                if (value.empty() && !r.hdf5()) value = "-";
                meta.emplace_back(key, value);
            }
        }
    }
    if (meta.empty() && !r.hdf5()) {
        opts.metaData = std::nullopt;  // the standard table
    } else {
        opts.metaData = std::move(meta);
    }
    if (matvar_t* f = r.field(st, "dFilter", false)) {
        const double x = r.scalar(f, "dFilter");
        if (!std::isfinite(x)) r.fail("the field dFilter is not finite");
        opts.dFilter = x;
    }
    opts.spec = std::move(spec);
    opts.wholeEcho = std::move(echo);
    opts.ref = std::move(ref);
    opts.xaxArray = std::move(xax);
    // A LoadException from the constructor passes through; any other exception is rethrown as a
    // LoadException carrying the path.
    try {
        return Spectrum(HComplexData(std::move(parts), std::move(hyper)), freq, sw, std::move(opts));
    } catch (const LoadException&) {
        throw;
    } catch (const std::exception& e) {
        r.fail(e.what());
    }
}

}  // namespace

// Writes into the temporary file of an AtomicSave and commits it. A SpectrumException from either
// writer goes to save.fail with its message. Level 5 uses the streaming writer and other layouts
// use matio; an empty name becomes spectrum.
void saveMatlabFile(const std::string& filePath, const Spectrum& spectrum, const std::string& name,
                    MatlabLayout layout, const SaveOptions& options) {
    const std::string varName = name.empty() ? "spectrum" : name;
    AtomicSave save(filePath, options);
    try {
        if (layout == MatlabLayout::Level5) {
            writeLevel5(save.tempPath(), save.fd(), spectrum, varName);
        } else {
            writeMat(save.tempPath(), spectrum, varName, layout);
        }
    } catch (const SpectrumException& e) {
        save.fail(e.what());
    }
    save.commit();
}

// Like saveMatlabFile for level 5, but the file is built through matio, with default save options.
void saveMatlabLevel5ThroughMatio(const std::string& filePath, const Spectrum& spectrum, const std::string& name) {
    AtomicSave save(filePath);
    try {
        writeMat(save.tempPath(), spectrum, name.empty() ? "spectrum" : name, MatlabLayout::Level5);
    } catch (const SpectrumException& e) {
        save.fail(e.what());
    }
    save.commit();
}

namespace {

// A file mapped read-only (empty when it cannot be mapped or is empty).
class MappedFile {
public:
    // Failure is quiet: a file that cannot be opened, stat'ed or mapped, or an empty one, yields
    // an empty view, which readRecord reports as too short. The descriptor is closed at once, and
    // the mapping stays valid until munmap.
    explicit MappedFile(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size > 0) {
            void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                addr_ = p;
                size_ = static_cast<std::size_t>(st.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (addr_) ::munmap(addr_, size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    std::string_view bytes() const { return {static_cast<const char*>(addr_), size_}; }

private:
    void* addr_ = nullptr;
    std::size_t size_ = 0;
};

// Reads the record without the load history line; `hdf5` selects the 7.3 path.
Spectrum readRecord(const std::string& filePath, bool hdf5) {
    // Level-5 files are walked first, from the mapping, so damaged sizes fail before matio
    // allocates from them; the walk also finds the data field's doubles.
    const Reader r(filePath, hdf5);
    std::error_code ec;
    const auto fileSize = fs::file_size(filePath, ec);
    if (ec) r.fail(ec.message());

    Level5Check::DataAt at;
    bool nativeOrder = false;
    if (!hdf5) {
        // the walk only looks at the headers: mapped, the numbers are not copied
        const MappedFile all(filePath);
        if (all.bytes().size() < 128) r.fail("the file is too short");
        Level5Check check(r);
        check.file(all.bytes());
        at = check.dataAt();
        // The doubles can be used as stored only on a little-endian machine reading a file with
        // the "IM" mark at bytes 126–127, which a little-endian writer leaves.
        nativeOrder = std::endian::native == std::endian::little && all.bytes().substr(126, 2) == "IM";
    }
    quietMatio();
    MatPtr mat(Mat_Open(filePath.c_str(), MAT_ACC_RDONLY));
    if (!mat) r.fail("the file is not a MATLAB level 5 or 7.3 file");
    const mat_ft ft = Mat_GetVersion(mat.get());
    // The version matio detects must be the one the caller chose, so a 7.3 file never goes down
    // the level-5 path.
    if (ft != (hdf5 ? MAT_FT_MAT73 : MAT_FT_MAT5)) r.fail("the file is not a MATLAB level 5 or 7.3 file");

    // Variables named #refs# hold the objects a 7.3 file refers to from cells and structs; they
    // are skipped to reach the record.
    VarPtr var(Mat_VarReadNextInfo(mat.get()));
    while (var && var->name && std::strcmp(var->name, "#refs#") == 0) var.reset(Mat_VarReadNextInfo(mat.get()));
    if (!var) r.fail("the file holds no variable");
    if (var->class_type != MAT_C_STRUCT || r.count(var.get()) < 1) r.fail("the variable is not a struct");
    // compressed data may expand; beyond zlib's best ratio the sizes are lies
    const std::uint64_t limit = (var->compression == MAT_COMPRESSION_ZLIB || hdf5) ? fileSize * 1100 : fileSize;
    if (r.dataBytes(var.get()) > limit) r.fail("the variable is larger than the file can hold");

    // Doubles of the data field stored as they are: read from the file straight
    // into the record below. matio then reads every field but that one, which
    // it takes to be empty while it reads.
    std::optional<StoredDoubles> direct;
    matvar_t* dv = Mat_VarGetStructFieldByName(var.get(), "data", 0);
    // The found data is used only when matio's view agrees with the walk: same name, uncompressed,
    // double class, same dims and complexity. The real element, and any imaginary one, must be
    // miDOUBLE of exactly 8·n bytes.
    if (nativeOrder && at.reType == miDOUBLE && dv && dv->class_type == MAT_C_DOUBLE &&
        var->compression == MAT_COMPRESSION_NONE && var->name && at.varName == var->name && dv->rank > 0 && dv->dims &&
        std::vector<std::size_t>(dv->dims, dv->dims + dv->rank) == at.dims && (dv->isComplex != 0) == at.complex) {
        const std::size_t n = r.count(dv);
        if (n > 0 && at.reBytes == std::uint64_t(n) * 8 && (!at.complex || (at.imType == miDOUBLE && at.imBytes == at.reBytes)))
            direct = StoredDoubles{filePath, at.reAt, at.complex ? at.imAt : 0, at.complex, n};
    }
    std::vector<std::size_t> dims;
    // Zeroing the dims makes matio skip loading the array. They are restored right after the read
    // and before its result is checked, so the variable is whole again whether or not the read
    // failed.
    if (direct) {
        dims.assign(dv->dims, dv->dims + dv->rank);
        std::fill(dv->dims, dv->dims + dv->rank, std::size_t{0});
    }
    const int read = Mat_VarReadDataAll(mat.get(), var.get());
    if (direct) std::copy(dims.begin(), dims.end(), dv->dims);
    if (read != 0) r.fail("the data could not be read");
    return buildRecord(r, var.get(), direct ? &*direct : nullptr);
}

// Where the helper program that reads 7.3 files lives: TARVIK_MAT73_HELPER,
// else beside the running program, else where the build put it.
std::string helperPath() {
    if (const char* env = std::getenv("TARVIK_MAT73_HELPER"); env && *env) return env;
    std::error_code ec;
    // /proc/self/exe names the running program on Linux; if it cannot be read, the build path is
    // tried.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path beside = self.parent_path() / "tarvik-mat73";
        if (fs::exists(beside, ec)) return beside.string();
    }
#ifdef TARVIK_MAT73_BUILD_PATH
    if (fs::exists(TARVIK_MAT73_BUILD_PATH, ec)) return TARVIK_MAT73_BUILD_PATH;
#endif
    return {};
}

// The HDF5 library can crash or loop on damaged 7.3 files, so a helper
// program (a fresh process image: nothing of this process's threads and locks
// is inherited) reads the file and hands the record back as a 7.3 file of our
// own making. It has a deadline.
Spectrum readRecordIsolated(const std::string& filePath) {
    const std::string helper = helperPath();
    if (helper.empty())
        throw LoadException("Could not read MATLAB file " + filePath + ": the helper program tarvik-mat73 was not found");
    // The helper writes its result into this temporary directory, which is removed with tmp; its
    // error text comes back through a pipe on its stderr.
    TempDir tmp("tarvik-mat73");
    const std::string copy = tmp.path() + "/record.mat";
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the child except the copy made onto its stderr. The
    // parent's write end is closed right after spawning, so the read loop sees end of file once
    // the child exits.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw LoadException("Could not read MATLAB file " + filePath + ": no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> args{helper, filePath, copy};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        throw LoadException("Could not read MATLAB file " + filePath + ": the helper program could not be started");
    }
    // damaged files can also send the library into very long loops
    std::error_code ec;
    const auto size = fs::file_size(filePath, ec);
    // The deadline is 5 s plus 1 ms per 10,000 bytes: a 200 MB file gets 5 + 20 = 25 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5) +
                          std::chrono::milliseconds(ec ? 0 : size / 10000);  // 10 MB/s
    std::string message;
    bool timedOut = false;
    char buf[512];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        // Waits at most a second at a time, so the deadline is rechecked even when nothing
        // arrives.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) {
            // The message is kept to about 4 KiB: the size is checked before each append of up to
            // 512 bytes.
            if (message.size() < 4096) message.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);
    // The child is killed only on timeout; waitpid then reaps it in every case, retrying on EINTR.
    if (timedOut) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut)
        throw LoadException("Could not read MATLAB file " + filePath + ": reading the HDF5 data did not finish");
    // Exit status 0 means the copy was written by this program's own 7.3 writer, and it is read
    // here through matio.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return readRecord(copy, true);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    // The helper's stderr already holds a complete message, as matlab73HelperMain writes it, so it
    // becomes the exception text once trailing newlines are stripped.
    if (!message.empty()) throw LoadException(message);
    throw LoadException("Could not read MATLAB file " + filePath + ": the HDF5 data is damaged");
}

}  // namespace

// Exits with 2 for wrong arguments, 1 for a failed load or save with the message on stderr, and 0
// after writing OUT.mat. The record is saved under the name spectrum, and readRecordIsolated reads
// it back.
int matlab73HelperMain(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: tarvik-mat73 IN.mat OUT.mat\n", stderr);
        return 2;
    }
    try {
        saveMatlabFile(argv[2], readRecord(argv[1], true), "spectrum", MatlabLayout::V73);
        return 0;
    } catch (const std::bad_alloc&) {
        std::fputs(("Could not load MATLAB file " + std::string(argv[1]) + ": not enough memory").c_str(), stderr);
    } catch (const std::exception& e) {
        std::fputs(e.what(), stderr);
    }
    return 1;
}

Spectrum loadMatlabFile(const std::string& filePath) {
    const Reader r0(filePath, false);
    std::ifstream in(filePath, std::ios::binary);
    if (!in) throw LoadException("Could not open MATLAB file " + filePath);
    char head[13] = {};
    if (!in.read(head, 13)) r0.fail("the file is too short");
    double version = 0;
    // The version is the three characters after "MATLAB " in the header text: "MATLAB 5.0
    // MAT-file" gives 5.0 and "MATLAB 7.3 MAT-file" gives 7.3. Anything that is not a number
    // filling all three is refused.
    const auto res = std::from_chars(head + 7, head + 10, version);
    if (res.ec != std::errc() || res.ptr != head + 10) r0.fail("the header is not MATLAB header text");
    // Versions from 7.3 up go through the helper process. readRecord never adds the history line,
    // so it appears only once, even after the helper's round trip.
    Spectrum s = version >= 7.3 ? readRecordIsolated(filePath) : readRecord(filePath, false);
    s.addHistory("Matlab data loaded from " + filePath);
    return s;
}

}  // namespace tarvik
