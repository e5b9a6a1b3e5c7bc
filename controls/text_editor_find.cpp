// TLREdit's find and replace, and its dialog TF_Acha.
#include <QShowEvent>
#include <memory>

#include "controls/text_editor.h"
#include "controls/text_editor_find_dialog.h"
#include "foundation/text_scan.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"

namespace controls {

using platform::fromQString;
using platform::toQString;

TF_Acha* F_Acha = nullptr;

// ---------------------------------------------------------------- the dialog

TF_Acha::TF_Acha(platform::Component* owner, QWidget* parent) : QDialog(parent), Component(owner) {
    setName("F_Acha");
    setWindowTitle(toQString("Localizar / Substituir"));
    // Every child is placed by fixed pixel geometry rather than a layout, so the dialog's size and
    // fixed-size hint keep those positions valid.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(398, 170);
    GroupBox1 = new platform::Control<QGroupBox>(this, this);
    GroupBox1->setName("GroupBox1");
    GroupBox1->setTitle(toQString(" Localizar / Substituir "));
    GroupBox1->setGeometry(8, 4, 286, 126);
    Label1 = new platform::Control<QLabel>(this, GroupBox1);
    Label1->setName("Label1");
    Label1->setText(toQString("Localizar: "));
    Label1->setGeometry(10, 24, 70, 21);
    EL = new platform::Control<QLineEdit>(this, GroupBox1);
    EL->setName("EL");
    EL->setGeometry(84, 22, 190, 23);
    Label1->setBuddy(EL);
    Label2 = new platform::Control<QLabel>(this, GroupBox1);
    Label2->setName("Label2");
    Label2->setText(toQString("Substituir:  "));
    Label2->setGeometry(10, 58, 70, 21);
    ES = new platform::Control<QLineEdit>(this, GroupBox1);
    ES->setName("ES");
    ES->setGeometry(84, 56, 190, 23);
    Label2->setBuddy(ES);
    CPalavraInteira = new platform::Control<QCheckBox>(this, GroupBox1);
    CPalavraInteira->setName("CPalavraInteira");
    CPalavraInteira->setText(toQString("Palavra inteira"));
    CPalavraInteira->setGeometry(84, 90, 190, 21);
    // Builds one of the three buttons in the right-hand column, 86 by 27 pixels at the given top.
    // Auto-default is turned off so a focused button doesn't take over Enter.
    auto button = [this](const char* name, const char* caption, int top) {
        auto* b = new platform::Control<QPushButton>(this, this);
        b->setName(name);
        b->setText(toQString(caption));
        b->setGeometry(304, top, 86, 27);
        b->setAutoDefault(false);
        return b;
    };
    Button1 = button("Button1", "&Localizar", 12);
    Button2 = button("Button2", "&Substituir", 46);
    Button3 = button("Button3", "&Cancelar", 80);
    // With auto-default off on all three buttons, Enter in either edit presses Find.
    Button1->setDefault(true);
    QObject::connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    QObject::connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    QObject::connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    setTabOrder(EL, ES);
    // Runs last because it sets the check box, which must already exist.
    FormCreate();
}

void TF_Acha::FormCreate() {
    action_ = 0;
    wholeWord_ = false;
    CPalavraInteira->setChecked(false);
}

// Reset on every show, so a close that passes through no button handler reports action 0 (cancel).
void TF_Acha::FormShow() {
    action_ = 0;
    EL->setFocus();
}

void TF_Acha::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

void TF_Acha::Button1Click() {
    // The whole-word choice is read only when Find or Replace is pressed; cancelling leaves the
    // stored value as it was.
    wholeWord_ = CPalavraInteira->isChecked();
    action_ = 1;
    accept();
}

void TF_Acha::Button2Click() {
    wholeWord_ = CPalavraInteira->isChecked();
    action_ = 2;
    accept();
}

// Cancel, also by Esc.
void TF_Acha::Button3Click() {
    action_ = 0;
    reject();
}

// ---------------------------------------------------------------- find

namespace {

// Where the find text stands in `line` (upper-cased), 1-based, 0 for none:
// as a whole word (identifier-like words with dots, outside double quotes)
// starting at `from` or later, or anywhere from `from` on.
std::int32_t findInLine(const std::string& line, const std::string& what, bool wholeWord, std::int32_t from) {
    // Both texts arrive upper-cased from Find, so either way the match ignores case.
    if (!wholeWord) return foundation::PosFrom(from, what, line);
    std::int32_t start = 1;
    // Only the first 100 words of a line are examined; a match further on is not found.
    for (int n = 1; n <= 100; ++n) {
        // The next word from where the previous one ended: NthWord(n) step by step.
        const std::string word = foundation::NthWordFrom(start, 1, line);
        if (word.empty()) return 0;
        // The word's 1-based position comes from foundation::LastScanPosition, set by the
        // NthWordFrom call, and the next scan resumes just past the word's end.
        const std::int32_t at = foundation::LastScanPosition;
        start = at + std::int32_t(word.size());
        // Words starting before `from` are skipped but still advance `start`. For example, with
        // from = 3 in "AB AB", the word at 1 is skipped and the one at 4 matches "AB".
        if (at < from) continue;
        if (word == what) return at;
    }
    return 0;
}

}  // namespace

void TLREdit::Find(bool showDialog) {
    std::unique_ptr<TF_Acha> dialog;
    // With the dialog, the stored texts prefill it and, unless it is cancelled, its choices
    // replace them. F3 passes false and repeats the last action with the stored texts.
    if (showDialog) {
        dialog = std::make_unique<TF_Acha>(this, this);
        dialog->ES->setText(toQString(replaceText_));
        dialog->EL->setText(toQString(findText_));
        F_Acha = dialog.get();
        platform::ui().showModalForm(*dialog);
        F_Acha = nullptr;
        // Cancelling keeps the previous find state untouched.
        if (dialog->Action() == 0) return;
        findWholeWord_ = dialog->WholeWord();
        findAction_ = dialog->Action();
        findText_ = fromQString(dialog->EL->text());
        replaceText_ = fromQString(dialog->ES->text());
    } else if (findText_.empty() || findAction_ == 0) {
        return;
    }
    const std::string what = platform::upperText(findText_);
    std::int32_t foundLine = -1, foundAt = 0;
    for (std::int32_t i = std::max(caret_.line, 0); i < lines_.Count() && foundLine < 0; ++i) {
        // On the caret's line the search starts right after the caret.
        const std::int32_t from = i == caret_.line ? caret_.column + 1 : 1;
        const std::int32_t at = findInLine(platform::upperText(lines_[i]), what, findWholeWord_, from);
        if (at > 0) {
            foundLine = i;
            foundAt = at;
        }
    }
    if (foundLine < 0) {
        platform::ui().warning("AVISO", "Express\xE3o n\xE3o encontrada");
        return;
    }
    SetCaret(foundAt - 1, foundLine);
    if (visibleLines_ > 0 && visibleLines_ - 2 < foundLine - topLine_) {
        setTopLine(foundLine - visibleLines_ + 2);
        Redraw();
    } else {
        RefreshCaret();
    }
    // The 1-based match position becomes 0-based column foundAt-1, and the selection spans the
    // length of the find text as stored.
    const TextPlace start{foundAt - 1, foundLine}, end{foundAt - 1 + std::int32_t(findText_.size()), foundLine};
    SetSelection(start, end);
    // The caret moves to the match's end, which is where the next F3 search begins.
    caret_ = selEnd_;
    Redraw();
    // Replace deletes the selected match, inserts the replacement at its start and leaves the
    // caret after it, so each F3 replaces the following match in turn.
    if (findAction_ == 2) {
        DeleteSelection();
        insertAtCaret(replaceText_);
        moveCaret(caret_.column + std::int32_t(replaceText_.size()), caret_.line);
        Redraw();
    }
}

}  // namespace controls
