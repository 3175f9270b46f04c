/*
 * Reads Bruker NMR data into Spectrum objects from three sources: raw TopSpin fid/ser files,
 * processed TopSpin spectra, and WinNMR one-dimensional files. Each loader first parses its
 * parameter files with brukerTopspinGetPars and checks the values it needs: sizes, frequencies,
 * widths, byte order and sample type. It then opens the binary files through DataFile, which
 * checks each file's length before reading and converts samples to doubles in fixed-size chunks.
 * Raw data keeps the file's point order. Processed data is reversed and, for several dimensions,
 * moved out of its submatrices by processedIndex. Acquisition metadata comes from acquisition
 * parameters wherever those are at hand.
 */
#include "bruker.h"

#include "core/exceptions.h"
#include "core/hugePages.h"
#include "core/literal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

namespace tarvik {

namespace fs = std::filesystem;

namespace {

// ---- binary data ----------------------------------------------------------------

enum class Sample { Int32, Float32, Float64 };

// Int32 and Float32 samples take 4 bytes and Float64 takes 8, and both readers size their chunks
// and strides from this. Float32 is used only by the WinNMR loader, because dataType never returns
// it.
std::size_t sampleBytes(Sample t) { return t == Sample::Float64 ? 8 : 4; }

// Raw data type of TopSpin files: DTYPA / DTYPP 0 is int32, 2 is float64.
Sample dataType(const BrukerPars& pars, const std::string& name, const std::string& file) {
    if (!brukerPar(pars, name)) return Sample::Int32;  // older files do not write it
    // Once the parameter is present it must be an integer. Any value other than 0 or 2 is refused
    // below.
    const std::int64_t t = requireInteger(pars, name, file, 0);
    if (t == 0) return Sample::Int32;
    if (t == 2) return Sample::Float64;
    throw LoadException(file + ": parameter " + name + " " + intText(t) +
                        " is not a supported data type (0 = 32-bit integers, 2 = 64-bit reals)");
}

// Multiplies sizes in 64 bits and throws LoadException instead of wrapping around, naming `what`
// (a file path) in the message. Every size product passes through here before it reaches an
// allocation or a file-length check.
std::uint64_t mulChecked(std::uint64_t a, std::uint64_t b, const std::string& what) {
    std::uint64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) throw LoadException(what + ": the data size overflows");
    return r;
}

// Sequential reader of one data file with its size known up front.
class DataFile {
public:
    // Records the size before opening the file, so the needAtLeast and needExactly checks can run
    // before any read. A missing path, a size error or a failed open each throws. f_ is therefore
    // never null once construction succeeds.
    explicit DataFile(std::string path) : path_(std::move(path)) {
        std::error_code ec;
        if (!fs::is_regular_file(path_, ec)) throw LoadException("Bruker data file is missing: " + path_);
        size_ = fs::file_size(path_, ec);
        if (ec) throw LoadException("Cannot read the Bruker data file " + path_ + ": " + ec.message());
        f_ = std::fopen(path_.c_str(), "rb");
        if (!f_) throw LoadException("Cannot open the Bruker data file " + path_);
    }
    // Copying is deleted because the destructor closes f_, and a copy would close the same FILE
    // twice.
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;
    ~DataFile() { std::fclose(f_); }

    std::uint64_t size() const { return size_; }
    const std::string& path() const { return path_; }

    // Refuses the file when it is shorter than `bytes`; `why` names the fields.
    void needAtLeast(std::uint64_t bytes, const std::string& why) const {
        if (size_ < bytes)
            throw LoadException(path_ + ": the file holds " + std::to_string(size_) + " bytes, but " + why + " need " +
                                std::to_string(bytes));
    }
    // Like needAtLeast, but any length other than `bytes` is refused. It is used where the
    // parameters fix a file's length exactly.
    void needExactly(std::uint64_t bytes, const std::string& why) const {
        if (size_ != bytes)
            throw LoadException(path_ + ": the file holds " + std::to_string(size_) + " bytes, but " + why + " need " +
                                std::to_string(bytes));
    }

    // Calls sink(index, value) for the next n samples in file order.
    template <class Sink> void read(std::size_t n, Sample t, bool bigEndian, Sink&& sink) {
        // swap is true when the file's byte order differs from the machine's. For example, a
        // big-endian file on a little-endian machine gives true != false, which is true.
        const bool swap = bigEndian != (std::endian::native == std::endian::big);
        const std::size_t bytes = sampleBytes(t);
        // perChunk is the number of whole samples that fit the 64 KiB buffer: 16384 for 4-byte
        // samples and 8192 for 8-byte ones.
        const std::size_t perChunk = CHUNK / bytes;
        std::size_t done = 0;
        while (done < n) {
            const std::size_t count = std::min(perChunk, n - done);
            // fread counts whole items, so a file that ends inside a chunk, even partway through a
            // sample, throws instead of yielding partial data.
            if (std::fread(buffer_.data(), bytes, count, f_) != count)
                throw LoadException("Cannot read the Bruker data file " + path_ + ": it ended early");
            const unsigned char* p = buffer_.data();
            switch (t) {
                case Sample::Int32:
                    for (std::size_t k = 0; k < count; ++k, p += 4) {
                        std::uint32_t u;
                        // memcpy copies the bytes out of the buffer instead of casting the
                        // pointer, which avoids misaligned reads and aliasing problems before the
                        // bits are reinterpreted.
                        std::memcpy(&u, p, 4);
                        if (swap) u = __builtin_bswap32(u);
                        // The unsigned bits are reread as a two's-complement int32, then widened
                        // to double, which holds every int32 exactly.
                        sink(done + k, static_cast<double>(static_cast<std::int32_t>(u)));
                    }
                    break;
                case Sample::Float32:
                    for (std::size_t k = 0; k < count; ++k, p += 4) {
                        std::uint32_t u;
                        std::memcpy(&u, p, 4);
                        if (swap) u = __builtin_bswap32(u);
                        sink(done + k, static_cast<double>(std::bit_cast<float>(u)));
                    }
                    break;
                case Sample::Float64:
                    for (std::size_t k = 0; k < count; ++k, p += 8) {
                        std::uint64_t u;
                        std::memcpy(&u, p, 8);
                        if (swap) u = __builtin_bswap64(u);
                        sink(done + k, std::bit_cast<double>(u));
                    }
                    break;
            }
            // The sink's index is done + k, so it counts samples across all chunks of this call,
            // starting at 0.
            done += count;
        }
    }

    // Appends the next `points` complex points (real and imaginary part one
    // after the other) to `out`, converted in one pass per chunk.
    void readComplex(std::size_t points, Sample t, bool bigEndian, std::vector<cplx>& out) {
        const bool swap = bigEndian != (std::endian::native == std::endian::big);
        // A complex point is one real and one imaginary sample, so a pair is 8 or 16 bytes and a
        // chunk holds 8192 or 4096 points.
        const std::size_t pair = 2 * sampleBytes(t);
        const std::size_t perChunk = CHUNK / pair;
        for (std::size_t done = 0; done < points;) {
            const std::size_t count = std::min(perChunk, points - done);
            if (std::fread(buffer_.data(), pair, count, f_) != count)
                throw LoadException("Cannot read the Bruker data file " + path_ + ": it ended early");
            const unsigned char* p = buffer_.data();
            switch (t) {
                case Sample::Int32:
                    for (std::size_t k = 0; k < count; ++k, p += 8) {
                        std::uint32_t u[2];
                        std::memcpy(u, p, 8);
                        if (swap) {
                            u[0] = __builtin_bswap32(u[0]);
                            u[1] = __builtin_bswap32(u[1]);
                        }
                        // Each point is appended to `out`. loadBrukerTopspin reserves the whole
                        // array beforehand, so these appends do not reallocate partway through.
                        out.emplace_back(static_cast<double>(static_cast<std::int32_t>(u[0])),
                                         static_cast<double>(static_cast<std::int32_t>(u[1])));
                    }
                    break;
                case Sample::Float32:
                    for (std::size_t k = 0; k < count; ++k, p += 8) {
                        std::uint32_t u[2];
                        std::memcpy(u, p, 8);
                        if (swap) {
                            u[0] = __builtin_bswap32(u[0]);
                            u[1] = __builtin_bswap32(u[1]);
                        }
                        out.emplace_back(static_cast<double>(std::bit_cast<float>(u[0])),
                                         static_cast<double>(std::bit_cast<float>(u[1])));
                    }
                    break;
                case Sample::Float64:
                    for (std::size_t k = 0; k < count; ++k, p += 16) {
                        std::uint64_t u[2];
                        std::memcpy(u, p, 16);
                        if (swap) {
                            u[0] = __builtin_bswap64(u[0]);
                            u[1] = __builtin_bswap64(u[1]);
                        }
                        out.emplace_back(std::bit_cast<double>(u[0]), std::bit_cast<double>(u[1]));
                    }
                    break;
            }
            done += count;
        }
    }

    // Moves forward from the current position past bytes that are not read. A zero count returns
    // without seeking.
    void skip(std::uint64_t bytes) {
        if (bytes == 0) return;
        if (std::fseek(f_, static_cast<long>(bytes), SEEK_CUR) != 0)
            throw LoadException("Cannot read the Bruker data file " + path_);
    }

private:
    // Both readers work through this fixed buffer chunk by chunk, so their memory use does not
    // grow with the file size.
    static constexpr std::size_t CHUNK = 1u << 16;
    std::string path_;
    std::FILE* f_ = nullptr;
    std::uint64_t size_ = 0;
    // The buffer is held inline, so each DataFile object carries 64 KiB.
    std::array<unsigned char, CHUNK> buffer_{};
};

// ---- paths and metadata -----------------------------------------------------------

// The directory a loader works in: the path itself or the directory of a file.
fs::path workDir(const std::string& filePath) {
    // Trailing slashes are stripped, but a lone "/" is kept, so "exp/1/" is tested as "exp/1".
    std::string p = filePath;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    std::error_code ec;
    // An error such as a missing path reads as "not a directory", and the parent is used instead.
    // "exp/1/fid" gives "exp/1", and a bare "fid" has an empty parent and gives ".".
    if (fs::is_directory(p, ec)) return fs::path(p);
    fs::path parent = fs::path(p).parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Any filesystem error reports false instead of throwing.
bool isFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Replaces the value of the first entry with this key, keeping its position, or appends a new pair
// when the key is absent.
void setMeta(MetaData& meta, const std::string& key, std::string value) {
    for (auto& [k, v] : meta)
        if (k == key) {
            v = std::move(value);
            return;
        }
    meta.emplace_back(key, std::move(value));
}

// Text of the recycle delay D1: element 1 of the delay array.
std::optional<std::string> delayOne(const BrukerPars& pars) {
    // D must be a list of at least two items. Any other shape leaves D1 unknown.
    const Value* d = brukerPar(pars, "D");
    if (!d || !d->is<List>() || d->as<List>().items.size() < 2) return std::nullopt;
    return brukerParText(d->as<List>().items[1]);
}

// The acquisition time: AQ where a file holds it, else TD / (2 SW_h), which
// is how the spectrometer derives AQ (TD counts real and imaginary points).
std::optional<std::string> acquisitionTime(const BrukerPars& pars) {
    // AQ is used only when it converts to text. Otherwise the time is derived from TD and SW_h.
    if (const Value* aq = brukerPar(pars, "AQ"))
        if (auto text = brukerParText(*aq)) return text;
    const std::optional<double> td = brukerNumber(pars, "TD"), swh = brukerNumber(pars, "SW_h");
    // The !(x > 0) tests also refuse NaN.
    if (!td || !swh || !(*td > 0.0) || !(*swh > 0.0)) return std::nullopt;
    // For example, TD 65536 and SW_h 10000 Hz give 65536 / 20000 = 3.2768 s.
    const double t = *td / (2.0 * *swh);
    if (!std::isfinite(t)) return std::nullopt;
    return realText(t);
}

// Fills the five acquisition keys and the acquisition time. With
// stopAtMissing the first missing parameter leaves it and all later keys of
// the five at their defaults.
void fillMetaData(MetaData& meta, const BrukerPars& pars, bool stopAtMissing) {
    // The acquisition time is set before the loop, so an early return below never drops it.
    if (auto aq = acquisitionTime(pars)) setMeta(meta, "Acquisition Time [s]", *aq);
    const std::pair<const char*, const char*> keys[] = {
        {"# Scans", "NS"}, {"Receiver Gain", "RG"}, {"Experiment Name", "PULPROG"}, {"Offset [Hz]", "O1"}};
    for (const auto& [key, name] : keys) {
        const Value* v = brukerPar(pars, name);
        const std::optional<std::string> text = v ? brukerParText(*v) : std::nullopt;
        if (!text) {
            // Returning here also skips the recycle delay after the loop. With stopAtMissing, a
            // missing NS therefore leaves RG, PULPROG, O1 and D1 unset even when they are present.
            if (stopAtMissing) return;
            continue;
        }
        setMeta(meta, key, *text);
    }
    if (auto d1 = delayOne(pars)) setMeta(meta, "Recycle Delay [s]", *d1);
}

// Header arithmetic on finite but absurd values (OFFSET= 1e308) can leave the
// range of a double; such a record is refused rather than kept with an
// infinite axis.
double finiteResult(double value, const std::string& file, const std::string& field, const std::string& what) {
    // Returns the value unchanged, so the check can wrap an expression inline.
    if (!std::isfinite(value))
        throw LoadException(file + ": parameter " + field + " gives a " + what + " that is not a finite number");
    return value;
}

// The width of an indirect axis. Older TopSpin versions leave SW_h stale in
// acqu2s; the width in ppm times the carrier frequency is then the width the
// data was taken with (it matches the increment and the processed width).
double indirectWidth(const BrukerPars& pars, double swh, double sfo1) {
    // Without SW the stored SW_h stands.
    const std::optional<double> ppm = brukerNumber(pars, "SW");
    if (!ppm) return swh;
    const double fromPpm = *ppm * sfo1;
    if (!(fromPpm > 0.0) || !std::isfinite(fromPpm)) return swh;
    // SW in ppm times SFO1 in MHz gives hertz. The ppm-derived width wins only when SW_h differs
    // from it by more than 0.1 %. For example, SW 40 ppm at 100.6 MHz gives 4024 Hz, so a stored
    // 5000 is replaced while 4025 is kept.
    return std::fabs(swh - fromPpm) > 1e-3 * fromPpm ? fromPpm : swh;
}

// The reference of a processed axis: with it the highest point of a centred
// axis of `si` points reads OFFSET ppm.
double processedRef(double sf, double swp, std::int64_t si, double offset) {
    const double n = static_cast<double>(si);
    // si - si/2 - 1 indexes the highest point from the centre: 3 for both si 8 and si 7. With sf
    // 400e6 Hz, swp 8000 and si 8, highest is 3000 Hz, and OFFSET 10 ppm gives 400e6 + 3000 - 4000
    // = 399,999,000 Hz.
    const double highest = static_cast<double>(si - si / 2 - 1) * swp / n;
    return sf + highest - offset * 1e-6 * sf;
}

// ---- digital filter -------------------------------------------------------------

// Group delays (in dwell times) of the older digital filters by DSPFVS and DECIM.
const std::map<int, std::array<double, 3>>& filterTable() {
    // The table is keyed by DECIM. Its three columns belong to DSPFVS 10, 11 and 12, and NaN marks
    // a combination the table has no delay for.
    static const std::map<int, std::array<double, 3>> table = {
        {2, {44.75, 46.0, 46.311}},        {3, {33.5, 36.5, 36.53}},         {4, {66.625, 48.0, 47.87}},
        {6, {59.0833, 50.1667, 50.229}},   {8, {68.5625, 53.25, 53.289}},    {12, {60.375, 69.5, 69.551}},
        {16, {69.5313, 72.25, 71.6}},      {24, {61.0208, 70.1667, 70.184}}, {32, {70.0156, 72.75, 72.138}},
        {48, {61.3438, 70.5, 70.528}},     {64, {70.2578, 73.0, 72.348}},    {96, {61.5052, 70.6667, 70.7}},
        {128, {70.3789, 72.5, 72.524}},    {192, {61.5859, 71.3333, NAN}},   {256, {70.4395, 72.25, NAN}},
        {384, {61.6263, 71.6667, NAN}},    {512, {70.4697, 72.125, NAN}},    {768, {61.6465, 71.8333, NAN}},
        {1024, {70.4849, 72.0625, NAN}},   {1536, {61.6566, 71.9167, NAN}},  {2048, {70.4924, 72.0313, NAN}},
    };
    return table;
}

}  // namespace

std::optional<double> getBrukerFilter(const BrukerPars& pars) {
    constexpr double twoPi = 2.0 * std::numbers::pi;
    // A non-negative GRPDLY is the delay in dwell times, turned into radians by 2π; GRPDLY 76
    // gives about 477.5. A negative value falls through to the table.
    if (const auto g = brukerNumber(pars, "GRPDLY"); g && *g >= 0.0) return *g * twoPi;
    const auto dspfvs = brukerNumber(pars, "DSPFVS");
    const auto decim = brukerNumber(pars, "DECIM");
    if (!dspfvs || !decim) return std::nullopt;
    // Only these three DSPFVS values select a table column. Anything else means no known filter.
    if (*dspfvs != 10.0 && *dspfvs != 11.0 && *dspfvs != 12.0) return std::nullopt;
    // A fractional or huge DECIM is refused before the int cast, which could not represent it.
    if (*decim != std::trunc(*decim) || std::fabs(*decim) > 1e6) return std::nullopt;
    const auto& table = filterTable();
    const auto it = table.find(static_cast<int>(*decim));
    if (it == table.end()) return std::nullopt;
    // dspfvs - 10 picks column 0, 1 or 2.
    const double delay = it->second[static_cast<std::size_t>(*dspfvs) - 10];
    if (std::isnan(delay)) return std::nullopt;  // no entry for this combination
    return delay * twoPi;
}

// ---- raw TopSpin data -------------------------------------------------------------

Spectrum loadBrukerTopspin(const std::string& filePath) {
    const fs::path dir = workDir(filePath);
    // A fourth-dimension parameter file refuses the data before anything else is read.
    if (isFile(dir / "acqu4s"))
        throw LoadException((dir / "acqu4s").string() + ": Bruker data of more than three dimensions is not supported");
    std::vector<std::string> parFiles;
    const std::string acqus = (dir / "acqus").string();
    if (!isFile(acqus)) throw LoadException("Bruker parameter file is missing: " + acqus);
    // d is the number of parameter files found, with acqus always first.
    for (const char* name : {"acqus", "acqu2s", "acqu3s"})
        if (isFile(dir / name)) parFiles.push_back((dir / name).string());
    const std::size_t d = parFiles.size();

    std::vector<BrukerPars> pars;
    for (const auto& f : parFiles) pars.push_back(brukerTopspinGetPars(f));

    // per dimension in file order: direct first
    std::vector<std::int64_t> td(d);
    std::vector<double> freq(d), sw(d), ref(d);
    for (std::size_t i = 0; i < d; ++i) {
        // The direct TD counts real plus imaginary samples. Each indirect TD counts rows.
        td[i] = requireInteger(pars[i], "TD", parFiles[i], i == 0 ? 2 : 1);
        const double sfo1 = requireFinite(pars[i], "SFO1", parFiles[i]);
        // SFO1 is in MHz and freq is kept in Hz.
        freq[i] = finiteResult(sfo1 * 1e6, parFiles[i], "SFO1", "spectrometer frequency");
        sw[i] = requirePositive(pars[i], "SW_h", parFiles[i]);
        // Only indirect axes get the SW-based width correction. The direct axis keeps SW_h as
        // stored.
        if (i > 0) sw[i] = indirectWidth(pars[i], sw[i], sfo1);
        // The reference is the carrier minus the O1 offset. For example, SFO1 400.13 MHz with O1
        // 2000 Hz gives 400,128,000 Hz.
        ref[i] = finiteResult(freq[i] - requireFinite(pars[i], "O1", parFiles[i]), parFiles[i], "O1", "reference");
    }
    // Byte order and sample type come only from acqus and apply to the whole data file.
    const bool bigEndian = requireBigEndian(pars[0], "BYTORDA", acqus);
    const Sample type = dataType(pars[0], "DTYPA", acqus);
    const std::size_t bytes = sampleBytes(type);

    fs::path dataPath;
    if (isFile(dir / "fid")) dataPath = dir / "fid";
    // ser is tested after fid, so it wins when both exist.
    if (isFile(dir / "ser")) dataPath = dir / "ser";
    if (dataPath.empty()) throw LoadException("Bruker data file (fid or ser) is missing in " + dir.string());
    DataFile file(dataPath.string());

    const auto direct = static_cast<std::uint64_t>(td[0]);
    // points is the number of complex points. An odd TD leaves its last sample unread.
    const std::size_t points = static_cast<std::size_t>(direct / 2);
    Shape shape;
    std::uint64_t rows = 1;
    std::string rowText;
    // Indirect dimensions are walked from the last parameter file down, so shape lists the
    // outermost axis first and ends with the direct points. For TDs 64 (acqu3s) and 128 (acqu2s),
    // shape is {64, 128, points} and rows is 8192.
    for (std::size_t i = d; i-- > 1;) {
        shape.push_back(static_cast<std::size_t>(td[i]));
        rows = mulChecked(rows, static_cast<std::uint64_t>(td[i]), file.path());
        rowText += (rowText.empty() ? "" : " x ") + ("TD " + intText(td[i]) + " (" + parFiles[i] + ")");
    }
    shape.push_back(points);

    // rows of a multi-dimensional file are padded to whole blocks of 1024 bytes
    std::uint64_t stored = direct;
    if (d >= 2) {
        const std::uint64_t block = 1024 / bytes;
        // With int32 samples a block is 256 samples, so TD 1000 is stored as 1024 samples (4096
        // bytes). A one-dimensional fid has no padding.
        stored = mulChecked((direct + block - 1) / block, block, file.path());
    }
    const std::uint64_t rowBytes = mulChecked(stored, bytes, file.path());
    const std::string why = "TD " + intText(td[0]) + " (" + acqus + ")" + (rowText.empty() ? "" : " x " + rowText);
    // Only the implied length is demanded. Extra trailing bytes are ignored.
    if (d == 1) {
        file.needAtLeast(rowBytes, why);
    } else {
        file.needAtLeast(mulChecked(rowBytes, rows, file.path()), why);
    }

    // filled in one pass (no zero-filling first): the output is the bulk of the work
    std::vector<cplx> filled;
    // Reserving the full size lets readComplex append every row without reallocating.
    reserveValues(filled, static_cast<std::size_t>(rows) * points);
    // used is the number of samples actually read per row, which is less than `stored` when TD is
    // odd or padded.
    const std::size_t used = 2 * points;
    for (std::uint64_t r = 0; r < rows; ++r) {
        file.readComplex(points, type, bigEndian, filled);
        // Padding is skipped between rows, never after the last. For example, TD 1000 stored as
        // 1024 int32 samples skips 24 × 4 = 96 bytes.
        if (r + 1 < rows) file.skip((stored - used) * bytes);
    }
    NDArray values(shape, std::move(filled));

    // The per-dimension values are reversed so they follow shape: outermost indirect axis first,
    // direct axis last.
    std::vector<double> axFreq(freq.rbegin(), freq.rend()), axSw(sw.rbegin(), sw.rend());
    std::vector<std::optional<double>> axRef(ref.rbegin(), ref.rend());
    Spectrum::Options opts;
    opts.ref = std::move(axRef);
    // The filter phase comes only from the direct dimension's acquisition parameters.
    opts.dFilter = getBrukerFilter(pars[0]);
    Spectrum s(std::move(values), std::move(axFreq), std::move(axSw), std::move(opts));
    s.addHistory("Bruker TopSpin data loaded from " + filePath);
    // With stopAtMissing false, each metadata key is set independently of the others.
    fillMetaData(s.metaData, pars[0], false);
    return s;
}

// ---- processed TopSpin data -------------------------------------------------------

namespace {

// SI is an axis length and XDIM the submatrix edge along it. Both vectors run in the reverse of
// parameter-file order.
struct ProcessedAxes {
    std::vector<std::size_t> si, xdim;  // axis order, outermost first
};

// Position of stored value s after the file is reversed and its submatrices
// put in place (every axis then runs from low to high frequency).
inline std::size_t processedIndex(std::size_t s, const ProcessedAxes& ax, std::size_t blockSize,
                                  const std::vector<std::size_t>& blocks, const std::vector<std::size_t>& strides) {
    // s splits into a submatrix number and a position within it, each decomposed axis by axis with
    // the last axis varying fastest. The coordinate b·xdim + w is then mirrored as si - 1 -
    // coordinate. For SI {4,4} and XDIM {2,2}, stored value 5 is in submatrix 1 at position 1,
    // which is coordinates (0,3), mirrored to (3,0), so flat index 12.
    std::size_t blk = s / blockSize, within = s % blockSize, flat = 0;
    for (std::size_t a = ax.si.size(); a-- > 0;) {
        const std::size_t w = within % ax.xdim[a];
        within /= ax.xdim[a];
        const std::size_t b = blk % blocks[a];
        blk /= blocks[a];
        flat += (ax.si[a] - 1 - (b * ax.xdim[a] + w)) * strides[a];
    }
    return flat;
}

}  // namespace

Spectrum loadBrukerSpectrum(const std::string& filePath) {
    const fs::path dir = workDir(filePath);
    std::vector<std::string> parFiles;
    const std::string procs = (dir / "procs").string();
    if (!isFile(procs)) throw LoadException("Bruker parameter file is missing: " + procs);
    // d is the number of processed parameter files found, with procs always first.
    for (const char* name : {"procs", "proc2s", "proc3s"})
        if (isFile(dir / name)) parFiles.push_back((dir / name).string());
    const std::size_t d = parFiles.size();
    std::vector<BrukerPars> pars;
    for (const auto& f : parFiles) pars.push_back(brukerTopspinGetPars(f));

    ProcessedAxes ax;
    std::vector<double> freq, sw;
    std::vector<std::optional<double>> ref;
    std::uint64_t total = 1;
    // Parameter files are walked from last to first, so ax, freq, sw and ref all come out
    // outermost axis first, matching the array shape.
    for (std::size_t i = d; i-- > 0;) {
        const std::int64_t si = requireInteger(pars[i], "SI", parFiles[i], 1);
        std::int64_t xdim = si;
        // One-dimensional data has no submatrices, so XDIM is required only with two or more
        // dimensions. There, SI must split into whole submatrices.
        if (d >= 2) {
            xdim = requireInteger(pars[i], "XDIM", parFiles[i], 1);
            if (si % xdim != 0)
                throw LoadException(parFiles[i] + ": parameter SI " + intText(si) + " is not a multiple of XDIM " +
                                    intText(xdim));
        }
        const double swp = requirePositive(pars[i], "SW_p", parFiles[i]);
        const double sf = finiteResult(requireFinite(pars[i], "SF", parFiles[i]) * 1e6, parFiles[i], "SF",
                                       "spectrometer frequency");
        const double offset = requireFinite(pars[i], "OFFSET", parFiles[i]);
        ax.si.push_back(static_cast<std::size_t>(si));
        ax.xdim.push_back(static_cast<std::size_t>(xdim));
        freq.push_back(sf);
        sw.push_back(swp);
        ref.emplace_back(finiteResult(processedRef(sf, swp, si, offset), parFiles[i], "OFFSET", "reference"));
        // total is the product of all SI values. Each data file must hold exactly total samples.
        total = mulChecked(total, static_cast<std::uint64_t>(si), parFiles[i]);
    }
    // Byte order and sample type from procs apply to every data file.
    const bool bigEndian = requireBigEndian(pars[0], "BYTORDP", procs);
    const Sample type = dataType(pars[0], "DTYPP", procs);
    const std::uint64_t fileBytes = mulChecked(total, sampleBytes(type), procs);

    // (real, imaginary) file pairs with the mask of their hypercomplex part;
    // the names give the direct dimension first
    using Pair = std::pair<std::pair<const char*, const char*>, int>;
    std::vector<Pair> pairs;
    if (d == 1) {
        // Each entry names a real file, its imaginary partner and a mask. The masks are passed
        // through to HComplexData with the parts.
        pairs = {{{"1r", "1i"}, 0}};
    } else if (d == 2) {
        pairs = {{{"2rr", "2ir"}, 0}, {{"2ri", "2ii"}, 1}};
    } else {
        pairs = {{{"3rrr", "3irr"}, 0}, {{"3rir", "3iir"}, 2}, {{"3rri", "3iri"}, 1}, {{"3rii", "3iii"}, 3}};
    }
    const std::string first = (dir / pairs[0].first.first).string();
    // The first real file is the only one that must exist.
    if (!isFile(first)) throw LoadException("Bruker data file is missing: " + first);
    // Only complete pairs make hypercomplex parts; without the first one's
    // imaginary file the real spectrum stands alone (a stray 2ii is not the
    // imaginary part of 2rr).
    std::vector<Pair> used;
    if (!isFile(dir / pairs[0].first.second)) {
        // A null imaginary name marks a real-only part. The checks and reads below test for it.
        used.push_back({{pairs[0].first.first, nullptr}, 0});
    } else {
        for (const auto& p : pairs)
            if (isFile(dir / p.first.first) && isFile(dir / p.first.second)) used.push_back(p);
    }
    // Parts are ordered by ascending mask, whatever order the files were found in.
    std::sort(used.begin(), used.end(), [](const Pair& a, const Pair& b) { return a.second < b.second; });

    std::vector<std::size_t> blocks(d), strides(d);
    std::size_t blockSize = 1, stride = 1;
    // blocks[a] is the number of submatrices along axis a. Strides are row-major with the last
    // axis fastest.
    for (std::size_t a = d; a-- > 0;) {
        blocks[a] = ax.si[a] / ax.xdim[a];
        blockSize *= ax.xdim[a];
        strides[a] = stride;
        stride *= ax.si[a];
    }
    const Shape shape(ax.si.begin(), ax.si.end());
    std::string why;
    // The description lists dimensions in parameter-file order, so SI is taken from the reversed
    // axis list.
    for (std::size_t i = 0; i < d; ++i) why += (i ? " x " : "") + ("SI " + intText(static_cast<std::int64_t>(ax.si[d - 1 - i])) + " (" + parFiles[i] + ")");
    // check every file before reading any
    for (const auto& p : used) {
        // Temporary DataFile objects open each file only to check its size and close it at once,
        // so no data is read while any file is wrong.
        DataFile(( dir / p.first.first).string()).needExactly(fileBytes, why);
        if (p.first.second) DataFile((dir / p.first.second).string()).needExactly(fileBytes, why);
    }

    std::vector<NDArray> parts;
    std::vector<int> masks;
    // One-dimensional data has no submatrices, so stored value s simply goes to total - 1 - s.
    const bool plain = d == 1;
    for (const auto& p : used) {
        NDArray part(shape);
        cplx* out = part.mutableData();
        DataFile re((dir / p.first.first).string());
        re.read(static_cast<std::size_t>(total), type, bigEndian, [&](std::size_t s, double v) {
            // The real pass writes each position in full with a zero imaginary part.
            out[plain ? total - 1 - s : processedIndex(s, ax, blockSize, blocks, strides)] = cplx(v, 0.0);
        });
        if (p.first.second) {
            DataFile im((dir / p.first.second).string());
            im.read(static_cast<std::size_t>(total), type, bigEndian, [&](std::size_t s, double v) {
                // The imaginary pass changes only the imaginary part of the positions the real
                // pass filled, with the sign flipped.
                out[plain ? total - 1 - s : processedIndex(s, ax, blockSize, blocks, strides)].imag(-v);
            });
        }
        parts.push_back(std::move(part));
        masks.push_back(p.second);
    }

    Spectrum::Options opts;
    // Every axis gets 1 in spec, as in the processed WinNMR branch. The raw loaders leave spec
    // unset.
    opts.spec = std::vector<int>(d, 1);
    opts.ref = std::move(ref);
    Spectrum s(HComplexData(std::move(parts), std::move(masks)), std::move(freq), std::move(sw), std::move(opts));
    s.addHistory("Bruker spectrum data loaded from " + filePath);
    // the experiment's acquisition parameters, two directories up
    try {
        // pdata/<n> two levels up is the experiment directory. absolute and lexically_normal make
        // this work for relative paths such as ".".
        const fs::path expAcqus = fs::absolute(dir).lexically_normal().parent_path().parent_path() / "acqus";
        // With stopAtMissing true, the first missing key ends the metadata. Any LoadException or
        // filesystem error is swallowed below.
        if (isFile(expAcqus)) fillMetaData(s.metaData, brukerTopspinGetPars(expAcqus.string()), true);
    } catch (const LoadException&) {
        // metadata is optional: an unreadable acqus leaves the defaults
    } catch (const fs::filesystem_error&) {
    }
    return s;
}

// ---- WinNMR -------------------------------------------------------------------------

namespace {

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// base + ext in the file's own case; the other case when only that exists.
std::string sibling(const std::string& base, const std::string& lowerExt, bool upperCase) {
    const std::string preferred = base + (upperCase ? upper(lowerExt) : lowerExt);
    if (isFile(preferred)) return preferred;
    const std::string other = base + (upperCase ? lowerExt : upper(lowerExt));
    if (isFile(other)) return other;
    // When neither case exists, the name in the file's own case is returned, so later errors name
    // that file.
    return preferred;
}

}  // namespace

Spectrum loadBrukerWinNMR(const std::string& filePath) {
    const fs::path p(filePath);
    const std::string ext = p.extension().string();
    const std::string base = (p.parent_path() / p.stem()).string();
    // An extension with no letters, or no extension at all, counts as upper case.
    const bool upperCase = ext == upper(ext);
    std::string lowerExt = ext;
    for (auto& c : lowerExt) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    // .1r and .1i are processed data described by .fqs. Any other extension is treated as raw data
    // with an .aqs.
    if (lowerExt == ".1r" || lowerExt == ".1i") {
        const std::string fqs = sibling(base, ".fqs", upperCase);
        const BrukerPars pars = brukerTopspinGetPars(fqs);
        // XDIM is the point count of the processed spectrum here.
        const std::int64_t size = requireInteger(pars, "XDIM", fqs, 1);
        const double sf = finiteResult(requireFinite(pars, "SF", fqs) * 1e6, fqs, "SF", "spectrometer frequency");
        const double swp = requirePositive(pars, "SW_p", fqs);
        const bool bigEndian = requireBigEndian(pars, "BYTORDP", fqs);
        const double offset = requireFinite(pars, "OFFSET", fqs);
        const auto n = static_cast<std::size_t>(size);
        // Each file must hold XDIM float32 samples of 4 bytes.
        const std::uint64_t need = mulChecked(static_cast<std::uint64_t>(size), 4, fqs);
        const std::string why = "XDIM " + intText(size) + " (" + fqs + ")";
        DataFile re(sibling(base, ".1r", upperCase));
        re.needAtLeast(need, why);
        const std::string imPath = sibling(base, ".1i", upperCase);
        // The imaginary file is optional. Without it the spectrum is real only.
        std::optional<DataFile> im;
        if (isFile(imPath)) {
            im.emplace(imPath);
            im->needAtLeast(need, why);
        }
        NDArray values(Shape{n});
        cplx* out = values.mutableData();
        // Points are stored reversed, as in processed TopSpin data. The imaginary pass negates its
        // samples.
        re.read(n, Sample::Float32, bigEndian, [&](std::size_t k, double v) { out[n - 1 - k] = cplx(v, 0.0); });
        if (im) im->read(n, Sample::Float32, bigEndian, [&](std::size_t k, double v) { out[n - 1 - k].imag(-v); });
        Spectrum::Options opts;
        opts.spec = std::vector<int>{1};
        opts.ref = std::vector<std::optional<double>>{
            finiteResult(processedRef(sf, swp, size, offset), fqs, "OFFSET", "reference")};
        Spectrum s(std::move(values), {sf}, {swp}, std::move(opts));
        s.addHistory("Bruker WinNMR data loaded from " + filePath);
        return s;
    }

    const std::string aqs = sibling(base, ".aqs", upperCase);
    const BrukerPars pars = brukerTopspinGetPars(aqs);
    // TD counts real plus imaginary samples. The data file must hold TD float32 samples of 4
    // bytes.
    const std::int64_t td = requireInteger(pars, "TD", aqs, 2);
    const double freq = finiteResult(requireFinite(pars, "SFO1", aqs) * 1e6, aqs, "SFO1", "spectrometer frequency");
    const double sw = requirePositive(pars, "SW_h", aqs);
    const double ref = finiteResult(freq - requireFinite(pars, "O1", aqs), aqs, "O1", "reference");
    const bool bigEndian = requireBigEndian(pars, "BYTORDA", aqs);
    DataFile fid(sibling(base, ".fid", upperCase));
    fid.needAtLeast(mulChecked(static_cast<std::uint64_t>(td), 4, aqs), "TD " + intText(td) + " (" + aqs + ")");
    // An odd TD leaves its last sample unread.
    const std::size_t points = static_cast<std::size_t>(td / 2);
    NDArray values(Shape{points});
    cplx* out = values.mutableData();
    // Samples alternate real and imaginary. Even k starts a point, and odd k sets its imaginary
    // part unnegated; k 5 is the imaginary part of point 2.
    fid.read(2 * points, Sample::Float32, bigEndian, [&](std::size_t k, double v) {
        if (k % 2 == 0) {
            out[k / 2] = cplx(v, 0.0);
        } else {
            out[k / 2].imag(v);
        }
    });
    Spectrum::Options opts;
    opts.ref = std::vector<std::optional<double>>{ref};
    Spectrum s(std::move(values), {freq}, {sw}, std::move(opts));
    s.addHistory("Bruker WinNMR data loaded from " + filePath);
    // With stopAtMissing true, the first missing acquisition key ends the metadata.
    fillMetaData(s.metaData, pars, true);
    return s;
}

}  // namespace tarvik
