/*
 * Runs the entry-box dialogs behind TLBox and the free prompting helpers. A TLBox holds captions,
 * text, a list and limits. executa and executalista1 turn these into an EntryBoxRequest chosen by
 * ComboTipo, show it through the UI service (optionally under a time limit), and write the answer
 * back to Texto. The wrappers build a temporary box, return its Texto or the default, and record
 * in gCancelled whether the box was declined.
 */
#include "controls/lbox.h"

#include <QCoreApplication>
#include <charconv>

#include "controls/touch_list_dialog.h"
#include "foundation/general_utils.h"
#include "foundation/pascal_format.h"
#include "foundation/tick_count.h"
#include "foundation/tolerant_number.h"
#include "foundation/translation.h"
#include "platform/files/file_replace.h"
#include "platform/files/name_open.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"

namespace controls {
namespace {

// Only the password, number and choice wrappers set this; LBoxMessage leaves it unchanged.
bool gCancelled = false;

// This ComboTipo value makes the box a plain message with no input.
constexpr std::int32_t kMessageMode = 777;

// Texto read as a whole number, as the list kinds take it; false when it is none.
bool readIndex(const std::string& text, std::int32_t& value) {
    const std::string_view t = foundation::TrimControls(text);
    auto r = std::from_chars(t.data(), t.data() + t.size(), value);
    // The whole trimmed text must be a number: " 12 " gives 12, while "12a" and "" give false.
    return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// The text is lower-cased, then trimmed, so " Abc" and "abc" give the same key.
std::string caseKey(std::string_view text) { return std::string(foundation::TrimControls(platform::lowerText(text))); }

// The texts and limits every prompting wrapper sets.
void setUp(TLBox& box, const std::string& caption, const std::string& title, const std::string& defaultText,
           double maximum, double minimum, double step, bool checkLimits) {
    box.Caption = caption;
    box.Titulo = title;
    box.Texto = defaultText;
    box.Maximo = maximum;
    box.Minimo = minimum;
    box.Passo = step;
    box.ChecaLimites = checkLimits;
}

}  // namespace

TLBox::TLBox(platform::Component* owner) : Component(owner) {}

void TLBox::putLimits(platform::EntryBoxRequest& request) const {
    request.maximum = Maximo;
    request.minimum = Minimo;
    request.step = Passo;
    // Limits are checked only when there is a range.
    if (!(ChecaLimites && Maximo > Minimo)) return;
    const double maximum = Maximo, minimum = Minimo;
    // The limits are copied into the closure, so later changes to the box do not alter a request
    // already built.
    request.acceptEntry = [maximum, minimum](const std::string& entry) {
        return EntryWithinLimits(entry, maximum, minimum);
    };
}

bool EntryWithinLimits(const std::string& entry, double maximum, double minimum) {
    // With maximum 10, entry "12" shows a warning and is refused; a value equal to a limit passes.
    const double value = foundation::ParseTolerantFloat(entry);
    if (value > maximum) {
        foundation::ShowWarning("Valor " + foundation::FloatToStr(value) + " \xE9 maior que o permitido. (" +
                                foundation::FloatToStr(maximum) + ")");
        return false;
    }
    if (value < minimum) {
        foundation::ShowWarning("Valor " + foundation::FloatToStr(value) + " \xE9 menor que o permitido. (" +
                                foundation::FloatToStr(minimum) + ")");
        return false;
    }
    return true;
}

platform::EntryBoxAnswer TLBox::show(const platform::EntryBoxRequest& request) {
    // A time limit of zero or less means waiting for the answer with no limit.
    if (TempoLimite <= 0) return platform::ui().entryBox(request);
    // Shown without waiting; events are processed until the box is answered
    // or the time is up, which counts as not confirmed.
    std::unique_ptr<platform::EntryBoxSession> session = platform::ui().openEntryBox(request);
    const std::int32_t start = foundation::GetTickMilliseconds();
    while (!session->finished() && foundation::ElapsedTicks(start) <= TempoLimite)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!session->finished()) {
        session->close();
        return {};
    }
    return session->answer();
}

bool TLBox::executa() {
    platform::EntryBoxRequest request;
    request.caption = Caption;
    request.title = Titulo;
    request.cancelCaption = foundation::TranslatePair("Cancelar", "Cancel");
    request.useCombo = ComboTipo > 0;
    request.passwordChar = CharSenha;
    request.keyboard = true;
    if (Tipo == lb_Pergunta) {
        request.question = true;
        request.okCaption = foundation::TranslatePair("Sim", "Yes");
        request.cancelCaption = foundation::TranslatePair("N\xE3o", "No");
        request.keyboard = false;
    }
    // Kinds 3 and 7 accept only a choice from the list, so typing is turned off.
    if (ComboTipo == 3 || ComboTipo == 7) request.comboEditable = false;
    if (ComboTipo == kMessageMode) {
        request.messageOnly = true;
        request.useCombo = false;
        request.keyboard = false;
    }

    if (ComboTipo <= 0) {
        request.text = Texto;
    } else {
        request.items = Lista.lines;
        if (ComboTipo == 7) {
            std::int32_t index = -1;
            // Kind 7 reads Texto as an index. Only -1 up to Count()-1 preselects; anything else
            // leaves the request's selection untouched.
            if (readIndex(Texto, index) && index >= -1 && index < Lista.Count()) request.selected = index;
        } else if (ComboTipo == 3) {
            const std::string key = caseKey(Texto);
            for (int i = 0; i < Lista.Count(); ++i)
                if (caseKey(Lista[i]) == key) {
                    request.selected = i;
                    break;
                }
        } else {
            request.text = Texto;
        }
    }
    putLimits(request);

    const platform::EntryBoxAnswer answer = show(request);
    if (answer.confirmed) {
        // Kind 7 stores the chosen index as text and the message mode keeps Texto. Every other
        // kind stores the answer's text.
        if (ComboTipo == 7)
            Texto = std::to_string(answer.selected);
        else if (ComboTipo != kMessageMode)
            Texto = answer.text;
    }
    return answer.confirmed;
}

bool TLBox::executalista1() {
    platform::EntryBoxRequest request;
    request.listChoice = true;
    request.caption = Caption;
    request.title = Titulo;
    request.cancelCaption = foundation::TranslatePair("Cancelar", "Cancel");
    request.items = Lista.lines;
    // The first item beginning with the trimmed Texto, case-blind; an empty
    // Texto selects the first item.
    request.selected = ListPrefixSearch(Lista.lines, Texto);

    const platform::EntryBoxAnswer answer = show(request);
    if (answer.confirmed) {
        // When the answer's index is outside the list, the answer's text is used instead.
        const std::string item = answer.selected >= 0 && answer.selected < Lista.Count() ? Lista[answer.selected] : answer.text;
        if (ComboTipo == 7)
            Texto = std::to_string(answer.selected);
        else if (ComboTipo == 71)
            Texto = std::to_string(answer.selected) + ";" + item;
        else
            Texto = item;
    }
    return answer.confirmed;
}

void TLBox::letexto(const std::string& text, std::string& result) {
    platform::EntryBoxRequest request;
    request.caption = Caption;
    request.title = Titulo;
    request.cancelCaption = foundation::TranslatePair("Cancelar", "Cancel");
    request.text = text;
    putLimits(request);
    // No time limit applies here, and a cancelled box gives back the text passed in.
    const platform::EntryBoxAnswer answer = platform::ui().entryBox(request);
    result = answer.confirmed ? answer.text : text;
}

bool LBoxCancelled() { return gCancelled; }

void LBoxMessage(platform::Component* owner, const std::string& caption, const std::string& text) {
    TLBox box(owner);
    box.Caption = caption;
    box.Titulo = text;
    box.ChecaLimites = false;
    box.ComboTipo = kMessageMode;
    box.executa();
}

void LBoxPassword(platform::Component* owner, const std::string& caption, const std::string& title,
                  const std::string& defaultText, std::string& result) {
    gCancelled = false;
    TLBox box(owner);
    setUp(box, caption, title, defaultText, 0, 0, 0, false);
    box.CharSenha = '*';
    // result holds the default first, so a cancelled box still returns it.
    result = defaultText;
    const bool confirmed = box.executa();
    if (confirmed) result = box.Texto;
    gCancelled = !confirmed;
}

void LBoxNumber(platform::Component* owner, const std::string& caption, const std::string& title,
                const std::string& defaultText, double maximum, double minimum, double step, bool checkLimits,
                std::string& result) {
    gCancelled = false;
    TLBox box(owner);
    setUp(box, caption, title, defaultText, maximum, minimum, step, checkLimits);
    result = defaultText;
    const bool confirmed = box.executa();
    if (confirmed) result = box.Texto;
    gCancelled = !confirmed;
}

void LBoxChoose(platform::Component* owner, const std::string& caption, const std::string& title,
                const std::string& defaultText, std::int32_t, const database::TStringList& items, double maximum,
                double minimum, double step, bool checkLimits, std::string& result) {
    gCancelled = false;
    TLBox box(owner);
    setUp(box, caption, title, defaultText, maximum, minimum, step, checkLimits);
    box.ComboTipo = 3;
    // executalista1 sends kind 3 to its plain item branch, so result becomes the chosen line.
    box.Lista = items;
    result = defaultText;
    const bool confirmed = box.executalista1();
    if (confirmed) result = box.Texto;
    gCancelled = !confirmed;
}

bool AddToComboFile(const std::string& text, const std::string& fileName) {
    const std::string path = platform::resolvePath(fileName);
    database::TStringList list;
    std::string bytes;
    // A missing or unreadable file starts an empty list.
    if (platform::fileExists(path) && platform::readWholeFile(path, bytes)) list.SetText(bytes);
    const std::string key = caseKey(text);
    for (const std::string& line : list.lines)
        if (caseKey(line) == key) return true;
    list.Add(text);
    const std::string out = list.Text();
    // Written beside and renamed over the old list: a full disk keeps it whole.
    std::string reason;
    return platform::replaceFileWith(path, out, reason);
}

}  // namespace controls
