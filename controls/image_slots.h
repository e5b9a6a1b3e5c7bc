#pragma once
// What the image-button grid and the searchable popup menu share: the
// before-selection event, the selection step of their Valor writers, and the
// per-entry image slots (an image for entry i, inserted and deleted after a
// confirmation, streamed with the owning form as "BBitmap" + i, recoloured
// for the current button face when the form has been loaded).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>

#include "platform/canvas/bitmap.h"
#include "platform/canvas/color.h"
#include "platform/ui/component.h"

namespace controls {

// Asked before a selection: SelecionaOK comes in true (false vetoes) and
// NovoValor may be changed.
using TOnAntesSeleciona = std::function<void(platform::Component* Sender, bool& SelecionaOK, std::int32_t& NovoValor)>;
using TNotifyEvent = std::function<void(platform::Component* Sender)>;

// The selection step of the Valor writers: unless `semEvento`, the
// before-selection event may veto (false, `valor` unchanged) or change the
// value; then `valor` takes it. The caller raises the after-event.
bool ApplySelection(platform::Component* sender, bool semEvento, const TOnAntesSeleciona& antes, std::int32_t& valor,
                    std::int32_t value);

// The image slots. They grow with the entries, so any number of entries may
// carry an image.
class ImageSlots {
public:
    // The image of slot i, or nullptr when it has none.
    platform::TBitmap* at(int index) const;
    // The image of slot i, an empty 24-bit bitmap being made when it has none.
    platform::TBitmap& figura(int index);
    // Copies `picture` into slot i.
    void setFigura(int index, const platform::TGraphic& picture);
    // Slot `index` made empty, the images from it on moved one slot up; the
    // image that would move past `last` (the last entry's slot) is freed.
    void insertEmpty(int index, int last);
    // Slot `index` freed, the following ones moved one slot down; the slot of
    // `last` becomes empty.
    void remove(int index, int last);
    void clear() { slots_.clear(); }

    // The design-time commands: ask "Deseja inserir?" / "Deseja apagar?"
    // (caption "MULFIG") through the UI service, then act on slot `index`.
    void askInsert(int index, int last);
    void askRemove(int index, int last);

    // Streaming with the owning form: one ("BBitmap" + index, BMP bytes)
    // pair for each slot up to `last` that holds an image; reading a pair
    // makes the slot's bitmap 24-bit and loads it (false when the name or the
    // bytes are not an image of a slot).
    std::vector<std::pair<std::string, QByteArray>> write(int last) const;
    bool read(const std::string& name, const QByteArray& bytes);

    // Every pixel of the greys 0xC8D0D4, 0xC0C0C0 and 0xF0F0F0 that differ
    // from `face` (resolved to RGB) becomes `face`; empty images are skipped.
    void recolourGreys(platform::TColor face);

private:
    void grow(int count);
    std::vector<std::unique_ptr<platform::TBitmap>> slots_;
};

// Every pixel of exactly `from` (RGB) becomes `to` (RGB).
void ReplacePixels(QImage& image, platform::TColor from, platform::TColor to);

}  // namespace controls
