// The binary-file built-ins: handles, byte and block transfers checked
// against the file's bytes and Python's struct, the memory checks of the
// block keywords, and packages unpacked by name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "builtin_test_support.h"
#include "foundation/zip_package.h"
#include "platform/files/file_handle.h"
#include "platform/files/paths.h"
#include "python_support.h"
#include "script/binfile_builtins.h"
#include "script/memory_blocks.h"
#include "script/memory_builtins.h"
#include "tests/support/sync_recorder.h"
#include "tests/support/test_paths.h"

using builtin_test::Outcome;
using python_test::pythonLines;
using testing_support::readFileBytes;
using testing_support::writeFileBytes;

namespace {

// Fixture for the binary-file built-ins, each test in its own temporary folder. TearDown calls the
// unit's finalizer and frees every memory block before removing the folder.
class BinFileBuiltins : public ::testing::Test {
protected:
    void SetUp() override { folder = testing_support::makeTempFolder("binfile_builtins"); }
    void TearDown() override {
        script::FinalizeBinFileBuiltinsUnit();
        script::FreeAllBlocks();
        std::filesystem::remove_all(folder);
    }
    // `perg` is passed through to callFamily. The declaration test sets it to read the name's kind
    // (taken, resp, tipo, operacao) instead of running the call.
    Outcome call(const std::string& nome, const std::vector<std::string>& args, bool perg = false) {
        return builtin_test::callFamily(&script::CallBinFileBuiltin, nome, args, perg);
    }
    Outcome memory(const std::string& nome, const std::vector<std::string>& args) {
        return builtin_test::callFamily(&script::CallMemoryBuiltin, nome, args);
    }
    // The return value goes through int64, so a value of 4294967295 stays positive while a
    // negative one keeps its sign. That is why an OPEN failure reads "4294967295" but a failed
    // READ reads "-1".
    std::string number(const std::string& nome, const std::vector<std::string>& args) {
        return std::to_string(static_cast<std::int64_t>(call(nome, args).retorno));
    }
    // Allocates a block through the memory family and returns its address as a decimal string, the
    // form the block keywords take as an argument.
    std::string alloc(std::int32_t size) {
        return std::to_string(static_cast<std::int64_t>(memory("MEMORY.ALLOC", {std::to_string(size)}).retorno));
    }
    std::string folder;
};

// 321 is 256 + 65, so only 65 ('A') is written. A non-integer argument writes 0, and each WRITE or
// READ advances the position by one byte.
TEST_F(BinFileBuiltins, BytesAtThePosition) {
    std::string file = folder + "data.bin";
    std::string h = number("FILE.OPEN", {file});
    ASSERT_NE(h, "4294967295");
    EXPECT_TRUE(platform::fileExists(file));
    EXPECT_EQ(number("FILE.SIZE", {h}), "0");
    EXPECT_EQ(number("FILE.READ", {h}), "-1");  // at the end
    call("FILE.WRITE", {h, "321"});             // the low byte: 65
    call("FILE.WRITE", {h, "66"});
    call("ARQUIVOBIN.GRAVA", {h, "x"});         // no integer: 0
    EXPECT_EQ(readFileBytes(file), std::string("AB\0", 3));
    call("FILE.POSITION", {h, "1"});
    EXPECT_EQ(number("FILE.READ", {h}), "66");
    EXPECT_EQ(number("ARQUIVOBIN.LE", {h}), "0");
    EXPECT_EQ(number("FILE.READ", {h}), "-1");
    call("FILE.POSITION", {h, "0"});
    // Because SIZE leaves the position at the end, the next WRITE of 67 appends at offset 3
    // instead of overwriting offset 0.
    EXPECT_EQ(number("FILE.SIZE", {h}), "3");  // and the position is now the end
    call("FILE.WRITE", {h, "67"});
    EXPECT_EQ(readFileBytes(file), std::string("AB\0C", 4));
    call("FILE.CLOSE", {h});
    // A closed handle is no longer accepted, so READ and SIZE report -1 as they would for any
    // unknown handle.
    EXPECT_EQ(number("FILE.READ", {h}), "-1");
    EXPECT_EQ(number("FILE.SIZE", {h}), "-1");

    // An existing file keeps its bytes when opened again.
    std::string again = number("ARQUIVOBIN.ABRE", {file});
    EXPECT_EQ(number("ARQUIVOBIN.TAMANHO", {again}), "4");
    call("ARQUIVOBIN.FECHA", {again});
    EXPECT_EQ(readFileBytes(file), std::string("AB\0C", 4));
}

// Bytes a script wrote reach the medium when it closes the handle (once, not
// per byte); a handle only read is closed without a sync.
TEST_F(BinFileBuiltins, WrittenHandlesAreSyncedOnceWhenClosed) {
    // The recorder counts syncs made while it exists, so the counts below are relative to this
    // test.
    testing_support::SyncRecorder recorder;
    const std::string file = folder + "synced.bin";
    std::string h = number("FILE.OPEN", {file});
    for (const char* byte : {"1", "2", "3"}) call("FILE.WRITE", {h, byte});
    EXPECT_EQ(recorder.count(), 0);
    call("FILE.CLOSE", {h});
    EXPECT_EQ(recorder.count(), 1);
    h = number("FILE.OPEN", {file});
    EXPECT_EQ(number("FILE.READ", {h}), "1");
    call("FILE.CLOSE", {h});
    // Opening and reading alone did not add a sync; the count stays at the one from the written
    // handle.
    EXPECT_EQ(recorder.count(), 1);
    EXPECT_EQ(readFileBytes(file), "\x01\x02\x03");
}

TEST_F(BinFileBuiltins, OnlyHandlesOfThisFamilyAreAccepted) {
    EXPECT_EQ(number("FILE.READ", {"abc"}), "-1");
    EXPECT_EQ(number("FILE.READ", {"4294967295"}), "-1");
    EXPECT_EQ(call("FILE.WRITE", {"-1", "1"}).retorno, -1);
    // BLOCKREAD reports a byte count, so an unknown handle gives 0 rather than the -1 of the
    // single-byte keywords.
    EXPECT_EQ(call("FILE.BLOCKREAD", {"-1", "1", "1"}).retorno, 0);
    // A descriptor the program opened itself is out of reach.
    std::string own = folder + "own.bin";
    writeFileBytes(own, "keep");
    int fd = platform::openOrCreateFileHandle(own);
    ASSERT_GE(fd, 0);
    std::string h = std::to_string(fd);
    EXPECT_EQ(number("FILE.READ", {h}), "-1");
    EXPECT_EQ(call("FILE.WRITE", {h, "65"}).retorno, -1);
    EXPECT_EQ(number("FILE.SIZE", {h}), "-1");
    call("FILE.POSITION", {h, "2"});
    call("FILE.CLOSE", {h});
    // A seek result of 0 shows that the rejected POSITION did not move the descriptor to 2. The
    // successful close below shows that the rejected CLOSE did not close it.
    EXPECT_EQ(platform::seekFileHandle(fd, 0, platform::SeekOrigin::Current), 0);  // still open, not moved
    EXPECT_TRUE(platform::closeFileHandle(fd));
    EXPECT_EQ(readFileBytes(own), "keep");
    EXPECT_EQ(number("FILE.READ", {"1"}), "-1");  // standard output
    EXPECT_EQ(number("FILE.WRITE", {"2", "65"}), "-1");
    // A folder can be neither opened nor created.
    EXPECT_EQ(number("FILE.OPEN", {folder}), "4294967295");
}

TEST_F(BinFileBuiltins, TypedMemoryWrittenAsABlockDecodesWithStruct) {
    // The values are packed at their offsets: double 0–7, single 8–11, byte 12, integer 13–14,
    // word 15–16, long 17–20, dword 21–24, and "Z" plus a zero at 25–26. That is 27 bytes,
    // matching the 8+4+1+2+2+4+4+2 of the struct format below.
    std::string block = alloc(27);
    memory("MEMORY.DOUBLE", {block, "0", "-1234.5e-3"});
    memory("MEMORY.SINGLE", {block, "8", "0.375"});
    // 513 is 512 + 1, so the stored byte is 1.
    memory("MEMORY.BYTE", {block, "12", "513"});
    memory("MEMORY.INTEGER", {block, "13", "-300"});
    memory("MEMORY.WORD", {block, "15", "65000"});
    memory("MEMORY.LONG", {block, "17", "-70000"});
    memory("MEMORY.DWORD", {block, "21", "4000000000"});  // no 32-bit integer: 0
    memory("MEMORY.PCHAR", {block, "25", "Z"});
    std::string file = folder + "block.bin";
    std::string h = number("FILE.OPEN", {file});
    EXPECT_EQ(number("FILE.BLOCKWRITE", {h, block, "28"}), "0");  // one byte too long
    // Starting one byte into the block, 27 bytes would overrun it by one.
    EXPECT_EQ(number("FILE.BLOCKWRITE", {h, std::to_string(std::stoll(block) + 1), "27"}), "0");
    EXPECT_EQ(number("FILE.BLOCKWRITE", {h, "4096", "4"}), "0");  // no block there
    // Each rejected block write left the file empty: nothing is written partially.
    EXPECT_EQ(readFileBytes(file), "");
    EXPECT_EQ(number("FILE.BLOCKWRITE", {h, block, "27"}), "27");
    call("FILE.CLOSE", {h});
    std::vector<std::string> lines = pythonLines(
        "import struct, sys\n"
        "print(struct.unpack('<dfBhHiI2s', open(sys.argv[1], 'rb').read()))\n",
        {file});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "(-1.2345, 0.375, 1, -300, 65000, -70000, 0, b'Z\\x00')");
}

TEST_F(BinFileBuiltins, BlockReadsLandOnlyInsideABlock) {
    std::string file = folder + "source.bin";
    writeFileBytes(file, "0123456789");
    std::string h = number("FILE.OPEN", {file});
    std::string block = alloc(6);
    // From offset 2 of a 6-byte block only 4 bytes fit.
    std::string inner = std::to_string(std::stoll(block) + 2);
    EXPECT_EQ(number("FILE.BLOCKREAD", {h, inner, "5"}), "0");  // bytes 2..6 of a 6-byte block
    EXPECT_EQ(memory("MEMORY.PCHAR", {block, "0"}).entrada, "");
    // The rejected read consumed nothing from the file, so this read still starts at "0".
    EXPECT_EQ(number("FILE.BLOCKREAD", {h, inner, "4"}), "4");
    EXPECT_EQ(memory("MEMORY.PCHAR", {block, "2"}).entrada, "0123");
    EXPECT_EQ(number("FILE.BLOCKREAD", {h, block, "6"}), "6");
    // The six bytes overwrite the earlier "0123" at offsets 2–5.
    EXPECT_EQ(memory("MEMORY.PCHAR", {block, "0"}).entrada, "456789");
    EXPECT_EQ(number("FILE.BLOCKREAD", {h, block, "6"}), "0");  // at the end
    EXPECT_EQ(number("FILE.BLOCKREAD", {h, block, "-1"}), "0");
    memory("MEMORY.FREE", {block});
    call("FILE.POSITION", {h, "0"});
    EXPECT_EQ(number("FILE.BLOCKREAD", {h, block, "1"}), "0");  // freed
}

TEST_F(BinFileBuiltins, RelativeNamesStartInTheCurrentFolder) {
    std::string before = platform::currentFolder();
    ASSERT_EQ(chdir(folder.c_str()), 0);
    // The backslash separators and "sub\.." resolve against the current folder, so the file lands
    // directly in the test folder as Rel.bin. "sub" is never created.
    std::string h = number("FILE.OPEN", {"sub\\..\\Rel.bin"});
    call("FILE.WRITE", {h, "49"});
    call("FILE.CLOSE", {h});
    // The folder is restored before checking, so a failed expectation cannot leave the process in
    // the temporary folder.
    ASSERT_EQ(chdir(before.c_str()), 0);
    EXPECT_EQ(readFileBytes(folder + "Rel.bin"), "1");
}

TEST_F(BinFileBuiltins, DeclarationsOfTheEighteenNames) {
    // The ten value-returning names report operacao 1 and the eight statements below report 0; all
    // eighteen report tipo 0.
    const char* functions[] = {"ARQUIVOBIN.ABRE", "FILE.OPEN", "ARQUIVOBIN.LE", "FILE.READ", "ARQUIVOBIN.LEBLOCO",
                               "FILE.BLOCKREAD", "ARQUIVOBIN.GRAVABLOCO", "FILE.BLOCKWRITE", "ARQUIVOBIN.TAMANHO",
                               "FILE.SIZE"};
    const char* statements[] = {"ARQUIVOBIN.GRAVA", "FILE.WRITE", "ARQUIVOBIN.POSICAO", "FILE.POSITION",
                                "ARQUIVOBIN.FECHA", "FILE.CLOSE", "ARQUIVOBIN.DESCOMPACTA", "FILE.UNPACK"};
    for (const char* n : functions) {
        Outcome o = call(n, {"1"}, true);
        EXPECT_TRUE(o.taken && o.resp && o.tipo == 0 && o.operacao == 1) << n;
    }
    for (const char* n : statements) {
        Outcome o = call(n, {"1"}, true);
        EXPECT_TRUE(o.taken && o.resp && o.tipo == 0 && o.operacao == 0) << n;
    }
    EXPECT_FALSE(call("FILE.DELETE", {"1"}, true).taken);
    // A near-miss name is not taken either, so names must match exactly.
    EXPECT_FALSE(call("ARQUIVOBIN.ABRIR", {"1"}).taken);
}

// A progress display that only counts.
class SilentProgress : public foundation::PackageProgress {
public:
    void SetTexto(const std::string&) override {}
    void SetTipo(std::int32_t) override {}
    // Each unpack that starts raises the count once, which lets the test tell a call that did
    // nothing from one that ran.
    void Ativa() override { ++runs; }
    void mm(std::int32_t, std::int32_t, std::int32_t) override {}
    void Desativa() override {}
    int runs = 0;
};

TEST_F(BinFileBuiltins, UnpackFindsBareNamesInThePackageFolder) {
    SilentProgress progress;
    foundation::SetPackageProgress(&progress);
    std::string apls = platform::programFolder() + script::kPackageFolder;
    // Remembered so that cleanup removes the package folder only if this test created it.
    bool hadApls = std::filesystem::exists(apls);
    std::filesystem::create_directories(apls);
    std::string archive = apls + "c40_pkg_test.zip";
    std::string program =
        "import zipfile, sys\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
        "z.writestr('c40_one.txt', 'one' * 100); z.writestr('c40_two.dat', 'two'); z.close()\n";
    // Writes an archive with two entries into the package folder, so the bare name below can only
    // be found there.
    pythonLines(program, {archive});
    ASSERT_TRUE(platform::fileExists(archive));

    // With only a bare name, the archive is looked up in the package folder and its entries are
    // extracted there too.
    call("FILE.UNPACK", {"c40_pkg_test.zip"});
    std::string ones;
    for (int i = 0; i < 100; ++i) ones += "one";
    EXPECT_EQ(readFileBytes(apls + "c40_one.txt"), ones);
    EXPECT_EQ(readFileBytes(apls + "c40_two.dat"), "two");

    std::string into = folder + "into/";
    call("ARQUIVOBIN.DESCOMPACTA", {archive, into});
    EXPECT_EQ(readFileBytes(into + "c40_two.dat"), "two");
    std::string masked = folder + "masked/";
    // The third argument is a mask, so only the .txt entry is extracted.
    call("FILE.UNPACK", {archive, masked, "*.txt"});
    EXPECT_TRUE(platform::fileExists(masked + "c40_one.txt"));
    EXPECT_FALSE(platform::fileExists(masked + "c40_two.dat"));
    int runs = progress.runs;
    call("FILE.UNPACK", {archive, masked, "*.dat", "x"});  // four arguments: nothing
    EXPECT_EQ(progress.runs, runs);
    EXPECT_FALSE(platform::fileExists(masked + "c40_two.dat"));
    // Three unpacks ran: the bare-name one, the one into "into/", and the masked one. The
    // four-argument call did not start.
    EXPECT_EQ(runs, 3);

    foundation::SetPackageProgress(nullptr);
    for (const char* f : {"c40_pkg_test.zip", "c40_one.txt", "c40_two.dat"}) std::filesystem::remove(apls + f);
    // Removes only the files this test created, then the folder if it did not exist before.
    if (!hadApls) std::filesystem::remove(apls);
}

}  // namespace
