#pragma once
// A Czjzek line-shape library read from a set of simulated spectra, one file
// per grid point, named base-<eta>-<C_Q in MHz>.<ext> in one directory. The
// spectra are brought onto the centred axis of the fitted slice, so a loaded
// library holds the same rows as one generated for that slice.
#include "czjzek.h"

#include "core/spectrum.h"

#include <functional>
#include <stop_token>
#include <string>

namespace tarvik::sim {

// The parts of a library file name; absent when the name does not have the
// form base-<digits.digits>-<digits.digits>.<ext>.
struct LibraryFileName {
    std::string base, ext;
    double eta = 0.0, cq = 0.0;  // cq in MHz
};
std::optional<LibraryFileName> parseLibraryFileName(const std::string& fileName);

// The files of the set that `anyFile` belongs to, ordered by eta, then C_Q.
struct LibraryFileSet {
    std::string name;  // directory + base name
    std::vector<std::string> paths;
    std::vector<double> eta, cq;  // per file, cq in MHz
    std::size_t cqSteps = 0, etaSteps = 0;
    double cqMin = 0.0, cqMax = 0.0, etaMin = 0.0, etaMax = 0.0;
};
// FittingException "Not a valid library file name" for a name of another
// form; "Library to be loaded is not of a rectangular grid in Cq and eta."
// when the files do not fill the grid of their distinct values once.
LibraryFileSet findLibraryFiles(const std::string& anyFile);

// Reads one file of the set as a record (the general loader in the program).
using SpectrumLoader = std::function<Spectrum(const std::string& path)>;

struct LoadedLibrary {
    std::shared_ptr<const CzjzekLibrary> library;
    LibraryFileSet files;
};
// Loads the set for a slice of N points and spectral width sw (Hz): each
// record must be one-dimensional ("A spectrum in the library is not a 1D
// spectrum."); a time signal is Fourier transformed first; the spectrum is
// interpolated onto the centred axis (x[N/2] = 0, spacing sw/N) and stored
// as the time signal whose forward transform it is. `progress(done, total)`
// after each file; the stop token is checked between files (an empty
// result when stopped).
LoadedLibrary loadLibraryFiles(const std::string& anyFile, std::size_t N, double sw, const SpectrumLoader& load,
                               std::stop_token stop = {},
                               const std::function<void(std::size_t, std::size_t)>& progress = {});

// The library row of a spectrum record (one-dimensional, either domain).
std::vector<cplx> libraryRow(Spectrum record, std::size_t N, double sw);

}  // namespace tarvik::sim
