#pragma once
// The touch-screen boxes as the built-ins reach them. The boxes themselves
// (the component `TLBox` and its wrappers) belong to the controls, which lie
// above the script language; at start-up the controls install their answers
// here (controls/script_input_boxes.h). Until then, or in a program without
// them, every box counts as not confirmed and nothing is written.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace script {

// One box as the built-ins set it up; `Texto` holds the answer afterwards.
struct InputBox {
    std::string Caption = "Entrada";
    std::string Titulo = "Entre com o texto:";
    std::string Texto;
    std::int32_t ComboTipo = 0;
    std::vector<std::string> items;
    double Maximo = 0, Minimo = 0, Passo = 1.0;
    bool ChecaLimites = false;
};

struct InputBoxService {
    // The entry box (`TLBox.executa`); true when confirmed.
    std::function<bool(InputBox& box)> executa;
    // The list-choice box over the items (`TLBox.executalista1`); true when an item was chosen.
    std::function<bool(InputBox& box)> executalista1;
    // A text-only box with OK (`LBoxMessage`).
    std::function<void(const std::string& caption, const std::string& text)> message;
    // A masked entry (`LBoxPassword`): result := default, replaced when
    // confirmed; true when confirmed.
    std::function<bool(const std::string& caption, const std::string& title, const std::string& defaultText,
                       std::string& result)>
        password;
    // `AddToComboFile`: appends the line unless an equal one is there.
    std::function<bool(const std::string& text, const std::string& fileName)> addToComboFile;
};

// Installs the boxes (an empty service removes them).
void SetInputBoxService(InputBoxService service);
const InputBoxService& InputBoxes();

}  // namespace script
