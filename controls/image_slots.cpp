/*
 * Keeps one optional bitmap per list entry in a growable vector of owned pointers, and provides
 * the shared selection step that can be vetoed. figura makes slots on demand. insertEmpty and
 * remove shift slots up to the caller's last entry index. write and read convert slots to and from
 * named BMP streams, and recolourGreys edits the images in place.
 */
#include "controls/image_slots.h"

#include <QBuffer>
#include <charconv>

#include "platform/base/guard.h"
#include "platform/ui/ui_service.h"

namespace controls {

using namespace platform;

bool ApplySelection(Component* sender, bool semEvento, const TOnAntesSeleciona& antes, std::int32_t& valor,
                    std::int32_t value) {
    if (!semEvento && antes) {
        bool ok = true;
        // The handler gets a reference to the local copy of value, so it can both veto the
        // selection and change what valor receives.
        antes(sender, ok, value);
        if (!ok) return false;
    }
    valor = value;
    return true;
}

void ReplacePixels(QImage& image, TColor from, TColor to) {
    const QRgb f = toQRgb(from), t = toQRgb(to);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) | 0xFF000000u) == f) image.setPixel(x, y, t);
}

void ImageSlots::grow(int count) {
    // Only ever grows; a smaller count leaves the vector as it is.
    if (count > static_cast<int>(slots_.size())) slots_.resize(static_cast<std::size_t>(count));
}

TBitmap* ImageSlots::at(int index) const {
    if (index < 0 || index >= static_cast<int>(slots_.size())) return nullptr;
    return slots_[static_cast<std::size_t>(index)].get();
}

TBitmap& ImageSlots::figura(int index) {
    // A negative index is treated as slot 0.
    if (index < 0) index = 0;
    grow(index + 1);
    auto& slot = slots_[static_cast<std::size_t>(index)];
    if (!slot) {
        slot = std::make_unique<TBitmap>();
        slot->setPixelFormat(pf24bit);
    }
    return *slot;
}

void ImageSlots::setFigura(int index, const TGraphic& picture) { figura(index).Assign(picture); }

void ImageSlots::insertEmpty(int index, int last) {
    if (index < 0 || index > last) return;
    grow(last + 1);
    // Example with index 1 and last 3: slot 3 takes slot 2's image and slot 2 takes slot 1's, then
    // slot 1 is emptied. The image that was in slot 3 is freed by the move assignment.
    for (int i = last; i > index; --i) slots_[static_cast<std::size_t>(i)] = std::move(slots_[static_cast<std::size_t>(i - 1)]);
    slots_[static_cast<std::size_t>(index)].reset();
}

void ImageSlots::remove(int index, int last) {
    if (index < 0 || index > last) return;
    grow(last + 1);
    slots_[static_cast<std::size_t>(index)].reset();
    // Example with index 1 and last 3: slot 1's image is freed, the images in slots 2 and 3 move
    // to 1 and 2, and slot 3 is emptied.
    for (int i = index; i < last; ++i) slots_[static_cast<std::size_t>(i)] = std::move(slots_[static_cast<std::size_t>(i + 1)]);
    slots_[static_cast<std::size_t>(last)].reset();
}

void ImageSlots::askInsert(int index, int last) {
    if (ui().confirm("MULFIG", "Deseja inserir?")) insertEmpty(index, last);
}

void ImageSlots::askRemove(int index, int last) {
    if (ui().confirm("MULFIG", "Deseja apagar?")) remove(index, last);
}

std::vector<std::pair<std::string, QByteArray>> ImageSlots::write(int last) const {
    std::vector<std::pair<std::string, QByteArray>> out;
    for (int i = 0; i <= last && i < static_cast<int>(slots_.size()); ++i) {
        const TBitmap* b = at(i);
        if (!b || b->Empty()) continue;
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // A slot whose image fails to save as BMP is left out without notice.
        if (b->image().save(&buffer, "BMP")) out.emplace_back("BBitmap" + std::to_string(i), bytes);
    }
    return out;
}

bool ImageSlots::read(const std::string& name, const QByteArray& bytes) {
    constexpr std::string_view prefix = "BBitmap";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    int index = -1;
    const char* first = name.data() + prefix.size();
    const char* end = name.data() + name.size();
    const auto r = std::from_chars(first, end, index);
    // The whole suffix must parse: "BBitmap7" gives slot 7, while "BBitmap7x" and "BBitmap-1" are
    // refused. The upper bound stops figura from growing the vector past a million slots.
    if (r.ec != std::errc() || r.ptr != end || index < 0 || index > 1000000) return false;
    QImage image;
    if (!image.loadFromData(bytes, "BMP")) return false;
    TBitmap& slot = figura(index);
    slot.setPixelFormat(pf24bit);
    slot.Assign(image);
    return true;
}

void ImageSlots::recolourGreys(TColor face) {
    const TColor rgb = colorRGB(face);
    try {
        for (auto& slot : slots_) {
            if (!slot || slot->Empty()) continue;
            slot->setPixelFormat(pf24bit);
            // A grey equal to the face colour is skipped, since replacing it would change nothing.
            for (TColor grey : {TColor(0xC8D0D4), TColor(0xC0C0C0), TColor(0xF0F0F0)})
                if (grey != rgb) ReplacePixels(slot->image(), grey, rgb);
        }
    } catch (...) {
        // An image that cannot be recoloured ends the pass; the rest stay as loaded.
    }
}

}  // namespace controls
