// Texts packed and unpacked with zlib into buffers of a given size.
#include <gtest/gtest.h>

#include "foundation/compressed_text.h"
#include "platform/ui_service.h"

namespace {

TEST(CompressedText, PackUnpackAndBufferLimits) {
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope(&ui);

    std::string packed;
    foundation::CompressText("", 64, packed);
    EXPECT_EQ(std::string("\x78\x9C\x03\x00\x00\x00\x00\x01", 8), packed);  // zlib's stream of nothing
    EXPECT_TRUE(ui.shown.empty());

    foundation::CompressText("", 2, packed);
    ASSERT_EQ(1u, ui.shown.size());
    EXPECT_EQ("Erro -5 em compacta\xE7\xE3o", ui.shown[0].text);

    std::string text;
    for (int i = 0; i < 1000; ++i) text.push_back(static_cast<char>('a' + i % 23));
    foundation::CompressText(text, 2000, packed);
    std::string back;
    foundation::UncompressText(packed, 1000, back);
    EXPECT_EQ(text, back);
    foundation::UncompressText(packed, 600, back);  // the buffer holds the first 600
    EXPECT_EQ(text.substr(0, 600), back);
    foundation::UncompressText(packed.substr(0, packed.size() / 2), 1000, back);  // cut stream: what came out
    EXPECT_EQ(text.substr(0, back.size()), back);
    foundation::UncompressText("not zlib", 100, back);
    EXPECT_EQ("", back);
}

}  // namespace
