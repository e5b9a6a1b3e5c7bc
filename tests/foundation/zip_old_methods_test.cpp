// The older methods, shrink and implode, on the archive that
// tests/fixtures/shrink_implode.py wrote and Info-ZIP's "unzip -t" accepted:
// what the framework extracts is compared with what Info-ZIP's unzip does.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "foundation/zip_extract.h"
#include "platform/files/record_io.h"
#include "tests/foundation/zip_test_support.h"
#include "tests/support/test_paths.h"

using namespace foundation;
using namespace zip_testing;
namespace fs = std::filesystem;

namespace {

// Three shrink/ and six implode/ names, matching the first test's count of 3 entries with method 1
// and 6 with any other method; each is a relative path read under both the ref/ and out/ folders.
const char* const kEntries[] = {
    "shrink/short.txt",           "shrink/text.txt",           "shrink/noise.bin",
    "implode/4k_two_trees.txt",   "implode/4k_literal_tree.txt", "implode/8k_two_trees.txt",
    "implode/8k_literal_tree.txt", "implode/large.bin",         "implode/tail.txt",
};

// Built anew on each call; these tests only read this archive and write their altered copies
// elsewhere.
std::string fixture() { return testing_support::fixturesFolder() + "shrink_implode.zip"; }

}  // namespace

TEST(ZipOldMethods, ShrunkAndImplodedEntriesMatchInfoZip) {
    const std::string dir = testing_support::makeTempFolder("zipold");
    // Info-ZIP's unzip writes the reference copies into ref/ (-o overwrites without asking, -qq
    // keeps it quiet), and every comparison below reads them.
    shell(dir, "unzip -qq -o '" + fixture() + "' -d ref");
    Reports r;
    ASSERT_EQ(ExtractZipFiles(fixture(), dir + "out", "", r.callback()), 9);
    std::int64_t total = 0;
    for (const char* name : kEntries) {
        SCOPED_TRACE(name);
        const std::string expected = testing_support::readFileBytes(dir + "ref/" + name);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(testing_support::readFileBytes(dir + "out/" + name), expected);
        // The modification time stored in the archive must be restored exactly as unzip restores
        // it.
        EXPECT_EQ(platform::fileAge(dir + "out/" + name), platform::fileAge(dir + "ref/" + name));
        total += static_cast<std::int64_t>(expected.size());
    }
    // Reports adds up every non-negative callback code as bytes, so the byte reports must cover
    // each extracted byte exactly once.
    EXPECT_EQ(r.bytes, total);
    ZipDirectory d;
    int methods[2] = {0, 0};
    // Walks the central directory: slot 0 counts method 1 (shrink in the ZIP format), slot 1
    // counts every other method.
    for (int c = GetFirstZipEntry(fixture(), d); c == kZipOk; c = GetNextZipEntry(d))
        ++methods[d.method == 1 ? 0 : 1];
    CloseZipDirectory(d);
    EXPECT_EQ(methods[0], 3);
    EXPECT_EQ(methods[1], 6);
}

// An imploded entry whose sizes and CRC follow its data: the decoder ends at
// a byte boundary and gives back what it read ahead.
TEST(ZipOldMethods, ImplodedEntryWithADescriptor) {
    const std::string dir = testing_support::makeTempFolder("zipolddesc");
    // Rebuilds each method-6 entry with flag bit 3 set and zeros for the CRC and sizes in its
    // local header. The real values go into a data descriptor after the packed bytes and into the
    // central directory, so the decoder must find the end of the data by itself.
    python(dir,
           "src = zipfile.ZipFile('" + fixture() + "')\n"
           "raw = open(src.filename, 'rb').read()\n"
           "out = bytearray(); central = bytearray()\n"
           "names = [i.filename for i in src.infolist() if i.compress_type == 6]\n"
           "for n in names:\n"
           "    i = src.getinfo(n); h = i.header_offset\n"
           "    start = h + 30 + sum(struct.unpack('<HH', raw[h + 26:h + 30]))\n"
           "    packed = raw[start:start + i.compress_size]\n"
           "    name = n.encode(); off = len(out); flags = i.flag_bits | 8\n"
           "    out += b'PK\\x03\\x04' + struct.pack('<HHHHHIIIHH', 20, flags, 6, 0, 0x5021, 0, 0, 0, len(name), 0)\n"
           "    out += name + packed + b'PK\\x07\\x08' + struct.pack('<III', i.CRC, len(packed), i.file_size)\n"
           "    central += b'PK\\x01\\x02' + struct.pack('<HHHHHHIIIHHHHHII', 20, 20, flags, 6, 0, 0x5021,\n"
           "        i.CRC, len(packed), i.file_size, len(name), 0, 0, 0, 0, 0, off) + name\n"
           "end = len(out)\n"
           "out += central + b'PK\\x05\\x06' + struct.pack('<HHHHIIH', 0, 0, len(names), len(names), len(central), end, 0)\n"
           "open('desc.zip', 'wb').write(out)\n");
    // The reference comes from the unchanged fixture; desc.zip holds the same packed bytes, so its
    // output must match ref/.
    shell(dir, "unzip -qq -o '" + fixture() + "' -d ref");
    // Only the six imploded entries were copied into desc.zip, and no report callback is given.
    ASSERT_EQ(ExtractZipFiles(dir + "desc.zip", dir + "out", "", {}), 6);
    for (const char* name : kEntries) {
        // Shrink entries are absent from desc.zip, so only implode/ names can be compared.
        if (std::string_view(name).starts_with("implode/")) {
            EXPECT_EQ(testing_support::readFileBytes(dir + "out/" + name),
                      testing_support::readFileBytes(dir + "ref/" + name))
                << name;
        }
    }
}

// Damage inside the packed data of every entry: a code for each, never a
// read or write out of bounds (run under the sanitizer too).
TEST(ZipOldMethods, DamagedStreamsGiveCodesOnly) {
    const std::string dir = testing_support::makeTempFolder("zipolddamage");
    const std::string original = testing_support::readFileBytes(fixture());
    ASSERT_FALSE(original.empty());
    ZipDirectory d;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;  // header offset, packed size
    // Each span pairs an entry's local header offset with its packed size, both read from the
    // central directory.
    for (int c = GetFirstZipEntry(fixture(), d); c == kZipOk; c = GetNextZipEntry(d))
        spans.emplace_back(d.localHeaderOffset, d.compressedSize);
    CloseZipDirectory(d);
    ASSERT_FALSE(spans.empty()) << "the fixture's directory could not be read";
    // A fixed seed makes every round repeatable; 120 rounds over 9 entries give each entry 13 or
    // 14 rounds.
    std::mt19937 gen(77);
    int failures = 0;
    for (int round = 0; round < 120; ++round) {
        std::string bytes = original;
        const auto& [offset, size] = spans[static_cast<std::size_t>(round) % spans.size()];
        const auto* header = reinterpret_cast<const std::uint8_t*>(original.data()) + offset;
        // The packed data follows the 30-byte fixed local header, the name (length at bytes 26–27)
        // and the extra field (length at 28–29), both little-endian.
        const std::size_t dataStart = offset + 30 + (header[26] | header[27] << 8) + (header[28] | header[29] << 8);
        for (int e = 0, edits = 1 + static_cast<int>(gen() % 6); e < edits; ++e) {
            // The bound is min(size, 600 + r). For a 1000-byte entry that is 600 plus 0–999,
            // capped at 1000, so edits stay inside the packed data and lean toward its start.
            std::size_t at = dataStart + gen() % std::min<std::uint32_t>(size, 600 + gen() % size);
            // Half the edits replace a whole byte; the other half flip a single bit.
            if (gen() % 2) {
                bytes[at] = static_cast<char>(gen() & 0xFF);
            } else {
                bytes[at] ^= static_cast<char>(1 << (gen() % 8));
            }
        }
        putFile(dir + "m.zip", bytes);
        ZipDirectory m;
        // Edits touch only packed data, so the central directory must still open.
        ASSERT_EQ(GetFirstZipEntry(dir + "m.zip", m), kZipOk);
        CloseZipDirectory(m);
        // Extracts only the damaged entry, found by its local header offset.
        std::int32_t code = UnzipEntry(dir + "m.zip", dir + "x.out", offset, {}, 0);
        EXPECT_TRUE(code == kZipOk || code == kZipCrcMismatch || code == kZipDamaged || code == kZipCannotRead)
            << "round " << round << " code " << code;
        if (code != kZipOk) ++failures;
        // After damage or a read failure no partial output may remain; a CRC mismatch is not
        // checked for this.
        if (code == kZipDamaged || code == kZipCannotRead) {
            EXPECT_FALSE(fs::exists(dir + "x.out"));
        }
        // Removed every round, so the next round's existence check sees only its own output.
        fs::remove(dir + "x.out");
    }
    // Most rounds must fail. Some edits can still decode to the right bytes, which is why kZipOk
    // is allowed above.
    EXPECT_GT(failures, 60) << "damage is noticed";
}
