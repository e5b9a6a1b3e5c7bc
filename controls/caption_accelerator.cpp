/*
 * Turns a caption's accelerator mark into its key through Qt's mnemonic lookup, and strips the
 * marks so that "&&" is drawn as one "&".
 */
#include "controls/caption_accelerator.h"

#include "platform/base/text1252.h"

namespace controls {

QKeySequence captionAccelerator(const std::string& caption) {
    return QKeySequence::mnemonic(platform::toQString(caption));
}

std::string withoutAcceleratorMarks(const std::string& caption) {
    std::string shown;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size()) ++i;
        shown.push_back(caption[i]);
    }
    return shown;
}

}  // namespace controls
