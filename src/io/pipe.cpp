/*
 * Loads NMRPipe data into a Spectrum. Each file starts with a 2048-byte header of 512 floats. The
 * byte order is whichever one makes float 2 equal 2.345, and the Slot table maps each axis to its
 * header fields. loadPipe works out from the flags how many values each file holds and how the
 * files of a series stack. It then checks that every member exists with the exact byte size before
 * allocating anything, and reads all rows into one complex array. Complex indirect axes are split
 * into even and odd parts tagged with bit masks, transformed axes are reversed, and the frequency,
 * width and origin fields give each axis its scale.
 */
#include "pipe.h"

#include "core/exceptions.h"
#include "core/literal.h"
#include "reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

namespace tarvik {

using namespace loader;

namespace {

// Data starts right after these bytes in every file. Header float i sits at byte 4*i.
constexpr std::uint64_t HEADER_BYTES = 2048;
// Stored as float 2, at byte offset 8.
constexpr float BYTE_ORDER_WORD = 2.345f;

// Header slots in the order of the record's axes: 4th, 3rd, F1 (indirect), F2 (direct).
struct Slot {
    // Each field is an index into the 512 header floats, not a byte offset.
    int size, quad, ft, obs, sw, orig;
};
// loadPipe uses the last ndim rows. A 2D file uses the F1 and F2 rows, and a 1D file only the F2
// row.
constexpr std::array<Slot, 4> SLOTS = {{{32, 54, 31, 28, 29, 30},
                                         {15, 51, 13, 10, 11, 12},
                                         {219, 55, 222, 218, 229, 249},
                                         {99, 56, 220, 119, 100, 101}}};

// Header of one file; `big` is the byte order its byte-order word shows.
struct Header {
    std::string file;
    bool big = false;
    // All 512 floats, already decoded in the byte order given by `big`.
    std::array<float, 512> h{};

    float operator[](int i) const { return h[static_cast<std::size_t>(i)]; }

    // An integral header value within [lo, hi]; `what` names the field.
    std::int64_t integer(int i, std::int64_t lo, std::int64_t hi, const std::string& what) const {
        // The checks run on the float before the cast, because casting NaN, infinity or an
        // out-of-range value to int64 is undefined. For example, 3.5, or -1 for a 0..1 flag,
        // throws here.
        const double v = h[static_cast<std::size_t>(i)];
        if (!std::isfinite(v) || v != std::trunc(v) || v < static_cast<double>(lo) || v > static_cast<double>(hi))
            throw LoadException(file + ": header field " + what + " (" + realText(v) + ") is not an integer from " +
                                intText(lo) + " to " + intText(hi));
        return static_cast<std::int64_t>(v);
    }
};

// Needs the full header. Little-endian is tried first, so big-endian is chosen only when the
// little-endian reading does not match.
Header readHeader(const Bytes& b) {
    b.need(0, HEADER_BYTES, "the 2048-byte header");
    Header hd;
    hd.file = b.file();
    if (b.f32(8, false, "byte-order word") == BYTE_ORDER_WORD) {
        hd.big = false;
    } else if (b.f32(8, true, "byte-order word") == BYTE_ORDER_WORD) {
        hd.big = true;
    } else {
        throw LoadException(b.file() + ": header field byte-order word (float 2) is not 2.345 in either byte order");
    }
    // Decodes every header float in the detected order, float 2 included.
    for (int i = 0; i < 512; ++i) hd.h[static_cast<std::size_t>(i)] = b.f32(4 * static_cast<std::uint64_t>(i), hd.big, "header");
    return hd;
}

// Member k (1-based) of a numbered series: the trailing digits of the stem
// replaced by k with as many digits.
fs::path seriesMember(const fs::path& first, std::int64_t k, std::int64_t count) {
    // The number of the first file does not matter, only its count of trailing digits. With
    // "test001.ft3", k = 12 gives "test012.ft3", while k = 1000 throws because 3 digits cannot
    // hold it.
    const std::string stem = first.stem().string();
    std::size_t digits = 0;
    while (digits < stem.size() && std::isdigit(static_cast<unsigned char>(stem[stem.size() - 1 - digits]))) ++digits;
    if (digits == 0)
        throw LoadException(first.string() + ": a series of " + intText(count) +
                            " files needs a file name that ends in digits");
    std::string num = intText(k);
    if (num.size() > digits)
        throw LoadException(first.string() + ": a series of " + intText(count) + " files does not fit in " +
                            std::to_string(digits) + " digits");
    num.insert(0, digits - num.size(), '0');
    return first.parent_path() / (stem.substr(0, stem.size() - digits) + num + first.extension().string());
}

}  // namespace

Spectrum loadPipe(const std::string& filePath) {
    const fs::path path(filePath);
    const std::string firstBytes = readFile(path, "NMRPipe file");
    const Header hd = readHeader(Bytes(firstBytes, filePath));

    // The limits keep each later use in range: 1 to 4 dimensions, and files and flags up to 2^20.
    const auto ndim = static_cast<std::size_t>(hd.integer(9, 1, 4, "number of dimensions"));
    const std::int64_t fileCount = hd.integer(442, 1, 1 << 20, "number of files");
    const std::int64_t pipeFlag = hd.integer(57, 0, 1 << 20, "pipe flag");
    const std::int64_t cubeFlag = hd.integer(447, 0, 1 << 20, "cube flag");
    // Any positive pipe flag marks a stream file. Only a cube flag of exactly 1 selects cubes, and
    // for 4D data any other value except 0 is rejected below.
    const bool pipe = pipeFlag > 0, cube = cubeFlag == 1;

    // the used slots, outermost first
    const std::size_t first = 4 - ndim;
    // first = 4 - ndim selects the last ndim slots. For ndim 2 that is slots 2 and 3 (F1, F2), so
    // the last axis always uses the F2 slot.
    std::vector<std::size_t> size(ndim);
    std::vector<int> quad(ndim), ft(ndim);
    for (std::size_t a = 0; a < ndim; ++a) {
        const Slot& s = SLOTS[first + a];
        const std::string name = a + 1 == ndim ? "F2" : (first + a == 2 ? "F1" : (first + a == 1 ? "3rd" : "4th"));
        size[a] = static_cast<std::size_t>(hd.integer(s.size, 1, static_cast<std::int64_t>(MAX_POINTS), name + " size"));
        quad[a] = static_cast<int>(hd.integer(s.quad, 0, 1, name + " quadrature flag"));
        ft[a] = static_cast<int>(hd.integer(s.ft, 0, 1, name + " transformed flag"));
    }
    // A quadrature flag of 0 marks a complex axis. A complex direct axis stores each row as n real
    // floats followed by n imaginary floats, as read below.
    const bool directComplex = quad[ndim - 1] == 0;

    // how many files and how their contents stack
    if (pipe && fileCount != 1)
        throw LoadException(filePath + ": header field number of files " + intText(fileCount) +
                            " does not go with a stream (pipe) file");
    // Data with one or two dimensions must fit in a single file.
    if (ndim <= 2 && fileCount != 1)
        throw LoadException(filePath + ": header field number of files " + intText(fileCount) + " with " +
                            std::to_string(ndim) + " dimensions");
    if (ndim == 4 && cubeFlag != 0 && cubeFlag != 1)
        throw LoadException(filePath + ": header field cube flag " + intText(cubeFlag) + " is not 0 or 1");
    // values per file: planes, or cubes, or the whole stream
    std::uint64_t perFile = 1;
    // Without stream or cube mode, each file holds one plane of the two innermost axes. 4D cube
    // files hold the three innermost axes, and a stream file holds all of them. For a 3D 16x64x512
    // set with complex F2: perFile = 64*512*2 = 65536 floats, and outer = 16 must equal the number
    // of files.
    std::size_t fromAxis = ndim >= 2 ? ndim - 2 : 0;  // first axis held in one file
    if (ndim == 4 && cube && !pipe) fromAxis = 1;
    if (pipe) fromAxis = 0;
    for (std::size_t a = fromAxis; a < ndim; ++a) perFile = mulChecked(perFile, size[a], filePath, "the data size");
    if (directComplex) perFile = mulChecked(perFile, 2, filePath, "the data size");
    std::uint64_t outer = 1;  // product of the sizes the series makes up
    for (std::size_t a = 0; a < fromAxis; ++a) outer = mulChecked(outer, size[a], filePath, "the data size");
    if (outer != static_cast<std::uint64_t>(fileCount))
        throw LoadException(filePath + ": header field number of files " + intText(fileCount) +
                            " disagrees with the sizes of the outer dimensions (" + std::to_string(outer) + ")");

    // A real direct axis with a complex indirect one: files hold twice the
    // rows the F1 size gives. Take the rows the file holds when its size
    // shows exactly that.
    const std::uint64_t firstSize = firstBytes.size();
    // Header plus 4 bytes per float. For example, 65536 floats need 2048 + 262144 = 264192 bytes.
    auto bytesFor = [&](std::uint64_t values) {
        return addChecked(HEADER_BYTES, mulChecked(values, 4, filePath, "the data size"), filePath, "the data size");
    };
    // Example: F1 size 64 complex and F2 real 512 give perFile = 32768. If the file holds 2048 +
    // 4*65536 bytes, F1 becomes 128 rows. This applies only when a file holds exactly one plane.
    if (ndim >= 2 && !directComplex && quad[ndim - 2] == 0 && fromAxis == ndim - 2 &&
        firstSize == bytesFor(mulChecked(perFile, 2, filePath, "the data size"))) {
        size[ndim - 2] *= 2;
        perFile *= 2;
    }
    const std::uint64_t total = mulChecked(perFile, static_cast<std::uint64_t>(fileCount), filePath, "the data size");
    // The limit is twice MAX_POINTS because a complex direct axis stores two floats per point.
    if (total > 2 * MAX_POINTS) throw LoadException(filePath + ": the data size is beyond what can be loaded");

    // every member is present and of the right size before anything is allocated
    std::vector<std::string> members;
    // All members are checked before the large allocation below, so a missing or short file fails
    // fast. A single-file set uses the given path itself.
    for (std::int64_t k = 1; k <= fileCount; ++k) {
        const std::string member = fileCount > 1 ? seriesMember(path, k, fileCount).string() : filePath;
        if (!isFile(member)) throw LoadException(filePath + ": member " + intText(k) + " of the series is missing: " + member);
        // The first file's size is taken from the bytes already read.
        const std::uint64_t have = member == filePath ? firstSize : fileSize(member, "NMRPipe file");
        if (have != bytesFor(perFile))
            throw LoadException(member + ": the file holds " + std::to_string(have) +
                                " bytes, but the header's sizes need " + std::to_string(bytesFor(perFile)));
        members.push_back(member);
    }

    // Each output row takes n complex points from rowValues floats: 2n floats when the direct axis
    // is complex, n when it is real.
    const std::size_t rowValues = size[ndim - 1] * (directComplex ? 2 : 1);
    const std::size_t rows = static_cast<std::size_t>(total / rowValues);
    std::vector<cplx> points(static_cast<std::size_t>(rows * size[ndim - 1]));
    std::size_t row = 0;
    for (const std::string& member : members) {
        std::string other;
        const std::string* bytes = &firstBytes;
        // Only the other members are read here. The first is already in memory.
        if (member != filePath) {
            other = readFile(member, "NMRPipe file");
            bytes = &other;
        }
        const Bytes b(*bytes, member);
        // Each member's header is decoded again only to compare byte order. Its other fields are
        // not checked against the first file's.
        const Header mh = readHeader(b);
        if (mh.big != hd.big) throw LoadException(member + ": the byte order differs from the first file of the series");
        // The size is checked again, since the file may differ from what the first pass saw.
        if (b.size() != bytesFor(perFile))
            throw LoadException(member + ": the file changed while it was read");
        const char* d = bytes->data() + HEADER_BYTES;
        const std::size_t fileRows = static_cast<std::size_t>(perFile / rowValues);
        const std::size_t n = size[ndim - 1];
        // row carries on across files, so member k fills the rows after member k-1. The series
        // order is therefore the order of the outer index.
        for (std::size_t r = 0; r < fileRows; ++r, ++row) {
            const char* rd = d + 4 * r * rowValues;
            cplx* out = points.data() + row * n;
            for (std::size_t c = 0; c < n; ++c)
                out[c] = cplx(Bytes::float32At(rd + 4 * c, hd.big),
                              directComplex ? Bytes::float32At(rd + 4 * (n + c), hd.big) : 0.0);
        }
    }

    // Starts with one part whose mask is 0.
    std::vector<NDArray> parts{NDArray(Shape(size.begin(), size.end()), std::move(points))};
    std::vector<int> masks{0};
    // complex indirect axes alternate real and imaginary rows
    for (std::size_t a = 0; a + 1 < ndim; ++a) {
        if (quad[a] != 0) continue;
        const std::size_t len = parts[0].shape()[a];
        if (len % 2 != 0)
            throw LoadException(filePath + ": a complex dimension of " + std::to_string(len) + " rows is not of even size");
        std::vector<std::size_t> even, odd;
        for (std::size_t i = 0; i < len; i += 2) {
            even.push_back(i);
            odd.push_back(i + 1);
        }
        std::vector<NDArray> next;
        std::vector<int> nextMasks;
        for (const NDArray& p : parts) next.push_back(p.take(even, a));
        for (const NDArray& p : parts) next.push_back(p.take(odd, a));
        for (int m : masks) nextMasks.push_back(m);
        for (int m : masks) nextMasks.push_back(m + (1 << a));
        parts = std::move(next);
        masks = std::move(nextMasks);
    }
    // transformed axes run from high to low frequency in the file
    for (std::size_t a = 0; a < ndim; ++a) {
        // rev lists len-1 down to 0; len 4 gives {3,2,1,0}. The same reversal is applied to every
        // part, so the parts stay aligned.
        if (ft[a] != 1) continue;
        const std::size_t len = parts[0].shape()[a];
        std::vector<std::size_t> rev(len);
        std::iota(rev.rbegin(), rev.rend(), std::size_t{0});
        for (NDArray& p : parts) p = p.take(rev, a);
    }

    std::vector<double> freq, sw;
    std::vector<std::optional<double>> ref;
    for (std::size_t a = 0; a < ndim; ++a) {
        const Slot& s = SLOTS[first + a];
        // The observe field is scaled by 1e6 before being stored as the axis frequency.
        const double f = static_cast<double>(hd[s.obs]) * 1e6;
        const double w = hd[s.sw];
        const double o = hd[s.orig];
        // !(w > 0.0) also rejects a NaN width.
        if (!std::isfinite(f) || !std::isfinite(o) || !(w > 0.0) || !std::isfinite(w))
            throw LoadException(filePath + ": header fields of dimension " + std::to_string(a + 1) +
                                " give no usable frequency, spectral width or origin");
        freq.push_back(f);
        sw.push_back(w);
        // Uses the axis length after splitting, which is half the stored rows on a complex
        // indirect axis.
        ref.emplace_back(lowestPointRef(parts[0].shape()[a], w, f, o));
    }
    Spectrum::Options opts;
    // The per-axis transformed flags become the spectrum's spec flags.
    opts.spec = ft;
    opts.ref = std::move(ref);
    Spectrum sp(HComplexData(std::move(parts), std::move(masks)), std::move(freq), std::move(sw), std::move(opts));
    sp.addHistory("NMRpipe data loaded from " + filePath);
    return sp;
}

}  // namespace tarvik
