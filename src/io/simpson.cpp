/*
 * Reads and writes SIMPSON text files holding one- or two-dimensional complex data.
 * loadSimpsonFile splits the text into lines and finds the DATA line and the first END after it.
 * It takes NP, NI, SW, SW1, TYPE and FORMAT from the lines before DATA. It decodes the lines in
 * between either as one blank-separated real and imaginary pair per line, or as a packed BINARY
 * block through simpsonBinaryBytes and simpsonWordValue. simpsonText writes the plain format only,
 * which loadSimpsonFile reads back because FORMAT defaults to Normal and NI to 1.
 */
#include "simpson.h"

#include "core/atomicFile.h"
#include "core/exceptions.h"
#include "core/literal.h"
#include "reader.h"

#include <cmath>
#include <limits>

namespace tarvik {

using namespace loader;

namespace {

// Returns the trimmed text after the key; for "NP= 1024" with keyLength 3 it returns "1024".
std::string headerValue(std::string_view line, std::size_t keyLength) { return std::string(trim(line.substr(keyLength))); }

// parseWhole accepts "2048" and "2048.000" alike. Zero and negative values are refused because NP
// and NI are counts.
std::int64_t headerInteger(const std::string& text, const char* key, const std::string& path) {
    const std::optional<std::int64_t> v = parseWhole(text);
    if (!v || *v < 1) throw LoadException(path + ": " + key + " '" + text + "' is not a positive whole number");
    return *v;
}

// Refuses zero, negative, infinite and non-numeric widths.
double headerWidth(const std::string& text, const char* key, const std::string& path) {
    const std::optional<double> v = parseReal(text);
    if (!v || !std::isfinite(*v) || *v <= 0.0)
        throw LoadException(path + ": " + key + " '" + text + "' is not a positive spectral width");
    return *v;
}

}  // namespace

// Takes bit 31 as the sign, bits 23 to 30 as the exponent field and the low 23 bits as a fraction.
// It returns sign × fraction / 2^23 × 2^(exponent − 127). A word with exponent field 128 and
// fraction field 0x400000 gives 0.5 × 2 = 1.0.
double simpsonWordValue(std::uint32_t word) {
    const bool negative = (word >> 31) != 0;
    const int exponent = static_cast<int>((word >> 23) & 0xFFu);
    const double mantissa = static_cast<double>(word & 0x7FFFFFu) / 8388608.0;
    const double v = std::ldexp(mantissa, exponent - 127);
    return negative ? -v : v;
}

// Each group of four characters carries four 6-bit codes (the character minus 33) and yields three
// bytes, so a 12-character block gives 9 bytes.
std::vector<std::uint8_t> simpsonBinaryBytes(std::string_view chars, const std::string& filePath) {
    if (chars.size() % 4 != 0)
        throw LoadException(filePath + ": the BINARY data holds " + std::to_string(chars.size()) +
                            " characters, not a multiple of 4");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(chars.size() / 4 * 3);
    for (std::size_t i = 0; i < chars.size(); i += 4) {
        unsigned c[4];
        for (int k = 0; k < 4; ++k) {
            // Codes outside 0 to 63, meaning characters below '!' or above '`', are refused with
            // their 1-based position.
            const int code = static_cast<unsigned char>(chars[i + k]) - 33;
            if (code < 0 || code > 63)
                throw LoadException(filePath + ": character " + std::to_string(i + k + 1) +
                                    " of the BINARY data is outside its code");
            c[k] = static_cast<unsigned>(code);
        }
        // Byte 0 takes the six bits of the first code, with bits 4 and 5 of the second as its top
        // two bits. Byte 1 takes the low four bits of the second code and bits 2 to 5 of the
        // third. Byte 2 takes the low two bits of the third and the whole fourth code above them.
        // For the codes 1, 0, 0, 0 the bytes are 1, 0, 0.
        bytes.push_back(static_cast<std::uint8_t>((c[0] & 0x3F) | ((c[1] & 0x30) << 2)));
        bytes.push_back(static_cast<std::uint8_t>((c[1] & 0x0F) | ((c[2] & 0x3C) << 2)));
        bytes.push_back(static_cast<std::uint8_t>((c[2] & 0x03) | ((c[3] & 0x3F) << 2)));
    }
    return bytes;
}

Spectrum loadSimpsonFile(const std::string& filePath) {
    const std::string text = readFile(filePath, "SIMPSON file", TEXT_FILE_MAX_BYTES);
    std::vector<std::string_view> lines = splitLines(text);
    std::size_t dataLine = lines.size(), endLine = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view l = trim(lines[i]);
        // DATA is the first line that trims to exactly DATA. After it, the first END closes the
        // data, and any later lines are ignored.
        if (dataLine == lines.size()) {
            if (l == "DATA") dataLine = i;
        } else if (l == "END") {
            endLine = i;
            break;
        }
    }
    if (dataLine == lines.size()) throw LoadException(filePath + ": SIMPSON file without a DATA line");
    if (endLine == lines.size()) throw LoadException(filePath + ": SIMPSON file without an END line after its data");

    std::optional<std::string> np, ni, sw, sw1, type;
    std::string format = "Normal";
    // Only lines before DATA count as header, and a key given twice keeps its last value.
    for (std::size_t i = 0; i < dataLine; ++i) {
        const std::string_view l = trim(lines[i]);
        if (startsWith(l, "NP=")) np = headerValue(l, 3);
        else if (startsWith(l, "NI=")) ni = headerValue(l, 3);
        else if (startsWith(l, "SW1=")) sw1 = headerValue(l, 4);
        else if (startsWith(l, "SW=")) sw = headerValue(l, 3);
        else if (startsWith(l, "TYPE=")) type = headerValue(l, 5);
        else if (startsWith(l, "FORMAT=")) format = headerValue(l, 7);
    }
    if (!np) throw LoadException(filePath + ": SIMPSON file without NP");
    const std::int64_t nPoints = headerInteger(*np, "NP", filePath);
    // Without NI the file is one-dimensional, and NI=1 is treated the same way.
    const std::int64_t nRows = ni ? headerInteger(*ni, "NI", filePath) : 1;
    if (!type) throw LoadException(filePath + ": SIMPSON file without TYPE");
    int domain;
    // TYPE is matched by substring, FID first, so a text containing both is read as FID. Domain 0
    // means FID and 1 means SPE, the same codes simpsonText writes back.
    if (type->find("FID") != std::string::npos) domain = 0;
    else if (type->find("SPE") != std::string::npos) domain = 1;
    else throw LoadException(filePath + ": SIMPSON TYPE '" + *type + "' is neither FID nor SPE");
    if (!sw) throw LoadException(filePath + ": SIMPSON file without SW");
    const double width = headerWidth(*sw, "SW", filePath);
    double width1 = 0.0;
    // SW1 is required and checked only for two-dimensional data; with one row it is ignored even
    // if present.
    if (nRows != 1) {
        if (!sw1) throw LoadException(filePath + ": two-dimensional SIMPSON file without SW1");
        width1 = headerWidth(*sw1, "SW1", filePath);
    }
    std::int64_t total = 0;
    if (__builtin_mul_overflow(nPoints, nRows, &total))
        throw LoadException(filePath + ": NP x NI overflows");

    // BINARY is found by a case-sensitive substring search. Any other format must read NORMAL in
    // any letter case, and the default Normal passes.
    const bool binary = format.find("BINARY") != std::string::npos;
    if (!binary && upperCase(format) != "NORMAL")
        throw LoadException(filePath + ": SIMPSON FORMAT '" + format + "' is not supported");

    std::vector<cplx> values;
    if (!binary) {
        std::size_t count = 0;
        // Non-blank lines are counted first, so a count different from NP × NI is refused before
        // any number is parsed.
        for (std::size_t i = dataLine + 1; i < endLine; ++i)
            if (!trim(lines[i]).empty()) ++count;
        if (count != static_cast<std::uint64_t>(total))
            throw LoadException(filePath + ": the data holds " + std::to_string(count) + " points, but NP x NI is " +
                                std::to_string(total));
        values.reserve(count);
        for (std::size_t i = dataLine + 1; i < endLine; ++i) {
            if (trim(lines[i]).empty()) continue;
            const std::vector<std::string_view> f = blankFields(lines[i]);
            std::optional<double> re, im;
            // A line must split into exactly two fields. One or three fields leave re or im empty,
            // and the line is refused with its 1-based number.
            if (f.size() == 2) {
                re = parseReal(f[0]);
                im = parseReal(f[1]);
            }
            if (!re || !im)
                throw LoadException(filePath + ": line " + std::to_string(i + 1) +
                                    " is not a real and an imaginary number");
            values.emplace_back(*re, *im);
        }
    } else {
        std::string chars;
        // Joining the trimmed lines drops the line breaks inside the BINARY block.
        for (std::size_t i = dataLine + 1; i < endLine; ++i) chars += trim(lines[i]);
        const std::vector<std::uint8_t> bytes = simpsonBinaryBytes(chars, filePath);
        // Each point needs two 4-byte words. One point takes 8 bytes, which are encoded as three
        // 3-byte groups, so 12 characters decode to 9 bytes. That gives words = 2 with one spare
        // byte, and 2 / 2 = 1 point matches NP × NI = 1.
        const std::size_t words = bytes.size() / 4;
        // the encoder pads the last group of 3 bytes: up to 2 bytes are spare
        if (words % 2 != 0 || bytes.size() - 4 * words > 2 || words / 2 != static_cast<std::uint64_t>(total))
            throw LoadException(filePath + ": the BINARY data holds " + std::to_string(words / 2) +
                                " points, but NP x NI is " + std::to_string(total));
        values.reserve(words / 2);
        for (std::size_t w = 0; w < words; w += 2) {
            auto word = [&](std::size_t k) {
                const std::uint8_t* b = bytes.data() + 4 * k;
                // Each word is built low byte first, whatever the byte order of the host.
                return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                       (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
            };
            values.emplace_back(simpsonWordValue(word(w)), simpsonWordValue(word(w + 1)));
        }
    }

    // These casts are valid because NP and NI are at least 1 and their product fits in int64.
    const auto p = static_cast<std::size_t>(nPoints), r = static_cast<std::size_t>(nRows);
    Spectrum::Options opts;
    std::vector<double> freq, widths;
    Shape shape;
    if (nRows == 1) {
        shape = {p};
        freq = {0.0};
        widths = {width};
        opts.spec = std::vector<int>{domain};
    } else {
        // Rows go on the first axis with SW1 and points on the second with SW. Both reference
        // frequencies are 0 and both axes share one domain.
        shape = {r, p};
        freq = {0.0, 0.0};
        widths = {width1, width};
        opts.spec = std::vector<int>{domain, domain};
    }
    Spectrum s(NDArray(shape, std::move(values)), std::move(freq), std::move(widths), std::move(opts));
    s.addHistory("SIMPSON data loaded from " + filePath);
    return s;
}

// Writes the plain format. NP is the size of the last axis, and for 2D data NI and SW1 belong to
// the first axis. TYPE is SPE when the domain code is 1 and FID otherwise. DATA is followed by one
// real-imaginary line per point of the first data part, and the text ends with END and no line
// break.
std::string simpsonText(const Spectrum& spectrum) {
    const std::size_t nd = spectrum.ndim();
    if (nd > 2) throw SpectrumException("Saving to Simpson format only allowed for 1D and 2D data!");
    // Both axes must share one domain because the format holds a single TYPE.
    for (std::size_t a = 1; a < nd; ++a)
        if (spectrum.spec[a] != spectrum.spec[0])
            throw SpectrumException("Saving to Simpson format not allowed for mixed time/frequency domain data!");
    const NDArray& part = spectrum.data.data.at(0);
    const Shape shape = part.shape();
    std::string out = "SIMP\n";
    if (nd == 2) {
        out += "NP=" + intText(static_cast<std::int64_t>(shape[1])) + "\n";
        out += "NI=" + intText(static_cast<std::int64_t>(shape[0])) + "\n";
        out += "SW=" + realText(spectrum.sw[1]) + "\n";
        out += "SW1=" + realText(spectrum.sw[0]) + "\n";
    } else {
        out += "NP=" + intText(static_cast<std::int64_t>(shape[0])) + "\n";
        out += "SW=" + realText(spectrum.sw[0]) + "\n";
    }
    out += spectrum.spec[0] == 1 ? "TYPE=SPE\n" : "TYPE=FID\n";
    out += "DATA\n";
    const cplx* v = part.data();
    for (std::size_t k = 0; k < part.size(); ++k) {
        out += realText(v[k].real());
        out += ' ';
        out += realText(v[k].imag());
        out += '\n';
    }
    out += "END";
    return out;
}

// The whole text is built before it is handed with options to writeFileAtomic, so a spectrum that
// simpsonText refuses writes nothing.
void saveSimpsonFile(const std::string& filePath, const Spectrum& spectrum, const SaveOptions& options) {
    writeFileAtomic(filePath, simpsonText(spectrum), options);
}

}  // namespace tarvik
