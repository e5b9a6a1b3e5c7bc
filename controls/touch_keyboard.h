#pragma once
// The on-screen keyboard of the touch-screen dialogs: an image-button grid of
// 52 momentary keys whose presses become key strokes. The strokes are key
// events of this process sent to its focus widget (never injected into the
// system); the Brazilian keys type their characters, the dead keys (acute,
// tilde, circumflex) compose with the next letter as that layout does, and
// "CAPS" is a flag of the keyboard that sets the case of the letters it sends.
#include <cstdint>
#include <string>

#include "controls/mulfig.h"

namespace controls {

// Virtual-key codes of the keys the keyboard sends.
namespace vk {
inline constexpr std::uint16_t Back = 0x08, Return = 0x0D, Shift = 0x10, Control = 0x11, Menu = 0x12,
                               Capital = 0x14, Escape = 0x1B, Space = 0x20, Up = 0x26, Down = 0x28, Multiply = 0x6A,
                               Oem1 = 0xBA, OemComma = 0xBC, OemPeriod = 0xBE, AbntC1 = 0xC1, Oem4 = 0xDB,
                               Oem7 = 0xDE;
}

// Modifier set of SendKey.
enum TShiftKey : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4 };

// What a typing keyboard remembers between strokes.
struct TypingState {
    bool caps = false;  // letters are sent upper case
    char dead = 0;      // a dead key waiting for the next character (1252)
};

// The text (Windows-1252) a key types on the Brazilian layout with `shift`
// held, composing with and updating the pending dead key; empty for keys that
// type nothing (or a dead key that waits).
std::string KeyText(std::uint16_t key, bool shift, TypingState& state);

// For each modifier in the order Ctrl, Shift, Alt a key-down, the key's down
// and up, then the modifiers' ups in the order Alt, Shift, Ctrl; all sent to
// the focus widget of this process (nothing when it has none). `typing`
// (optional) gives the case and keeps the dead key.
void SendKey(std::uint16_t key, unsigned modifiers, bool extended, TypingState* typing = nullptr);

class TouchKeyboard : public TMulfig {
public:
    // A keyboard with the 52 keys, momentary, Individual, no hover look, no
    // hints; button size `keySize` square; presses send their keys.
    TouchKeyboard(platform::Component* owner, QWidget* parent, int keySize);
    TypingState typing;
};

// The 52 captions, four rows of 13, and the second list kept with the keyboard.
const database::TStringList& KeyboardCaptions();
const database::TStringList& KeyboardCaptions2();

// One keyboard button as a key stroke; a negative index does nothing, an
// empty caption counts as a blank.
void PressKeyboardKey(TouchKeyboard& keyboard, std::int32_t index);

}  // namespace controls
