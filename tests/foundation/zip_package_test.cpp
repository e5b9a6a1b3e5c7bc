// Packages extracted behind the progress display: archives made by Python's
// zipfile, the display's calls recorded in order.
#include "foundation/zip_package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/foundation/zip_test_support.h"
#include "tests/support/test_paths.h"

using namespace foundation;
using namespace zip_testing;
namespace fs = std::filesystem;

namespace {

// Records every call as one line: "texto X", "tipo 4", "ativa", "mm 100 0 25", "desativa".
class RecordingProgress : public PackageProgress {
public:
    void SetTexto(const std::string& text) override { calls.push_back("texto " + text); }
    void SetTipo(std::int32_t kind) override { calls.push_back("tipo " + std::to_string(kind)); }
    void Ativa() override { calls.push_back("ativa"); }
    void mm(std::int32_t max, std::int32_t min, std::int32_t position) override {
        calls.push_back("mm " + std::to_string(max) + " " + std::to_string(min) + " " + std::to_string(position));
    }
    void Desativa() override { calls.push_back("desativa"); }
    // Calls in arrival order; tests clear this before each case they check.
    std::vector<std::string> calls;
};

// The recorder is installed before each test and removed in TearDown, because it is destroyed with
// the fixture.
class ZipPackage : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testing_support::makeTempFolder("zippkg");
        out = dir + "out/";
        SetPackageProgress(&progress);
    }
    void TearDown() override { SetPackageProgress(nullptr); }
    std::string dir, out;
    RecordingProgress progress;
};

// The box opened and closed with nothing in between: what a run that stops before any entry shows.
const std::vector<std::string> kOpenClose = {"texto ", "tipo 4", "ativa", "desativa"};

}  // namespace

TEST_F(ZipPackage, BarFollowsTheBytesWritten) {
    python(dir,
           "with zipfile.ZipFile('pkg.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
           "    z.writestr('a.txt', b'a' * 100)\n"
           "    z.writestr('b.txt', b'')\n"
           "    z.writestr('c.txt', bytes(range(100)) * 3)\n");
    // The upper-case mask still selects all three lower-case names.
    EXPECT_EQ(ExtractPackage(dir + "pkg.zip", out, "*.TXT"), 3);
    EXPECT_EQ(testing_support::readFileBytes(out + "a.txt"), std::string(100, 'a'));
    EXPECT_EQ(testing_support::readFileBytes(out + "c.txt").size(), 300u);
    // Start, then each entry's start, its bytes and its end.
    const std::vector<std::string> expected = {
        "texto ",      "tipo 4",      "ativa",       "texto Instalando...", "mm 100 0 0",
        "mm 100 0 0",  "mm 100 0 25", "mm 100 0 25",                         // a.txt
        "mm 100 0 25", "mm 100 0 25",                                         // b.txt: no bytes
        "mm 100 0 25", "mm 100 0 100", "mm 100 0 100",                        // c.txt
        "texto Finalizando...", "mm 100 0 100", "desativa"};
    EXPECT_EQ(progress.calls, expected);
}

TEST_F(ZipPackage, RejectedAndDamagedArchives) {
    struct Case {
        const char* what;
        std::string archive, folder;
        std::int32_t result;
    };
    zip_testing::putFile(dir + "data.zip", "no archive here");
    // An empty folder or name gives kZipNoNameOrFolder, and a file that is not an archive gives
    // kZipRejected.
    for (const Case& c : {Case{"empty folder", dir + "data.zip", "", kZipNoNameOrFolder},
                          Case{"empty name", "", out, kZipNoNameOrFolder},
                          Case{"no archive", dir + "data.zip", out, kZipRejected}}) {
        SCOPED_TRACE(c.what);
        progress.calls.clear();
        EXPECT_EQ(ExtractPackage(c.archive, c.folder, "*.*"), c.result);
        EXPECT_EQ(progress.calls, kOpenClose) << "the box opens and closes without a report";
    }

    // The flipped byte lies past the 30-byte header and the 5-byte name "1.bin", 10 bytes into the
    // first stored entry's data, so only that entry's CRC check can catch it.
    python(dir,
           "with zipfile.ZipFile('bad.zip', 'w', zipfile.ZIP_STORED) as z:\n"
           "    z.writestr('1.bin', bytes(range(256)) * 4)\n"
           "    z.writestr('2.bin', b'second')\n"
           "b = bytearray(open('bad.zip', 'rb').read())\n"
           "b[30 + 5 + 10] ^= 0x55\n"
           "open('bad.zip', 'wb').write(b)\n");
    progress.calls.clear();
    // The damaged first entry gives -1, yet the second entry is still extracted.
    EXPECT_EQ(ExtractPackage(dir + "bad.zip", out, ""), -1);
    EXPECT_EQ(testing_support::readFileBytes(out + "2.bin"), "second");
    EXPECT_EQ(progress.calls.back(), "desativa");
    // After "Finalizando..." come one bar update and "desativa", as at the end of the first test.
    EXPECT_EQ(progress.calls[progress.calls.size() - 3], "texto Finalizando...");
}

TEST_F(ZipPackage, PercentagesRoundHalvesToEven) {
    ZipReportRecord record{};
    record.uncompressedSize = 8;
    ExtractProgressCallback(kZipReportArchiveStart, record);
    ExtractProgressCallback(1, record);  // 12.5
    ExtractProgressCallback(2, record);  // 37.5
    ExtractProgressCallback(kZipReportEntryEnd, record);
    ExtractProgressCallback(5, record);  // 100
    // Bytes add up across calls. 1/8 = 12.5 rounds to 12 and 3/8 = 37.5 rounds to 38 (the even
    // neighbours), the entry end repeats 38, and 8/8 gives 100.
    EXPECT_EQ(progress.calls, (std::vector<std::string>{"texto Instalando...", "mm 100 0 0", "mm 100 0 12",
                                                        "mm 100 0 38", "mm 100 0 38", "mm 100 0 100"}));
    // An empty archive's total of 0 moves no bar.
    progress.calls.clear();
    record.uncompressedSize = 0;
    ExtractProgressCallback(kZipReportArchiveStart, record);
    ExtractProgressCallback(kZipReportEntryStart, record);
    // A total of 0 produces no bar call at all, not even 0.
    EXPECT_EQ(progress.calls, (std::vector<std::string>{"texto Instalando..."}));
}

TEST_F(ZipPackage, TheApplicationsProgressBoxIsKeptBetweenCalls) {
    python(dir,
           "with zipfile.ZipFile('p.zip', 'w') as z:\n"
           "    z.writestr('x.txt', b'x' * 5000)\n");
    // With no recorder, ExtractPackage uses a box of its own. Two calls in a row must work with
    // it, and after FinalizePackageExtractUnit a third call must make a new one.
    SetPackageProgress(nullptr);
    EXPECT_EQ(ExtractPackage(dir + "p.zip", out, ""), 1);
    EXPECT_EQ(ExtractPackage(dir + "p.zip", dir + "again/", ""), 1);
    EXPECT_EQ(testing_support::readFileBytes(dir + "again/x.txt"), std::string(5000, 'x'));
    FinalizePackageExtractUnit();
    EXPECT_EQ(ExtractPackage(dir + "p.zip", out, ""), 1);  // made anew after the shutdown
    // Shuts the box down again, so none outlives the test.
    FinalizePackageExtractUnit();
}

// Damaged packages: a code every time, the progress box always closed.
TEST_F(ZipPackage, RandomlyDamagedPackagesCloseTheBox) {
    // A seeded random source gives the same archive every run: deflated text, random bytes in a
    // subfolder and an empty file.
    python(dir,
           "import random\nrandom.seed(3)\n"
           "with zipfile.ZipFile('good.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
           "    z.writestr('a.txt', 'line of text\\n' * 800)\n"
           "    z.writestr('d/b.bin', bytes(random.randrange(256) for _ in range(3000)))\n"
           "    z.writestr('c.txt', b'')\n");
    const std::string original = testing_support::readFileBytes(dir + "good.zip");
    std::mt19937 gen(606);
    for (int round = 0; round < 80; ++round) {
        std::string bytes = original;
        // One to six edits per round. One in four cuts the copy off after that position, so later
        // positions are drawn from the shorter length.
        for (int e = 1 + static_cast<int>(gen() % 6); e > 0; --e) {
            std::size_t at = gen() % bytes.size();
            if (gen() % 4 == 0)
                bytes.resize(at + 1);
            else
                bytes[at] = static_cast<char>(gen() & 0xFF);
        }
        putFile(dir + "m.zip", bytes);
        // Each round starts from an empty output folder.
        fs::remove_all(out);
        progress.calls.clear();
        // Odd rounds filter with a mask, even rounds take every entry.
        std::int32_t result = ExtractPackage(dir + "m.zip", out, round % 2 ? "*.txt" : "");
        EXPECT_GE(result, -12) << round;
        ASSERT_FALSE(progress.calls.empty());
        // The box must close on every path, whatever code the extraction ends with.
        EXPECT_EQ(progress.calls.back(), "desativa") << round;
    }
}
