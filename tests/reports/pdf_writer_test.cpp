/*
 * Tests TPrintPDF by writing PDF files into a temporary folder and checking them as text and
 * through outside tools run by OutputCheck: qpdf, pdfinfo and pdfimages, and zlib inflation of
 * chosen streams. The fixture's write builds a document with BeginDoc, NewPage, DrawImage and
 * EndDoc. Its object helper cuts one numbered object out of the file so its dictionary can be
 * matched. The tests pin exact bytes, object numbering, image byte order and placement, info
 * escaping, staging of large images, writer reuse and errors at EndDoc.
 */
#include "reports/pdf_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/canvas/bitmap.h"
#include "tests/support/output_check.h"
#include "tests/support/test_paths.h"

using reports::TPrintPDF;
using testing_support::InfoField;
using testing_support::OutputCheck;
using testing_support::OutputValue;
using testing_support::readFileBytes;

namespace {

// A bitmap whose every pixel differs, so that a swapped or shifted byte shows.
std::unique_ptr<platform::TBitmap> patternBitmap(int w, int h, int seed = 0) {
    auto b = std::make_unique<platform::TBitmap>(w, h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b->ScanLine(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(x * 7 + y + seed * 13);  // blue
            row[3 * x + 1] = static_cast<std::uint8_t>(y * 3);      // green
            row[3 * x + 2] = static_cast<std::uint8_t>(200 - x);    // red
        }
    }
    return b;
}

class PdfWriter : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testing_support::makeTempFolder("pdf_writer"); }
    // A document of `pages` pages with one small image on each (none when
    // `images` is false), 3060 by 4320.
    std::string write(const std::string& name, int pages, bool compress, bool images = true) {
        TPrintPDF pdf;
        pdf.FileName = dir_ + name;
        pdf.Compress = compress;
        pdf.PageWidth = 3060;
        pdf.PageHeight = 4320;
        pdf.BeginDoc();
        // BeginDoc opens page 1, so NewPage is called only before each later page.
        for (int p = 1; p <= pages; ++p) {
            if (p > 1) pdf.NewPage();
            if (images) {
                auto b = patternBitmap(31, 17);
                // The 31 by 17 bitmap is stretched over the whole 3060 by 4320 page.
                pdf.DrawImage(0, 0, 3060, 4320, *b);
            }
        }
        pdf.EndDoc();
        return readFileBytes(dir_ + name);
    }
    // The text of object n up to its "endobj".
    static std::string object(const std::string& file, int n) {
        // Searching with the line break before the number keeps "1 0 obj" from matching inside "21
        // 0 obj". The result starts at the number and stops before "endobj", or runs to the end of
        // the file when there is none.
        const std::string head = "\r\n" + std::to_string(n) + " 0 obj\r\n";
        const std::size_t at = file.find(head);
        if (at == std::string::npos) return "";
        return file.substr(at + 2, file.find("endobj", at) - at - 2);
    }
    std::string dir_;
};

}  // namespace

// The bytes of documents of many images, compressed or not, against those
// the writer made when each stream had a compressor of its own and each
// image was staged through a durable save: keeping one compressor for the
// document and staging images without syncs changes no byte. The creation
// date (the clock's) is masked.
TEST_F(PdfWriter, ManyImagesGiveTheSameBytesAsEver) {
    struct Case {
        bool compress;
        std::size_t size;
        unsigned long crc;
    } cases[] = {{true, 1687231, 1931558148UL}, {false, 1841709, 1322873226UL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compress ? "compressed" : "not compressed");
        const std::string name = c.compress ? "many.pdf" : "many-raw.pdf";
        {
            TPrintPDF pdf;
            pdf.FileName = dir_ + name;
            pdf.Compress = c.compress;
            pdf.BeginDoc();
            // 200 small images go on the first page, twelve to a row 50 apart, then three pages
            // hold one 300 by 150 image each.
            for (int k = 0; k < 200; ++k) {
                auto b = patternBitmap(48, 48, k);
                pdf.DrawImage((k % 12) * 50, (k / 12) * 46, 48, 48, *b);
            }
            for (int p = 0; p < 3; ++p) {
                pdf.NewPage();
                auto b = patternBitmap(300, 150, p);
                pdf.DrawImage(10, 10, 300, 150, *b);
            }
            pdf.EndDoc();
        }
        std::string bytes = readFileBytes(dir_ + name);
        const std::size_t date = bytes.find("/CreationDate (D:");
        ASSERT_NE(date, std::string::npos);
        // The 14 digits after "D:" are the creation time; they are replaced by zeros so the CRC
        // and size do not depend on the clock.
        bytes.replace(date + 17, 14, 14, '0');
        // The CRC-32 of the masked bytes and the file size are compared with the values recorded
        // for each mode.
        const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
        EXPECT_EQ(bytes.size(), c.size);
        EXPECT_EQ(crc, c.crc);
        const std::string check = OutputCheck({"qpdf", dir_ + name});
        EXPECT_EQ(OutputValue(check, "exit"), "0") << check;
        EXPECT_EQ(OutputValue(check, "warnings"), "0") << check;
    }
}

TEST_F(PdfWriter, DocumentsPassQpdfAndPopplerCompressedOrNot) {
    for (int pages : {1, 3}) {
        for (bool compress : {true, false}) {
            SCOPED_TRACE(std::to_string(pages) + " pages, compress " + std::to_string(compress));
            const std::string name = "doc" + std::to_string(pages) + (compress ? "z" : "") + ".pdf";
            write(name, pages, compress);
            const std::string check = OutputCheck({"qpdf", dir_ + name});
            EXPECT_EQ(OutputValue(check, "exit"), "0") << check;
            EXPECT_EQ(OutputValue(check, "warnings"), "0") << check;
            const std::string info = OutputCheck({"pdfinfo", dir_ + name});
            EXPECT_EQ(InfoField(info, "Pages"), std::to_string(pages)) << info;
            EXPECT_EQ(InfoField(info, "Page size"), "3060 x 4320 pts") << info;
            EXPECT_EQ(InfoField(info, "PDF version"), "1.5") << info;
        }
    }
}

// A one-page document numbers its objects as info 1, content 2, content length 3, outlines 4, the
// fonts from F1 at 5 to F14 at 18, page tree 19, resources 20, image 21, page 22 and catalog 23.
TEST_F(PdfWriter, OnePageFollowsTheObjectTable) {
    const std::string f = write("one.pdf", 1, true);
    ASSERT_EQ(f.substr(0, 10), "%PDF-1.5\r\n");
    EXPECT_NE(object(f, 19).find("/Kids [\r\n22 0 R\r\n]\r\n/Count 1\r\n"), std::string::npos) << object(f, 19);
    const std::string resources = object(f, 20);
    EXPECT_NE(resources.find("/XObject << \r\n/Im1 21 0 R\r\n>>"), std::string::npos) << resources;
    EXPECT_NE(resources.find("/F1 5 0 R \r\n"), std::string::npos);
    EXPECT_NE(resources.find("/F14 18 0 R \r\n>>\r\n>>"), std::string::npos);
    EXPECT_NE(object(f, 18).find("/BaseFont /ZapfDingbats"), std::string::npos);
    EXPECT_NE(object(f, 21).find("/Width 31\r\n/Height 17\r\n"), std::string::npos);
    EXPECT_NE(object(f, 22).find("/Parent 19 0 R\r\n/MediaBox [ 0 0 3060 4320]\r\n/Contents 2 0 R\r\n/Resources 20 0 R"),
              std::string::npos)
        << object(f, 22);
    EXPECT_NE(object(f, 23).find("/Pages 19 0 R\r\n/Outlines 4 0 R"), std::string::npos);
    EXPECT_NE(f.find("trailer\r\n<< /Size 24\r\n/Root 23 0 R\r\n/Info 1 0 R\r\n>>\r\nstartxref\r\n"), std::string::npos);
    EXPECT_EQ(f.substr(f.size() - 7), "%%EOF\r\n");
    // 24 entries of 20 bytes, each pointing at its object.
    const std::size_t xref = f.find("xref\r\n0 24\r\n");
    ASSERT_NE(xref, std::string::npos);
    // The table starts after the 12 bytes of "xref", CR LF, "0 24", CR LF. Each entry is 20 bytes,
    // a 10-digit offset then " 00000 n" and CR LF, with entry 0 the free head.
    const std::size_t table = xref + 12;
    EXPECT_EQ(f.substr(table, 20), "0000000000 65535 f\r\n");
    for (int n = 1; n <= 23; ++n) {
        const std::string entry = f.substr(table + 20 * n, 20);
        ASSERT_EQ(entry.substr(10), " 00000 n\r\n") << n;
        const std::size_t offset = std::stoul(entry.substr(0, 10));
        // Each offset must land exactly on the start of its "n 0 obj" line.
        EXPECT_EQ(f.compare(offset, std::to_string(n).size() + 6, std::to_string(n) + " 0 obj"), 0) << n;
    }
    const std::size_t startxref = f.find("startxref\r\n") + 11;
    // startxref holds the byte offset of the "xref" keyword.
    EXPECT_EQ(std::stoul(f.substr(startxref)), xref);
}

// The content is "q", the cm matrix scaling the image to the page, the Do of Im1 and "Q", each
// ending in CR LF: 3 + 22 + 9 + 3 = 37 bytes, stored in object 3 as an indirect length.
TEST_F(PdfWriter, UncompressedContentIsTheFourLinesOfLength37) {
    const std::string f = write("plain.pdf", 1, false);
    EXPECT_EQ(object(f, 2), "2 0 obj\r\n<< /Length 3 0 R\r\n >>\r\nstream\r\nq\r\n3060 0 0 4320 0 0 cm\r\n/Im1 Do\r\nQ\r\nendstream\r\n");
    EXPECT_EQ(object(f, 3), "3 0 obj\r\n37\r\n");
}

// With no image there is no image object, so every later object moves down one: the catalog is 22
// and the table has 23 entries.
TEST_F(PdfWriter, WithoutImagesThePageIsEmptyAndTheSizeIs23) {
    const std::string f = write("empty.pdf", 1, false, false);
    EXPECT_NE(object(f, 2).find("stream\r\nendstream\r\n"), std::string::npos) << object(f, 2);
    EXPECT_EQ(object(f, 3), "3 0 obj\r\n0\r\n");
    EXPECT_NE(object(f, 20).find("/XObject << \r\n>>\r\n"), std::string::npos);
    EXPECT_NE(f.find("<< /Size 23\r\n/Root 22 0 R"), std::string::npos);
    // Every line of a file without binary streams ends with CR LF.
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] == '\n') {
            ASSERT_EQ(f[i - 1], '\r') << "at " << i;
        }
    }
    const std::string check = OutputCheck({"qpdf", dir_ + "empty.pdf"});
    EXPECT_EQ(OutputValue(check, "exit"), "0") << check;
}

// Each page adds a content stream and its length, so with two pages the contents are 2 and 4,
// their lengths 3 and 5, and every later object moves up by two.
TEST_F(PdfWriter, TwoPagesNumberTheirObjectsAsTheTableSays) {
    const std::string f = write("two.pdf", 2, true);
    EXPECT_NE(object(f, 2).find("<< /Length 3 0 R\r\n/Filter [/FlateDecode]"), std::string::npos);
    EXPECT_NE(object(f, 4).find("<< /Length 5 0 R"), std::string::npos);
    EXPECT_NE(object(f, 6).find("/Type /Outlines"), std::string::npos);
    EXPECT_NE(object(f, 7).find("/Name /F1\r\n/BaseFont /Helvetica\r\n"), std::string::npos);
    EXPECT_NE(object(f, 20).find("/Name /F14\r\n"), std::string::npos);
    // Pages 21, resources 22, images 23 and 24, pages 25 and 26.
    EXPECT_NE(object(f, 21).find("/Kids [\r\n25 0 R\r\n26 0 R\r\n]\r\n/Count 2"), std::string::npos) << object(f, 21);
    EXPECT_NE(object(f, 26).find("/Contents 4 0 R"), std::string::npos);
}

TEST_F(PdfWriter, ImageRowsAreRedGreenBlueInTheCallersBitmapAndInTheFile) {
    auto bitmap = patternBitmap(31, 17);
    // Pixel (4, 5) is sampled before drawing to see what DrawImage does to the caller's bitmap.
    const std::uint8_t blue = bitmap->ScanLine(5)[3 * 4], red = bitmap->ScanLine(5)[3 * 4 + 2];
    {
        TPrintPDF pdf;
        pdf.FileName = dir_ + "image.pdf";
        pdf.PageWidth = 3060;
        pdf.PageHeight = 4320;
        pdf.BeginDoc();
        pdf.DrawImage(10, 20, 300, 400, *bitmap);
        pdf.EndDoc();
    }
    EXPECT_EQ(bitmap->ScanLine(5)[3 * 4], red) << "the caller's bitmap has its blue and red swapped";
    EXPECT_EQ(bitmap->ScanLine(5)[3 * 4 + 2], blue);
    // The swapped rows are exactly the stream's red-green-blue bytes.
    std::string raw;
    for (int y = 0; y < 17; ++y) raw.append(reinterpret_cast<const char*>(bitmap->ScanLine(y)), 31 * 3);
    testing_support::writeFileBytes(dir_ + "image.raw", raw);
    // The check answers "equal" when object 21's stream, inflated, matches the swapped rows
    // written to image.raw.
    EXPECT_EQ(OutputCheck({"inflate", dir_ + "image.pdf", "21", dir_ + "image.raw"}), "equal\n");
    const std::string list = OutputCheck({"pdfimages", dir_ + "image.pdf"});
    EXPECT_NE(list.find("   31    17  rgb     3   8  image  no"), std::string::npos) << list;
    // Placed with its lower left corner at (x, PageHeight - y - height).
    EXPECT_EQ(OutputCheck({"inflate", dir_ + "image.pdf", "2", "-"}),
              "q\r\n300 0 0 400 10 3900 cm\r\n/Im1 Do\r\nQ\r\n");
}

// Parentheses and the backslash are escaped in the info dictionary; pdfinfo must give the texts
// back unchanged, and the producer comes from the writer, not the caller.
TEST_F(PdfWriter, InfoTextsAreEscaped) {
    TPrintPDF pdf;
    pdf.FileName = dir_ + "title.pdf";
    pdf.TITLE = "a(b)c\\";
    pdf.Subject = ")(";
    pdf.BeginDoc();
    pdf.EndDoc();
    const std::string info = OutputCheck({"pdfinfo", dir_ + "title.pdf"});
    EXPECT_EQ(InfoField(info, "Title"), "a(b)c\\") << info;
    EXPECT_EQ(InfoField(info, "Subject"), ")(") << info;
    EXPECT_EQ(InfoField(info, "Producer"), "Tessaro") << info;
    const std::string check = OutputCheck({"qpdf", dir_ + "title.pdf"});
    EXPECT_EQ(OutputValue(check, "warnings"), "0") << check;
}

// Small images are held in memory; an image that takes what a document holds
// past 4 MB is staged in the document's own folder until the end.
TEST_F(PdfWriter, ImagesPastWhatIsHeldAreStagedInTheDocumentsOwnFolderUntilTheEnd) {
    TPrintPDF first, second;
    first.FileName = dir_ + "first.pdf";
    second.FileName = dir_ + "second.pdf";
    first.Compress = second.Compress = false;  // 1200 x 1200 x 3 bytes: 4.3 MB as they stand
    first.BeginDoc();
    second.BeginDoc();
    // Each document gets a staging folder of its own, so two open documents never share staged
    // files.
    ASSERT_NE(first.stagingFolder(), second.stagingFolder());
    auto small = patternBitmap(5, 5), large = patternBitmap(1200, 1200), other = patternBitmap(1200, 1200, 1);
    first.DrawImage(0, 0, 5, 5, *small);
    const std::string staged = first.stagingFolder();
    EXPECT_FALSE(std::filesystem::exists(staged + "~tmpim1")) << "a small image is held";
    first.DrawImage(0, 0, 50, 50, *large);
    second.DrawImage(0, 0, 50, 50, *other);
    // Images are numbered in drawing order, so the large one is ~tmpim2 in the first document and
    // ~tmpim1 in the second.
    EXPECT_TRUE(std::filesystem::exists(staged + "~tmpim2"));
    EXPECT_TRUE(std::filesystem::exists(second.stagingFolder() + "~tmpim1"));
    // Ending the first document removes its folder but leaves the second's staged image in place
    // for the second's EndDoc.
    first.EndDoc();
    EXPECT_FALSE(std::filesystem::exists(staged)) << "removed at EndDoc";
    EXPECT_EQ(OutputValue(OutputCheck({"qpdf", dir_ + "first.pdf"}), "exit"), "0");
    std::string left;
    {
        TPrintPDF never;
        never.FileName = dir_ + "never.pdf";
        never.Compress = false;
        never.BeginDoc();
        never.DrawImage(0, 0, 50, 50, *large);
        left = never.stagingFolder();
        ASSERT_TRUE(std::filesystem::exists(left + "~tmpim1"));
    }
    EXPECT_FALSE(std::filesystem::exists(left)) << "removed by the destructor";
    second.EndDoc();
    EXPECT_EQ(OutputValue(OutputCheck({"qpdf", dir_ + "second.pdf"}), "exit"), "0");
}

// One writer can run BeginDoc again after EndDoc; page numbering restarts at 1 and the second file
// is as valid as the first.
TEST_F(PdfWriter, BeginDocAgainWritesAnotherFile) {
    TPrintPDF pdf;
    auto b = patternBitmap(4, 4);
    for (const char* name : {"again1.pdf", "again2.pdf"}) {
        pdf.FileName = dir_ + name;
        pdf.BeginDoc();
        EXPECT_EQ(pdf.PageNumber(), 1);
        pdf.DrawImage(0, 0, 100, 100, *b);
        pdf.NewPage();
        EXPECT_EQ(pdf.PageNumber(), 2);
        pdf.EndDoc();
        const std::string check = OutputCheck({"qpdf", dir_ + name});
        EXPECT_EQ(OutputValue(check, "exit"), "0") << check;
        EXPECT_EQ(InfoField(OutputCheck({"pdfinfo", dir_ + name}), "Pages"), "2");
    }
}

// The output folder does not exist, yet BeginDoc and DrawImage succeed. The failure to create the
// file comes at EndDoc as EFCreateError, the staging folder is still removed, and the writer is
// left closed.
TEST_F(PdfWriter, StreamErrorsReachTheCaller) {
    TPrintPDF pdf;
    pdf.FileName = dir_ + "missing/folder/out.pdf";
    pdf.BeginDoc();
    auto b = patternBitmap(4, 4);
    pdf.DrawImage(0, 0, 10, 10, *b);
    const std::string staged = pdf.stagingFolder();
    EXPECT_THROW(pdf.EndDoc(), platform::EFCreateError);
    EXPECT_FALSE(std::filesystem::exists(staged));
    EXPECT_THROW(pdf.NewPage(), platform::Exception) << "no document is open any more";
}

// Bytes above 127 pass through unchanged; only the two parentheses and the backslash get a
// backslash before them.
TEST(PdfEscape, EscapesTheThreeSpecialCharacters) {
    EXPECT_EQ(reports::PdfEscapeText("a(b)c\\"), "a\\(b\\)c\\\\");
    EXPECT_EQ(reports::PdfEscapeText("Relat\xF3rio"), "Relat\xF3rio");
}
