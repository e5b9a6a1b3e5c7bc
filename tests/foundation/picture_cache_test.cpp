/*
 * Tests the picture cache: DrawCachedPicture(name, canvas, rect, draw, natural) loads a file once
 * into a numbered entry, then draws it onto the canvas or only fills the rect with the picture's
 * natural size, and returns the entry number, or 0 when the call is refused or the file fails. The
 * fixture copies three pictures into a fresh temp folder and empties the cache on both sides of
 * each test, because the cache outlives a test. Other tests cover failed files, a full cache,
 * copies into bitmaps and damaged headers.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "foundation/picture_cache.h"
#include "tests/support/random_damage.h"
#include "tests/support/test_paths.h"

using namespace foundation;
using namespace platform;

namespace {

class PictureCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearPictureCache();
        folder = testing_support::makeTempFolder("pictures");
        for (const char* name : {"checker.bmp", "stripes.png", "broken.png"})
            std::filesystem::copy_file(testing_support::fixturesFolder() + "pictures/" + name, folder + name);
    }
    void TearDown() override { ClearPictureCache(); }
    std::string folder;
};

}  // namespace

TEST_F(PictureCacheTest, LoadsOnceAndDrawsFromMemory) {
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    TCanvas canvas(&image);
    // Only Left and Top matter on input when natural size is asked for: the picture is 3 by 2, so
    // Right = 2 + 3 - 1 = 4 and Bottom = 2 + 2 - 1 = 3.
    TRect r{2, 2, 0, 0};
    // The 1 is the number of the first entry; later files get 2 and 3.
    EXPECT_EQ(DrawCachedPicture(folder + "checker.bmp", &canvas, r, true, true), 1);
    EXPECT_EQ(r, (TRect{2, 2, 4, 3}));  // natural size: right and bottom inclusive
    EXPECT_EQ(canvas.Pixel(2, 2), clRed);
    EXPECT_EQ(canvas.Pixel(4, 3), clGray);  // drawn whole at its own size
    // Natural size is off here, so the picture is stretched to fill columns 0..6 and rows 10..14;
    // the red corner and the gray pixel at (5, 13) show it covers the area.
    TRect big{0, 10, 6, 14};
    EXPECT_EQ(DrawCachedPicture(folder + "checker.bmp", &canvas, big, true, false), 1);
    EXPECT_EQ(canvas.Pixel(0, 10), clRed);
    EXPECT_EQ(canvas.Pixel(5, 13), clGray);
    // The second draw came from memory: two draws, one file load.
    EXPECT_EQ(PictureCacheFileLoads(), 1);
    TRect pr{0, 0, 0, 0};
    // With no canvas and no drawing, the call only reports the size: the 4 by 3 stripes give Right
    // 3 and Bottom 2.
    EXPECT_EQ(DrawCachedPicture(folder + "stripes.png", nullptr, pr, false, true), 2);
    EXPECT_EQ(pr, (TRect{0, 0, 3, 2}));
    // Another spelling of the name is another entry.
    TRect cr{0, 0, 0, 0};
    EXPECT_EQ(DrawCachedPicture(folder + "CHECKER.BMP", nullptr, cr, false, true), 3);
    EXPECT_EQ(PictureCacheCount(), 3);
}

TEST_F(PictureCacheTest, RefusalsAndFailedFiles) {
    TRect r{0, 0, 5, 5};
    // A blank name, a draw with no canvas and this last request are each refused with 0, and none
    // of them makes an entry.
    EXPECT_EQ(DrawCachedPicture(" ", nullptr, r, false, true), 0);
    EXPECT_EQ(DrawCachedPicture(folder + "checker.bmp", nullptr, r, true, false), 0);  // draw without canvas
    TRect flat{3, 3, 3, 9};
    EXPECT_EQ(DrawCachedPicture(folder + "checker.bmp", nullptr, flat, false, false), 0);
    EXPECT_EQ(PictureCacheCount(), 0);
    // A missing or broken file answers 0 the first time too; its entry stops retries.
    EXPECT_EQ(DrawCachedPicture(folder + "missing.bmp", nullptr, r, false, true), 0);
    EXPECT_EQ(DrawCachedPicture(folder + "broken.png", nullptr, r, false, true), 0);
    EXPECT_EQ(PictureCacheCount(), 2);
    const int loads = PictureCacheFileLoads();
    // The missing name now exists, yet both calls still answer 0 and the load count stays put: the
    // failed entry is kept rather than retried.
    std::filesystem::copy_file(folder + "checker.bmp", folder + "missing.bmp");
    EXPECT_EQ(DrawCachedPicture(folder + "missing.bmp", nullptr, r, false, true), 0);
    EXPECT_EQ(DrawCachedPicture(folder + "broken.png", nullptr, r, false, true), 0);
    EXPECT_EQ(PictureCacheFileLoads(), loads);
}

TEST_F(PictureCacheTest, FullCacheDrawsFromTemporaryLoads) {
    TRect r{0, 0, 0, 0};
    // None of these names exists, but each failure takes an entry, so this fills the cache
    // exactly.
    for (int i = 0; i < kPictureCacheSize; ++i) DrawCachedPicture("none" + std::to_string(i), nullptr, r, false, true);
    EXPECT_EQ(PictureCacheCount(), kPictureCacheSize);
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    TCanvas canvas(&image);
    TRect d{0, 0, 0, 0};
    // A full cache takes no new entry: the answer is 0, the picture is still drawn from a
    // temporary load, and the count does not change.
    EXPECT_EQ(DrawCachedPicture(folder + "checker.bmp", &canvas, d, true, true), 0);
    EXPECT_EQ(canvas.Pixel(0, 0), clRed);
    EXPECT_EQ(PictureCacheCount(), kPictureCacheSize);
}

TEST_F(PictureCacheTest, CopiesIntoBitmaps) {
    // A missing file gives a 1 by 1 bitmap.
    auto none = CachedPictureToBitmap(folder + "missing.bmp");
    EXPECT_EQ(none->Width(), 1);
    EXPECT_EQ(none->Height(), 1);
    auto bmp = CachedPictureToBitmap(folder + "stripes.png");
    EXPECT_EQ(bmp->Width(), 4);
    EXPECT_EQ(bmp->Height(), 3);
    EXPECT_EQ(bmp->PixelFormat(), pf24bit);
    EXPECT_EQ(bmp->Canvas().Pixel(0, 0), clRed);
    EXPECT_EQ(bmp->Canvas().Pixel(3, 2), clBlue);  // the whole picture, last row and column too
    TBitmap given(7, 7);
    given.setPixelFormat(pf32bit);
    // The given bitmap takes the picture's width and 24-bit format, whatever its size and format
    // were before.
    CachedPictureToBitmap(folder + "checker.bmp", given);
    EXPECT_EQ(given.Width(), 3);
    EXPECT_EQ(given.PixelFormat(), pf24bit);
    EXPECT_EQ(given.Canvas().Pixel(0, 0), clRed);
    TBitmap untouched(2, 2);
    // When the file fails, the given bitmap is left as it was.
    CachedPictureToBitmap(folder + "missing.bmp", untouched);
    EXPECT_EQ(untouched.Width(), 2);
}

// Damaged picture files (BMP, PNG, JPEG and GIF, with random sizes written
// into their headers): each gives an entry with a picture of real size or
// none, and drawing or copying it never faults.
TEST_F(PictureCacheTest, DamagedPictureFilesLoadOrFailCleanly) {
    QImage source(23, 17, QImage::Format_RGB32);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) source.setPixel(x, y, qRgb(x * 11, y * 15, (x ^ y) * 8));
    std::vector<std::string> originals;
    for (const char* format : {"BMP", "PNG", "JPG", "GIF"}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // Formats this Qt build cannot write are skipped; with the checker file added, at least
        // three originals must remain.
        if (source.save(&buffer, format)) originals.push_back(bytes.toStdString());
    }
    originals.push_back(testing_support::readFileBytes(folder + "checker.bmp"));
    ASSERT_GE(originals.size(), 3u);
    std::mt19937 gen(4242);
    QImage target(40, 40, QImage::Format_RGB32);
    TCanvas canvas(&target);
    const int rounds = testing_support::fuzzRounds(240);
    for (int round = 0; round < rounds; ++round) {
        std::string bytes = originals[static_cast<std::size_t>(round) % originals.size()];
        // The size check keeps the write in range: at is at most 12 + 13 = 25, so the last byte
        // written is at 28, below the 31 or more bytes present.
        if (round % 3 == 0 && bytes.size() > 30) {
            // A random width or height in the header's first numbers.
            const std::size_t at = 12 + gen() % 14;
            // Two rounds in three write a random 32-bit value; the rest write 0xFFFF0000 to
            // 0xFFFFFFFF, which read as -65536 to -1 when signed. The bytes go in low byte first.
            const auto value = static_cast<std::uint32_t>(gen() % 3 ? gen() : 0xFFFF0000u + gen() % 0x10000u);
            for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
        } else {
            // The alphabet is built with an explicit length of 4 because it starts with a NUL,
            // which would end a plain C string at once.
            bytes = testing_support::damageBytes(gen, bytes, std::string("\0\xFF\x7F\x80", 4), 4);
        }
        // Each round uses a new name, so no round is answered from the entry of an earlier one.
        const std::string name = folder + "d" + std::to_string(round) + ".pic";
        std::ofstream(name, std::ios::binary) << bytes;
        // Clearing before the cache fills means each damaged file gets a real entry and does not
        // fall back to a temporary load answered with 0.
        if (PictureCacheCount() >= kPictureCacheSize - 1) ClearPictureCache();
        TRect natural{1, 1, 0, 0};
        const std::int32_t entry = DrawCachedPicture(name, &canvas, natural, true, true);
        if (entry > 0) {
            const TPicture* picture = CachedPicture(entry);
            ASSERT_NE(picture, nullptr);
            ASSERT_GT(picture->image().width(), 0);
            // Natural size from Left 1: Right = 1 + width - 1.
            ASSERT_EQ(natural.Right, 1 + picture->image().width() - 1) << round;
            TRect stretched{0, 0, 39, 39};
            // Stretching the same entry must give back the same number, with no new entry.
            ASSERT_EQ(DrawCachedPicture(name, &canvas, stretched, true, false), entry);
        }
        const auto bitmap = CachedPictureToBitmap(name);
        ASSERT_NE(bitmap, nullptr);
        // A copied bitmap has the picture's width, or 1 when the load failed.
        ASSERT_EQ(bitmap->Width(), entry > 0 ? CachedPicture(entry)->image().width() : 1) << round;
        std::filesystem::remove(name);
    }
}
