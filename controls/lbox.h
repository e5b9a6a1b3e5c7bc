#pragma once
// TLBox: the framework's one component for asking the user something: a
// message, a yes/no question, a line of text (a password, a number within
// limits), a choice from a combo, or a choice from a long list. It fills one
// request with its settings, hands it to the UI service (which shows the
// entry box or the list-choice box, or answers for a test) and copies the
// answer back. The five wrappers below are what most callers use.
#include <cstdint>
#include <functional>
#include <string>

#include "database/string_list.h"
#include "platform/ui/component.h"
#include "platform/ui/ui_service.h"

namespace controls {

enum TTipo : std::uint8_t { lb_Mensagem, lb_Aviso, lb_Problema, lb_Pergunta, lb_Entrada };

class TLBox : public platform::Component {
public:
    explicit TLBox(platform::Component* owner);

    // Entry kind: 0 or less a text edit; 1 an editable combo; 3 a drop-down
    // list preselecting the item equal to Texto (trimmed, case-blind); 7 a
    // drop-down list answering the index; 71 as other positive values for
    // executa, the index, ";" and the item for executalista1; 777 a message;
    // any other positive value an editable combo.
    std::int32_t ComboTipo = 0;
    std::function<void(platform::Component* Sender)> OnAntes;   // stored only
    std::function<void(platform::Component* Sender)> OnDepois;  // stored only
    std::string Texto;  // in: the initial text or selection; out: the answer
    std::string Titulo = "Entre com o texto:";
    std::string Caption = "Entrada";
    TTipo Tipo = lb_Entrada;
    std::string Resposta;  // stored only
    double Maximo = 0;
    double Minimo = 0;
    double Passo = 1.0;
    bool ChecaLimites = false;
    database::TStringList Lista;
    char CharSenha = 0;
    // 0: wait for the user; above 0: give up (not confirmed) after this many
    // milliseconds of the tick count, processing events meanwhile.
    std::int32_t TempoLimite = 0;

    // The entry box; true when the user confirmed, the answer then in Texto.
    bool executa();
    // The list-choice box over Lista; true when an item was chosen.
    bool executalista1();
    // A plain text prompt showing `text`: result := the edited text when
    // confirmed, else `text`. Always waits for the user.
    void letexto(const std::string& text, std::string& result);

private:
    platform::EntryBoxAnswer show(const platform::EntryBoxRequest& request);
    void putLimits(platform::EntryBoxRequest& request) const;
};

// The range check of a number entry: false, after the warning that says
// why, when the entry read as a number lies above `maximum` or below `minimum`.
bool EntryWithinLimits(const std::string& entry, double maximum, double minimum);

// Whether the last LBoxPassword, LBoxNumber or LBoxChoose was not confirmed.
bool LBoxCancelled();

// A text-only box with OK.
void LBoxMessage(platform::Component* owner, const std::string& caption, const std::string& text);
// A masked text entry: result := default, replaced by the entry when confirmed.
void LBoxPassword(platform::Component* owner, const std::string& caption, const std::string& title,
                  const std::string& defaultText, std::string& result);
// A number (or any line of text when the limits are all 0 and unchecked).
void LBoxNumber(platform::Component* owner, const std::string& caption, const std::string& title,
                const std::string& defaultText, double maximum, double minimum, double step, bool checkLimits,
                std::string& result);
// A choice from `items` in the list-choice box; `unused` is ignored.
void LBoxChoose(platform::Component* owner, const std::string& caption, const std::string& title,
                const std::string& defaultText, std::int32_t unused, const database::TStringList& items,
                double maximum, double minimum, double step, bool checkLimits, std::string& result);
// Appends `text` as a line of the list file (created when missing) unless a
// line equal to it, both lower-cased and trimmed, is there already. Lines
// end with CR LF. False when the file could not be written.
bool AddToComboFile(const std::string& text, const std::string& fileName);

}  // namespace controls
