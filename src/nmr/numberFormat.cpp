#include "nmr/numberFormat.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <locale.h>

namespace tarvik {

namespace {

// The "C" locale made current for this thread only, for the duration of one
// call: the GUI's locale must not change the decimal point of a field.
class CLocaleScope {
public:
    CLocaleScope() {
        if (cLocale() != static_cast<locale_t>(0)) previous_ = uselocale(cLocale());
    }
    ~CLocaleScope() {
        if (previous_ != static_cast<locale_t>(0)) uselocale(previous_);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    static locale_t cLocale() {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        return c;
    }
    locale_t previous_ = static_cast<locale_t>(0);
};

}  // namespace

std::string formatNumber(const char* format, double value) {
    if (std::isnan(value)) value = std::fabs(value);  // never "-nan"
    CLocaleScope scope;
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, format, value);
    if (n < 0) return "nan";
    if (static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, value);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace tarvik
