// The block-program editor form: see block_editor.h.
#include "drawing/block_editor.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <cmath>
#include <cstring>

#include "controls/command_browser.h"
#include "controls/data_entry_grid.h"
#include "controls/ini_edit.h"
#include "controls/lbox.h"
#include "controls/mulfig.h"
#include "controls/speed_button.h"
#include "controls/tab_strip.h"
#include "database/string_list.h"
#include "drawing/block_draw.h"
#include "drawing/block_script_text.h"
#include "drawing/lvarobj.h"
#include "drawing/objv.h"
#include "foundation/drawing_routines.h"
#include "foundation/general_utils.h"
#include "foundation/integer_text.h"
#include "foundation/round_int32.h"
#include "foundation/translation.h"
#include "platform/canvas/canvas.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "script/driver_object.h"

namespace drawing {

namespace {

// A palette line: group, name, kind and the caption in double quotes.
struct PaletteEntry {
    // One palette line, split at its first three commas. The caption keeps any later commas.
    std::string group, name, caption;
    std::int32_t kind = 0;
};

// For example, 'Principal,Soma,0,"Somar"' gives group "Principal", name "Soma", kind 0 and caption
// "Somar". Missing fields stay empty, and a kind that is not a number becomes 0.
PaletteEntry parseEntry(const std::string& line) {
    PaletteEntry e;
    const std::size_t a = line.find(','), b = a == std::string::npos ? a : line.find(',', a + 1);
    const std::size_t c = b == std::string::npos ? b : line.find(',', b + 1);
    e.group = line.substr(0, a);
    if (a != std::string::npos) e.name = line.substr(a + 1, b - a - 1);
    if (b != std::string::npos) e.kind = foundation::StrToIntDef(line.substr(b + 1, c - b - 1), 0);
    if (c != std::string::npos) {
        e.caption = line.substr(c + 1);
        // Quotes are stripped only when both ends have one.
        if (e.caption.size() >= 2 && e.caption.front() == '"' && e.caption.back() == '"')
            e.caption = e.caption.substr(1, e.caption.size() - 2);
    }
    return e;
}

// Without a palette list there are no entries, so the editor shows no tabs or buttons.
std::vector<PaletteEntry> paletteOf(const database::TStringList* list) {
    std::vector<PaletteEntry> entries;
    if (list)
        for (const std::string& line : list->lines) entries.push_back(parseEntry(line));
    return entries;
}


QString q(const std::string& text) { return platform::toQString(text); }


}  // namespace

// ---------------------------------------------------------------- creation

TF_LVarObj::TF_LVarObj(TLVarObj* owner) : QWidget(nullptr, Qt::Window), BlockDocument(owner, nullptr) {
    setWindowTitle(q(Caption));
    setWindowState(Qt::WindowMaximized);
    // The view starts in vector mode with the grid on and in add mode; FormShow later switches add
    // mode off.
    TObjv& objs = View();
    objs.ModoVetorial = true;
    objs.Adiciona = true;
    objs.Grade = true;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    MainMenu1 = new QMenuBar(this);
    layout->setMenuBar(MainMenu1);

    Panel1 = new QWidget(this);
    auto* tools = new QHBoxLayout(Panel1);
    tools->setContentsMargins(0, 0, 0, 0);
    // Each tool button is created in Panel1 and appended to the layout the panel has just been
    // given.
    auto button = [this](const char* name) {
        auto* b = new controls::TSBM(this, Panel1);
        b->setName(name);
        Panel1->layout()->addWidget(b);
        return b;
    };
    SBM3 = button("SBM3");
    SBM1 = button("SBM1");
    SBM2 = button("SBM2");
    SBM4 = button("SBM4");
    SBM5 = button("SBM5");
    SBM6 = button("SBM6");
    // SBM1 and SBM3 share group 1. SetTemplate reads SBM1 down as the link tool and SBM3 down as
    // plain selection, which is the starting state.
    SBM1->SetGroupIndex(1);
    SBM3->SetGroupIndex(1);
    SBM3->SetDown(true);
    // Only SBM3 stays visible. The hidden buttons still carry handlers: SBM5 runs the document and
    // SBM6 switches Debug.
    for (controls::TSBM* hidden : {SBM1, SBM2, SBM4, SBM5, SBM6}) hidden->hide();
    // The hidden buttons draw without their raised frame.
    for (controls::TSBM* flat : {SBM2, SBM4, SBM5, SBM6}) flat->W98 = true;
    auto* palette = new QVBoxLayout();
    Tabi1 = new controls::TTabi(this, Panel1);
    Tabi1->setName("Tabi1");
    Mulfig1 = new controls::TMulfig(this, Panel1);
    Mulfig1->setName("Mulfig1");
    Mulfig1->Tipo = 0;
    Tabi1->setFixedHeight(22);
    palette->setSpacing(0);
    palette->addWidget(Tabi1);
    palette->addWidget(Mulfig1);
    tools->addLayout(palette, 1);
    CZoom = new QComboBox(Panel1);
    CZoom->setObjectName("CZoom");
    for (const char* z : {"100", "75", "50", "25"}) CZoom->addItem(z);
    tools->addWidget(CZoom);
    EVariavel = new controls::TAtlComboBox(this, Panel1);
    EVariavel->setName("EVariavel");
    EVariavel->setEditable(true);
    EVariavel->hide();
    Label1 = new QLabel(Panel1);
    Label1->hide();
    tools->addWidget(Label1);
    tools->addWidget(EVariavel);
    layout->addWidget(Panel1);

    auto* body = new QHBoxLayout();
    objs.setParent(this);
    body->addWidget(&objs, 1);
    Panel5 = new QWidget(this);
    auto* variables = new QVBoxLayout(Panel5);
    variables->setContentsMargins(0, 0, 0, 0);
    GEX1 = new controls::TGEX(this, Panel5);
    GEX1->setName("GEX1");
    // Row 0 is the header. The names go in column 0 from row 1 on, and their values in column 1.
    GEX1->ChangeColCount(2);
    GEX1->ChangeRowCount(2);
    GEX1->SetCellText(0, 0, "Nome");
    GEX1->SetCellText(1, 0, "Valor");
    variables->addWidget(GEX1);
    // The names are drawn darker than the values beside them.
    GEX1->OnAtributo = [](platform::Component*, platform::TColor& cor, const platform::TRect&, platform::TCanvas&,
                          double&, std::int32_t col, std::int32_t lin, const std::string&) {
        // A name cell's colour is shifted by -31 in each of its three channels; the header row and
        // column 1 keep theirs.
        if (col == 0 && lin > 0) cor = foundation::ShiftColor(cor, -31, -31, -31);
    };
    // Typing reaches the values only through the cell editor, and Ctrl+V
    // pastes only there: the names come from the document's blocks.
    GEX1->OnKeyPressGEX = [this](platform::Component*, char& key) {
        if (!GEX1->EditorShown()) key = 0;
    };
    GEX1->OnKeyDown1GEX = [this](platform::Component*, int& key, Qt::KeyboardModifiers shift) {
        if (key == Qt::Key_V && (shift & Qt::ControlModifier) && !GEX1->EditorShown()) key = 0;
    };
    // Only the values (column 1) are editable.
    GEX1->OnSelectCell = [this](platform::Component*, std::int32_t col, std::int32_t, bool&) {
        // Choosing a cell switches the editing option on for column 1 and off for any other, so a
        // name can be selected and copied but not edited.
        const auto editing = controls::gridOpt(controls::goEditing);
        GEX1->ChangeOptions(col == 1 ? GEX1->Options() | editing : GEX1->Options() & ~editing);
    };
    // The grid stays hidden until RefreshVariables finds a variable block.
    Panel5->hide();
    body->addWidget(Panel5);
    layout->addLayout(body, 1);

    // ---- menus ----
    QMenu* file = MainMenu1->addMenu("&Arquivo");
    file->addAction("Novo em nova janela...", [this] {
        // The owner opens a new document in a window of its own; without an owner nothing happens.
        if (Owner) Owner->ShowDocument(kNewDocumentName);
    });
    file->addAction("&Novo...", [this] { Novo1Click(); });
    file->addAction("&Abrir...", [this] { Abrir1Click(); });
    file->addAction("Salvar", QKeySequence("Ctrl+S"), [this] { Salvar1Click(); });
    file->addAction("&Salvar como...", [this] { Salvarcomo1Click(); });
    file->addAction("&Imprimir...", [this] { Imprimir1Click(); });
    file->addAction("Sai&r", [this] { close(); });
    QMenu* edit = MainMenu1->addMenu("&Editar");
    auto copy = [this] { Copiar1Click(); };
    auto paste = [this] { Colar1Click(); };
    edit->addAction("Co&piar", QKeySequence("Ctrl+C"), copy);
    edit->addAction("Co&lar", QKeySequence("Ctrl+V"), paste);
    // Delete acts only while the view has the focus, so the key does nothing to the blocks while
    // the user is typing elsewhere.
    edit->addAction("Apagar", QKeySequence(Qt::Key_Delete), [this] {
        if (View().hasFocus()) View().ApagaVetoresSelecionados();
    });
    edit->addAction("Apagar tudo", [this] {
        if (!View().hasFocus()) return;
        // Every object is added to the selection, and the selection is deleted in one step.
        for (std::int32_t i = 0; i < View().ContaVetores(); ++i) View().AdicionaSelecaoVetor(i);
        View().ApagaVetoresSelecionados();
        View().ReDesenha();
    });
    Debug1 = edit->addAction("&Debug");
    Debug1->setCheckable(true);
    // Checked to match the document's Debug field, which starts true.
    Debug1->setChecked(true);
    connect(Debug1, &QAction::triggered, this, [this](bool checked) { SetDebugChecked(checked); });
    edit->addAction("Executar", QKeySequence(Qt::Key_F5), [this] { Executar1Click(); });
    Converteparascriptobject1 =
        edit->addAction("Converte para script lobjvare...", [this] { Converteparascriptobject1Click(); });
    // The conversion from script text has an action, but its menu item is never visible.
    Converteparascriptobject1->setVisible(false);
    edit->addAction("Converte para script texto...", [this] { Converteparascripttexto1Click(); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction("Inserir comando...", [this] { Comando1Click(); });
    PopupMenu1->addAction("Copiar", copy);
    PopupMenu1->addAction("Colar", paste);
    PopupMenu1->addAction("Apagar", [this] { View().ApagaVetoresSelecionados(); });
    QMenu* zoom = PopupMenu1->addMenu("Zoom");
    for (const char* z : {"100", "75", "50", "25"})
        zoom->addAction(z, [this, z] {
            CZoom->setCurrentIndex(CZoom->findText(z));
            CZoomClick();
        });
    Incomande1 = PopupMenu1->addMenu("Inserir");
    objs.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&objs, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The global point is kept for postPressAtPopupPoint, which places inserted blocks where
        // the menu was opened.
        PopupPoint = View().mapToGlobal(at);
        PopupMenu1->popup(PopupPoint);
    });

    // ---- events ----
    Tabi1->OnMuda = [this](platform::Component*) { RefreshPalette(); };
    // Clicking a palette button releases the link and selection tools, so SetTemplate builds the
    // template from the chosen button.
    Mulfig1->OnClick = [this](platform::Component*) {
        SBM1->SetDown(false);
        SBM3->SetDown(false);
        SetTemplate();
    };
    SBM3->OnClick = [this](platform::Component*) { SetTemplate(); };
    SBM5->OnMouseDown = [this](platform::Component*) { Executar1Click(); };
    // SBM6 acts on release, after its own Down state has changed, and the Debug switch follows
    // that state.
    SBM6->OnMouseUp = [this](platform::Component*) { SetDebugChecked(SBM6->Down()); };
    Mulfig1->OnDesenhaMulfig = [this](platform::Component*, std::int32_t i, std::int32_t x1, std::int32_t y1,
                                      std::int32_t x2, std::int32_t y2, platform::TCanvas& canvas) {
        // Palette buttons are drawn by the same handler as the page's blocks (action 1). A
        // temporary block is built from the button's "name,kind" entry: "GERAL,9" gives a command
        // block of group "GERAL".
        if (i < 0 || i >= Mulfig1->Lista2.Count()) return;
        const std::string& entry = Mulfig1->Lista2[i];
        const std::size_t comma = entry.find(',');
        TObjvVetorial v{};
        v.tipo = kBlockKind;
        v.subTipo = foundation::StrToIntDef(comma == std::string::npos ? "" : entry.substr(comma + 1), 0);
        // The group name is cut at the comma and kept to at most 31 characters. Without a comma
        // the kind becomes 0.
        v.texto2.set(entry.substr(0, std::min<std::size_t>(comma, 31)));
        v.ligaObjetoA = v.ligaObjetoB = -1;
        const bool selected = i == Mulfig1->Valor();
        // The selected button's block is drawn 4 pixels in from the top-left and 2 from the
        // bottom-right, instead of 3 on each side, so it looks shifted as if pressed.
        const std::int32_t inset = selected ? 4 : 3, insetEnd = selected ? 2 : 3;
        std::int32_t erro = 0;
        if (View().OnDesenhaObjetoVetorial)
            View().OnDesenhaObjetoVetorial(&View(), 1, &v, nullptr, nullptr, x1 + inset, y1 + inset, x2 - insetEnd,
                                           y2 - insetEnd, &canvas, erro);
    };
    connect(CZoom, QOverload<int>::of(&QComboBox::activated), this, [this](int) { CZoomClick(); });
    objs.OnAntesDesenha = [this](auto&&...) {
        // Before each drawing the zoom box gets a selection if it has none.
        if (CZoom->currentIndex() < 0) CZoom->setCurrentIndex(0);
    };
    objs.OnDbClique = [this](TObjv*, std::int32_t i) { ObjectDoubleClicked(i); };
    objs.OnAtitudeDoObjetoVetorial = [this](TObjv*, void* objeto1, void*, void*, std::int32_t&) {
        ObjectChanged(static_cast<TObjvVetorial*>(objeto1));
    };
    objs.OnFocou = [this](TObjv*, std::int32_t i) { ObjectFocused(i); };
    objs.OnMouseDown = [this](TObjv*, Qt::MouseButton, Qt::KeyboardModifiers, std::int32_t, std::int32_t) {
        // A press gives the view the focus. Copy, Paste and Delete test that focus to decide
        // whether they act on the blocks or on the grid.
        if (View().isEnabled() && View().isVisible()) View().setFocus();
    };
    objs.OnMouseUp = [this](TObjv*, Qt::MouseButton, Qt::KeyboardModifiers, std::int32_t, std::int32_t) {
        // After each release on the page, the selection tool shows as down again and the palette
        // loses its selection.
        SBM3->SetDown(true);
        Mulfig1->SemEvento = true;
        Mulfig1->SetValor(-1);
        Mulfig1->SemEvento = false;
        Panel1->update();
        // Outside add mode (after moving or resizing objects), the page grows to cover the
        // objects.
        if (!View().Adiciona) FitPage();
    };
    // Enter in the edit box, or a choice from its list, writes the text into the current block.
    connect(EVariavel->lineEdit(), &QLineEdit::returnPressed, this, [this] { StoreEditedText(); });
    EVariavel->OnDropDown = [this](platform::Component*) { EVariavelDropDown(); };
    // The filter receives Panel1's mouse releases for the Ctrl+click that switches anti-aliasing.
    Panel1->installEventFilter(this);
    connect(EVariavel, QOverload<int>::of(&QComboBox::activated), this, [this](int) { StoreEditedText(); });
    SBM2->setName("SBM2");
    SBM4->setName("SBM4");
    auto link = std::make_unique<controls::TLSBrowserSeam>(this);
    controls::TLSBrowser& browser = link->Browser();
    // The browser reference stays valid after the seam moves into lsb below, because moving a
    // unique_ptr leaves the object where it is.
    browser.OnCarrega = [&browser](platform::Component*, std::int32_t tipo, const std::string& item, bool&) {
        // Type 1 fills the top list: a fixed list of groups for "Objetos", the CCOMANDOS section
        // for "Comandos", and "?" for anything else.
        if (tipo == 1) {
            if (item == "Objetos") {
                browser.Geral().Clear();
                for (const char* group : {"Principal", "Matem\xE1tica", "Texto", "Tempo", "Mem\xF3ria", "Sa\xED" "da",
                                          "Arquivos", "ArquivoTexto.", "ArquivoBin.", "Ini"})
                    browser.Geral().Add(group);
            } else if (item == "Comandos") {
                controls::TLSBrowser::CopySection("CCOMANDOS", browser.BrowserData, browser.Geral());
            } else {
                browser.Geral().Clear();
                browser.Geral().Add("?");
            }
        } else if (tipo == 2) {
            // Type 2 loads a group's items from the section named "C" plus the upper-cased group.
            // "Tags." groups are read as "Planilha." groups, and a group name containing a dot
            // loses its last character, so "ArquivoTexto." reads section "CARQUIVOTEXTO".
            std::string group = std::string_view(item).starts_with("Tags.") ? "Planilha." + item.substr(5) : item;
            if (group.find('.') != std::string::npos && !group.empty()) group.pop_back();
            controls::TLSBrowser::CopySection("C" + platform::upperText(group), browser.BrowserData, browser.Lista());
        } else if (tipo == 3) {
            browser.Props().Clear();
        }
    };
    lsb = std::move(link);
    // The document lends the command browser and the tag picture to the block drawing; both belong
    // to this form.
    Browser = lsb.get();
    TagPicture = &EXP_TAGs;
    // With SBM3 down, this puts the view in selection mode.
    SetTemplate();
}

TF_LVarObj::~TF_LVarObj() {
    // Cleared before lsb, which it points into, is destroyed with this form's members.
    Browser = nullptr;
    // The view belongs to the document: it leaves this window before either goes.
    View().setParent(nullptr);
}

void TF_LVarObj::Imprimir1Click() {
    // Printing goes through a process-wide hook held in a static. While no hook is installed, the
    // menu item does nothing.
    if (PrintSeam()) PrintSeam()(*this);
}

std::function<void(TF_LVarObj&)>& TF_LVarObj::PrintSeam() {
    static std::function<void(TF_LVarObj&)> seam;
    return seam;
}

bool TF_LVarObj::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Panel1 && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        Panel1MouseUp(mouse->button(), mouse->modifiers());
    }
    // The event is passed on after the check, so Panel1 still handles it.
    return QWidget::eventFilter(watched, event);
}

void TF_LVarObj::Panel1MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift) {
    // Ctrl+left click on the toolbar toggles anti-aliasing of the page and redraws it.
    if (button != Qt::LeftButton || !(shift & Qt::ControlModifier)) return;
    View().AntiAlias = !View().AntiAlias;
    View().ReDesenha();
}

void TF_LVarObj::Copiar1Click() {
    if (View().hasFocus()) {
        View().CopiaVetoresParaBuffer();
        // The copied objects also go to the owner's buffer, which every paste reads, so blocks can
        // be copied between documents of the same owner.
        if (Owner) Owner->CopyBuffer = View().BufferCopiaVetores;
    } else {
        // When the view lacks the focus, Copy and Paste work on the variable grid.
        GEX1->CopySelectionToClipboard();
    }
}

void TF_LVarObj::Colar1Click() {
    if (View().hasFocus()) {
        // Without an owner there is no shared buffer, so nothing is pasted.
        if (!Owner) return;
        View().BufferCopiaVetores = Owner->CopyBuffer;
        View().ColaVetoresDoBuffer(true);
    } else {
        GEX1->PasteAtCurrentCell();
    }
}

void TF_LVarObj::syncCaption() { setWindowTitle(q(Caption)); }

// ---------------------------------------------------------------- window hooks

void TF_LVarObj::Show() {
    // The palette, the variable list and the caption are rebuilt before the window appears.
    FormShow();
    show();
}

bool TF_LVarObj::Showing() const { return isVisible(); }

void TF_LVarObj::DebugRepaint() {
    TObjv& objs = View();
    const bool before = objs.AntiAlias;
    objs.AntiAlias = true;  // supersampled for this one repaint
    objs.ReDesenha();
    objs.repaint();
    objs.AntiAlias = before;
}

void TF_LVarObj::closeEvent(QCloseEvent* event) {
    FormClose();
    // The close is refused and the window hidden, so the form and its document stay alive and can
    // be shown again.
    event->ignore();
    hide();
}

// ---------------------------------------------------------------- palette

void TF_LVarObj::FormShow() {
    SBM6->SetDown(Debug1->isChecked());
    // One tab per group, in order of first appearance: lines of groups A, B, A give tabs A and B.
    std::vector<std::string> groups;
    for (const PaletteEntry& e : paletteOf(Palette))
        if (std::find(groups.begin(), groups.end(), e.group) == groups.end()) groups.push_back(e.group);
    Tabi1->SetPags(groups);
    Tabi1->SetPagina(0);
    RefreshPalette();
    RefreshVariables();
    CZoom->setCurrentIndex(0);
    // The shown form starts in selection mode with nothing under construction.
    View().Adiciona = false;
    View().Construindo = false;
    View().Grade = true;
    syncCaption();
}

void TF_LVarObj::FormClose() {
    // Closing sorts the objects and drops the run's variables, so the link values of the last
    // debug run are gone at the next show.
    View().OrdenaVetores();
    Driver().ClearVars();
}

std::int32_t TF_LVarObj::paletteTab() const { return Tabi1->Pagina; }

void TF_LVarObj::RefreshPalette() {
    Mulfig1->Lista.Clear();
    Mulfig1->Lista2.Clear();
    // Buttons are 70 pixels wide on the first tab and 40 on the others.
    Mulfig1->LargX = paletteTab() == 0 ? 70 : 40;
    const std::vector<std::string>& tabs = Tabi1->GetPags();
    // The current tab's group, or "" when the tab index is outside the list.
    const std::string current = paletteTab() >= 0 && std::size_t(paletteTab()) < tabs.size() ? tabs[std::size_t(paletteTab())] : "";
    const std::vector<PaletteEntry> entries = paletteOf(Palette);
    for (const PaletteEntry& e : entries) {
        if (e.group != current) continue;
        // The buttons carry no caption (Lista). Lista2 keeps "name,kind", which the button drawing
        // and SetTemplate parse.
        Mulfig1->Lista.Add("");
        Mulfig1->Lista2.Add(e.name + "," + std::to_string(e.kind));
    }
    // The Insert submenu is built only once, from the whole palette. Each item selects its entry's
    // tab and button, then presses at the popup point as Comando1Click does. The form and menus
    // are translated only here, after the submenu exists.
    if (!insertBuilt_ && Incomande1->actions().isEmpty()) {
        insertBuilt_ = true;
        for (const PaletteEntry& e : entries) {
            Incomande1->addAction(q(e.caption), [this, e] {
                const std::vector<std::string>& pags = Tabi1->GetPags();
                const auto tab = std::find(pags.begin(), pags.end(), e.group);
                Tabi1->SetPagina(tab == pags.end() ? 0 : std::int32_t(tab - pags.begin()));
                RefreshPalette();
                // IndexOf gives the first button with that entry, or -1 when the refreshed tab
                // lacks it.
                const int button = Mulfig1->Lista2.IndexOf(e.name + "," + std::to_string(e.kind));
                Mulfig1->SemEvento = true;
                Mulfig1->SetValor(button);
                Mulfig1->SemEvento = false;
                SBM1->SetDown(false);
                SBM3->SetDown(false);
                SetTemplate();
                postPressAtPopupPoint();
            });
        }
        foundation::TranslateFormByTable(*this, false);
        foundation::TranslateMenu(*MainMenu1);
        foundation::TranslateMenu(*PopupMenu1);
    }
    Mulfig1->SemEvento = true;
    Mulfig1->SetValor(-1);
    Mulfig1->SemEvento = false;
    platform::TRect measured;
    Mulfig1->MeasureButtons(measured);
    // The palette is as tall as its laid-out buttons, and at least 1 pixel. The toolbar adds the
    // tab strip and 3 pixels.
    Mulfig1->setFixedHeight(std::max(1, measured.Bottom));
    Panel1->setFixedHeight(measured.Bottom + Tabi1->height() + 3);
    // A refresh always ends in selection mode.
    SBM1->SetDown(false);
    SBM3->SetDown(true);
}

void TF_LVarObj::SetTemplate() {
    TObjv& objs = View();
    // Add mode is assumed, and only the selection tool switches it off.
    objs.Adiciona = true;
    if (SBM3->Down()) {
        objs.Adiciona = false;
        objs.Construindo = false;
        Mulfig1->SemEvento = true;
        Mulfig1->SetValor(-1);
        Mulfig1->SemEvento = false;
        return;
    }
    // A fresh template replaces the previous one: a link for the link tool, otherwise a block of
    // the chosen palette button. With neither, the template stays as IniciaModelo leaves it.
    objs.LiberaModelo();
    objs.IniciaModelo();
    TObjvVetorial& m = objs.ObjetoEmConstrucao;
    if (SBM1->Down()) {
        m.tipo = m.subTipo = kLinkKind;
    } else if (const std::int32_t i = Mulfig1->Valor(); i >= 0 && i < Mulfig1->Lista2.Count()) {
        const std::string& entry = Mulfig1->Lista2[i];
        const std::size_t comma = entry.find(',');
        m.tipo = kBlockKind;
        m.subTipo = foundation::StrToIntDef(comma == std::string::npos ? "" : entry.substr(comma + 1), 0);
        // Group name, kind and an empty texto3, as in the palette drawing.
        m.texto2.set(entry.substr(0, std::min<std::size_t>(comma, 31)));
        m.texto3.set("");
        SBM1->SetDown(false);
        SBM3->SetDown(false);
    }
    // In a vector view the add mode is the object under construction.
    objs.Construindo = objs.Adiciona;
    if (objs.Adiciona && objs.OnDesenhaObjetoVetorial) {
        std::int32_t erro = 0;
        // The handler receives the new template through action 0, with no canvas and an empty
        // rectangle.
        objs.OnDesenhaObjetoVetorial(&objs, 0, &m, nullptr, nullptr, 0, 0, 0, 0, nullptr, erro);
    }
}

// Selects the first button of the first tab with both tools up, so the next click on the page
// places that block.
void TF_LVarObj::selectFirstPaletteButton() {
    Tabi1->SetPagina(0);
    RefreshPalette();
    Mulfig1->SemEvento = true;
    Mulfig1->SetValor(0);
    Mulfig1->SemEvento = false;
    SBM1->SetDown(false);
    SBM3->SetDown(false);
    SetTemplate();
}

void TF_LVarObj::ObjectDoubleClicked(std::int32_t i) {
    // On the empty page, the first palette block is readied. Variables and constants (kinds 1-4)
    // are renamed, and commands (kind 9) choose a new command. A sub-program with text opens in
    // the owner's editor.
    TObjvVetorial* v = i >= 0 && i < View().ContaVetores() ? View().VetorPorIndice(i) : nullptr;
    if (!v) {
        // On the empty page: the first block of the palette is ready to place.
        selectFirstPaletteButton();
    } else if (v->tipo == kBlockKind && v->subTipo >= 1 && v->subTipo <= 4) {
        NameBlock(i);
    } else if (v->tipo == kBlockKind && v->subTipo == 9) {
        ChooseCommand(i);
    } else if (v->tipo == kBlockKind && v->subTipo == 5 && v->tamExtra > 0 && Owner) {
        // The sub-program opens in its own editor, which takes the focus.
        if (platform::Component* shown = Owner->ShowDocument(ExtraDe(*v)))
            if (auto* window = qobject_cast<QWidget*>(shown->qobject())) {
                window->activateWindow();
                window->setFocus();
            }
    }
    // Focus returns to this view in every case.
    if (View().isEnabled() && View().isVisible()) View().setFocus();
}

void TF_LVarObj::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // FormResize: the palette's rows follow the width; a failure leaves the old ones.
    if (!Incomande1) return;  // still being built
    try {
        RefreshPalette();
    } catch (...) {
    }
}

void TF_LVarObj::Comando1Click() {
    View().VetorAtual = -1;
    // With no current object and add mode on, the first palette block is placed at the popup
    // point.
    View().Adiciona = true;
    selectFirstPaletteButton();
    postPressAtPopupPoint();
}

void TF_LVarObj::postPressAtPopupPoint() {
    // The block is placed where the popup menu was opened: a left press
    // posted to the view there.
    QWidget* target = View().viewport();
    // The popup point is global and is mapped into the viewport, so the press lands where the menu
    // opened. Qt takes ownership of the posted event and delivers it later.
    const QPoint local = target->mapFromGlobal(PopupPoint);
    auto* press = new QMouseEvent(QEvent::MouseButtonPress, QPointF(local), QPointF(PopupPoint), Qt::LeftButton,
                                  Qt::LeftButton, Qt::NoModifier);
    QApplication::postEvent(target, press);
}

// ---------------------------------------------------------------- variables and page

void TF_LVarObj::RefreshVariables() {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < View().ContaVetores(); ++i) {
        const TObjvVetorial& v = *View().VetorPorIndice(i);
        // Names come from "GERAL" variable blocks (kinds 1 and 2), each taken once, in object
        // order.
        if (v.tipo != kBlockKind || (v.subTipo != 1 && v.subTipo != 2) || v.texto2.str() != "GERAL") continue;
        const std::string text = ExtraDe(v);
        if (std::find(names.begin(), names.end(), text) == names.end()) names.push_back(text);
    }
    GEX1->SetCellText(0, 0, "Nome");
    GEX1->SetCellText(1, 0, "Valor");
    // The grid is resized to the names plus the header row. With no names, the panel is only
    // hidden and its rows kept.
    if (!names.empty()) {
        GEX1->ChangeRowCount(std::int32_t(names.size()) + 1);
        for (std::size_t k = 0; k < names.size(); ++k) GEX1->SetCellText(0, std::int32_t(k) + 1, names[k]);
        Panel5->show();
    } else {
        Panel5->hide();
    }
    // Adding or renaming blocks may have moved points, so the page is refitted.
    FitPage();
}

// The largest x and y of the document's block points (0 and 0 for none).
static std::pair<std::int32_t, std::int32_t> PontoMaximo(TObjv& objs) {
    // Both maxima start at 0, so a document whose points are all negative gives 0 and 0. Links'
    // points count as well.
    std::int32_t maxX = 0, maxY = 0;
    for (std::int32_t i = 0; i < objs.ContaVetores(); ++i) {
        const TObjvVetorial& v = *objs.VetorPorIndice(i);
        const TObjvPonto* p = PontosDe(v);
        for (std::int32_t k = 0; p && k < v.numPontos; ++k) {
            maxX = std::max(maxX, std::int32_t{p[k].x});
            maxY = std::max(maxY, std::int32_t{p[k].y});
        }
    }
    return {maxX, maxY};
}

void TF_LVarObj::FitPage() {
    TObjv& objs = View();
    const auto [maxX, maxY] = PontoMaximo(objs);
    // The page keeps 300 pixels right of and 200 below the furthest point, and never shrinks. On a
    // 1000-wide page, maxX = 900 gives 1200, while maxX = 500 keeps 1000.
    const std::int32_t w = std::max(objs.Largura, maxX + 300), h = std::max(objs.Altura, maxY + 200);
    if (w == objs.Largura && h == objs.Altura) return;
    objs.DefineTamanhoPagina(w, h);
    objs.ReDesenha();
}

// ---------------------------------------------------------------- the current object

void TF_LVarObj::ObjectChanged(TObjvVetorial* v) {
    RefreshVariables();
    TObjv& objs = View();
    // A link of group "GERAL" left without a target object ends the link tool.
    if (v && v->tipo == kLinkKind && v->texto2.str() == "GERAL" && v->ligaObjetoB == -1) {
        SBM3->SetDown(true);
        SetTemplate();
    }
    if (v && v->tipo == kBlockKind && v->texto2.str() == "GERAL") {
        // A new variable or number constant without text gets "Var1", "Texto1" or "0". A text
        // constant (kind 4) stays empty.
        if (v->tamExtra == 0 && v->subTipo >= 1 && v->subTipo <= 3)
            PoeExtra(*v, v->subTipo == 1 ? "Var1" : v->subTipo == 2 ? "Texto1" : "0");
        std::int32_t index = -1;
        // The object's index is found by comparing pointers; it stays -1 when v is not in the
        // view.
        for (std::int32_t i = 0; i < objs.ContaVetores(); ++i)
            if (objs.VetorPorIndice(i) == v) index = i;
        if (v->subTipo == 5 && index >= 0) {
            // A new sub-program asks for its file at once. A chosen file sets the text and makes
            // the block 170 by 70 from point 0; cancelling keeps the block without text. Either
            // way the tools return to selection.
            if (std::optional<std::string> file = AskSubProgramFile()) {
                PoeExtra(*v, *file);
                TObjvPonto* p = PontosDe(*v);
                if (p && v->numPontos >= 2)
                    p[1] = {foundation::Clamp32(std::int64_t{p[0].x} + 170),
                            foundation::Clamp32(std::int64_t{p[0].y} + 70)};
                std::int32_t erro = 0;
                if (objs.OnDesenhaObjetoVetorial)
                    objs.OnDesenhaObjetoVetorial(&objs, 0, v, nullptr, nullptr, 0, 0, 0, 0, &objs.Canvas(), erro);
            }
            SBM3->SetDown(true);
            SetTemplate();
        } else if (v->subTipo == 9 && index >= 0) {
            // A command with text is only redrawn. A new one opens the chooser, and cancelling
            // deletes the block again.
            if (v->tamExtra > 0) {
                std::int32_t erro = 0;
                if (objs.OnDesenhaObjetoVetorial)
                    objs.OnDesenhaObjetoVetorial(&objs, 0, v, nullptr, nullptr, 0, 0, 0, 0, &objs.Canvas(), erro);
            } else if (!ChooseCommand(index)) {
                // A new command block whose choice was cancelled goes again.
                objs.CodigoToque = 0;
                objs.ApagaVetorOuPonto(index);
                objs.VetorAtual = -1;
                objs.ReDesenha();
            }
        }
    }
    // A document kept in the owner's store ('@' in Name) is saved after every change.
    if (Name.find('@') != std::string::npos) SaveDocument();
}

void TF_LVarObj::ObjectFocused(std::int32_t i) {
    TObjvVetorial* v = i >= 0 && i < View().ContaVetores() ? View().VetorPorIndice(i) : nullptr;
    bool shows = false;
    if (v && v->tipo != kLinkKind) {
        const std::int32_t kind = v->subTipo;
        // The edit box appears for non-link objects of a group other than "GERAL". It also appears
        // for blocks with editable texts: kinds 1-5, 130, 131, 137 and goto.
        shows = v->texto2.str() != "GERAL" ||
                (v->tipo == kBlockKind && ((kind >= 1 && kind <= 5) || kind == 130 || kind == 131 || kind == 137 ||
                                           kind == kBlockGoto));
    }
    if (!shows) {
        EVariavel->setCurrentText("");
        EVariavel->hide();
        Label1->hide();
        return;
    }
    std::string text = ExtraDe(*v);
    // Sub-programs show only their name, without the pin list in brackets.
    if (v->tipo == kBlockKind && v->subTipo == 5) text = text.substr(0, text.find('['));
    // Sub-program and command blocks take their texts from their dialogs.
    EVariavel->lineEdit()->setReadOnly(v->tipo == kBlockKind && (v->subTipo == 5 || v->subTipo == 9));
    EVariavel->setCurrentText(q(text));
    EVariavel->show();
    Label1->show();
}

std::optional<std::string> TF_LVarObj::AskSubProgramFile() {
    platform::FileDialogRequest request;
    request.title = "Arquivo LVarObj";
    request.filter = kFileFilter;
    request.initialFolder = Folder;
    std::optional<std::string> chosen = platform::ui().fileDialog(request);
    // A document of the program folder is kept by its bare name.
    if (chosen && Owner && platform::sameTextNoCase(platform::folderPart(*chosen), Owner->ProgramFolder))
        chosen = platform::fileNamePart(*chosen);
    return chosen;
}

void TF_LVarObj::EVariavelDropDown() {
    TObjv& objs = View();
    const std::int32_t i = objs.VetorAtual;
    const QString text = EVariavel->currentText();
    // The list is rebuilt at each opening, and the typed text is kept.
    EVariavel->clear();
    EVariavel->setEditText(text);
    TObjvVetorial* v = i >= 0 && i < objs.ContaVetores() ? objs.VetorPorIndice(i) : nullptr;
    if (!v || v->tipo != kBlockKind) return;
    if (v->subTipo == 1 || v->subTipo == 2) {
        // Variable blocks are offered the names in the grid; empty names are left out.
        for (std::int32_t r = 1; r < GEX1->RowCount(); ++r)
            if (!GEX1->GetCellText(0, r).empty()) EVariavel->addItem(q(GEX1->GetCellText(0, r)));
        EVariavel->setEditText(text);
    } else if (v->subTipo == 5) {
        const std::optional<std::string> file = AskSubProgramFile();
        if (!file) return;
        // The object is looked up again by index after the modal dialog, instead of through the
        // pointer taken before it.
        v = objs.VetorPorIndice(i);
        PoeExtra(*v, *file);
        std::int32_t erro = 0;
        if (objs.OnDesenhaObjetoVetorial)
            objs.OnDesenhaObjetoVetorial(&objs, 0, v, nullptr, nullptr, 0, 0, 0, 0, &objs.Canvas(), erro);
        // Shown without the pin list.
        EVariavel->setEditText(q(file->substr(0, file->find('['))));
        SBM3->SetDown(true);
        SetTemplate();
        objs.ReDesenha();
    } else if (v->subTipo == 9) {
        // Commands open the command chooser instead of a list.
        ChooseCommand(i);
    }
}

void TF_LVarObj::StoreEditedText() {
    TObjv& objs = View();
    const std::int32_t i = objs.VetorAtual;
    if (i < 0 || i >= objs.ContaVetores()) return;
    TObjvVetorial* v = objs.VetorPorIndice(i);
    // Sub-program and command blocks take their text from their dialogs.
    if (v->tipo == kBlockKind && (v->subTipo == 5 || v->subTipo == 9)) return;
    const std::string text = platform::fromQString(EVariavel->currentText());
    PoeExtra(*v, text);
    platform::TCanvas& canvas = objs.Canvas();
    canvas.Font.Name = "Arial";
    SetBlockFontSize(canvas, this);
    TObjvPonto* p = PontosDe(*v);
    // The block must fit the text plus three blanks and 13 pixels. Point 1 moves right only when
    // the box is narrower, and is snapped to the grid. For example, a text with blanks 60 wide
    // needs 73, so a 50-wide box gets point 1 at point 0 + 73 before snapping. A wider box keeps
    // its width.
    const std::int32_t width = canvas.TextWidth(text + "   ") + 13;
    if (p && v->numPontos >= 2 && std::abs(std::int64_t{p[1].x} - p[0].x) < width)
        p[1].x = objs.AjustaGradeX(foundation::Clamp32(std::int64_t{p[0].x} + width));
    std::int32_t erro = 0;
    if (objs.OnDesenhaObjetoVetorial)
        objs.OnDesenhaObjetoVetorial(&objs, 0, v, nullptr, nullptr, 0, 0, 0, 0, &canvas, erro);
    // A renamed variable block changes the grid's names.
    RefreshVariables();
    objs.ReDesenha();
}

// ---------------------------------------------------------------- naming and commands

bool TF_LVarObj::NameBlock(std::int32_t i) {
    TObjvVetorial* v = View().VetorPorIndice(i);
    static const char* const prompts[4][2] = {
        {"Vari\xE1vel num\xE9rica", "Digite o nome da vari\xE1vel num\xE9rica:"},
        {"Vari\xE1vel texto", "Digite o nome da vari\xE1vel texto:"},
        {"Constante num\xE9rica", "Digite o valor:"},
        {"Constante texto", "Digite o texto:"},
    };
    // Only kinds 1-4 arrive here, as ObjectDoubleClicked checks, so subTipo - 1 indexes the four
    // prompt pairs.
    const auto& p = prompts[v->subTipo - 1];
    std::string answer;
    controls::LBoxNumber(this, p[0], p[1], ExtraDe(*v), 0, 0, 0, false, answer);
    // Cancelling leaves the block unchanged.
    if (controls::LBoxCancelled()) return false;
    v = View().VetorPorIndice(i);
    PoeExtra(*v, answer);
    // Widened to the text and three blanks, snapped to the grid.
    platform::TCanvas canvas;
    // A 1x1 scratch image gives a canvas to measure the text in the block font. The width rule is
    // the same as StoreEditedText's.
    QImage scratch(1, 1, QImage::Format_RGB32);
    canvas.setTarget(&scratch);
    canvas.Font.Name = "Arial";
    SetBlockFontSize(canvas, this);
    TObjvPonto* pts = PontosDe(*v);
    const std::int32_t width = canvas.TextWidth(answer + "   ") + 13;
    if (pts && v->numPontos >= 2 && std::abs(std::int64_t{pts[1].x} - pts[0].x) < width)
        pts[1].x = View().AjustaGradeX(foundation::Clamp32(std::int64_t{pts[0].x} + width));
    std::int32_t erro = 0;
    if (View().OnDesenhaObjetoVetorial)
        View().OnDesenhaObjetoVetorial(&View(), 0, v, nullptr, nullptr, 0, 0, 0, 0, &canvas, erro);
    EVariavel->setCurrentText(q(answer));
    View().ReDesenha();
    RefreshVariables();
    return true;
}

std::string TF_LVarObj::FillNamePlaceholders(std::string text) {
    struct Placeholder {
        const char* head;
        const char* caption;
        const char* prompt;
        const char* answer;
        std::size_t at;  // 0-based position of "NOME"
    };
    static const Placeholder placeholders[] = {
        {"Vetor.NOME", "Nome da mem\xF3ria Vetor", "Digite um nome para a mem\xF3ria vetor", "vetor1", 6},
        {"Matriz.NOME", "Nome da mem\xF3ria Matriz", "Digite um nome para a mem\xF3ria matriz", "matriz1", 7},
        {"Global.NOME", "Nome da mem\xF3ria global", "Digite um nome para a mem\xF3ria global", "global1", 7},
        {"Timer.NOME", "Nome do \"Timer\"", "Digite um nome para o \"Timer\"", "timer1", 6},
        {"Clock.NOME", "Nome do \"Clock\"", "Digite um nome para o \"Clock\"", "clock1", 6},
    };
    // Only the first matching prefix asks for a name. "Vetor.NOME.Tamanho" with the answer "v1"
    // becomes "Vetor.v1.Tamanho"; a cancel or an empty answer leaves "NOME".
    for (const Placeholder& p : placeholders) {
        if (!std::string_view(text).starts_with(p.head)) continue;
        std::string answer;
        controls::LBoxNumber(this, p.caption, p.prompt, p.answer, 0, 0, 0, false, answer);
        if (!controls::LBoxCancelled() && !answer.empty()) text.replace(p.at, 4, answer);
        return text;
    }
    // Table commands get the name inserted after "Tabela.": "Tabela.Linhas" with "t1" becomes
    // "Tabela.t1.Linhas". A text starting "Tabela.Nome" asks nothing.
    if (std::string_view(text).starts_with("Tabela.") && !std::string_view(text).starts_with("Tabela.Nome")) {
        std::string answer;
        controls::LBoxNumber(this, "Nome da Tabela", "Digite um nome para a tabela", "tabela1", 0, 0, 0, false,
                             answer);
        if (!controls::LBoxCancelled() && !answer.empty()) text.insert(7, answer + ".");
    }
    return text;
}

bool TF_LVarObj::ChooseCommand(std::int32_t i) {
    TObjvVetorial* v = View().VetorPorIndice(i);
    std::string word = ExtraDe(*v);
    // The chooser is opened at the bare command word. A call part ending in ")." is cut out, then
    // everything from the first "(" or "[", a leading "#", and control characters.
    if (const std::size_t open = word.find('('); open != std::string::npos) {
        if (const std::size_t close = word.find(").", open); close != std::string::npos)
            word.erase(open, close + 2 - open);
    }
    word = word.substr(0, std::min(word.find('('), word.find('[')));
    if (!word.empty() && word[0] == '#') word.erase(0, 1);
    word = std::string(foundation::TrimControls(word));
    // Returns false without a browser or when the chooser is cancelled; ObjectChanged then deletes
    // a new block.
    if (!Browser || !Browser->ExecuteFor(word)) return false;
    std::string chosen = Browser->ChosenExpression();
    // The edit box shows the expression as chosen, before its names are filled in.
    EVariavel->setCurrentText(q(chosen));
    chosen = FillNamePlaceholders(chosen);
    // Commands whose kind contains "#" get back the "#" prefix the word lost above.
    if (Browser->ChosenKind().find('#') != std::string::npos) chosen = "#" + chosen;
    v = View().VetorPorIndice(i);
    PoeExtra(*v, chosen);
    std::int32_t erro = 0;
    if (View().OnDesenhaObjetoVetorial)
        View().OnDesenhaObjetoVetorial(&View(), 0, v, nullptr, nullptr, 0, 0, 0, 0, nullptr, erro);
    View().ReDesenha();
    return true;
}

// ---------------------------------------------------------------- files

void TF_LVarObj::Novo1Click() {
    if (!foundation::AskConfirmation("Deseja mesmo iniciar novo arquivo?")) return;
    Caption = "Editor";
    // An empty Name makes the next save ask for a file.
    Name.clear();
    View().LimpaVetores();
    Driver().ClearVars();
    View().ReDesenha();
    RefreshVariables();
    syncCaption();
}

void TF_LVarObj::Abrir1Click() {
    platform::FileDialogRequest request;
    request.title = "Arquivo LVarObj";
    request.filter = kFileFilter;
    request.initialFolder = Folder;
    const std::optional<std::string> chosen = platform::ui().fileDialog(request);
    if (!chosen) return;
    // force reloads even when the chosen name is the current one. The previous document's
    // variables are then dropped.
    LoadByName(*chosen, true);
    Driver().ClearVars();
    RefreshVariables();
    syncCaption();
}

std::optional<std::string> TF_LVarObj::AskSaveName() {
    platform::FileDialogRequest request;
    request.save = true;
    request.title = "Arquivo LVarObj";
    request.filter = kFileFilter;
    request.initialFolder = Folder;
    return platform::ui().fileDialog(request);
}

bool TF_LVarObj::SaveDocument() {
    // Names starting with "<NOVO>" belong to new, unsaved documents, and ask for a file like an
    // empty name.
    std::string name = std::string_view(Name).starts_with(kNewDocumentName) ? std::string() : Name;
    if (name.empty()) {
        const std::optional<std::string> chosen = AskSaveName();
        if (!chosen) return false;
        name = *chosen;
    }
    const bool stored = !name.empty() && name[0] == '@';
    // A bare file name is saved in the document's folder, which ends with its separator.
    if (!stored && platform::folderPart(name).empty()) name = Folder + name;
    View().OrdenaVetores();
    // The objects are sorted first. If the view reports a reason they cannot be written, nothing
    // is saved.
    if (const std::string why = View().MotivoVetoresIlegiveis(-1); !why.empty()) {
        foundation::ShowWarning(foundation::TranslateText("N\xE3o foi poss\xEDvel gravar o arquivo ") + name + ": " + why);
        return false;
    }
    if (stored) {
        // Stored names are upper-cased and get the extension when it is missing: "@calc" becomes
        // "@CALC.LVAROBJ".
        std::string entry = platform::upperText(name);
        if (entry.size() < 8 || entry.compare(entry.size() - 8, 8, kBlockDocumentExtension) != 0)
            entry += kBlockDocumentExtension;
        name = entry;
        if (Owner) {
            std::int64_t start = -1, size = -1, dataLength = -1, dataPosition = -1;
            Owner->FindStoredProgram(entry, start, size, dataLength, dataPosition);
            // An existing entry of that name is cut out of the store first, so saving replaces it;
            // dataLength stays -1 when there is none.
            if (dataLength >= 0) Owner->BlockProgramStore.erase(std::size_t(start), std::size_t(size));
            const std::string data = View().GravaVetores(-1);
            if (!data.empty()) {
                auto u32 = [](std::size_t n) {
                    const std::uint32_t v = std::uint32_t(n);
                    std::string bytes(4, '\0');
                    std::memcpy(bytes.data(), &v, 4);
                    return bytes;
                };
                // Each entry is the name's length in 4 bytes, the name, the data's length in 4
                // bytes, then the data. The lengths are in the machine's byte order. Empty data
                // leaves the old entry removed and adds no new one.
                Owner->BlockProgramStore += u32(entry.size()) + entry + u32(data.size()) + data;
            }
        }
    } else if (!View().GravaArquivoVetores(name)) {
        // The old name and caption stay: nothing was saved under the new one.
        foundation::ShowWarning(foundation::TranslateText("N\xE3o foi poss\xEDvel gravar o arquivo ") + name);
        return false;
    }
    // Name becomes the upper-cased file part of what was saved, and the caption shows it.
    Name = platform::upperText(platform::fileNamePart(name));
    Caption = "Editor - " + Name;
    syncCaption();
    // A save drops the run's variables.
    Driver().ClearVars();
    RefreshVariables();
    return true;
}

void TF_LVarObj::Salvar1Click() {
    const bool saved = SaveDocument();
    // The owner's after-save callback runs only for a stored document that was saved, and anything
    // it throws is swallowed.
    if (saved && std::string_view(Name).starts_with("@") && Owner && Owner->AfterSave) {
        try {
            Owner->AfterSave(nullptr);
        } catch (...) {
        }
    }
    // The selection is cleared and the focus callback is told of no object, which hides the edit
    // box.
    View().VetorAtual = -1;
    View().ReDesenha();
    if (View().OnFocou) View().OnFocou(&View(), -1);
}

void TF_LVarObj::Salvarcomo1Click() {
    const std::optional<std::string> chosen = AskSaveName();
    if (!chosen) return;
    View().OrdenaVetores();
    // Save as always writes a file, even for a stored document, and then takes the file's name.
    if (std::string why; !View().GravaArquivoVetores(*chosen, &why)) {
        foundation::ShowWarning(foundation::TranslateText("N\xE3o foi poss\xEDvel gravar o arquivo ") + *chosen +
                                (why.empty() ? "" : ": " + why));
        return;
    }
    Name = platform::upperText(platform::fileNamePart(*chosen));
    Caption = "Editor - " + Name;
    syncCaption();
    Driver().ClearVars();
    RefreshVariables();
}

// ---------------------------------------------------------------- run, debug, zoom

void TF_LVarObj::Executar1Click() {
    // Each run starts from no variables. The grid's values are set as text variables, the run
    // reads and changes them, and the grid shows them afterwards.
    Driver().ClearVars();
    const bool panel = !Panel5->isHidden();
    if (panel)
        for (std::int32_t r = 1; r < GEX1->RowCount(); ++r)
            if (!GEX1->GetCellText(0, r).empty()) Driver().SetVarText(GEX1->GetCellText(0, r), GEX1->GetCellText(1, r));
    RunDocument();
    if (panel)
        for (std::int32_t r = 1; r < GEX1->RowCount(); ++r)
            GEX1->SetCellText(1, r, Driver().GetVarText(GEX1->GetCellText(0, r)));
    // In Debug mode the redraw shows the values on the links.
    if (Debug1->isChecked()) View().ReDesenha();
}

void TF_LVarObj::SetDebugChecked(bool checked) {
    // The document's switch, the menu item and the toolbar button are kept in step, whichever
    // control changed.
    Debug = checked;
    Debug1->setChecked(checked);
    SBM6->SetDown(checked);
    SBM6->update();
    View().ReDesenha();
}

void TF_LVarObj::CZoomClick() {
    // A zoom text that is not a number gives 100.
    View().SetZoom(foundation::StrToIntDef(platform::fromQString(CZoom->currentText()), 100));
    View().ReDesenha();
}

void TF_LVarObj::Converteparascripttexto1Click() {
    std::string error;
    // When the conversion fails, its error text is shown.
    if (!ConvertToScriptText(*this, &error)) foundation::ShowWarning(error);
}

void TF_LVarObj::Converteparascriptobject1Click() {
    ConvertFromScriptText(*this, Browser);
    View().ReDesenha();
}

// ---------------------------------------------------------------- printing

std::int32_t BlockPrintScale(std::int32_t width, std::int32_t height, std::int32_t maxX, std::int32_t maxY) {
    // A drawing reaching only x = -300 (or y = -200) would divide by zero, and
    // a scale rounding to 0 would divide the scroll position by zero: both
    // are kept at least 1.
    const double byWidth = std::max(1.0, maxX + 300.0), byHeight = std::max(1.0, maxY + 200.0);
    // The scale fits the drawing plus 300 and 200 pixels of margin along the rectangle's shorter
    // side. For example, an 800 by 1100 rectangle with maxX = 900 gives 800 * 100 / 1200 = 66.7,
    // rounded to 67.
    const double scale = std::abs(width) < std::abs(height) ? std::abs(width) * 100.0 / byWidth
                                                            : std::abs(height) * 100.0 / byHeight;
    // Clamped to 1 .. 2^20, because the scale divides the scroll offsets below.
    return std::int32_t(std::clamp<double>(std::lround(scale), 1, 1 << 20));
}

void TF_LVarObj::DrawReportObject(std::string& objectName, const platform::TRect& rect, platform::TCanvas& canvas) {
    // Only the report object "@LVAROBJ" is drawn here, and its name is cleared once it is taken.
    if (objectName != "@LVAROBJ") return;
    objectName.clear();
    TObjv& objs = View();
    const auto [maxX, maxY] = PontoMaximo(objs);
    const std::int32_t scale = BlockPrintScale(rect.width(), rect.height(), maxX, maxY);
    // The view's zoom and scroll position come back however the drawing ends.
    struct Restore {
        TF_LVarObj& form;
        std::int32_t zoom;
        ~Restore() {
            // The print font factor is reset along with the zoom. The scroll offsets go to 0, not
            // to their earlier values.
            form.PrintFontScale = 1.0;
            form.View().SetZoom(zoom);
            form.View().DeslocVetorX = form.View().DeslocVetorY = 0;
        }
    } restore{*this, objs.Zoom()};
    objs.SetZoom(scale);
    // The offsets move the rectangle's top-left corner to the view's origin in unzoomed units:
    // rect.Left = 200 at scale 50 gives -400.
    objs.DeslocVetorX = -std::int32_t(std::lround(rect.Left * 100.0 / scale));
    objs.DeslocVetorY = -std::int32_t(std::lround(rect.Top * 100.0 / scale));
    // The block captions follow the printed size by the same factor (see PrintFontScale).
    PrintFontScale = scale / 100.0;
    objs.DesenhaVetores(0, canvas);
}

// ---------------------------------------------------------------- factory

void InstallBlockEditor() {
    // Each document the host opens gets a new editor form; the document name is not used here.
    TLVarObj::DocumentFormFactory() = [](TLVarObj& host, const std::string&) -> platform::Component* {
        return new TF_LVarObj(&host);
    };
}

// Without the factory, the host gets no editor form.
void UninstallBlockEditor() { TLVarObj::DocumentFormFactory() = nullptr; }

}  // namespace drawing
