/*
 * Turns presses on the on-screen keyboard into key events for the widget that has the focus. The
 * TouchKeyboard constructor links each button press to PressKeyboardKey, which maps the button's
 * caption to a virtual key; SendKey wraps that key in modifier presses and releases and sends
 * QKeyEvents carrying the Qt key code and scan code from keyInfo and the text from KeyText.
 * KeyText reads and updates the keyboard's TypingState, so the caps flag and a pending dead key
 * carry over from one press to the next.
 */
#include "controls/touch_keyboard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <array>

#include "platform/base/text1252.h"

namespace controls {

namespace {

// One key's three codes: the virtual key, the Qt key code put in QKeyEvent::key, and the native
// scan code.
struct KeyInfo {
    std::uint16_t vk;
    int qtKey;
    std::uint32_t scan;  // the key's scan code (set 1)
};

// Qt key and scan code of a virtual key; letters, digits and blank map to
// themselves.
KeyInfo keyInfo(std::uint16_t key) {
    static const KeyInfo table[] = {
        {vk::Back, Qt::Key_Backspace, 0x0E}, {vk::Return, Qt::Key_Return, 0x1C}, {vk::Shift, Qt::Key_Shift, 0x2A},
        {vk::Control, Qt::Key_Control, 0x1D}, {vk::Menu, Qt::Key_Alt, 0x38}, {vk::Capital, Qt::Key_CapsLock, 0x3A},
        {vk::Escape, Qt::Key_Escape, 0x01}, {vk::Space, Qt::Key_Space, 0x39}, {vk::Up, Qt::Key_Up, 0x48},
        {vk::Down, Qt::Key_Down, 0x50}, {vk::Multiply, Qt::Key_Asterisk, 0x37}, {vk::Oem1, Qt::Key_Ccedilla, 0x27},
        {vk::OemComma, Qt::Key_Comma, 0x33}, {vk::OemPeriod, Qt::Key_Period, 0x34}, {vk::Oem4, Qt::Key_Dead_Acute, 0x1A},
        {vk::Oem7, Qt::Key_Dead_Tilde, 0x2B}, {vk::AbntC1, Qt::Key_Slash, 0x73},
    };
    // Named keys are looked up first; anything not in the table falls to the ranges below.
    for (const KeyInfo& k : table)
        if (k.vk == key) return k;
    static const char letterScan[] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // Letters take their scan code from letterScan at the index key − 'A'.
    if (key >= 'A' && key <= 'Z') return {key, key, static_cast<std::uint32_t>(letterScan[key - 'A'])};
    // Digits 1 to 9 have consecutive scan codes: '5' gives 5 − 1 + 2 = 6.
    if (key >= '1' && key <= '9') return {key, key, static_cast<std::uint32_t>(key - '1' + 2)};
    if (key == '0') return {key, key, 0x0B};
    // Any other key gets scan code 0 and its virtual-key number as its Qt key.
    return {key, key, 0};
}

// A dead key followed by `c`: the composed character, or 0 when the pair
// does not compose.
char compose(char dead, char c) {
    static const std::string_view vowels = "aeiouAEIOU";
    static const char* const acute = "\xE1\xE9\xED\xF3\xFA\xC1\xC9\xCD\xD3\xDA";
    static const char* const circumflex = "\xE2\xEA\xEE\xF4\xFB\xC2\xCA\xCE\xD4\xDB";
    static const char* const grave = "\xE0\xE8\xEC\xF2\xF9\xC0\xC8\xCC\xD2\xD9";
    // The three vowel tables run parallel to vowels, so the index of c picks its composed form:
    // '^' with 'e' gives circumflex[1]; a character outside vowels gives 0.
    const std::size_t v = vowels.find(c);
    switch (dead) {
        case '\xB4': return v != std::string_view::npos ? acute[v] : 0;
        case '^': return v != std::string_view::npos ? circumflex[v] : 0;
        case '`': return v != std::string_view::npos ? grave[v] : 0;
        // The tilde composes with its own set of letters, matched the same way through from and
        // to.
        case '~': {
            static const std::string_view from = "aonAON";
            static const char* const to = "\xE3\xF5\xF1\xC3\xD5\xD1";
            const std::size_t t = from.find(c);
            return t != std::string_view::npos ? to[t] : 0;
        }
        default: return 0;
    }
}

void post(QWidget* target, QEvent::Type type, const KeyInfo& k, Qt::KeyboardModifiers mods, const QString& text) {
    // The event carries the scan code and virtual key as its native codes; sendEvent delivers it
    // at once, so the stack object outlives its handling.
    QKeyEvent event(type, k.qtKey, mods, k.scan, k.vk, 0, text);
    QCoreApplication::sendEvent(target, &event);
}

}  // namespace

std::string KeyText(std::uint16_t key, bool shift, TypingState& state) {
    std::string typed;
    char dead = 0;
    if (key >= 'A' && key <= 'Z') {
        // Caps and Shift cancel each other: either alone gives upper case, both give lower case.
        const bool upper = state.caps != shift;
        typed = std::string(1, upper ? char(key) : char(key - 'A' + 'a'));
    } else if (key >= '0' && key <= '9') {
        static const char shifted[] = ")!@#$%\xA8&*(";  // the Brazilian shifted digits (6 is a dead diaeresis there)
        // Shifted digits come from shifted, indexed by the digit.
        typed = std::string(1, shift ? shifted[key - '0'] : char(key));
    } else if (key == vk::Space) {
        typed = " ";
    } else if (key == vk::Oem1) {
        typed = (state.caps != shift) ? "\xC7" : "\xE7";
    } else if (key == vk::OemComma) {
        typed = shift ? "<" : ",";
    } else if (key == vk::OemPeriod) {
        typed = shift ? ">" : ".";
    } else if (key == vk::AbntC1) {
        typed = shift ? "?" : "/";
    } else if (key == vk::Multiply) {
        typed = "*";
    } else if (key == vk::Oem4) {
        // These two keys type nothing themselves; each yields a dead character, chosen by Shift,
        // handled below.
        dead = shift ? '`' : '\xB4';
    } else if (key == vk::Oem7) {
        dead = shift ? '^' : '~';
    } else {
        return {};  // keys that type nothing leave a pending dead key waiting
    }
    if (dead) {
        // A first dead key is only remembered.
        if (!state.dead) {
            state.dead = dead;
            return {};
        }
        // Two dead keys: the first one types itself, the second waits no more
        // than a dead key pressed twice does: both type.
        std::string both{state.dead, dead};
        state.dead = 0;
        return both;
    }
    // From here on a pending dead key is used up: a blank types the dead character alone, a
    // composable letter types the composed one, anything else types the dead character followed by
    // the key's text.
    if (state.dead) {
        const char pending = state.dead;
        state.dead = 0;
        if (typed == " ") return std::string(1, pending);
        if (typed.size() == 1)
            if (const char c = compose(pending, typed[0])) return std::string(1, c);
        return std::string(1, pending) + typed;
    }
    return typed;
}

void SendKey(std::uint16_t key, unsigned modifiers, bool extended, TypingState* typing) {
    // With nothing focused no event is sent, and any pending dead key is left untouched.
    QWidget* target = QApplication::focusWidget();
    if (!target) return;
    Qt::KeyboardModifiers held = Qt::NoModifier;
    const KeyInfo ctrl = keyInfo(vk::Control), shift = keyInfo(vk::Shift), alt = keyInfo(vk::Menu);
    // Each modifier's press carries the modifiers held so far, Ctrl first, then Shift, then Alt.
    if (modifiers & ssCtrl) {
        held |= Qt::ControlModifier;
        post(target, QEvent::KeyPress, ctrl, held, {});
    }
    if (modifiers & ssShift) {
        held |= Qt::ShiftModifier;
        post(target, QEvent::KeyPress, shift, held, {});
    }
    if (modifiers & ssAlt) {
        held |= Qt::AltModifier;
        post(target, QEvent::KeyPress, alt, held, {});
    }
    KeyInfo k = keyInfo(key);
    // Shifted, these two keys report the dead-circumflex and dead-grave Qt codes, matching the
    // dead characters KeyText gives them.
    if (key == vk::Oem7 && (modifiers & ssShift)) k.qtKey = Qt::Key_Dead_Circumflex;
    if (key == vk::Oem4 && (modifiers & ssShift)) k.qtKey = Qt::Key_Dead_Grave;
    Qt::KeyboardModifiers keyMods = held;
    // Extended keys and the keypad's * carry the keypad modifier.
    if (extended || key == vk::Multiply) keyMods |= Qt::KeypadModifier;
    QString text;
    // Without a TypingState, a fresh one is used for this key only: no caps, and a dead key is not
    // kept.
    TypingState plain;
    if (key == vk::Return)
        text = QStringLiteral("\r");
    else if (key == vk::Back)
        text = QStringLiteral("\b");
    else if (!(modifiers & (ssCtrl | ssAlt)))
        text = platform::toQString(KeyText(key, modifiers & ssShift, typing ? *typing : plain));
    // The focus may move while the key is handled (Return closing a dialog):
    // the release goes where the press went, while it lives.
    QPointer<QWidget> to(target);
    post(target, QEvent::KeyPress, k, keyMods, text);
    // The release is skipped if handling the press destroyed the target.
    if (to) post(to, QEvent::KeyRelease, k, keyMods, text);
    // Modifiers are released in reverse order, each release carrying what is still held.
    if (modifiers & ssAlt) {
        held &= ~Qt::AltModifier;
        if (to) post(to, QEvent::KeyRelease, alt, held, {});
    }
    if (modifiers & ssShift) {
        held &= ~Qt::ShiftModifier;
        if (to) post(to, QEvent::KeyRelease, shift, held, {});
    }
    if (modifiers & ssCtrl) {
        held &= ~Qt::ControlModifier;
        if (to) post(to, QEvent::KeyRelease, ctrl, held, {});
    }
}

const database::TStringList& KeyboardCaptions() {
    // Built once, on the first call; PressKeyboardKey reads the captions by button index, so their
    // order decides which key each button sends, and the empty one at index 38 types a blank.
    static const database::TStringList list = [] {
        database::TStringList l;
        for (const char* c : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "^", "Apaga", "Cima",
                              "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "\xB4", "/", "Baixo",
                              "A", "S", "D", "F", "G", "H", "J", "K", "L", "\xC7", "~", "Enter", "",
                              "CAPS", "Z", "X", "C", "V", "B", "N", "M", ",", ".", "*", " ", " "})
            l.Add(c);
        return l;
    }();
    return list;
}

const database::TStringList& KeyboardCaptions2() {
    // Built once, on the first call, like KeyboardCaptions.
    static const database::TStringList list = [] {
        database::TStringList l;
        for (const char* c : {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "\xB4", "["}) l.Add(c);
        return l;
    }();
    return list;
}

TouchKeyboard::TouchKeyboard(platform::Component* owner, QWidget* parent, int keySize) : TMulfig(owner, parent) {
    Tipo = 1;
    Individual = true;
    W98 = false;
    MostraHints = false;
    BordaX = 1;
    BordaY = 2;
    DX = 1;
    DY = 1;
    LargX = keySize;
    LargY = keySize;
    Lista = KeyboardCaptions();
    Lista2 = KeyboardCaptions2();
    SemEvento = false;
    // Pressing a key must leave the focus where the keys go.
    setFocusPolicy(Qt::NoFocus);
    // Each button press calls PressKeyboardKey with the button's index; the bool& argument is left
    // as it is.
    OnAntesSeleciona = [this](platform::Component*, bool&, std::int32_t& index) { PressKeyboardKey(*this, index); };
}

void PressKeyboardKey(TouchKeyboard& keyboard, std::int32_t index) {
    // An index past the captions does nothing either.
    if (index < 0 || index >= keyboard.Lista.Count()) return;
    std::string caption = keyboard.Lista[index];
    if (caption.empty()) caption = " ";
    TypingState* typing = &keyboard.typing;
    const char first = caption[0];
    // Named captions are matched whole, the others by their first character, and a caption is sent
    // by the first test it passes; "^" goes as shifted Oem7, and anything else by its first
    // character as the virtual key, which fits the letters, digits and the blank, whose codes
    // equal theirs.
    if (caption == "Apaga") SendKey(vk::Back, 0, false, typing);
    else if (caption == "Enter") SendKey(vk::Return, 0, false, typing);
    else if (caption == "Cima") SendKey(vk::Up, 0, false, typing);
    else if (caption == "Baixo") SendKey(vk::Down, 0, false, typing);
    else if (first == '\xC7') SendKey(vk::Oem1, 0, false, typing);
    else if (first == '*') SendKey(vk::Multiply, 0, false, typing);
    else if (first == '.') SendKey(vk::OemPeriod, 0, false, typing);
    else if (first == ',') SendKey(vk::OemComma, 0, false, typing);
    // The slash has a key of its own on the Brazilian layout; its character
    // code taken as a key (0x2F) would be the Help key and type nothing.
    else if (first == '/') SendKey(vk::AbntC1, 0, false, typing);
    else if (first == '\xB4') SendKey(vk::Oem4, 0, false, typing);
    else if (first == '~') SendKey(vk::Oem7, 0, false, typing);
    else if (caption == "CAPS") {
        // CAPS flips the flag before sending the key, so the letters after it take the new case;
        // the CapsLock event itself carries no text, since KeyText types nothing for it.
        keyboard.typing.caps = !keyboard.typing.caps;
        SendKey(vk::Capital, 0, false, typing);
    } else if (first == '^') SendKey(vk::Oem7, ssShift, false, typing);
    else SendKey(static_cast<unsigned char>(first), 0, false, typing);
}

}  // namespace controls
