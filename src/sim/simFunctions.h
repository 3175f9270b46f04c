#pragma once
// Line-shape models of the one-dimensional fit types: relaxation, diffusion,
// Lorentzian/Gaussian peaks, chemical-shift anisotropy and quadrupole powder
// patterns. Each returns one component as a complex signal over x (the
// engine transforms and sums, see fitEngine.h).
#include "powder.h"

#include <memory>
#include <numbers>
#include <span>
#include <stop_token>
#include <vector>

namespace tarvik::sim {

inline const double MAGICANGLE = std::atan(std::numbers::sqrt2);

std::vector<cplx> relaxationFunc(std::span<const double> x, double amplitude, double constant, double coefficient,
                                 double T);
// gamma in MHz/T, delta and bigDelta in s, x the gradient in T/m, D in m^2/s.
std::vector<cplx> diffusionFunc(std::span<const double> x, double gamma, double delta, double bigDelta,
                                double amplitude, double constant, double coefficient, double D);
// One peak as a time signal; x the frequency axis (Hz), position in display units.
std::vector<cplx> peakSim(std::span<const double> x, double sw, double axMult, double multiplier, double position,
                          double integral, double lor, double gauss);

// Spinning modes of the "MAS:" lists.
enum class SpinType { Static = 0, Finite = 1, Infinite = 2 };
// Speed in Hz for the kernel from a mode and a speed in kHz.
double kernelSpeed(SpinType type, double speedKHz);

// Folds onto [0, 1] (eta) and [-1, 1] (kappa) with triangle waves.
double foldEta(double eta);
double foldKappa(double kappa);

struct CsaSettings {
    int convention = 0;  // shiftdef
    int steps = 32;      // numssb
    double angle = MAGICANGLE;
    SpinType spinType = SpinType::Static;
    std::shared_ptr<const OrientationTable> table;  // of "Cheng"
};
std::vector<cplx> csaFunc(std::span<const double> x, double sw, double axMult, const CsaSettings& s, double speedKHz,
                          const std::array<double, 3>& definition, double integral, double lor, double gauss,
                          double multiplier, std::stop_token stop = {});

struct QuadSettings {
    bool satellites = false;  // satBool
    double I = 1.5;
    int steps = 32;
    double angle = MAGICANGLE;
    SpinType spinType = SpinType::Static;
    std::shared_ptr<const OrientationTable> table;
};
// Relative efficiency of the transition m <-> m+1 among the 2I transitions.
double transitionEfficiency(double I, double m);
// Kernel input of the transition m1 <-> m2 (quadFreq without the evaluation);
// SimException "Sim: Frequency cannot be zero" for nu0 = 0.
PowderInput quadInput(double I, double m1, double m2, double speed, int steps, double angle, double nu0, double pos,
                      double cq, double eta);
PowderLines quadFreq(double I, double m1, double m2, double speed, int steps, double angle,
                     const OrientationTable& table, bool unitWeights, double nu0, double pos, double cq, double eta,
                     std::stop_token stop = {});
// cq in MHz, pos in display units, speed in kHz.
std::vector<cplx> quadFunc(std::span<const double> x, double sw, double nu0, double axMult, const QuadSettings& s,
                           double speedKHz, double pos, double cq, double eta, double integral, double lor,
                           double gauss, double multiplier, std::stop_token stop = {});

}  // namespace tarvik::sim
