#pragma once
// TLMenu: a searchable popup menu drawn in a frameless window of its own
// (TF_LMenu). Entries come from its caption list or from a menu tree of
// QActions; choosing an entry of a tree triggers that action, entries with
// sub-items open cascading submenus. An optional search panel at the top
// filters the entries as the user types and, for a tree, searches all of it.
//
// Entry formats: "-" a separator; plain text (choosing it raises OnClick);
// "ref;caption|hint" for an item of the tree, where ref is an id this menu
// gave the item (an id it does not know refers to nothing). The shown text is
// the part after the first ";" and before the first "|". Of a QAction the menu
// reads its text (the caption), statusTip (the hint), isEnabled, isVisible,
// isChecked, menu() (the sub-items) and the property "Tag" (17: left out of
// the list unless searching); choosing it calls trigger().
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controls/image_slots.h"
#include "database/string_list.h"
#include "platform/canvas/bitmap.h"
#include "platform/ui/canvas_widget.h"
#include "platform/canvas/color.h"
#include "platform/ui/component.h"
#include "platform/canvas/graphics_objects.h"

class QAction;
class QMenu;
class QTimer;

namespace controls {

class TAtlEdit;
class TSBM;
class TLMenu;

// Measures (Teste true) and may draw an entry (NaoDesenha set true: drawn by
// the handler). AlturaDesenhando comes in as LargY and sets the entry height.
using TOnDesenhaMenu = std::function<void(platform::Component* Sender, std::int32_t ValorDesenhando,
                                          platform::TCanvas& Tela, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                          std::int32_t y2, std::int32_t& AlturaDesenhando, bool Teste,
                                          bool& Visivel, bool& NaoDesenha, bool& SelecionaOK)>;
using TOnClickLMenu = std::function<void(platform::Component* Sender, std::int32_t Item)>;

// Whether `entry` (its part after the item reference) matches the search text.
bool LMenuEntryMatches(const std::string& entry, const std::string& search);
// The shown text of an entry.
std::string LMenuShownText(const std::string& entry);

// The popup window.
class TF_LMenu : public platform::Control<platform::CanvasWidget> {
public:
    explicit TF_LMenu(TLMenu* menu);
    platform::Control<QWidget>* PPesquisa;
    TAtlEdit* EInicie1;
    platform::Control<QWidget>* Panel2;
    TSBM* SBM1;
    platform::Control<QTimer>* TimerPesquisa;

    QPoint lastMouse{-1, -1};
    bool busy = false;
    bool skipNextMove = false;
    bool handleFocusLoss = true;
    bool closeRequested = false;
    // The owning menu; a closed form waiting to be freed may outlive it.
    QPointer<TLMenu> menu;

protected:
    void Paint() override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
};

class TLMenu : public platform::Control<QObject> {
public:
    explicit TLMenu(platform::Component* owner);
    ~TLMenu() override;

    TNotifyEvent OnLiberar;
    TOnDesenhaMenu OnDesenhaMenu;
    TOnAntesSeleciona OnAntesSeleciona;
    TNotifyEvent OnDepoisSeleciona;
    TOnClickLMenu OnClick;
    TNotifyEvent OnPopup;  // stored only
    std::function<void(TLMenu* submenu)> OnSubMenu;

    database::TStringList Lista;
    bool Vertical = false;      // stored only
    std::int32_t Tipo = 1;      // stored only, passed on to submenus
    bool W98 = true;            // stored only
    bool Individual = true;     // stored only, passed on to submenus
    bool SemEvento = false;
    std::int32_t DX = 10, DY = 2;
    std::int32_t LargX = 50, LargY = 20;
    std::int32_t BordaX = 2, BordaY = 1;
    std::int32_t FiguraNum = 0;
    bool Ctl3D = false;
    platform::TFont Font;
    platform::TColor CorTras = 0x02000000;
    platform::TColor CorSelecao = 0x02FFCC99;
    platform::TColor CorFundo = 0x0299CCCC;
    platform::TColor CorTexto = 0x02000000;
    platform::TColor CorTextoSelecionado = 0x02000000;
    TLMenu* MenuPai = nullptr;
    bool Degrade = false;
    bool LiberaAoFechar = false;
    platform::Component* Remetente = nullptr;
    bool ComPesquisa = false;
    QPointer<QMenu> MenuRaiz;

    std::int32_t Valor() const { return valor_; }
    void SetValor(std::int32_t value);

    void Popup(platform::Component* sender, int x, int y);
    void PopupAtCursor(platform::Component* sender);
    void PopupAgain(platform::Component* sender);
    void LoadFromMenuItem(QMenu* root, bool searching);

    platform::TBitmap& Figura() { return images_.figura(FiguraNum); }
    void SetFigura(const platform::TGraphic& picture) { images_.setFigura(FiguraNum, picture); }
    void SetFiguraInsere(bool value);
    void SetFiguraApaga(bool value);
    bool FiguraInsere() const { return false; }
    bool FiguraApaga() const { return false; }
    std::vector<std::pair<std::string, QByteArray>> WriteImages() const { return images_.write(Lista.Count() - 1); }
    bool ReadImage(const std::string& name, const QByteArray& bytes) { return images_.read(name, bytes); }
    // The check mark of entry i.
    bool Marca(int index) const;
    void SetMarca(int index, bool value);

    // The popup form while shown (nullptr when none).
    TF_LMenu* Form() const { return form_; }
    // The entry index under a point of the popup, -1 for none.
    std::int32_t HitTest(int x, int y);
    // The item an entry refers to (nullptr for plain entries and unknown ids).
    QAction* ItemOf(int index) const;
    // The entries that show, in order (filter and 17-entry limit applied).
    std::vector<int> ShownEntries();
    // The search field's text ("" without a search panel).
    std::string SearchText() const;

    // What the popup does (also reached by tests).
    void Hover(int x, int y);
    void Release(int x, int y);
    // Returns true when the key was consumed.
    bool Key(int key);
    void SearchTimerFired();
    // Closes this popup at once (the form freed later), clearing the search.
    void CloseNow();
    // This popup and every MenuPai's, at once.
    void CloseChain();

private:
    friend class TF_LMenu;
    struct Row {
        int index;
        int top;
        int height;
    };
    void show(int x, int y, bool create);
    std::vector<Row> rows(bool measuring);
    int topOfEntries() const;
    void paint(platform::TCanvas& canvas);
    void drawEntry(platform::TCanvas& canvas, const Row& row, int width);
    int entryHeight(int index, bool measuring, int width);
    bool matchesSearch(int index) const;
    bool isSeparator(int index) const;
    bool hasSubItems(int index) const;
    void choose();
    void enterChoice();
    void openSubmenu(QAction* item);
    void afterChoice();
    void restartSearch();
    std::string listEntry(QAction* item, const std::string& parentCaption, bool searching, bool withHint);
    int refer(QAction* item);
    void listLevel(QMenu* level, const std::string& parentCaption, int depth, bool searching);

    std::int32_t valor_ = -1;
    std::int32_t lastHint_ = -100;  // not used further
    int popupX_ = -1, popupY_ = -7;
    int lastX_ = 0, lastY_ = 0;
    ImageSlots images_;
    std::vector<bool> marks_;
    platform::TBitmap offscreen_;
    QPointer<TF_LMenu> form_;
    QPointer<TLMenu> submenu_;
    std::vector<QPointer<QAction>> refs_;
};

}  // namespace controls
