#pragma once
// Captions with an accelerator mark ("&Salvar"): the key the owner control
// answers to, and the text as drawn.
#include <QKeySequence>
#include <string>

namespace controls {

// The key of the caption's accelerator (Alt and the marked letter); empty
// when the caption has no mark.
QKeySequence captionAccelerator(const std::string& caption);
// The caption without its marks ("&&" stays one "&").
std::string withoutAcceleratorMarks(const std::string& caption);

}  // namespace controls
