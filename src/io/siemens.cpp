#include "siemens.h"

#include "core/exceptions.h"
#include "specIO.h"
#include "textLoad.h"

#include <gdcmDataSet.h>
#include <gdcmReader.h>
#include <gdcmTrace.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace tarvik {

namespace {

// Spectroscopy files are small; larger ones are refused before GDCM reads them.
constexpr std::uintmax_t IMA_MAX_BYTES = 256u << 20;

std::uint32_t u32At(std::string_view blob, std::size_t offset, const std::string& path) {
    if (offset > blob.size() || blob.size() - offset < 4)
        throw LoadException(path + ": the CSA header ends inside an element (offset " + std::to_string(offset) + ")");
    std::uint32_t v;
    std::memcpy(&v, blob.data() + offset, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

// Raw bytes of an element; empty when absent.
std::optional<std::string> elementBytes(const gdcm::DataSet& ds, std::uint16_t group, std::uint16_t element) {
    const gdcm::Tag tag(group, element);
    if (!ds.FindDataElement(tag)) return std::nullopt;
    const gdcm::ByteValue* bv = ds.GetDataElement(tag).GetByteValue();
    if (!bv || !bv->GetPointer()) return std::nullopt;
    return std::string(bv->GetPointer(), bv->GetLength());
}

}  // namespace

std::map<std::string, std::string> parseSiemensCSA(std::string_view blob, const std::string& filePath) {
    static const char head[8] = {'S', 'V', '1', '0', 4, 3, 2, 1};
    if (blob.size() < 16 || std::memcmp(blob.data(), head, 8) != 0 || u32At(blob, 12, filePath) != 77)
        throw LoadException("IMA file not as expected: wrong first bytes");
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
        if (items > (blob.size() - pos - 84) / 16)
            throw LoadException(filePath + ": CSA element " + name + " declares " + std::to_string(items) +
                                " items, more than the header can hold");
        pos += 84;
        for (std::uint32_t k = 0; k < items; ++k) {
            const std::uint32_t len0 = u32At(blob, pos, filePath), len1 = u32At(blob, pos + 4, filePath);
            const std::uint32_t itemMark = u32At(blob, pos + 8, filePath), len3 = u32At(blob, pos + 12, filePath);
            if ((len0 != len1 && len1 != len3) || (itemMark != 77 && itemMark != 205))
                throw LoadException("IMA file does not seem to be correct");
            const std::uint64_t padded = (static_cast<std::uint64_t>(len1) + 3) / 4 * 4;
            if (padded > blob.size() - pos - 16)
                throw LoadException(filePath + ": CSA element " + name + " has an item longer than the header");
            if (k == 0) out.emplace(name, scrubber(std::string(blob.substr(pos + 16, len1))));
            pos += 16 + static_cast<std::size_t>(padded);
        }
    }
    return out;
}

Spectrum loadSiemensIMA(const std::string& filePath) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(filePath, ec)) throw LoadException("Siemens IMA file is missing: " + filePath);
    const std::uintmax_t size = std::filesystem::file_size(filePath, ec);
    if (ec || size > IMA_MAX_BYTES) throw LoadException("Siemens IMA file " + filePath + " is too large or unreadable");
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        gdcm::Trace::SetDebug(false);
        gdcm::Trace::SetWarning(false);
        gdcm::Trace::SetError(false);
    });
    gdcm::Reader reader;
    reader.SetFileName(filePath.c_str());
    bool read = false;
    try {
        read = reader.Read();
    } catch (const std::exception&) {
        read = false;
    }
    if (!read) throw LoadException(filePath + " is not a readable DICOM file");
    const gdcm::DataSet& ds = reader.GetFile().GetDataSet();
    const std::optional<std::string> csa = elementBytes(ds, 0x0029, 0x1110);
    if (!csa) throw LoadException(filePath + ": the DICOM file has no Siemens spectroscopy header (0029,1110)");
    const std::map<std::string, std::string> values = parseSiemensCSA(*csa, filePath);
    auto value = [&](const char* name) {
        const auto it = values.find(name);
        if (it == values.end() || it->second.empty())
            throw LoadException(filePath + ": the Siemens header has no value of " + std::string(name));
        return it->second;
    };
    const std::string colsText = value("DataPointColumns"), dwellText = value("RealDwellTime"),
                      freqText = value("ImagingFrequency");
    const std::optional<std::int64_t> cols = parseInteger(colsText);
    const std::optional<double> dwell = parseReal(dwellText), mhz = parseReal(freqText);
    if (!cols || *cols < 1 || *cols > (std::int64_t(1) << 31))
        throw LoadException(filePath + ": DataPointColumns '" + colsText + "' is not a positive number of points");
    if (!dwell || !std::isfinite(*dwell) || *dwell <= 0.0)
        throw LoadException(filePath + ": RealDwellTime '" + dwellText + "' is not a positive time");
    if (!mhz || !std::isfinite(*mhz))
        throw LoadException(filePath + ": ImagingFrequency '" + freqText + "' is not a number");
    const std::optional<std::string> raw = elementBytes(ds, 0x7FE1, 0x1010);
    if (!raw) throw LoadException(filePath + ": the DICOM file has no spectroscopy data (7FE1,1010)");
    const auto n = static_cast<std::size_t>(*cols);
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
        points[k] = cplx(std::bit_cast<float>(u[0]), -static_cast<double>(std::bit_cast<float>(u[1])));
    }
    const double sw = 1.0 / (*dwell * 1e-9);
    if (!std::isfinite(sw)) throw LoadException(filePath + ": RealDwellTime '" + dwellText + "' is too small");
    Spectrum s(NDArray(Shape{n}, std::move(points)), {*mhz * 1e6}, {sw});
    s.addHistory("Siemens IMA data loaded from " + filePath);
    return s;
}

}  // namespace tarvik
