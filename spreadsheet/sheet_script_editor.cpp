/*
 * Edits the event scripts of one sheet in a modal dialog, one script body per sheet event, read
 * from and written to the event-script store under the object name kObject. The constructor builds
 * the panels, the event combo, the buttons and the TLREdit, and routes every handler through
 * runGuarded. A non-spontaneous show runs FormShow, which makes sure a store exists, picks the
 * first event and calls CEventoClick. CEventoClick swaps in the chosen event: in visual mode it
 * embeds the sheet's block-program form, otherwise it offers to save the previous event's text and
 * loads the new one. OK and Aplicar write pending edits and reset the store, Fechar empties Store,
 * and RunScriptEditor hands Store back to the sheet after the modal loop.
 */
#include "spreadsheet/sheet_script_editor.h"

#include <QApplication>
#include <QPainter>
#include <QShowEvent>
#include <QScreen>
#include <QStyledItemDelegate>

#include "controls/command_browser_seam.h"
#include "drawing/lvarobj.h"
#include "foundation/general_utils.h"
#include "foundation/translation.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "platform/base/unit_owned.h"
#include "script/event_scripts.h"
#include "spreadsheet/sheet_flowchart.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

using platform::Control;

namespace {

// The object part under which every event body is stored, read and tested for boldness, so all
// three always address the same entries.
constexpr const char* kObject = "<Geral>";
// Holds the one editor form; each RunScriptEditor frees the previous form before making the next.
platform::UnitOwned<TF_ALGEX_Script> instance;

// ASCII letters, digits and '.' only, so a dotted name such as "Cells.Val" is taken as one word
// for the F4 lookup.
bool isHelpWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
}

// CEventoDrawItem: highlight or window colours, bold for events with code.
class EventItemDelegate : public QStyledItemDelegate {
public:
    EventItemDelegate(TF_ALGEX_Script& form, QObject* parent) : QStyledItemDelegate(parent), form_(form) {}
    // Draws the whole item itself: it fills the rect, then draws the text one pixel down with a
    // leading space; the bold flag asks the store through EventItemBold on every paint.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        painter->fillRect(option.rect, selected ? pal.highlight() : pal.base());
        QFont f = option.font;
        f.setBold(form_.EventItemBold(index.row()));
        painter->setFont(f);
        painter->setPen(selected ? pal.highlightedText().color() : pal.text().color());
        const QRect r = option.rect.adjusted(0, 1, 0, 0);
        painter->drawText(r, Qt::AlignLeft | Qt::AlignTop,
                          platform::toQString(" " + form_.EventItemText(index.row())));
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // Every item is 15 pixels high whatever the font's height.
        s.setHeight(15);
        return s;
    }

private:
    TF_ALGEX_Script& form_;
};

// The control is owned by the form as a Component and parented to the given widget, so layout
// parent and ownership can differ.
template <class W>
Control<W>* make(platform::Component* owner, QWidget* parent, const char* name) {
    auto* w = new Control<W>(owner, parent);
    w->setName(name);
    return w;
}

// The click runs the member handler inside runGuarded under the label `where`, so each button's
// errors are reported under its own handler name.
Control<QPushButton>* button(TF_ALGEX_Script* form, QWidget* parent, const char* name, const char* caption,
                             const char* hint, void (TF_ALGEX_Script::*handler)(), const char* where) {
    auto* b = make<QPushButton>(form, parent, name);
    b->setText(platform::toQString(caption));
    b->hint = hint;
    QObject::connect(b, &QPushButton::clicked, form, [form, handler, where] {
        platform::runGuarded(where, [form, handler] { (form->*handler)(); });
    });
    return b;
}

}  // namespace

// ---- the form ----

const std::vector<std::string>& TF_ALGEX_Script::EventNames() {
    // Built once; the combo is filled from this list in the same order, so EventIndex can index it
    // directly.
    static const std::vector<std::string> names = {
        "OnDepoisCalcula", "OnAntesListagem", "OnDepoisAbre",   "OnClick",         "OnTexto",
        "OnAntesGrava",    "OnEvento1",       "OnEvento2",      "OnOK",            "OnSairDaCelula",
        "OnAntesAbre",     "OnAntesCalcula",  "OnDepoisListagem", "OnDepoisLinhaListagem"};
    return names;
}

// Empty until the block-program editor fills it; every caller tests it before calling.
std::function<void(platform::Component&)>& TF_ALGEX_Script::SaveBlockProgramFormSeam() {
    static std::function<void(platform::Component&)> save;
    return save;
}

std::function<void(platform::Component&, bool)>& TF_ALGEX_Script::MarkBlockProgramFormSeam() {
    static std::function<void(platform::Component&, bool)> mark;
    return mark;
}

TF_ALGEX_Script::TF_ALGEX_Script(platform::Component* owner, QWidget* parent) : QDialog(parent), Component(owner) {
    setName("F_ALGEX_Script");
    setWindowTitle("Script");
    setWindowFlags(Qt::Dialog | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    resize(492, 373);
    QFont f("Arial");
    f.setPointSize(8);
    setFont(f);

    Panel1 = make<QWidget>(this, this, "Panel1");
    Label1 = make<QLabel>(this, Panel1, "Label1");
    Label1->setText("Evento:  ");
    Label1->hint = "Event: ";
    CEvento = make<QComboBox>(this, Panel1, "CEvento");
    for (const std::string& e : EventNames()) CEvento->addItem(platform::toQString(e));
    CEvento->setItemDelegate(new EventItemDelegate(*this, CEvento));
    QObject::connect(CEvento, &QComboBox::activated, this,
                     [this](int) { platform::runGuarded("TF_ALGEX_Script.CEventoClick", [this] { CEventoClick(); }); });
    // Although hidden, Button3's enabled state is the "text changed" flag: key handlers set it,
    // loading or saving an event clears it, and the save prompt, OK and Aplicar test it.
    Button3 = button(this, Panel1, "Button3", "<< Grava", "<< Save", &TF_ALGEX_Script::Button3Click,
                     "TF_ALGEX_Script.Button3Click");
    Button3->hide();
    Button3->setEnabled(false);
    Button4 = button(this, Panel1, "Button4", "Linguagem Visual", "Visual Language", &TF_ALGEX_Script::Button4Click,
                     "TF_ALGEX_Script.Button4Click");
    Button4->hide();

    Panel2 = make<QWidget>(this, this, "Panel2");
    Panel3 = make<QWidget>(this, Panel2, "Panel3");
    // The line callback colours a whole line before the character callback paints its characters
    // with the colours that line set.
    MPrograma = new controls::TLREdit(this, Panel3);
    MPrograma->setName("MPrograma");
    MPrograma->Color = platform::clWhite;
    MPrograma->Font.Name = "Courier New";
    MPrograma->Font.setHeight(-12);
    MPrograma->ParentFont = false;
    MPrograma->viewport()->setCursor(Qt::IBeamCursor);
    MPrograma->OnKeyDown = [this](platform::Component*, int& key, Qt::KeyboardModifiers shift) {
        MProgramaKeyDown(key, shift);
    };
    MPrograma->OnKeyPress = [this](platform::Component*, char& key) { MProgramaKeyPress(key); };
    MPrograma->OnKeyUp = [this](platform::Component*, int& key, Qt::KeyboardModifiers shift) {
        MProgramaKeyUp(key, shift);
    };
    MPrograma->OnEscreveLinha = [this](platform::Component*, const std::string& linha, platform::TCanvas&) {
        MProgramaEscreveLinha(linha);
    };
    MPrograma->OnEscreveChar = [this](platform::Component*, char, bool&, platform::TCanvas& cnv) {
        MProgramaEscreveChar(cnv);
    };

    Panel4 = make<QWidget>(this, this, "Panel4");
    Button1 = button(this, Panel4, "Button1", "OK", "", &TF_ALGEX_Script::Button1Click, "TF_ALGEX_Script.Button1Click");
    Button2 = button(this, Panel4, "Button2", "Fechar", "Close", &TF_ALGEX_Script::Button2Click,
                     "TF_ALGEX_Script.Button2Click");
    Button7 = button(this, Panel4, "Button7", "FluxoGrama", "Flow Chart", &TF_ALGEX_Script::Button7Click,
                     "TF_ALGEX_Script.Button7Click");
    Button7->hide();
    Button5 = button(this, Panel4, "Button5", "Aplicar", "Apply", &TF_ALGEX_Script::Button5Click,
                     "TF_ALGEX_Script.Button5Click");
    Button5->hide();
    // FormCreate runs last and clears Sheet, EventName, Browser and BlockForm, so RunScriptEditor
    // must fill those fields only after construction.
    MPrograma->Loaded();
    layOut();
    FormCreate();
}

// BlockForm is detached rather than deleted, so freeing this dialog does not free it with its
// children.
TF_ALGEX_Script::~TF_ALGEX_Script() {
    // The block program's form belongs to the sheet's host, not to this form.
    if (BlockForm)
        if (QWidget* w = BlockForm->as<QWidget>()) w->setParent(nullptr);
    BlockForm = nullptr;
}

// Fixed bands: 35 px on top and 37 px at the bottom, with the editor inset 12 px; at the initial
// 492x373, Panel4 sits at y 336, Panel2 is 301 high and the editor 468x277.
void TF_ALGEX_Script::layOut() {
    const int w = width(), h = height();
    Panel1->setGeometry(0, 0, w, 35);
    Label1->setGeometry(8, 10, 50, 16);
    CEvento->setGeometry(60, 6, 200, 22);
    Button3->setGeometry(268, 5, 80, 25);
    Button4->setGeometry(354, 5, 110, 25);
    // Keeps the bottom band below the top band when the dialog is shorter than 72 px.
    Panel4->setGeometry(0, std::max(35, h - 37), w, 37);
    Panel2->setGeometry(0, 35, w, std::max(0, h - 35 - 37));
    Panel3->setGeometry(0, 0, Panel2->width(), Panel2->height());
    const QRect inner(12, 12, std::max(0, Panel3->width() - 24), std::max(0, Panel3->height() - 24));
    MPrograma->setGeometry(inner);
    if (BlockForm)
        if (QWidget* bw = BlockForm->as<QWidget>()) bw->setGeometry(inner);
    Button1->setGeometry(w - 170, 6, 75, 25);
    Button2->setGeometry(w - 88, 6, 75, 25);
    Button7->setGeometry(12, 6, 90, 25);
    Button5->setGeometry(w - 252, 6, 75, 25);
}

void TF_ALGEX_Script::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layOut();
}

bool TF_ALGEX_Script::visualMode() const { return Sheet && Sheet->VisualMode; }

void TF_ALGEX_Script::FormCreate() {
    foundation::TranslateForm(*this, false);
    Sheet = nullptr;
    Colours = ScriptColours{};
    MPrograma->Color = Colours.background;
    EventName.clear();
    Browser = nullptr;
    BlockForm = nullptr;
}

// In visual mode the dialog covers the primary screen less 100 px on each side.
void TF_ALGEX_Script::FormShow() {
    if (visualMode()) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            setGeometry(area.adjusted(100, 100, -100, -100));
        }
    }
    // With EventIndex at -1 the next CEventoClick asks no save question, and activations do
    // nothing until an event is loaded; the command cache is kept per showing.
    EventIndex = -1;
    known_.clear();
    if (!Store) {
        script::CreateEventScripts(Store);
        // The sheet owns every store; a new one is its at once.
        if (Sheet && !Sheet->EventScripts) Sheet->EventScripts = Store;
    }
    int index = 0;
    // The name is matched without regard to case; a name not in the list falls back to the first
    // event.
    if (!EventName.empty()) {
        const int found = CEvento->findText(platform::toQString(EventName), Qt::MatchFixedString);
        if (found >= 0) index = found;
    }
    CEvento->setCurrentIndex(index);
    CEventoClick();
    if (MPrograma->isVisible() && MPrograma->isEnabled()) {
        MPrograma->setFocus();
        MPrograma->SetCaret(0, 0);
    }
}

void TF_ALGEX_Script::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only shows the program requests run FormShow; shows coming from the window system do not
    // reload the event.
    if (!event->spontaneous()) {
        platform::runGuarded("TF_ALGEX_Script.FormShow", [this] { FormShow(); });
    }
}

void TF_ALGEX_Script::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // On each reactivation after the first load, CEventoClick runs again: pending edits to the
    // current event bring up the save question, and the event is then reloaded from the store.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && EventIndex >= 0)
        platform::runGuarded("TF_ALGEX_Script.FormActivate", [this] { FormActivate(); });
}

void TF_ALGEX_Script::FormActivate() { CEventoClick(); }

// Saves the embedded block program, marks it as no longer shown here, and detaches it; a failing
// save still lets the rest run.
void TF_ALGEX_Script::hideBlockForm() {
    if (!BlockForm) return;
    platform::Component* form = BlockForm;
    if (auto& save = SaveBlockProgramFormSeam()) {
        try {
            save(*form);
        } catch (...) {
            // A failed save of the block program must not keep the editor from switching.
        }
    }
    if (auto& mark = MarkBlockProgramFormSeam()) mark(*form, false);
    // Hidden and given back to no parent: the host owns the form, and this
    // form must not take it along when it is freed.
    if (QWidget* w = form->as<QWidget>()) {
        w->hide();
        w->setParent(nullptr);
    }
    BlockForm = nullptr;
}

// Copies the editor's lines and writes them as the body of `event`.
void TF_ALGEX_Script::storeEditorLines(const std::string& event) {
    const std::vector<std::string> body = MPrograma->GetLines().lines;
    script::SetEventScriptBody(Store, &body, event, kObject);
}

void TF_ALGEX_Script::CEventoClick() {
    // The save question activates the form again when it closes; that
    // activation must not ask again.
    if (inEventClick_) return;
    // Set before hideBlockForm and the question, both of which can reactivate the form.
    inEventClick_ = true;
    // Clears the flag on every way out, including the visual-mode returns and exceptions.
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{inEventClick_};

    hideBlockForm();
    const std::string chosen = platform::fromQString(CEvento->currentText());
    // In visual mode the text editor is hidden and the block program is placed over its geometry;
    // no save question is asked and the text is not reloaded.
    if (visualMode()) {
        MPrograma->hide();
        if (!Sheet) return;
        Sheet->ShowEventBlockProgram(chosen);
        BlockForm = Sheet->OpenEventBlockProgram(chosen);
        if (BlockForm) {
            if (auto& mark = MarkBlockProgramFormSeam()) mark(*BlockForm, true);
            if (QWidget* w = BlockForm->as<QWidget>()) {
                w->setParent(Panel3, Qt::Widget);
                w->setGeometry(MPrograma->geometry());
                w->show();
            }
        }
        EventIndex = CEvento->currentIndex();
        return;
    }
    // EventIndex is still the event loaded before this call, so the question and the store go to
    // that event, not the newly chosen one.
    if (EventIndex >= 0 && Button3->isEnabled()) {
        const std::string old = EventNames()[std::size_t(EventIndex)];
        const std::string question = foundation::TranslatePair("Deseja gravar as altera\xE7\xF5" "es no evento ",
                                                               "Do you want to save the changes to this event ") +
                                     old + "?";
        if (foundation::AskConfirmation(question)) storeEditorLines(old);
    }
    // Selection and caret are reset before loading so neither points past the end of the new text.
    MPrograma->GetLines().Clear();
    MPrograma->SetSelection({0, 0}, {0, 0});
    MPrograma->SetCaret(0, 0);
    std::vector<std::string> body;
    script::GetEventScriptBody(Store, body, chosen, kObject);
    database::TStringList lines;
    lines.lines = std::move(body);
    MPrograma->SetLines(lines);
    // Freshly loaded text counts as unchanged.
    Button3->setEnabled(false);
    EventIndex = CEvento->currentIndex();
    MPrograma->Redraw();
}

void TF_ALGEX_Script::Button3Click() {
    storeEditorLines(platform::fromQString(CEvento->currentText()));
    Button3->setEnabled(false);
}

void TF_ALGEX_Script::resetStore() {
    // Computed before the reset, because ResetEventScripts replaces the object Store points to.
    const bool sheetHolds = Sheet && Sheet->EventScripts == Store;
    script::ResetEventScripts(Store);
    if (sheetHolds) Sheet->EventScripts = Store;
}

void TF_ALGEX_Script::Button1Click() {
    // OK always saves an embedded block program; in text mode it also writes pending text and
    // resets the store, which RunScriptEditor then returns.
    if (BlockForm && SaveBlockProgramFormSeam()) {
        try {
            SaveBlockProgramFormSeam()(*BlockForm);
        } catch (...) {
        }
    }
    if (!visualMode()) {
        MPrograma->setFocus();
        if (Button3->isEnabled()) Button3Click();
        resetStore();
    }
    accept();
}

void TF_ALGEX_Script::Button2Click() {
    // A null Store tells RunScriptEditor's caller there is nothing to take back; reject routes Esc
    // and the close icon here too.
    Store = nullptr;
    QDialog::reject();
}

void TF_ALGEX_Script::reject() { Button2Click(); }

// Unlike OK, Aplicar gives the sheet the store at once, freeing the sheet's previous store when it
// differs, then recalculates and repaints while the dialog stays open.
void TF_ALGEX_Script::Button5Click() {
    MPrograma->setFocus();
    if (Button3->isEnabled()) Button3Click();
    resetStore();
    if (!Sheet) return;
    if (Sheet->EventScripts != Store) {
        script::FreeEventScripts(Sheet->EventScripts);
        Sheet->EventScripts = Store;
    }
    Sheet->Recalculate();
    Sheet->RepaintAll();
}

void TF_ALGEX_Script::Button4Click() {
    hideBlockForm();
    if (Sheet) Sheet->ShowEventBlockProgram(platform::fromQString(CEvento->currentText()));
}

void TF_ALGEX_Script::Button7Click() {
    TLGEX::ShowAutoFlowchart(MPrograma->GetLines().lines);
}

void TF_ALGEX_Script::FormClose() {
    // Before the host closes all its documents, BlockForm is detached from Panel3 and forgotten so
    // this form keeps no pointer to a closed document.
    if (Sheet && Sheet->BlockHost && !Sheet->BlockHost->Documents().empty()) {
        if (BlockForm)
            if (QWidget* w = BlockForm->as<QWidget>()) w->setParent(nullptr);
        BlockForm = nullptr;
        Sheet->BlockHost->CloseAllDocuments();
    }
}

void TF_ALGEX_Script::done(int result) {
    // Every way of closing the modal form ends here (OK, Fechar, Esc, the border icon).
    platform::runGuarded("TF_ALGEX_Script.FormClose", [this] { FormClose(); });
    QDialog::done(result);
}

// Expands both ways from the caret over word characters; for "x = Cells.Val(1)" with the caret at
// column 12, `from` goes back to 4 and `to` stops at 13, giving "Cells.Val". A caret past the end
// is clamped to the line's length.
std::string TF_ALGEX_Script::WordAtCaret() const {
    const controls::TextPlace caret = MPrograma->Caret();
    const database::TStringList& lines = MPrograma->GetLines();
    if (caret.line < 0 || caret.line >= lines.Count()) return {};
    const std::string& line = lines[caret.line];
    const auto n = static_cast<std::int32_t>(line.size());
    std::int32_t from = std::min(caret.column, n), to = from;
    while (from > 0 && isHelpWordChar(line[std::size_t(from - 1)])) --from;
    while (to < n && isHelpWordChar(line[std::size_t(to)])) ++to;
    return std::string(foundation::TrimControls(line.substr(std::size_t(from), std::size_t(to - from))));
}

void TF_ALGEX_Script::MProgramaKeyDown(int& key, Qt::KeyboardModifiers) {
    // Any key counts as an edit, including F4 and arrows.
    Button3->setEnabled(true);
    if (key != Qt::Key_F4 || !Browser) return;
    const std::string word = WordAtCaret();
    // The browser writes its chosen expression into its owner, so MPrograma is its owner only for
    // this call, and the previous owner is put back on both the normal and the exception path.
    controls::TLREdit* before = Browser->Owner();
    Browser->SetOwner(MPrograma);
    try {
        if (!word.empty())
            Browser->ExecuteFor(foundation::FoldUpper(word));
        else
            Browser->Execute();
    } catch (...) {
        Browser->SetOwner(before);
        throw;
    }
    Browser->SetOwner(before);
}

void TF_ALGEX_Script::MProgramaKeyPress(char&) { Button3->setEnabled(true); }

void TF_ALGEX_Script::MProgramaKeyUp(int&, Qt::KeyboardModifiers) { Button3->setEnabled(true); }

bool TF_ALGEX_Script::KnowsCommand(const std::string& upperWord) {
    // Without a sheet the answer is false and nothing is cached.
    if (!Sheet) return false;
    auto found = known_.find(upperWord);
    if (found != known_.end()) return found->second;
    const bool known = SheetKnowsCommand(Sheet, upperWord);
    known_.emplace(upperWord, known);
    return known;
}

void TF_ALGEX_Script::MProgramaEscreveLinha(const std::string& Linha) {
    // runs_ is reused for every line; the runs are applied in order, so later runs override
    // earlier ones.
    ColourScriptLine(Linha, [this](const std::string& w) { return KnowsCommand(w); }, Colours, runs_);
    for (const ColourRun& run : runs_) MPrograma->SetCharColors(run.from, run.to, run.colour);
}

void TF_ALGEX_Script::MProgramaEscreveChar(platform::TCanvas& cnv) {
    cnv.Brush.Color = MPrograma->Color;
    // PaintCharIndex is 1-based like ColourRun; at 0 the font colour is left as it is.
    if (MPrograma->PaintCharIndex > 0) cnv.Font.Color = MPrograma->CharColor(MPrograma->PaintCharIndex);
    cnv.Font.Name = "Courier New";
}

std::string TF_ALGEX_Script::EventItemText(int index) const {
    if (index < 0 || index >= CEvento->count()) return {};
    const std::string text = platform::fromQString(CEvento->itemText(index));
    // The item text is translated only when a translation table is loaded.
    return foundation::TranslationTableLoaded() ? foundation::TranslateText(text) : text;
}

bool TF_ALGEX_Script::EventItemBold(int index) const {
    if (index < 0 || index >= CEvento->count()) return false;
    // Bold means the store has a body for that event under kObject.
    return script::EventScriptHasBody(Store, platform::fromQString(CEvento->itemText(index)), kObject);
}

// ---- the unit ----

script::EventScriptStore* RunScriptEditor(TLGEX& sheet, script::EventScriptStore* store, const std::string& event) {
    // The previous form is freed before the new one is made, so two editor forms never exist at
    // once; the new one is a child of the sheet's window.
    instance.reset();
    instance.reset(new TF_ALGEX_Script(nullptr, sheet.window()));
    TF_ALGEX_Script& form = *instance;
    form.Store = store;
    form.Sheet = &sheet;
    form.EventName = event;
    // The form owns its browser; Browser points to it for the F4 lookups.
    form.OwnBrowser = std::make_unique<controls::TLSBrowserSeam>(&form);
    form.Browser = form.OwnBrowser.get();
    platform::ui().showModalForm(form);
    // Read after the modal loop ends; the form stays alive in `instance` until the next run or the
    // unit's end.
    return form.Store;
}

TF_ALGEX_Script* ScriptEditorInstance() { return instance.get(); }

void InstallScriptEditor() {
    // From here on the sheet opens its script editor and its automatic flowchart through these
    // functions.
    TLGEX::ScriptEditorSeam() = &RunScriptEditor;
    TLGEX::AutoFlowchartSeam() = &ShowFlowchartForm;
}

void FinalizeScriptEditorUnit() {
    // The form is freed before the seams are emptied.
    instance.reset();
    TLGEX::ScriptEditorSeam() = nullptr;
    TLGEX::AutoFlowchartSeam() = nullptr;
}

}  // namespace spreadsheet
