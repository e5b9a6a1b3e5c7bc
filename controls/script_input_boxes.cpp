/*
 * Connects the script language's input-box service to TLBox. InstallScriptInputBoxes fills a
 * script::InputBoxService with lambdas and hands it to script::SetInputBoxService, and
 * RemoveScriptInputBoxes replaces it with an empty service. The two box kinds share runBox, which
 * copies the request into a fresh TLBox, runs the given show call and writes the edited text back.
 */
#include "controls/script_input_boxes.h"

#include "controls/lbox.h"
#include "script/input_boxes.h"

namespace controls {
namespace {

// A box without owner set up from the built-in's request; the answer goes back into it.
template <typename Show>
bool runBox(script::InputBox& request, Show show) {
    TLBox box(nullptr);
    box.Caption = request.Caption;
    box.Titulo = request.Titulo;
    box.Texto = request.Texto;
    box.ComboTipo = request.ComboTipo;
    // The list is cleared first so it holds exactly the request's items, in their order.
    box.Lista.Clear();
    for (const std::string& item : request.items) box.Lista.Add(item);
    box.Maximo = request.Maximo;
    box.Minimo = request.Minimo;
    box.Passo = request.Passo;
    box.ChecaLimites = request.ChecaLimites;
    const bool confirmed = show(box);
    // The text is copied back whether or not the box was confirmed; the caller tells the cases
    // apart by the returned flag.
    request.Texto = box.Texto;
    return confirmed;
}

}  // namespace

void InstallScriptInputBoxes() {
    script::InputBoxService service;
    service.executa = [](script::InputBox& box) { return runBox(box, [](TLBox& b) { return b.executa(); }); };
    service.executalista1 = [](script::InputBox& box) {
        return runBox(box, [](TLBox& b) { return b.executalista1(); });
    };
    service.message = [](const std::string& caption, const std::string& text) { LBoxMessage(nullptr, caption, text); };
    service.password = [](const std::string& caption, const std::string& title, const std::string& defaultText,
                          std::string& result) {
        LBoxPassword(nullptr, caption, title, defaultText, result);
        // Cancellation is read from LBoxCancelled after the call and inverted, so the service
        // reports true only for a box that was not cancelled.
        return !LBoxCancelled();
    };
    service.addToComboFile = [](const std::string& text, const std::string& fileName) {
        return AddToComboFile(text, fileName);
    };
    script::SetInputBoxService(std::move(service));
}

// The empty service drops every handler installed above.
void RemoveScriptInputBoxes() { script::SetInputBoxService({}); }

}  // namespace controls
