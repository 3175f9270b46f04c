// A stand-in for an external simulation program. It prints its process id,
// working directory and arguments, reads the script named by its last
// argument ("key value" lines) and acts as the script's "mode" says; the
// default writes a SIMPSON spectrum of a Lorentzian line.
#include "core/spectrum.h"
#include "io/simpson.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::map<std::string, std::string> readScript(const std::string& path) {
    std::map<std::string, std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string key, value;
        if (l >> key) {
            std::getline(l, value);
            const auto b = value.find_first_not_of(' ');
            out[key] = b == std::string::npos ? std::string() : value.substr(b);
        }
    }
    return out;
}

double number(const std::map<std::string, std::string>& s, const std::string& key, double def) {
    const auto it = s.find(key);
    return it == s.end() ? def : std::stod(it->second);
}

}  // namespace

int main(int argc, char** argv) {
    std::cout << "pid " << ::getpid() << "\n" << "cwd " << std::filesystem::current_path().string() << "\n";
    for (int i = 1; i < argc; ++i) std::cout << "arg " << argv[i] << "\n";
    std::cout.flush();
    if (argc < 2) return 2;
    const auto script = readScript(argv[argc - 1]);
    const std::string mode = script.count("mode") ? script.at("mode") : "spectrum";
    if (mode == "nothing") return 0;
    if (mode == "fail") {
        std::cerr << "simulation failed\n";
        return 3;
    }
    if (mode == "sleep" || mode == "fork") {
        if (mode == "fork" && ::fork() == 0) {
            // a grandchild that would outlive its parent
            std::cout << "child " << ::getpid() << std::endl;
        }
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    if (mode == "garbage") {
        std::ofstream("out.spe") << "this is not a spectrum\n\x01\x02\x03";
        return 0;
    }
    if (mode == "symlink") {
        std::filesystem::create_symlink(argv[argc - 1], "out.spe");
        return 0;
    }
    if (mode == "huge") {
        // sparse: large without filling the disk
        std::ofstream("out.spe").close();
        std::filesystem::resize_file("out.spe", (std::uintmax_t{256} << 20) + 1);
        return 0;
    }
    if (mode == "locked") {
        // a directory the runner must open up to remove
        std::filesystem::create_directory("locked");
        std::ofstream("locked/file") << "x";
        std::filesystem::permissions("locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        return 0;
    }
    if (mode == "flood") {
        const std::string block(65536, 'x');
        for (int i = 0; i < 64; ++i) std::cout << block;  // 4 MiB
        return 0;
    }
    // a Lorentzian line of full width `width` at `shift` (Hz)
    const auto np = static_cast<std::size_t>(number(script, "np", 512));
    const double sw = number(script, "sw", 10000.0), shift = number(script, "shift", 0.0),
                 width = number(script, "width", 100.0), amp = number(script, "amp", 1.0);
    tarvik::SpectrumOptions o;
    o.spec = {1};
    tarvik::Spectrum s(tarvik::NDArray(tarvik::Shape{np}), {0.0}, {sw}, o);
    s.resetXax();
    tarvik::NDArray y(tarvik::Shape{np});
    const double h = width / 2.0;
    for (std::size_t k = 0; k < np; ++k) {
        const double d = s.xaxArray[0][k] - shift;
        y.mutableData()[k] = amp * h / std::numbers::pi / (d * d + h * h);
    }
    tarvik::Spectrum out(y, {0.0}, {sw}, o);
    std::ofstream(script.count("name") ? script.at("name") : "out.spe") << tarvik::simpsonText(out);
    if (script.count("also")) std::ofstream(script.at("also")) << "second file\n";
    return 0;
}
