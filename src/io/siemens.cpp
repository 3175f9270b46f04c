/*
 * Loads a Siemens spectroscopy file into a one-dimensional Spectrum. loadSiemensIMA reads the
 * whole file with a size cap. DicomScanner walks the DICOM element stream to find two top-level
 * elements by tag. parseSiemensCSA turns the first of them into a name-to-text map of acquisition
 * values, and the second is decoded as complex points. The scanner results are string_views into
 * the file bytes, so those bytes must outlive everything that uses them. Every multi-byte integer
 * here is read as little endian, whatever the byte order of the host.
 */
#include "siemens.h"

#include "core/exceptions.h"
#include "specIO.h"
#include "reader.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

namespace tarvik {

using namespace loader;

namespace {

// Spectroscopy files are small; larger ones are refused before they are read.
constexpr std::uintmax_t IMA_MAX_BYTES = 256u << 20;

// Reads four bytes at offset as a little-endian integer, swapping them on a big-endian host. The
// check subtracts from the size instead of adding to the offset, so an offset near the top of
// size_t cannot wrap past it. The error names the CSA header because that blob is what every
// caller reads.
std::uint32_t u32At(std::string_view blob, std::size_t offset, const std::string& path) {
    if (offset > blob.size() || blob.size() - offset < 4)
        throw LoadException(path + ": the CSA header ends inside an element (offset " + std::to_string(offset) + ")");
    std::uint32_t v;
    std::memcpy(&v, blob.data() + offset, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

// The two top-level elements a Siemens spectroscopy file needs, read from the
// DICOM container by a small bounds-checked reader. (GDCM, the library meant
// for this, aborts the process on an assertion for some malformed files.)
struct DicomElements {
    // Both views point into the bytes given to DicomScanner and are empty when the element is
    // absent. A later top-level element with the same tag replaces an earlier one.
    std::optional<std::string_view> csa, data;  // (0029,1110), (7FE1,1010)
};

// Walks a DICOM byte stream without building a tree, recording only the two top-level elements of
// DicomElements. It keeps a reference to the path string, so that string must outlive the scanner.
class DicomScanner {
public:
    DicomScanner(std::string_view bytes, const std::string& path) : b_(bytes), path_(path) {}

    DicomElements scan() {
        std::size_t pos = 0;
        bool explicitVR = true;
        // A file with the 128-byte preamble and the DICM marker starts its elements at byte 132,
        // after a file meta group whose elements all have group 0x0002.
        if (b_.size() >= 132 && b_.substr(128, 4) == "DICM") {
            pos = 132;
            std::string syntax;
            // the file meta group is always explicit VR little endian
            while (pos + 4 <= b_.size() && u16(pos) == 0x0002) {
                const Element e = element(pos, true);
                if (e.length == undefinedLength) fail("its file meta group is malformed");
                // (0002,0010) holds the transfer syntax UID, which is passed through scrubber
                // before it is compared.
                if (e.tag == 0x00020010) syntax = scrubber(std::string(b_.substr(e.value, e.length)));
                pos = e.value + e.length;
            }
            // The UID tested here selects implicit VR, and the two refused UIDs get an error. Any
            // other value keeps explicit VR little endian for the data set, including no value at
            // all when (0002,0010) is missing.
            if (syntax == "1.2.840.10008.1.2") explicitVR = false;
            else if (syntax == "1.2.840.10008.1.2.2" || syntax == "1.2.840.10008.1.2.1.99")
                fail("its transfer syntax " + syntax + " (big endian or deflated) is not supported");
        } else {
            // files without the preamble are implicit VR little endian
            explicitVR = false;
        }
        DicomElements out;
        // Parsing runs to the end of the buffer at depth 0 and records into out; nested items
        // record nothing.
        dataset(pos, b_.size(), explicitVR, 0, &out);
        return out;
    }

private:
    struct Element {
        std::uint32_t tag;
        std::size_t value;
        std::size_t length;  // undefinedLength for an undefined length
        bool sequence;
    };
    // Marks an element whose 32-bit length field was 0xFFFFFFFF, so that it is never mistaken for
    // a real length.
    static constexpr std::size_t undefinedLength = ~std::size_t(0);

    [[noreturn]] void fail(const std::string& why) const {
        throw LoadException(path_ + " is not a readable DICOM file: " + why);
    }
    // Assembles the two bytes low byte first, so the result is little endian on any host. Running
    // off the end fails instead of reading past the buffer.
    std::uint16_t u16(std::size_t at) const {
        if (at > b_.size() || b_.size() - at < 2) fail("it ends inside an element");
        return static_cast<std::uint16_t>(static_cast<unsigned char>(b_[at]) |
                                          (static_cast<unsigned char>(b_[at + 1]) << 8));
    }
    // Two little-endian halves, low half first: the bytes 01 00 02 00 give 0x00020001.
    std::uint32_t u32(std::size_t at) const { return u16(at) | (static_cast<std::uint32_t>(u16(at + 2)) << 16); }

    Element element(std::size_t pos, bool explicitVR) const {
        Element e{};
        // The group goes into the high 16 bits and the element number into the low 16, so
        // (0029,1110) compares as 0x00291110.
        e.tag = (static_cast<std::uint32_t>(u16(pos)) << 16) | u16(pos + 2);
        std::uint32_t len = 0;
        const bool delimiter = (e.tag >> 16) == 0xFFFE;
        // Item and delimiter tags of group 0xFFFE carry no VR even in explicit VR, so they take
        // the implicit layout below.
        if (explicitVR && !delimiter) {
            if (pos + 6 > b_.size()) fail("it ends inside an element");
            const std::string_view vr = b_.substr(pos + 4, 2);
            static const char* const longForms[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                                    "SV", "UC", "UN", "UR", "UT", "UV"};
            bool isLong = false;
            for (const char* l : longForms) isLong = isLong || vr == l;
            // Long VRs have two reserved bytes after the VR and then a 4-byte length. An element
            // at byte 200 has its length at 208 and its value at 212. A short VR at byte 200 has a
            // 2-byte length at 206 and its value at 208.
            if (isLong) {
                len = u32(pos + 8);
                e.value = pos + 12;
            } else {
                len = u16(pos + 6);
                e.value = pos + 8;
            }
            e.sequence = vr == "SQ";
        } else {
            // Implicit layout: a 4-byte tag, a 4-byte length, and the value at pos + 8.
            len = u32(pos + 4);
            e.value = pos + 8;
        }
        // An undefined length has no end to check here; sequence() walks the items that follow.
        if (len == 0xFFFFFFFFu) {
            e.length = undefinedLength;
            e.sequence = true;  // a sequence or encapsulated pixel data: items follow
        } else {
            e.length = len;
            // Written as a subtraction, so a huge length cannot wrap e.value + e.length past the
            // buffer size.
            if (e.value > b_.size() || b_.size() - e.value < e.length)
                fail("an element is longer than the file");
        }
        return e;
    }

    // Reads elements from pos up to end (or up to an item delimiter when
    // `untilDelimiter`); returns the position after what was read.
    std::size_t dataset(std::size_t pos, std::size_t end, bool explicitVR, int depth, DicomElements* top,
                        bool untilDelimiter = false) const {
        // Each nested sequence passes through sequence() and then dataset() and adds 2 to depth.
        // The limit therefore allows about 16 levels of nesting before the recursion is refused.
        if (depth > 32) fail("its sequences nest too deeply");
        while (pos < end) {
            if (end - pos < 8) {
                // Fewer than 8 bytes cannot hold an element header. At top level they are accepted
                // as padding; inside an item they mean a truncated file.
                if (depth == 0) return end;  // trailing padding
                fail("it ends inside an element");
            }
            const Element e = element(pos, explicitVR);
            if (e.tag == 0xFFFEE00Du) {  // item delimiter
                if (!untilDelimiter) fail("an item ends where none began");
                return e.value;
            }
            if ((e.tag >> 16) == 0xFFFE) fail("an item stands outside a sequence");
            // Undefined-length elements (sequences or encapsulated pixel data) are skipped item by
            // item, and their contents are never recorded.
            if (e.length == undefinedLength) {
                pos = sequence(e.value, end, explicitVR, depth + 1);
                continue;
            }
            // Only top-level elements with a defined length are recorded. A defined-length
            // sequence is skipped as one block without looking inside.
            if (top) {
                if (e.tag == 0x00291110u) top->csa = b_.substr(e.value, e.length);
                if (e.tag == 0x7FE11010u) top->data = b_.substr(e.value, e.length);
            }
            pos = e.value + e.length;
        }
        // Reaching end while looking for an item delimiter means the item was never closed.
        if (untilDelimiter) fail("an item has no end");
        return pos;
    }

    // Items of a sequence of undefined length up to its delimiter.
    std::size_t sequence(std::size_t pos, std::size_t end, bool explicitVR, int depth) const {
        if (depth > 32) fail("its sequences nest too deeply");
        // Items use the implicit layout whatever the transfer syntax: a 4-byte tag, a 4-byte
        // length, then the value.
        while (true) {
            if (pos >= end || end - pos < 8) fail("a sequence has no end");
            const std::uint32_t tag = (static_cast<std::uint32_t>(u16(pos)) << 16) | u16(pos + 2);
            const std::uint32_t len = u32(pos + 4);
            pos += 8;
            // The sequence delimiter ends the loop, and the returned position lies just past its 8
            // bytes.
            if (tag == 0xFFFEE0DDu) return pos;  // sequence delimiter
            if (tag != 0xFFFEE000u) fail("a sequence holds something other than items");
            if (len == 0xFFFFFFFFu) {
                // An undefined-length item is read as a nested data set up to its item delimiter,
                // and the call returns the position after that delimiter.
                pos = dataset(pos, end, explicitVR, depth + 1, nullptr, true);
            } else {
                // pos is at most end here, because the check above left at least 8 bytes before
                // pos advanced by 8.
                if (end - pos < len) fail("an item is longer than the file");
                pos += len;
            }
        }
    }

    std::string_view b_;
    const std::string& path_;
};

}  // namespace

// Layout read here: a 16-byte header (8 fixed bytes, the element count at 8 and 77 at 12). Each
// element then has an 84-byte header: a 64-byte name, the item count at 76 and a mark at 80. Each
// item has a 16-byte header of four 32-bit words, followed by len1 bytes padded to a multiple of
// 4.
std::map<std::string, std::string> parseSiemensCSA(std::string_view blob, const std::string& filePath) {
    static const char head[8] = {'S', 'V', '1', '0', 4, 3, 2, 1};
    if (blob.size() < 16 || std::memcmp(blob.data(), head, 8) != 0 || u32At(blob, 12, filePath) != 77)
        throw LoadException("IMA file not as expected: wrong first bytes");
    // The count is bounded before the loop. A 100-byte blob has room for (100 - 16) / 84 = 1
    // element, so a count of 2 is refused before anything is read.
    const std::uint32_t count = u32At(blob, 8, filePath);
    // every element takes at least its 84-byte header
    if (count > (blob.size() - 16) / 84)
        throw LoadException(filePath + ": the CSA header declares " + std::to_string(count) +
                            " elements, more than it can hold");
    std::map<std::string, std::string> out;
    std::size_t pos = 16;
    for (std::uint32_t e = 0; e < count; ++e) {
        if (blob.size() - pos < 84)
            throw LoadException(filePath + ": the CSA header ends inside element " + std::to_string(e + 1));
        const std::string name = scrubber(std::string(blob.substr(pos, 64)));
        const std::uint32_t items = u32At(blob, pos + 76, filePath);
        const std::uint32_t mark = u32At(blob, pos + 80, filePath);
        if (mark != 77 && mark != 205) throw LoadException("IMA file not as expected: missing checkBit");
        // Each item needs at least its 16-byte header, so more items than the remaining bytes
        // could hold are refused up front.
        if (items > (blob.size() - pos - 84) / 16)
            throw LoadException(filePath + ": CSA element " + name + " declares " + std::to_string(items) +
                                " items, more than the header can hold");
        pos += 84;
        for (std::uint32_t k = 0; k < items; ++k) {
            const std::uint32_t len0 = u32At(blob, pos, filePath), len1 = u32At(blob, pos + 4, filePath);
            const std::uint32_t itemMark = u32At(blob, pos + 8, filePath), len3 = u32At(blob, pos + 12, filePath);
            // An item is refused only when len1 differs from both len0 and len3, or when its mark
            // is neither 77 nor 205.
            if ((len0 != len1 && len1 != len3) || (itemMark != 77 && itemMark != 205))
                throw LoadException("IMA file does not seem to be correct");
            // Values are padded to 4 bytes. For len1 = 5, padded is 8 and the next item starts 16
            // + 8 = 24 bytes on.
            const std::uint64_t padded = (static_cast<std::uint64_t>(len1) + 3) / 4 * 4;
            if (padded > blob.size() - pos - 16)
                throw LoadException(filePath + ": CSA element " + name + " has an item longer than the header");
            // Only the first item's text is kept. emplace leaves an earlier element of the same
            // name in place.
            if (k == 0) out.emplace(name, scrubber(std::string(blob.substr(pos + 16, len1))));
            pos += 16 + static_cast<std::size_t>(padded);
        }
    }
    return out;
}

Spectrum loadSiemensIMA(const std::string& filePath) {
    const std::string bytes = readFile(filePath, "Siemens IMA file", IMA_MAX_BYTES);
    const DicomElements found = DicomScanner(bytes, filePath).scan();
    if (!found.csa) throw LoadException(filePath + ": the DICOM file has no Siemens spectroscopy header (0029,1110)");
    const std::optional<std::string_view> csa = found.csa;
    const std::map<std::string, std::string> values = parseSiemensCSA(*csa, filePath);
    auto value = [&](const char* name) {
        const auto it = values.find(name);
        if (it == values.end() || it->second.empty())
            throw LoadException(filePath + ": the Siemens header has no value of " + std::string(name));
        return it->second;
    };
    const std::string colsText = value("DataPointColumns"), dwellText = value("RealDwellTime"),
                      freqText = value("ImagingFrequency");
    const std::optional<std::int64_t> cols = parseWhole(colsText);
    const std::optional<double> dwell = parseReal(dwellText), mhz = parseReal(freqText);
    // The point count must lie between 1 and 2^31, which also keeps 8 * n from overflowing in the
    // size check.
    if (!cols || *cols < 1 || *cols > (std::int64_t(1) << 31))
        throw LoadException(filePath + ": DataPointColumns '" + colsText + "' is not a positive number of points");
    if (!dwell || !std::isfinite(*dwell) || *dwell <= 0.0)
        throw LoadException(filePath + ": RealDwellTime '" + dwellText + "' is not a positive time");
    if (!mhz || !std::isfinite(*mhz))
        throw LoadException(filePath + ": ImagingFrequency '" + freqText + "' is not a number");
    const std::optional<std::string_view> raw = found.data;
    if (!raw) throw LoadException(filePath + ": the DICOM file has no spectroscopy data (7FE1,1010)");
    const auto n = static_cast<std::size_t>(*cols);
    // Each point is 8 bytes, two little-endian 32-bit floats, so 1024 columns need exactly 8192
    // bytes; any other size is refused.
    if (raw->size() != 8 * n)
        throw LoadException(filePath + ": the spectroscopy data holds " + std::to_string(raw->size()) +
                            " bytes, but DataPointColumns " + colsText + " needs " + std::to_string(8 * n));
    std::vector<cplx> points(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::uint32_t u[2];
        std::memcpy(u, raw->data() + 8 * k, 8);
        if constexpr (std::endian::native == std::endian::big) {
            u[0] = __builtin_bswap32(u[0]);
            u[1] = __builtin_bswap32(u[1]);
        }
        // The imaginary part is negated, so each stored point becomes its complex conjugate.
        points[k] = cplx(std::bit_cast<float>(u[0]), -static_cast<double>(std::bit_cast<float>(u[1])));
    }
    // The dwell time is taken in nanoseconds: 250000 gives 2.5e-4 s and a width of 4000 Hz. A
    // dwell small enough to overflow the reciprocal is refused on the next line.
    const double sw = 1.0 / (*dwell * 1e-9);
    if (!std::isfinite(sw)) throw LoadException(filePath + ": RealDwellTime '" + dwellText + "' is too small");
    // ImagingFrequency is taken in MHz and stored in Hz, so 123.2 becomes 1.232e8.
    Spectrum s(NDArray(Shape{n}, std::move(points)), {*mhz * 1e6}, {sw});
    s.addHistory("Siemens IMA data loaded from " + filePath);
    return s;
}

}  // namespace tarvik
