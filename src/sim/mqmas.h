#pragma once
// Two-dimensional MQMAS models: the site model with the quadrupole
// transition function in both dimensions, and the Czjzek model built from a
// library of central-transition line shapes.
#include "czjzek.h"

#include <string>
#include <utility>

namespace tarvik::sim {

// "Shear:" and "Scale sw:" texts of the automatic button, e.g. ("-7.0/9.0", "9.0/34.0").
std::pair<std::string, std::string> autoShearScale(double I, int mq);

// Time signal (N1 × N2) of a weighted 2-D histogram of (nu1, nu2) pairs.
NDArray makeMQMASSpectrum(std::span<const double> x1, std::span<const double> x2, double sw1, double sw2,
                          std::span<const double> nu1, std::span<const double> nu2, std::span<const double> weight,
                          double gauss1, double gauss2, double lor1, double lor2);

struct MqmasSettings {
    double I = 1.5;
    int mq = 3;
    int steps = 32;
    double angle = MAGICANGLE;
    double shear = 0.0;
    double scale = 1.0;
    SpinType spinType = SpinType::Infinite;
    std::shared_ptr<const OrientationTable> table;
};
// FittingException "MQ cannot be larger than I" when mq > 2I.
void checkMq(double I, int mq);

// x1, nu1, sw1: indirect axis; x2, nu2, sw2: direct axis. Position in the
// direct axis' display unit, cq in MHz, speed in kHz.
NDArray mqmasFunc(std::span<const double> x1, std::span<const double> x2, double nu1, double nu2, double sw1,
                  double sw2, double axMult, const MqmasSettings& s, double speedKHz, double pos, double cq,
                  double eta, double integral, double lor2, double gauss2, double lor1, double gauss1,
                  double multiplier, std::stop_token stop = {});

struct MqmasCzjzekSettings {
    double I = 1.5;
    int mq = 3;
    double shear = 0.0;
    double scale = 1.0;
    int method = 0;
    int d = 5;
    std::shared_ptr<const CzjzekLibrary> library;  // central transition on the direct axis
};
// The library of the Czjzek MQMAS fit: central transition, magic angle,
// infinite spinning.
std::shared_ptr<const CzjzekLibrary> mqmasLibrary(std::size_t N2, double nu2, double sw2, double I, int cheng,
                                                  double cqMin, double cqMax, double etaMin, double etaMax,
                                                  std::size_t cqSteps, std::size_t etaSteps, std::stop_token stop = {});
// Isotropic indirect offset (Hz, before the position term) of a library point.
double mqmasIsotropicOffset(double I, int mq, double nu1, double cq, double eta, double scale);

NDArray mqmasCzjzekFunc(std::span<const double> x1, std::span<const double> x2, double nu1, double nu2, double sw1,
                        double sw2, double axMult, const MqmasCzjzekSettings& s, double pos, double sigma,
                        double sigmaCS, double cq0, double eta0, double integral, double lor2, double gauss2,
                        double lor1, double gauss1, double multiplier, std::stop_token stop = {});

}  // namespace tarvik::sim
