#include "platform/canvas/graphics_objects.h"
#include "platform/base/muldiv.h"
#include "platform/base/text1252.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace platform {

namespace {

// The Liberation fonts are loaded from their files when the font database of
// this process does not list them (a bare offscreen platform may not).
void ensureLiberationFonts() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (QFontDatabase::families().contains(QStringLiteral("Liberation Sans"))) return;
        for (const char* file :
             {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSans-Italic.ttf",
              "LiberationSans-BoldItalic.ttf", "LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf",
              "LiberationSerif-Italic.ttf", "LiberationSerif-BoldItalic.ttf", "LiberationMono-Regular.ttf",
              "LiberationMono-Bold.ttf", "LiberationMono-Italic.ttf", "LiberationMono-BoldItalic.ttf"}) {
            QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/liberation/") +
                                              QString::fromLatin1(file));
        }
    });
}

}  // namespace

std::int32_t TFont::Size() const { return -MulDiv(height_, 72, 96); }

void TFont::setSize(std::int32_t points) {
    // A size from a damaged settings text or object file may be any number:
    // the one height MulDiv can give that has no negative stays positive.
    const std::int32_t pixels = MulDiv(points, 96, 72);
    height_ = pixels == INT32_MIN ? INT32_MAX : -pixels;
}

std::string fontFamilyFor(std::string_view name) {
    if (sameTextNoCase(name, "Arial") || sameTextNoCase(name, "MS Sans Serif") ||
        sameTextNoCase(name, "Helvetica"))
        return "Liberation Sans";
    if (sameTextNoCase(name, "Times New Roman") || sameTextNoCase(name, "Times"))
        return "Liberation Serif";
    if (sameTextNoCase(name, "Courier New") || sameTextNoCase(name, "Courier"))
        return "Liberation Mono";
    return std::string(name);
}

QFont toQFont(const TFont& font) {
    ensureLiberationFonts();
    QFont f(toQString(fontFamilyFor(font.Name)));
    f.setKerning(false);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setBold(font.Style & fsBold);
    f.setItalic(font.Style & fsItalic);
    f.setUnderline(font.Style & fsUnderline);
    f.setStrikeOut(font.Style & fsStrikeOut);
    int h = font.Height();
    if (h == 0) h = -11;
    if (h < 0) {
        f.setPixelSize(h == INT32_MIN ? INT32_MAX : -h);
    } else {
        // A cell height: scale the character height so ascent plus descent matches.
        f.setPixelSize(100);
        QFontMetrics m(f);
        int cell = std::max(1, m.height());
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(h * 100.0 / cell))));
    }
    return f;
}

}  // namespace platform
