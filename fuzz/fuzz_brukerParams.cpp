// The Bruker parameter-file reader on arbitrary text, with the lookups the
// loaders make on its result.
#include "core/exceptions.h"
#include "io/bruker.h"
#include "io/brukerParams.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Parses the whole input as parameter text; nothing here catches a LoadException from the parse,
// so only the later checks have a place to refuse input quietly.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tarvik::BrukerPars pars =
        tarvik::parseBrukerPars(std::string_view(reinterpret_cast<const char*>(data), size));
    // Every parsed value also goes through the text conversion, so any value shape the parser
    // makes reaches it.
    for (const auto& [name, value] : pars) (void)tarvik::brukerParText(value);
    (void)tarvik::getBrukerFilter(pars);
    for (const char* name : {"TD", "SI", "XDIM", "SFO1", "BYTORDA"}) {
        // One try covers the three checks of a name: a refusal from an earlier check skips the
        // later ones for that name only, and the loop moves on to the next name.
        try {
            (void)tarvik::requireInteger(pars, name, "fuzz", 1);
            (void)tarvik::requirePositive(pars, name, "fuzz");
            (void)tarvik::requireBigEndian(pars, name, "fuzz");
        } catch (const tarvik::LoadException&) {
        }
    }
    return 0;
}
