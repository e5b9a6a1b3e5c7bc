/*
 * Keeps a process-wide, append-only table of pictures loaded from files by name, and draws or
 * copies them on request. DrawCachedPicture finds a name by linear scan, or appends an entry and
 * loads its file, and answers the entry's 1-based position. CachedPicture turns that number back
 * into the picture, and the bitmap helpers use the pair with a non-drawing, natural-size request.
 * A failed load or draw leaves its entry without a picture.
 */
#include "foundation/picture_cache.h"

#include "platform/files/paths.h"

#include <exception>
#include <vector>

namespace foundation {

namespace {

// picture stays null after the file was missing or unreadable, or after a draw with it threw.
struct Entry {
    std::string name;
    std::unique_ptr<platform::TPicture> picture;
};

// Entry numbers are indexes plus one and stay fixed, since entries are only appended until
// ClearPictureCache.
std::vector<Entry>& entries() {
    static std::vector<Entry> table;
    return table;
}

// Counted only after the file is found to exist, so a missing file adds nothing while one that
// fails LoadFromFile still adds one.
int g_fileLoads = 0;

// Empty or all spaces is blank; a tab is not.
bool blankName(const std::string& name) {
    for (char c : name)
        if (c != ' ') return false;
    return true;
}

std::unique_ptr<platform::TPicture> loadPicture(const std::string& name) {
    const std::string path = platform::resolvePath(name);
    if (!platform::fileExists(path)) return nullptr;
    ++g_fileLoads;
    auto picture = std::make_unique<platform::TPicture>();
    if (!picture->LoadFromFile(path)) return nullptr;
    return picture;
}

// Sizes and draws; false when either failed.
bool sizeAndDraw(const platform::TPicture& picture, platform::TCanvas* canvas, platform::TRect& rect, bool draw,
                 bool naturalSize) {
    try {
        if (naturalSize) {
            // Callers get the last pixel's column and row; the picture itself
            // is drawn whole, pixel for pixel.
            rect.Right = rect.Left + picture.Width() - 1;
            rect.Bottom = rect.Top + picture.Height() - 1;
            if (draw) canvas->Draw(rect.Left, rect.Top, picture);
            return true;
        }
        if (draw) canvas->StretchDraw(rect, picture);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::int32_t DrawCachedPicture(const std::string& name, platform::TCanvas* canvas, platform::TRect& rect, bool draw,
                               bool naturalSize) {
    if (blankName(name)) return 0;
    if (draw && !canvas) return 0;
    if (!naturalSize && (rect.Left == rect.Right || rect.Top == rect.Bottom)) return 0;
    auto& table = entries();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].name != name) continue;
        if (!table[i].picture) return 0;
        // A draw that threw drops the picture but still returns the entry number, so only later
        // calls for the name answer 0.
        if (!sizeAndDraw(*table[i].picture, canvas, rect, draw, naturalSize)) table[i].picture.reset();
        return static_cast<std::int32_t>(i + 1);
    }
    // Full cache: each drawing call reloads the file into a temporary and adds to g_fileLoads;
    // without draw nothing is loaded.
    if (table.size() >= static_cast<size_t>(kPictureCacheSize)) {
        if (draw) {
            if (auto temporary = loadPicture(name)) sizeAndDraw(*temporary, canvas, rect, draw, naturalSize);
        }
        return 0;
    }
    // Pushed before loading so its number is final: with 3 entries the new one is number 4.
    table.push_back({name, nullptr});
    const auto number = static_cast<std::int32_t>(table.size());
    Entry& entry = table.back();
    entry.picture = loadPicture(name);
    // A missing or unreadable file answers 0 at once, like every later request
    // for the name; its entry keeps the file from being tried again.
    if (!entry.picture) return 0;
    if (!sizeAndDraw(*entry.picture, canvas, rect, draw, naturalSize)) entry.picture.reset();
    return number;
}

std::unique_ptr<platform::TBitmap> CachedPictureToBitmap(const std::string& name) {
    platform::TRect rect{0, 0, 0, 0};
    // No canvas and no draw: this only finds or loads the entry and sets rect; a 0 result makes
    // CachedPicture return nullptr.
    const std::int32_t number = DrawCachedPicture(name, nullptr, rect, false, true);
    const platform::TPicture* picture = CachedPicture(number);
    if (!picture) return std::make_unique<platform::TBitmap>(1, 1);
    auto bitmap = std::make_unique<platform::TBitmap>(picture->Width(), picture->Height());
    bitmap->Canvas().Draw(0, 0, *picture);  // over white, whole
    return bitmap;
}

platform::TBitmap& CachedPictureToBitmap(const std::string& name, platform::TBitmap& bitmap) {
    platform::TRect rect{0, 0, 0, 0};
    const std::int32_t number = DrawCachedPicture(name, nullptr, rect, false, true);
    const platform::TPicture* picture = CachedPicture(number);
    if (!picture) return bitmap;
    bitmap.setPixelFormat(platform::pf24bit);
    bitmap.SetSize(picture->Width(), picture->Height());
    bitmap.Canvas().Draw(0, 0, *picture);
    return bitmap;
}

int PictureCacheCount() { return static_cast<int>(entries().size()); }

const platform::TPicture* CachedPicture(std::int32_t entry) {
    if (entry < 1 || entry > PictureCacheCount()) return nullptr;
    return entries()[static_cast<size_t>(entry - 1)].picture.get();
}

// Numbers handed out before may afterwards name other files.
void ClearPictureCache() {
    entries().clear();
    g_fileLoads = 0;
}

int PictureCacheFileLoads() { return g_fileLoads; }

}  // namespace foundation
