#pragma once
// TGEX: the data-entry grid. A string grid laid out either as a vertical
// field form (one row per named field: titles, hidden upper-cased field
// names, values) or as a horizontal table whose columns are named fields.
// The names come from `campos`; a linked table supplies captions and the
// texts of table-bound combo lists.
//
// Cell-text conventions: a text beginning with "_" is protected (pasting
// keeps it, it is painted on the fixed colour with the "_" hidden, and under
// SoNumeros it cannot be selected); a text holding "\xDE" is a check cell
// ("\xDE" "1" checked, "\xDE" "0" unchecked, "\xDE" alone undecided); in the
// field form, field name "&&" marks a section header and a title beginning
// with "/" a read-only field.
//
//   data_entry_grid.cpp        construction, campos, layout, field access,
//                              clipboard, colour tables, size and scroll
//   data_entry_grid_edit.cpp   the editor, selection rules, keys, mouse,
//                              combo cells and table-bound lists
//   data_entry_grid_paint.cpp  painting, display texts and value formats
#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/drop_down_list.h"
#include "controls/grid_inplace_edit.h"
#include "controls/string_grid.h"
#include "database/string_list.h"
#include "foundation/record_file.h"

namespace database {
class TLbancox;
}

namespace controls {

class TGEX;

using TOnCombo = std::function<void(platform::Component* Sender, std::int32_t Linha, std::string& Texto)>;
using TOnTCombo = std::function<void(platform::Component* Sender, bool& Tem, std::int32_t& Linhas)>;
using TOnTexto = std::function<void(platform::Component* Sender, std::string& CellTexto, std::int32_t aCol, std::int32_t aRow)>;
using TOnAtributo = std::function<void(platform::Component* Sender, platform::TColor& cor, const platform::TRect& rct,
                                       platform::TCanvas& cnv, double& h1, std::int32_t Col, std::int32_t Lin,
                                       const std::string& texto)>;
using TOnDropBanco = std::function<void(platform::Component* Sender, database::TLbancox*& abanco, std::int32_t col,
                                        std::int32_t lin, std::string& avartexto, std::string& avarcodigo,
                                        bool& vaiposicao, bool& porcodigo, bool& tembanco)>;
using TOnSalvouLinha = std::function<void(platform::Component* Sender, std::int32_t Linha)>;
using TOnGEXKeyDown = std::function<void(platform::Component* Sender, int& Key, Qt::KeyboardModifiers Shift)>;
using TOnGEXKeyPress = std::function<void(platform::Component* Sender, char& Key)>;
using TOnDrawCellCanvas =
    std::function<void(platform::Component* Sender, std::int32_t Col, std::int32_t Row, const platform::TRect& Rect,
                       TGrids1_GridDrawState State, platform::TCanvas& AgexCanvas, bool& Desenhou, bool Imprimindo)>;
using TOnVScroll = std::function<void(platform::Component* Sender, std::int32_t SV)>;
// The vertical scroll message as the grid handled it.
struct TGEXScrollMessage {
    TGrids1_CustomGrid::ScrollCode ScrollCode = TGrids1_CustomGrid::sbEndScroll;
    std::int32_t Pos = 0;
    std::int32_t Result = 0;
};
using TOnVScrollCompleto = std::function<void(platform::Component* Sender, TGEXScrollMessage& mensagem)>;
using TOnEntranoTexto = std::function<void(platform::Component* Sender, bool& Confirma)>;

// The grid's in-place editor: the grid's own editor that knows its TGEX.
class TSuperInplaceEdit : public TGrids1_InplaceEdit {
public:
    TSuperInplaceEdit(TGEX* grid, QWidget* parent);
    void LoadEditorContents() override;
    TGEX* Grid() const { return gex_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    TGEX* gex_;
};

class TGEX : public TGrids1_StringGrid {
public:
    TGEX(platform::Component* owner, QWidget* parent);
    ~TGEX() override;

    // ---- published properties ----
    bool CamposVerticais = false;
    const database::TStringList& campos() const { return campos_; }
    void SetCampos(const database::TStringList& list);
    database::TStringList campostitulo;
    database::TLbancox* LBancox = nullptr;
    bool SoNumeros = true;
    bool Automatico = false;
    bool ENTERTECLA = false;
    bool ENTERVERT = true;
    std::int32_t TipoInplace = 0;
    platform::TColor CorInplace = 0xC8C8C8;
    platform::TColor CorFonteInplace = platform::clWindowText;
    bool TemPropCor = false;
    bool usaCDesenha = false;
    bool AcertaFontesGrandes = false;
    bool CellMenor = false;
    bool OwnLinhas = false;
    bool TitW95 = false;
    bool QuebraTitulo = true;
    std::uint16_t ComprimentodeQuebra = 0;
    bool TextoVertical = false;
    bool EmendaQualquer = false;
    bool CursorFoco = false;
    std::int32_t ComboLin = 0;
    std::int32_t ComboCol = 0;
    // Stored and streamed only.
    std::int32_t Iteracoes = 0;
    std::string Variavel;
    std::string FormatoFixo = "0.########";
    bool FormatarFixo = false;
    database::TStringList varcol;
    database::TStringList indcol;
    std::int32_t initcols = 0;
    bool MostrarGAUGE = false;
    std::int32_t ModGAUGE = 1;
    bool celulaexata = false;
    bool celulaportitulo = false;
    bool UsaFormula = false;
    // The form designer: the field-form rules that need a running form are off.
    bool designing = false;

    // ---- published events ----
    TNotifyEvent OnCalcula;
    TOnCombo OnCDesenha;
    TOnCombo OnCClica;
    TOnTCombo OnTCombo;
    TOnTexto OnTexto;
    TOnAtributo OnAtributo;
    TOnDropBanco OnDropBanco;
    TOnSalvouLinha OnSalvouLinha;
    TOnGEXKeyDown OnKeyDownGEX;
    TOnGEXKeyDown OnKeyDown1GEX;
    TOnGEXKeyPress OnKeyPressGEX;
    TOnDrawCellCanvas OnDrawCellCanvas;
    TOnVScroll OnVScroll;
    TOnVScrollCompleto OnVScrollCompleto;
    TNotifyEvent OnSaidoTexto;
    TOnEntranoTexto OnEntranoTexto;
    TNotifyEvent OnCopiarPlanilha;
    TNotifyEvent OnColarPlanilha;
    TNotifyEvent OnApagarPlanilha;

    // ---- life ----
    // After the form reader set the properties: the laid-out flag, the colour
    // tables, the row height for large fonts.
    virtual void Loaded();

    // ---- fields, layout and values ----
    void LayoutFields();
    bool LaidOut() const { return laidOut_; }
    std::int32_t FindFieldRow(const std::string& name);
    void GetFieldValue(const std::string& name, std::string& value);
    void SetFieldValue(const std::string& name, const std::string& value);
    void CopySelectionToClipboard();
    void PasteAtCurrentCell();
    void DeleteRow(std::int32_t row);
    platform::TColor CellBackground(std::int32_t col, std::int32_t row);
    platform::TColor CellFontColour(std::int32_t col, std::int32_t row);
    void SetCellBackground(std::int32_t col, std::int32_t row, platform::TColor c);
    void SetCellFontColour(std::int32_t col, std::int32_t row, platform::TColor c);
    bool HasColourTables() const { return backgrounds_ != nullptr; }
    void InitCellColours();
    void FitValueColumn();
    // The horizontal form's write-back of one row into LBancox: the column
    // whose campos entry begins with "..." holds the record position; every
    // other column whose entry holds no "!" names the field its cell sets.
    // The record is read, changed, written, then OnSalvouLinha fires.
    void SaveRowToTable(std::int32_t row);
    // A row waiting for SaveRowToTable, which runs when another cell is
    // selected; -1 none. Nothing in the grid sets it: a form that wants rows
    // written back as the user leaves them sets it while editing.
    std::int32_t PendingRow = -1;

    // ---- editing ----
    TGrids1_InplaceEdit* MakeEditor() override;
    std::string ReadEditText(std::int32_t col, std::int32_t row) override;
    void WriteEditText(std::int32_t col, std::int32_t row, const std::string& value) override;
    bool MaySelectCell(std::int32_t col, std::int32_t row) override;
    void AfterTopLeftChange() override;
    // The row at position n among the rows that are shown (from 0); -1 none.
    std::int32_t NthVisibleRow(std::int32_t n) const;
    // The text without blanks.
    static std::string RemoveBlanks(const std::string& text);
    // The field form's rules for a row.
    bool IsHeaderRow(std::int32_t row) const;
    bool IsReadOnlyRow(std::int32_t row) const;
    std::int32_t EditingCol() const { return editCol_; }
    std::int32_t EditingRow() const { return editRow_; }

    // ---- combo cells ----
    void DropDown(std::int32_t col, std::int32_t row);
    TJanif* List() const { return list_; }
    bool ListOpen() const { return listOpen_; }
    bool DropBancoText(std::int32_t line, std::string& text, bool withCode);
    bool LookupNameByCode(const std::string& code, std::int32_t col, std::int32_t lin, std::string& name);
    bool FindLineByPrefix(const std::string& text, std::int32_t col, std::int32_t lin, std::int32_t& line);
    // The screen's available area the list is placed in (tests set it).
    std::function<QRect()> ScreenGeometry;

    // ---- painting ----
    void PaintCell(std::int32_t col, std::int32_t row, const platform::TRect& rect, TGrids1_GridDrawState state) override;
    void DrawCellContents(std::int32_t col, std::int32_t row, platform::TRect rect, TGrids1_GridDrawState state);
    void CellDisplayText(std::string& text, std::int32_t col, std::int32_t row);
    void FormatCellValue(const std::string& text, const std::string& format, std::string& result);

    // The grid's own key handlers (what OnKeyDown and OnKeyPress hold at construction).
    void GEXKeyDown(platform::Component* Sender, int& key, Qt::KeyboardModifiers shift);
    void GEXKeyPress(platform::Component* Sender, char& key);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void AfterCurrentCellMove(TGridCoord old) override;
    void AdjustEditorBounds(platform::TRect& r) override;

private:
    friend class TSuperInplaceEdit;
    // The editor's look and rights for the cell it just took (ReadEditText's
    // steps after the text).
    void takeOverEditor(TSuperInplaceEdit& editor);
    void afterVerticalScroll(TGEXScrollMessage& m, std::int32_t position);
    // Stores a pasted piece unless the cell is outside or protected.
    void storePiece(std::int32_t col, std::int32_t row, const std::string& piece);
    // Moves to a cell; false when the grid refused it.
    bool tryFocus(std::int32_t col, std::int32_t row);
    bool enterKey(Qt::KeyboardModifiers shift);
    bool upDownKey(int key);
    bool leftRightKey(int key, bool& skipEvent);
    bool rowVisible(std::int32_t row) const { return GetRowHeight(row) > 0; }
    bool protectedCell(std::int32_t col, std::int32_t row) const {
        const std::string& t = GetCellText(col, row);
        return !t.empty() && t[0] == '_';
    }
    // The combo question for a cell (ComboCol and ComboLin set meanwhile).
    bool isComboCell(std::int32_t col, std::int32_t row);
    // Asks OnDropBanco for the cell ComboCol, ComboLin.
    struct BancoQuery {
        database::TLbancox* table = nullptr;
        std::string textField, codeField;
        bool toPosition = false, byCode = false, bound = false;
    };
    BancoQuery askBanco(std::int32_t col, std::int32_t lin);
    void listPaintLine(TJanif* list, std::int32_t line, const platform::TRect& rect, bool selected);
    void listChoice();
    void listDismissed();
    // The display format of a row (third part of its campos line).
    std::string rowFormat(std::int32_t row) const;
    void drawTitleCell(std::int32_t col, std::int32_t row, platform::TRect rect, TGrids1_GridDrawState state);
    void drawDataCell(std::int32_t col, std::int32_t row, platform::TRect rect, TGrids1_GridDrawState state);
    void drawFormRowExtras(std::int32_t col, std::int32_t row, const platform::TRect& rect);
    std::unique_ptr<foundation::TIArqMem>& table(bool fonts) { return fonts ? fonts_ : backgrounds_; }
    platform::TColor tableColour(bool fonts, std::int32_t col, std::int32_t row, platform::TColor fallback);
    void setTableColour(bool fonts, std::int32_t col, std::int32_t row, platform::TColor c);

    database::TStringList campos_;
    TJanif* list_ = nullptr;
    bool listOpen_ = false;
    std::int32_t editCol_ = -1, editRow_ = -1;
    bool laidOut_ = false;
    bool scrollHidEditor_ = false;
    bool savingRow_ = false;
    std::unique_ptr<foundation::TIArqMem> backgrounds_;
    std::unique_ptr<foundation::TIArqMem> fonts_;
};

}  // namespace controls
