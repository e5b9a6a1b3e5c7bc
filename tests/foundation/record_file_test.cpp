#include "foundation/record_file.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/zip_extract.h"
#include "platform/x86/arena.h"
#include "platform/canvas/bitmap.h"
#include "tests/support/test_paths.h"

using namespace foundation;
namespace fs = std::filesystem;

namespace {

void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A header of `header` bytes 'H', then records whose bytes all hold the record's
// number (record r is r repeated), then `tail` bytes 'T'.
std::string recordFileBytes(int header, int recordSize, int records, int tail) {
    std::string bytes(static_cast<size_t>(header), 'H');
    for (int r = 0; r < records; ++r) bytes.append(static_cast<size_t>(recordSize), static_cast<char>(r));
    bytes.append(static_cast<size_t>(tail), 'T');
    return bytes;
}

// Fills each record of `file` with its own number.
void numberRecords(TIArqMem& file) {
    for (int r = 0; r < file.count; ++r) std::memset(file.RecordAt(r), r, static_cast<size_t>(file.recordSize));
}

// The first byte of every record in memory.
std::vector<int> firstBytes(const TIArqMem& file) {
    std::vector<int> out;
    for (int r = 0; r < file.count; ++r) out.push_back(file.RecordAt(r)[0]);
    return out;
}

// Moves a file's modification time by `seconds`, as another program's write would.
void touchBy(const std::string& path, int seconds) {
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(seconds));
}

}  // namespace

TEST(RecordFile, LoadSkipsTheHeaderAndIgnoresAPartialLastRecord) {
    std::string dir = testing_support::makeTempFolder("recfile");
    writeAll(dir + "data.bin", recordFileBytes(10, 100, 10, 20));
    ASSERT_EQ(fs::file_size(dir + "data.bin"), 1030u);

    char buffer[100];
    TIArqMem file;
    file.fileName = dir + "data.bin";
    file.recordSize = 100;
    file.headerSize = 10;
    file.reserve = 3;
    file.recordBuffer = buffer;
    file.LoadFromFile();

    EXPECT_EQ(file.LastError(), "");
    EXPECT_EQ(file.count, 10);
    EXPECT_EQ(file.capacity, 13);
    EXPECT_EQ(file.allocatedBytes, 1300);
    EXPECT_EQ(file.dataSize, 1300);
    EXPECT_TRUE(file.hasStorage);
    EXPECT_TRUE(file.hasData);
    EXPECT_EQ(file.bufferInUse, buffer);
    EXPECT_TRUE(platform::inArena(file.data));
    for (int r = 0; r < 10; ++r) {
        std::string expected(100, static_cast<char>(r));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(file.RecordAt(r)), 100), expected) << r;
    }
    // The reserve and the 5 spare bytes are zero.
    for (int i = 1000; i < 1305; ++i) ASSERT_EQ(file.data[i], 0) << i;
    // The header is not subtracted when counting the file's records.
    EXPECT_EQ(file.FileRecordCount(), 10);

    // Shorter than the header: no records.
    writeAll(dir + "short.bin", "HHHH");
    TIArqMem shortFile;
    shortFile.fileName = dir + "short.bin";
    shortFile.recordSize = 100;
    shortFile.headerSize = 10;
    shortFile.LoadFromFile();
    EXPECT_EQ(shortFile.count, 0);
    EXPECT_TRUE(shortFile.hasStorage);
}

TEST(RecordFile, LoadingAMissingFileCreatesItEmpty) {
    std::string dir = testing_support::makeTempFolder("recfile");
    TIArqMem file;
    file.fileName = dir + "new.bin";
    file.recordSize = 8;
    file.reserve = 4;
    file.LoadFromFile();
    EXPECT_EQ(file.LastError(), "");
    ASSERT_TRUE(fs::exists(dir + "new.bin"));
    EXPECT_EQ(fs::file_size(dir + "new.bin"), 0u);
    EXPECT_EQ(file.count, 0);
    EXPECT_EQ(file.capacity, 4);
    EXPECT_NE(file.data, nullptr);

    // Record size 0 disables loading altogether.
    TIArqMem none;
    none.fileName = dir + "never.bin";
    none.LoadFromFile();
    EXPECT_FALSE(fs::exists(dir + "never.bin"));
    EXPECT_EQ(none.data, nullptr);
}

TEST(RecordFile, AFailedLoadLeavesTheObjectAsItWas) {
    std::string dir = testing_support::makeTempFolder("recfile");
    writeAll(dir + "a.bin", recordFileBytes(0, 4, 3, 0));
    TIArqMem file;
    file.fileName = dir + "a.bin";
    file.recordSize = 4;
    file.LoadFromFile();
    ASSERT_EQ(file.count, 3);
    std::uint8_t* before = file.data;

    file.fileName = dir + "no/such/folder/b.bin";
    file.LoadFromFile();
    EXPECT_NE(file.LastError(), "");
    EXPECT_EQ(file.data, before);
    EXPECT_EQ(file.count, 3);
    EXPECT_EQ(firstBytes(file), (std::vector<int>{0, 1, 2}));
}

// What SaveToFile writes LoadFromFile takes back whole, at 64 MB and a few
// records (no whole number of the pieces a load reads at a time), the
// reserve after it zero; a file past
// the largest block a load makes is refused with its reason and the loaded
// records stay.
TEST(RecordFile, ASavedFileLoadsBackWholeAndOnePastTheBlockLimitIsRefused) {
    std::string dir = testing_support::makeTempFolder("recfile");
    constexpr std::int32_t kRecords = (1 << 20) + 3;
    TIArqMem saved;
    saved.fileName = dir + "large.bin";
    saved.recordSize = 64;
    saved.Allocate(kRecords);
    ASSERT_EQ(saved.count, kRecords);
    for (std::int32_t i = 0; i < kRecords; ++i) std::memcpy(saved.RecordAt(i), &i, 4);
    saved.SaveToFile();
    ASSERT_EQ(saved.LastError(), "");

    TIArqMem loaded;
    loaded.fileName = saved.fileName;
    loaded.recordSize = 64;
    loaded.reserve = 50;
    loaded.LoadFromFile();
    ASSERT_EQ(loaded.LastError(), "");
    ASSERT_EQ(loaded.count, kRecords);
    EXPECT_EQ(std::memcmp(loaded.data, saved.data, std::size_t{kRecords} * 64), 0);
    EXPECT_EQ(std::count(loaded.data + std::size_t{kRecords} * 64, loaded.data + std::size_t{kRecords + 50} * 64, 0),
              50 * 64);

    // A sparse file one byte past the block limit, with no room for a reserve.
    const std::string past = dir + "past.bin";
    writeAll(past, "");
    std::filesystem::resize_file(past, 2'000'000'001);
    loaded.fileName = past;
    loaded.recordSize = 1;
    loaded.reserve = 0;
    loaded.LoadFromFile();
    EXPECT_NE(loaded.LastError().find("too large"), std::string::npos) << loaded.LastError();
    EXPECT_EQ(loaded.count, kRecords);
    std::filesystem::resize_file(past, 2'000'000'000);
    loaded.LoadFromFile();  // at the limit the arena, not the format, has the last word
    EXPECT_EQ(loaded.LastError().find("too large"), std::string::npos) << loaded.LastError();
}

TEST(RecordFile, FileDateNoticesAnotherWriter) {
    std::string dir = testing_support::makeTempFolder("recfile");
    std::string path = dir + "d.bin";
    writeAll(path, recordFileBytes(0, 10, 2, 0));
    TIArqMem file;
    file.fileName = path;
    file.recordSize = 10;
    EXPECT_FALSE(file.IsFileUnchanged());  // no date remembered yet
    file.LoadFromFile();
    EXPECT_GT(file.fileDate, 40000.0);      // a date-time in days since 1899
    EXPECT_TRUE(file.IsFileUnchanged());

    touchBy(path, 3);
    EXPECT_FALSE(file.IsFileUnchanged());
    file.StoreFileDate();
    EXPECT_TRUE(file.IsFileUnchanged());

    // A change of a few microseconds is noticed too.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::microseconds(5));
    EXPECT_FALSE(file.IsFileUnchanged());
    file.StoreFileDate();

    // The copy takes the source's date; the date survives a close.
    TIArqMem copy;
    copy.fileName = path;
    copy.CopyFrom(file);
    EXPECT_EQ(copy.fileDate, file.fileDate);
    EXPECT_TRUE(copy.IsFileUnchanged());
    file.Close();
    EXPECT_TRUE(file.IsFileUnchanged());

    fs::remove(path);
    EXPECT_FALSE(copy.IsFileUnchanged());
}

TEST(RecordFile, SaveAndWriteOneRecord) {
    std::string dir = testing_support::makeTempFolder("recfile");
    std::string path = dir + "s.bin";
    TIArqMem file;
    file.fileName = path;
    file.recordSize = 4;
    file.Allocate(3);
    numberRecords(file);
    file.SaveToFile();
    EXPECT_EQ(file.LastError(), "");
    EXPECT_EQ(testing_support::readFileBytes(path), recordFileBytes(0, 4, 3, 0));
    EXPECT_TRUE(file.IsFileUnchanged());

    // One record goes to current index * record size; the header is not added.
    file.headerSize = 2;
    file.currentIndex = 1;
    std::memcpy(file.CurrentRecord(), "WXYZ", 4);
    touchBy(path, -10);
    file.hasData = false;
    file.WriteCurrentToFile();
    EXPECT_EQ(file.LastError(), "");
    EXPECT_TRUE(file.hasData);
    EXPECT_EQ(testing_support::readFileBytes(path), std::string("\0\0\0\0WXYZ\2\2\2\2", 12));
    EXPECT_TRUE(file.IsFileUnchanged());  // the new date was remembered

    // Saving nothing leaves an empty file.
    file.Allocate(0);
    file.SaveToFile();
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(RecordFile, WriteFailuresAreVisible) {
    std::string dir = testing_support::makeTempFolder("recfile");
    TIArqMem file;
    file.recordSize = 16;
    file.Allocate(2);
    numberRecords(file);
    file.currentIndex = 1;

    // A full device accepts the open but not the bytes.
    ASSERT_TRUE(fs::exists("/dev/full"));
    file.fileName = "/dev/full";
    file.WriteCurrentToFile();
    EXPECT_NE(file.LastError().find("cannot write"), std::string::npos) << file.LastError();
    EXPECT_EQ(file.fileDate, 0.0);
    file.SaveToFile();
    EXPECT_NE(file.LastError().find("cannot write"), std::string::npos) << file.LastError();

    // A file that is not there is not created by writing one record.
    file.fileName = dir + "missing/x.bin";
    file.WriteCurrentToFile();
    EXPECT_NE(file.LastError().find("cannot open"), std::string::npos) << file.LastError();
    file.SaveToFile();
    EXPECT_NE(file.LastError().find("cannot create"), std::string::npos) << file.LastError();

    // A current index outside the block writes nothing.
    file.fileName = dir + "ok.bin";
    writeAll(file.fileName, "");
    file.currentIndex = 7;
    file.WriteCurrentToFile();
    EXPECT_NE(file.LastError(), "");
    EXPECT_EQ(fs::file_size(file.fileName), 0u);

    // A successful operation clears the error.
    file.currentIndex = 0;
    file.WriteCurrentToFile();
    EXPECT_EQ(file.LastError(), "");
    EXPECT_EQ(fs::file_size(file.fileName), 16u);
}

TEST(RecordFile, SizingKeepsRecordsAndReserve) {
    TIArqMem file;
    file.recordSize = 2;
    file.reserve = 5;
    file.Allocate(3);
    EXPECT_EQ(file.count, 3);
    EXPECT_EQ(file.capacity, 8);
    EXPECT_EQ(file.dataSize, 6);
    EXPECT_FALSE(file.hasData);
    numberRecords(file);
    std::uint8_t* block = file.data;

    // Growing within the capacity only moves the count.
    file.SetCount(8);
    EXPECT_EQ(file.count, 8);
    EXPECT_EQ(file.data, block);
    EXPECT_FALSE(file.EnsureIndex(7));

    // Past the capacity the block is replaced; records kept, new ones zero.
    EXPECT_TRUE(file.EnsureIndex(9));
    EXPECT_EQ(file.count, 10);
    EXPECT_EQ(file.capacity, 15);
    EXPECT_EQ(file.dataSize, 20);
    EXPECT_EQ(firstBytes(file), (std::vector<int>{0, 1, 2, 0, 0, 0, 0, 0, 0, 0}));

    // Resizing to no records changes nothing but the data size.
    file.SetCount(0);
    EXPECT_EQ(file.count, 10);
    EXPECT_EQ(file.capacity, 15);
    EXPECT_EQ(file.dataSize, 0);
    EXPECT_EQ(firstBytes(file)[2], 2);

    // Shrinking reallocates to the new count plus the reserve.
    file.SetLastIndex(1);
    EXPECT_EQ(file.count, 2);
    EXPECT_EQ(file.capacity, 7);
    EXPECT_EQ(firstBytes(file), (std::vector<int>{0, 1}));

    // Allocating nothing with no reserve leaves only the spare bytes.
    file.reserve = 0;
    file.Allocate(0);
    EXPECT_NE(file.data, nullptr);
    EXPECT_EQ(file.count, 0);
    EXPECT_EQ(file.capacity, 0);
    EXPECT_GE(platform::arenaBlockSize(file.data), 5u);
    file.Close();
    EXPECT_EQ(file.data, nullptr);
    EXPECT_FALSE(file.hasStorage);

    // A block that cannot exist gives no address.
    file.recordSize = 1'000'000;
    file.Allocate(5000);
    EXPECT_EQ(file.data, nullptr);
    EXPECT_EQ(file.count, 0);
}

TEST(RecordFile, InsertDeleteAndMoveAtTheEdges) {
    auto fresh = [](TIArqMem& f, int n) {
        f.recordSize = 3;
        f.reserve = 0;
        f.Allocate(n);
        numberRecords(f);
    };
    TIArqMem file;

    fresh(file, 5);
    file.InsertRecords(2, 3, true);
    EXPECT_EQ(file.count, 8);
    EXPECT_EQ(firstBytes(file), (std::vector<int>{0, 1, 2, 3, 4, 2, 3, 4}));

    fresh(file, 5);
    file.InsertRecords(0, 1, true);
    EXPECT_EQ(firstBytes(file), (std::vector<int>{0, 0, 1, 2, 3, 4}));

    fresh(file, 5);
    file.InsertRecords(5, 2, true);  // at the end: nothing moves
    EXPECT_EQ(firstBytes(file), (std::vector<int>{0, 1, 2, 3, 4, 0, 0}));

    fresh(file, 5);
    file.InsertRecords(1, 2, false);  // without growing the last two fall off
    EXPECT_EQ(firstBytes(file), (std::vector<int>{0, 1, 2, 1, 2}));

    fresh(file, 4);
    file.currentIndex = 0;
    file.DeleteCurrent();
    EXPECT_EQ(firstBytes(file), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(file.capacity, 3);
    EXPECT_EQ(file.dataSize, 9);
    file.currentIndex = 2;
    file.DeleteCurrent();
    EXPECT_EQ(firstBytes(file), (std::vector<int>{1, 2}));
    file.currentIndex = 2;  // past the last record: nothing
    file.DeleteCurrent();
    EXPECT_EQ(file.count, 2);
    file.currentIndex = 0;
    file.DeleteCurrent();
    file.DeleteCurrent();
    EXPECT_EQ(file.count, 0);
    file.DeleteCurrent();  // empty: nothing
    EXPECT_EQ(file.count, 0);
    EXPECT_EQ(file.capacity, 0);

    fresh(file, 6);
    file.MoveRecords(1, 0, 5);  // overlapping, upwards
    EXPECT_EQ(firstBytes(file), (std::vector<int>{0, 0, 1, 2, 3, 4}));
    fresh(file, 6);
    file.MoveRecords(0, 1, 5);  // overlapping, downwards
    EXPECT_EQ(firstBytes(file), (std::vector<int>{1, 2, 3, 4, 5, 5}));
    fresh(file, 6);
    file.MoveRecords(4, 0, 3);  // would run past the block: refused
    file.MoveRecords(-1, 0, 1);
    EXPECT_EQ(firstBytes(file), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// Requests whose count would pass the 32-bit limit, or fall below 0, are
// refused with a reason, never wrapped into a negative count or a shrink.
TEST(RecordFile, CountsAtTheIntLimitsAreRefused) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* name;
        std::function<void(TIArqMem&)> request;
        bool refused;
    } cases[] = {
        {"SetLastIndex(max)", [](TIArqMem& f) { f.SetLastIndex(kMax); }, true},
        {"EnsureIndex(max)", [](TIArqMem& f) { EXPECT_FALSE(f.EnsureIndex(kMax)); }, true},
        {"InsertRecords(0, max, grow)", [](TIArqMem& f) { f.InsertRecords(0, kMax, true); }, true},
        {"InsertRecords(1, max - 2, grow)", [](TIArqMem& f) { f.InsertRecords(1, kMax - 2, true); }, true},
        {"SetCount(min)", [](TIArqMem& f) { f.SetCount(std::numeric_limits<std::int32_t>::min()); }, true},
        {"SetCount(-1)", [](TIArqMem& f) { f.SetCount(-1); }, true},
        {"SetLastIndex(min)", [](TIArqMem& f) { f.SetLastIndex(std::numeric_limits<std::int32_t>::min()); }, true},
        {"SetLastIndex(-2)", [](TIArqMem& f) { f.SetLastIndex(-2); }, true},
        // A count of 0 resizes to nothing, which keeps the records.
        {"SetCount(0)", [](TIArqMem& f) { f.SetCount(0); }, false},
        {"SetLastIndex(-1)", [](TIArqMem& f) { f.SetLastIndex(-1); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIArqMem file;
        file.recordSize = 4;
        file.Allocate(3);
        numberRecords(file);
        c.request(file);
        EXPECT_EQ(file.count, 3);
        EXPECT_EQ(firstBytes(file), (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(file.LastError().empty(), !c.refused) << file.LastError();
        if (c.refused) {
            EXPECT_EQ(file.dataSize, 12);  // nothing changed
        }
        // The next request that fits clears the reason.
        file.SetCount(4);
        EXPECT_EQ(file.count, 4);
        EXPECT_EQ(file.LastError(), "");
    }
}

TEST(RecordFile, CurrentRecordThroughTheBuffer) {
    char owner[4] = {'a', 'b', 'c', 'd'};
    TIArqMem file;
    file.recordSize = 4;
    file.recordBuffer = owner;
    file.Allocate(2);
    EXPECT_EQ(file.bufferInUse, owner);
    file.currentIndex = 1;
    file.PutCurrent();
    EXPECT_TRUE(file.hasData);
    EXPECT_EQ(std::memcmp(file.RecordAt(1), "abcd", 4), 0);
    char out[4] = {};
    file.GetCurrent(out);
    EXPECT_EQ(std::memcmp(out, "abcd", 4), 0);
    EXPECT_EQ(file.FirstRecord(), file.data);
    EXPECT_EQ(file.CurrentRecord(), file.data + 4);

    file.currentIndex = 2;  // outside the block
    EXPECT_EQ(file.CurrentRecord(), nullptr);
    file.PutCurrent();  // ignored
    file.Close();
    EXPECT_EQ(file.CurrentRecord(), nullptr);

    // The copy owns its own block and both current indexes return to 0.
    TIArqMem a, b;
    a.recordSize = 4;
    a.reserve = 2;
    a.Allocate(3);
    numberRecords(a);
    a.currentIndex = 2;
    b.currentIndex = 1;
    b.CopyFrom(a);
    EXPECT_EQ(b.recordSize, 4);
    EXPECT_EQ(b.count, 3);
    EXPECT_EQ(b.capacity, 5);
    EXPECT_NE(b.data, a.data);
    EXPECT_EQ(firstBytes(b), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(a.currentIndex, 0);
    EXPECT_EQ(b.currentIndex, 0);
}

TEST(RecordFile, HourglassIsRestored) {
    std::string dir = testing_support::makeTempFolder("recfile");
    writeAll(dir + "h.bin", recordFileBytes(0, 4, 4, 0));
    TIArqMem file;
    file.fileName = dir + "h.bin";
    file.recordSize = 4;
    file.hourglass = true;
    file.LoadFromFile();
    file.Resize(20);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(file.count, 20);
}

TEST(RecordFile, UnitFunctions) {
    std::int32_t table[6] = {};
    SetTableInt(table, 1, 2, 3, -7);
    EXPECT_EQ(table[5], -7);
    EXPECT_EQ(GetTableInt(table, 1, 2, 3), -7);
    EXPECT_EQ(GetTableInt(table, 0, 0, 3), 0);

    char text[] = "abcdef";
    EXPECT_EQ(AdvancePointer(text, 3), text + 3);
    EXPECT_TRUE(BytesEqual("abcX", "abcY", 3));
    EXPECT_FALSE(BytesEqual("abcX", "abcY", 4));
    EXPECT_TRUE(BytesEqual("a", "b", 0));

    std::string dir = testing_support::makeTempFolder("recfile");
    std::string path = dir + "z.bin";
    writeAll(path, "xy");
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(AppendZeroBytes(f, 3));
    EXPECT_TRUE(AppendZeroBytes(f, 100000));  // at most one work buffer
    std::fclose(f);
    EXPECT_EQ(testing_support::readFileBytes(path), std::string("xy") + std::string(3 + kZeroBytesChunk, '\0'));
}

// A named pipe under a record file's, an archive's or a picture's name (planted in a
// folder others may write) is refused at once, never waited on: an open of
// a pipe nobody writes would hold the program for good. The alarm only
// guards against such a hang.
TEST(RecordFile, APipeUnderTheNameOfARecordFileArchiveOrPictureIsRefusedAtOnce) {
    const std::string dir = testing_support::makeTempFolder("recfile_pipe");
    const std::string pipe = dir + "data.bin";
    ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
    ::alarm(60);
    char buffer[100];
    TIArqMem file;
    file.fileName = pipe;
    file.recordSize = 100;
    file.recordBuffer = buffer;
    file.LoadFromFile();
    EXPECT_NE(std::string::npos, file.LastError().find("is a named pipe, not a file")) << file.LastError();
    EXPECT_FALSE(file.hasData);
    ZipDirectory zip;
    EXPECT_EQ(kZipNoDirectory, GetFirstZipEntry(pipe, zip));
    EXPECT_FALSE(IsZipFile(pipe));
    EXPECT_FALSE(ZipFileExists(pipe));
    platform::TBitmap picture;
    EXPECT_FALSE(picture.LoadFromFile(pipe));
    ::alarm(0);
    fs::remove_all(dir);
}
