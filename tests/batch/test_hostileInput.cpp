// Small hostile inputs that once took gigabytes or hung: each runs tarvik-batch
// in a child limited to 2 GB of address space and must end with a clear
// refusal or the correct result. The peak memory of every run is printed.
#include "batchTestUtil.h"
#include "corpus.h"

#include "core/spectrum.h"
#include "io/jsonFile.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarvik;
using tarvik::test::BatchScratch;
namespace fs = std::filesystem;

namespace {

struct LimitedRun {
    int status = -1;  // exit status, -1 when killed
    std::string out;  // stdout and stderr
    // Peak resident size of the child in whole megabytes, taken from wait4; it stays 0 when the
    // pipe could not be made.
    long peakMB = 0;
};

// 2 GiB, 2 shifted left by 30, used as both the soft and the hard RLIMIT_AS of the child.
constexpr rlim_t kAddressSpace = rlim_t(2) << 30;

// Bounds on peak memory hold for the plain program; a sanitized one keeps
// freed blocks in quarantine and adds its shadow memory.
#ifdef TARVIK_SANITIZED
constexpr long kPeakSlack = 3;
#else
// Every peak-memory bound below is multiplied by this factor, so a bound of 200 MB becomes 600 MB
// in a sanitized build.
constexpr long kPeakSlack = 1;
#endif

// tarvik-batch with the arguments, under the address-space limit; `env` adds
// NAME=VALUE entries.
LimitedRun runLimited(const std::string& what, const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {}) {
    // One pipe carries both stdout and stderr of the child, so its messages arrive in the order it
    // wrote them.
    int fds[2];
    // Without a pipe nothing is run, and the default result has status -1, empty output and peak
    // 0.
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    // Child: redirect output, apply the limit, add the environment entries and replace itself with
    // tarvik-batch; if execv fails it exits 127. putenv keeps pointers into `env`, which is still
    // alive here until execv.
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        ::close(fds[1]);
#ifndef TARVIK_SANITIZED
        // A sanitized program reserves terabytes of shadow address space at
        // start: there the limit would stop it before it runs.
        const rlimit lim{kAddressSpace, kAddressSpace};
        ::setrlimit(RLIMIT_AS, &lim);
#endif
        for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
        // argv[0] is the executable path itself; the test arguments follow and a null pointer ends
        // the list, as execv requires.
        std::vector<char*> argv{const_cast<char*>(TARVIK_BATCH_EXE)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(TARVIK_BATCH_EXE, argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    LimitedRun r;
    char buf[4096];
    // The pipe is drained to end of file even past the 100000-byte cap, so a chatty child never
    // blocks on a full pipe; end of file needs every write end closed, which is why the parent
    // closed its own copy first.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        if (r.out.size() < 100000) r.out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int st = 0;
    rusage use{};
    ::wait4(pid, &st, 0, &use);
    // Only a normal exit gives a status; death by a signal is folded into -1, which no test
    // accepts.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    // On Linux ru_maxrss counts kilobytes, so dividing by 1024 gives megabytes rounded down.
    r.peakMB = use.ru_maxrss / 1024;
    // The peak is printed and also recorded as a test property keyed by `what`, so it shows in the
    // test report.
    std::cout << "[ peak memory ] " << what << ": " << r.peakMB << " MB\n";
    ::testing::Test::RecordProperty(what, std::to_string(r.peakMB) + " MB");
    return r;
}

// A small time-domain workspace of rows x points.
std::string workspace(const BatchScratch& dir, std::size_t rows, std::size_t points) {
    // One row gives a one-dimensional array of `points`; more rows give a rows x points array.
    NDArray a(rows > 1 ? Shape{rows, points} : Shape{points});
    // Each value is a unit-magnitude complex exponential whose phase grows by 0.01 radians per
    // element, counted across all rows.
    for (std::size_t k = 0; k < a.size(); ++k) a.mutableData()[k] = cplx(std::cos(0.01 * double(k)), std::sin(0.01 * double(k)));
    // One frequency and one spectral width per dimension, 100 MHz and 10000 each.
    const std::size_t n = rows > 1 ? 2 : 1;
    Spectrum s(a, std::vector<double>(n, 100e6), std::vector<double>(n, 10000.0));
    const std::string path = dir.file("in.json");
    // Always written to in.json, so a second call in the same scratch folder replaces the first
    // workspace.
    saveJSONFile(path, s);
    return path;
}

// A zlib or raw deflate stream of `head` followed by `zeros` zero bytes,
// made with run-length matches so that gigabytes compress quickly.
std::string deflateZeros(const std::string& head, std::uint64_t zeros, bool raw) {
    z_stream z{};
    // Negative window bits give raw deflate and positive ones a zlib header and trailer; Z_RLE
    // matches only runs of the previous byte, which suits a long run of zeros.
    deflateInit2(&z, 9, Z_DEFLATED, raw ? -15 : 15, 9, Z_RLE);
    std::string out;
    std::vector<char> block(1 << 20, 0), buf(1 << 20);
    // Compresses `n` bytes from `p`, collecting output 1 MiB at a time; a full output buffer means
    // deflate may still hold output, so it is called again until some room is left over.
    auto feed = [&](const char* p, std::size_t n, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p));
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf.data());
            z.avail_out = static_cast<uInt>(buf.size());
            deflate(&z, flush);
            out.append(buf.data(), buf.size() - z.avail_out);
        } while (z.avail_out == 0);
    };
    feed(head.data(), head.size(), Z_NO_FLUSH);
    // Zeros go in 1 MiB blocks, and the last block is fed with Z_FINISH, which ends the stream.
    for (std::uint64_t left = zeros; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        left -= n;
        feed(block.data(), n, left ? Z_NO_FLUSH : Z_FINISH);
    }
    deflateEnd(&z);
    return out;
}

// Appends `v` in little-endian byte order, as the ZIP fields and the MAT header below are written.
void put32(std::string& s, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) s += char((v >> (8 * k)) & 0xFF);
}
void put16(std::string& s, std::uint16_t v) {
    s += char(v & 0xFF);
    s += char(v >> 8);
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Copies a corpus experiment into the scratch folder under `name` and adds owner read and write to
// every entry, so the copy can be changed and removed.
std::string copyCorpus(const fs::path& from, const BatchScratch& dir, const std::string& name) {
    const fs::path to = dir.path / name;
    fs::copy(from, to, fs::copy_options::recursive);
    for (const auto& e : fs::recursive_directory_iterator(to))
        fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    return to.string();
}

}  // namespace

TEST(HostileInput, EmptyArrayOfHugeShapeIsRefusedAtOnce) {
    BatchScratch dir;
    const std::string in = workspace(dir, 1, 64);
    const std::string out = dir.file("out.json");
    // An array of shape 2**40 x 0 has no elements, yet the step must be refused at once with a
    // message naming phase; the 600-byte bound keeps that message short.
    const LimitedRun step = runLimited("R1 step", {"run", in, "-s", "phase(0,0,-1,zeros((2**40,0)))", "-o", out});
    EXPECT_EQ(step.status, 1) << step.out;
    EXPECT_NE(step.out.find("phase"), std::string::npos) << step.out;
    EXPECT_LT(step.out.size(), 600u) << step.out;
    const LimitedRun eval = runLimited("R1 eval", {"eval", "zeros((2**40, 0))"});
    EXPECT_EQ(eval.status, 1) << eval.out;
    // zeros(2**27) asks for 134217728 elements as a step argument; that too must end with status
    // 1.
    const LimitedRun big = runLimited("R1 big argument", {"run", in, "-s", "phase(0,0,-1,zeros(2**27))", "-o", out});
    EXPECT_EQ(big.status, 1) << big.out;
    // None of the three refused runs may leave an output file.
    EXPECT_FALSE(fs::exists(out));
}

TEST(HostileInput, MatlabVariableInflatingToGigabytesIsRefused) {
    BatchScratch dir;
    // 3 GiB of inflated content: an 8-byte tag followed by total - 8 zero bytes.
    const std::uint64_t total = std::uint64_t(3) << 30;
    std::string tag;
    // Inner tag of type 14 with a byte count covering the zeros; that count, 3221225464, still
    // fits the 32-bit field.
    put32(tag, 14);
    put32(tag, static_cast<std::uint32_t>(total - 8));
    const std::string comp = deflateZeros(tag, total - 8, false);
    // The text padded to 116 bytes, 8 bytes of subsystem offset, version 0x0100 and the endian
    // mark make up the 128-byte header.
    std::string file = "MATLAB 5.0 MAT-file, Platform: GLNXA64, Created on: Mon Jan  1 00:00:00 2024";
    file.resize(116, ' ');
    file += std::string(8, '\0');
    put16(file, 0x0100);
    file += "IM";
    // A type-15 element whose length is only the compressed size, so the file stays small while
    // its content inflates to 3 GiB.
    put32(file, 15);
    put32(file, static_cast<std::uint32_t>(comp.size()));
    file += comp;
    // Pads the file to a multiple of 8 bytes.
    file.resize((file.size() + 7) / 8 * 8, '\0');
    const std::string path = dir.file("bomb.mat");
    writeFile(path, file);
    const LimitedRun r = runLimited("R2 MATLAB zlib bomb", {"info", path});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Could not load MATLAB file"), std::string::npos) << r.out;
    // Refusal must come before the inflated data is held: peak under 200 MB against 3 GiB of
    // content.
    EXPECT_LT(r.peakMB, 200 * kPeakSlack);
}

TEST(HostileInput, ZipEntryExpandingFarBeyondTheArchiveIsRefused) {
    BatchScratch dir;
    const std::uint32_t size = 0xFFFFFFFEu;  // under 4 GiB, without ZIP64
    const std::string comp = deflateZeros("", size, true);
    // CRC of 0xFFFFFFFE zero bytes, built from one 1 MiB CRC combined 4095 times plus the CRC of
    // the remaining 1048574 bytes, so the entry's checksum matches its declared content.
    uLong crc = crc32(0, nullptr, 0);
    {
        std::vector<Bytef> mb(1 << 20, 0);
        const uLong crcMB = crc32(0, mb.data(), static_cast<uInt>(mb.size()));
        for (std::uint64_t done = 0; done + mb.size() <= size; done += mb.size()) crc = crc32_combine(crc, crcMB, mb.size());
        crc = crc32(crc, mb.data(), static_cast<uInt>(size % mb.size()));
    }
    const std::string name = "e0.json";
    std::string zip;
    // Local file header: version 20, no flags, method 8 (deflate), then CRC, compressed size,
    // declared size and name length, with the compressed data right after the name.
    put32(zip, 0x04034b50);
    put16(zip, 20), put16(zip, 0), put16(zip, 8), put16(zip, 0), put16(zip, 0x21);
    put32(zip, static_cast<std::uint32_t>(crc)), put32(zip, static_cast<std::uint32_t>(comp.size())), put32(zip, size);
    put16(zip, static_cast<std::uint16_t>(name.size())), put16(zip, 0);
    zip += name + comp;
    // Offset of the central directory, needed by the end record.
    const auto cd = static_cast<std::uint32_t>(zip.size());
    // Central directory entry repeating the local header fields, with zero extra and comment
    // lengths, disk, attributes and local-header offset.
    put32(zip, 0x02014b50);
    put16(zip, 20), put16(zip, 20), put16(zip, 0), put16(zip, 8), put16(zip, 0), put16(zip, 0x21);
    put32(zip, static_cast<std::uint32_t>(crc)), put32(zip, static_cast<std::uint32_t>(comp.size())), put32(zip, size);
    put16(zip, static_cast<std::uint16_t>(name.size())), put16(zip, 0), put16(zip, 0), put16(zip, 0), put16(zip, 0);
    put32(zip, 0), put32(zip, 0);
    zip += name;
    const auto cdSize = static_cast<std::uint32_t>(zip.size()) - cd;
    // End of central directory: one entry on this disk and in total, then the directory size and
    // offset and no comment.
    put32(zip, 0x06054b50);
    put16(zip, 0), put16(zip, 0), put16(zip, 1), put16(zip, 1);
    put32(zip, cdSize), put32(zip, cd), put16(zip, 0);
    const std::string path = dir.file("bomb.zip");
    writeFile(path, zip);
    // TMPDIR points at the scratch folder, so anything the program puts under TMPDIR goes away
    // with it.
    const LimitedRun r = runLimited("R3 ZIP bomb", {"info", path}, {"TMPDIR=" + dir.path.string()});
    EXPECT_EQ(r.status, 1) << r.out;
    // The refusal must say the entry is too large, with a peak under 200 MB against about 4 GiB
    // declared.
    EXPECT_NE(r.out.find("too large"), std::string::npos) << r.out;
    EXPECT_LT(r.peakMB, 200 * kPeakSlack);
}

TEST(HostileInput, BrukerParameterFileAtItsCapLoadsInLittleMemory) {
    const fs::path corpus = CORPUS_DIR_OR_SKIP();
    BatchScratch dir;
    // Each copy is named after the experiment's parent folder, for example scp_cadmium, and its
    // acqus and acqu2s, where present, get the ##$P= array grown to the cap.
    for (const char* exp : {"bruker/scp_cadmium/100", "bruker/dnplab_topspin/20"}) {
        if (!fs::exists(corpus / exp)) GTEST_SKIP() << "corpus set missing: " << exp;
        const std::string to = copyCorpus(corpus / exp, dir, fs::path(exp).parent_path().filename().string());
        for (const char* f : {"acqus", "acqu2s"}) {
            const fs::path p = fs::path(to) / f;
            if (!fs::exists(p)) continue;
            std::ifstream in(p, std::ios::binary);
            std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // `i` is the start of the ##$P= line and `j` the newline that ends the line after it,
            // so the parameter line and its value line are replaced and the rest is kept.
            const std::size_t i = d.find("##$P="), j = d.find('\n', d.find('\n', i) + 1);
            ASSERT_NE(i, std::string::npos);
            // 32 MiB minus 8000 values of "1 " take 67092864 bytes, 16000 under the 67108864 bytes
            // of 64 MiB, leaving room for the rest of the file.
            const std::size_t n = (std::size_t(64) << 20) / 2 - 8000;
            std::string grown = d.substr(0, i) + "##$P= (0.." + std::to_string(n - 1) + ")\n";
            grown.reserve(std::size_t(64) << 20);
            for (std::size_t k = 0; k < n; ++k) grown += "1 ";
            grown += d.substr(j);
            // Anything past 64 MiB is cut off, so the file ends at the cap when the rest does not
            // fit.
            grown.resize(std::min<std::size_t>(grown.size(), std::size_t(64) << 20));
            writeFile(p.string(), grown);
        }
        const LimitedRun r = runLimited(std::string("R4 Bruker ") + exp, {"info", to});
        // A file at the cap must load, report a shape and peak under 800 MB.
        EXPECT_EQ(r.status, 0) << r.out.substr(0, 500);
        EXPECT_NE(r.out.find("\"shape\""), std::string::npos) << r.out.substr(0, 500);
        EXPECT_LT(r.peakMB, 800 * kPeakSlack);
    }
}

TEST(HostileInput, VarianArrayParameterOfMillionsLoadsInLittleMemory) {
    const fs::path corpus = CORPUS_DIR_OR_SKIP();
    const fs::path exp = corpus / "varian/cheminfo_13C.fid";
    if (!fs::exists(exp)) GTEST_SKIP() << "corpus set missing: " << exp;
    BatchScratch dir;
    const std::string to = copyCorpus(exp, dir, "big.fid");
    // 33030144 values of "1 ", about 63 MiB of text, in one array parameter.
    const std::size_t n = (std::size_t(63) << 20) / 2;
    std::string extra = "zzbig 7 1 1 1 1 2 1 0 1 64\n" + std::to_string(n) + " ";
    extra.reserve(2 * n + 64);
    for (std::size_t k = 0; k < n; ++k) extra += "1 ";
    extra += "\n0 \n";
    // Appended at the end of procpar, so the original parameters stay as they were.
    std::ofstream(fs::path(to) / "procpar", std::ios::binary | std::ios::app) << extra;
    const LimitedRun r = runLimited("R6 Varian procpar", {"info", to});
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 500);
    EXPECT_LT(r.peakMB, 800 * kPeakSlack);
}

TEST(HostileInput, EvaluatorAndMacroBudgetsHold) {
    BatchScratch dir;
    const std::string in = workspace(dir, 1, 64);
    const std::string out = dir.file("out.json");
    // Two arrays of 2**27 elements in one expression; eval must refuse it with status 1.
    const LimitedRun field = runLimited("R5 field expression", {"eval", "sum(zeros(2**27)+zeros(2**27))"});
    EXPECT_EQ(field.status, 1) << field.out;
    // Four such arrays inside a step argument, the same check on the step path.
    const LimitedRun step =
        runLimited("R5 macro step", {"run", in, "-s", "multiply(sum(zeros(2**27)+zeros(2**27)+zeros(2**27)+zeros(2**27)),)", "-o", out});
    EXPECT_EQ(step.status, 1) << step.out;
    std::string slow = "add(";
    // Fifteen sums of sin over 2**27 points in one macro line; this run too must end with status
    // 1.
    for (int k = 0; k < 15; ++k) slow += std::string(k ? "+" : "") + "sum(sin(arange(2**27)))";
    writeFile(dir.file("slow.macro"), slow + ",)\n");
    const LimitedRun line = runLimited("R5b slow line", {"run", in, "-m", dir.file("slow.macro"), "-o", out});
    EXPECT_EQ(line.status, 1) << line.out;
    std::string list = "add([";
    list.reserve(20000100);
    // 10000001 elements as about 20 MB of text; the refusal must come with a peak under 1200 MB.
    for (int k = 0; k < 10000000; ++k) list += "1,";
    writeFile(dir.file("list.macro"), list + "1],)\n");
    const LimitedRun lit = runLimited("R5 20 MB list literal", {"run", in, "-m", dir.file("list.macro"), "-o", out});
    EXPECT_EQ(lit.status, 1) << lit.out.substr(0, 300);
    EXPECT_LT(lit.peakMB, 1200 * kPeakSlack);
    // No refused run may leave an output file.
    EXPECT_FALSE(fs::exists(out));
}

TEST(HostileInput, JcampDuplicateCountDecodesToItsDeclaredPoints) {
    BatchScratch dir;
    const std::string path = dir.file("dup.dx");
    // The declared 16777216 points, 2**24, come from a single data line whose duplicate count
    // expands a few bytes into all of them; the load must succeed and report that count.
    writeFile(path,
              "##TITLE=dup bomb\n##JCAMP-DX=5.01\n##DATA TYPE=NMR SPECTRUM\n##.OBSERVE FREQUENCY=400\n##XUNITS=HZ\n"
              "##YUNITS=ARBITRARY UNITS\n##FIRSTX=0\n##LASTX=16777215\n##NPOINTS=16777216\n##YFACTOR=1\n"
              "##XYDATA=(X++(Y..Y))\n0AS6777216\n##END=\n");
    const LimitedRun r = runLimited("R10 JCAMP DUP", {"info", path});
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 500);
    EXPECT_NE(r.out.find("16777216"), std::string::npos) << r.out.substr(0, 500);
}

TEST(HostileInput, UndoTurnedOnByAMacroStaysWithinItsShare) {
    BatchScratch dir;
    // 4 x 11973 complex values, about 766 kB at 16 bytes each, so 2000 kept copies would come to
    // about 1.5 GB.
    const std::string in = workspace(dir, 4, 11973);
    // The macro turns undo on, then runs 2000 steps that each change the data.
    std::string macro = "setNoUndo(False,)\n";
    for (int k = 0; k < 2000; ++k) macro += "multiply(0,)\n";
    writeFile(dir.file("undo.macro"), macro);
    const std::string out = dir.file("out.json");
    // TARVIK_MEMORY_LIMIT is 1G; the run must succeed and its peak stay under 600 MB.
    const LimitedRun r =
        runLimited("R12 undo growth", {"run", in, "-m", dir.file("undo.macro"), "-o", out}, {"TARVIK_MEMORY_LIMIT=1G"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::exists(out));
    EXPECT_LT(r.peakMB, 600 * kPeakSlack);
}
