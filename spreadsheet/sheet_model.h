#pragma once
// TLGEX: the spreadsheet grid control. It holds a sheet of cells (texts,
// formulas, attribute records), merged areas, named ranges, column widths and
// row heights in arena memory lists, and paints, edits, calculates, prints
// and stores it.
//
// The class is spread over files by subject:
//   sheet_model       construction, destruction, the lists and the flags
//   sheet_cells       cell texts and formulas, clearing cells and ranges
//   sheet_cell_format the text a cell shows under its format
//   sheet_attributes  attribute records, their range setters, compaction
//   sheet_borders     frame lines of areas
//   sheet_ranges      merged areas, selection ranges, named ranges
//   sheet_sizes       widths, heights, counts, scrolling, the repaint queue
//   sheet_rows_columns  inserting and deleting rows and columns, page
//                     breaks, re-laying the store, clearing the sheet
//   sheet_paint       painting the grid, dirty repaints, the image map,
//                     the focus frame
//   sheet_layout      hit test, pixel rectangles of cell ranges, moving the
//                     current cell, scrolling it into view
//   sheet_print_pages printed pages; sheet_autofit widths and heights
//   sheet_special_cells, sheet_cell_list, sheet_barcode, sheet_trim
//                     special cells, their lists, bar codes, trimming
// and the files that later work fills, one subject each:
//   sheet_cell_names  A1 names, user names, reference shifting
//   sheet_formulas    cell formulas and recalculation
//   sheet_range_functions  SUM, AVERAGE, ... and OnFuncao in formulas
//   sheet_arguments   turning function arguments into values
//   sheet_charts      the charts of the sheet's cells
//   sheet_events      the sheet's events: the focus entering and leaving
//                     the grid, entering and leaving a cell, clicks, the
//                     runner of its event scripts
//   sheet_commands    the command dispatcher and the commands on cells
//   sheet_sort        sorting rows by a key column
//   sheet_run_mode    run view
//   sheet_input, sheet_input_keys, sheet_input_mouse, sheet_inplace_edit,
//   sheet_list_box    keys, mouse, the in-place editor and the drop-down list
//
// Coordinates are (col, row), 0-based, the fixed (header) rows and columns
// included. Nothing here raises for coordinates outside the sheet: reads give
// empty values, writes with a negative coordinate are ignored, and a store
// the arena cannot grow raises platform::ArenaExhausted with nothing changed.
#include <QScrollBar>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "database/string_list.h"
#include "foundation/memory_list.h"
#include "platform/canvas/canvas.h"
#include "platform/ui/canvas_widget.h"
#include "platform/ui/component.h"
#include "script/on_script.h"
#include "spreadsheet/sheet_records.h"

class QAction;
class QMenu;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

namespace database {
class TLbancox;
}
namespace drawing {
class BlockProgramLink;
class TLVarObj;
}
namespace platform {
class TBitmap;
}
namespace script {
class TFormula;
struct EventScriptStore;
}

namespace spreadsheet {

class TLGEXInplaceEdit;

// The grid's behaviour switches, bit 0 first; stored in 16 bits.
enum TLGexOption : int {
    goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect,
    goDrawFocusSelected, goRowSizing, goColSizing, goRowMoving, goColMoving,
    goEditing, goTabs, goRowSelect, goAlwaysShowEditor, goThumbTracking,
};
using TLGexOptions = std::uint16_t;
constexpr TLGexOptions lgexOpt(TLGexOption o) { return TLGexOptions(1u << o); }
inline constexpr TLGexOptions kDefaultLGexOptions = lgexOpt(goRangeSelect) | lgexOpt(goRowSizing) |
                                                    lgexOpt(goColSizing) | lgexOpt(goEditing) |
                                                    lgexOpt(goThumbTracking);

// The limit of the repaint queues: adding a twelfth area restarts them.
inline constexpr std::int32_t kRepaintRingSize = 11;

// A grid position summed from stored sizes (any 32-bit values) as a pixel:
// kept within 2^30 of the origin, far beyond any canvas, so that what lies
// beyond is simply not drawn and a pixel or two added to it cannot overflow.
inline std::int32_t GridPixel(std::int64_t v) {
    constexpr std::int64_t kFar = std::int64_t{1} << 30;
    return static_cast<std::int32_t>(v < -kFar ? -kFar : v > kFar ? kFar : v);
}
// The named-range arrays handed to OnFuncao hold 101 ranges.
inline constexpr std::int32_t kFuncaoRanges = 101;

class TLGEX;

// Event types. Sender is the sheet.
using TNotifyEvent = std::function<void(platform::Component* Sender)>;
using TOnCell = std::function<void(platform::Component* Sender, std::int32_t ACol, std::int32_t ARow, bool& OK)>;
using TOnDrawCellAlgex =
    std::function<void(platform::Component* Sender, std::int32_t ACol, std::int32_t ARow, platform::TRect* ARect,
                       platform::TCanvas* cnv, PAtributo atributo, std::string& Texto, const std::string& formula,
                       bool Imprimindo)>;
using TOnDrawAlgex =
    std::function<void(platform::Component* Sender, platform::TRect ARect, platform::TCanvas* cnv, bool Imprimindo)>;
using TOnGetEditTextLGEX =
    std::function<void(platform::Component* Sender, std::int32_t ACol, std::int32_t ARow, std::string& Value)>;
// rg points to an array of kFuncaoRanges ranges, nrg of them in use.
using TOnFuncao = std::function<void(platform::Component* Sender, const std::string& nome, std::int32_t ACol,
                                     std::int32_t ARow, CellRange* rg, std::int32_t nrg, bool& OK,
                                     std::int32_t& tipo, std::string& retorno)>;
using TFOnComboLGEX = std::function<void(platform::Component* Sender, const std::string& nome)>;
using TFOnTComboLGEX =
    std::function<void(platform::Component* Sender, std::int32_t coluna, std::int32_t linha, std::int32_t acao,
                       std::int32_t linhadocombo, bool& temcombo, std::string& texto, std::int32_t& quantidade)>;
using TOnClickLGEX = std::function<void(platform::Component* Sender, std::int32_t coluna, std::int32_t linha)>;
using TMouseEvent =
    std::function<void(platform::Component* Sender, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)>;
using TMouseMoveEvent = std::function<void(platform::Component* Sender, Qt::KeyboardModifiers, int x, int y)>;
using TKeyEvent = std::function<void(platform::Component* Sender, int& key, Qt::KeyboardModifiers)>;
using TKeyPressEvent = std::function<void(platform::Component* Sender, char& key)>;
using TDragDropEvent = std::function<void(platform::Component* Sender, platform::Component* Source, int x, int y)>;
using TDragOverEvent =
    std::function<void(platform::Component* Sender, platform::Component* Source, int x, int y, bool& Accept)>;
using TEndDragEvent = std::function<void(platform::Component* Sender, platform::Component* Target, int x, int y)>;

// The six frame lines of an area: left edge, top edge, right edge, bottom
// edge, inner horizontal lines, inner vertical lines.
struct AreaBorders {
    std::int32_t widths[6] = {0, 0, 0, 0, 0, 0};
    platform::TColor colours[6] = {0, 0, 0, 0, 0, 0};
};

// What the painter shows for a cell and the cell's own text.
struct CellDisplayText {
    std::string shown;
    std::string raw;
};

class TLGEX : public platform::Control<platform::CanvasWidget> {
public:
    TLGEX(platform::Component* AOwner, QWidget* parent = nullptr);
    ~TLGEX() override;

    // ---- Published properties -------------------------------------------------
    database::TLbancox* LBancox = nullptr;
    const database::TStringList& Campos() const { return campos_; }
    void SetCampos(const database::TStringList& list) { campos_ = list; }

    std::int32_t ColCount() const { return colCount_; }
    std::int32_t RowCount() const { return rowCount_; }
    std::int32_t FixedCols() const { return fixedCols_; }
    std::int32_t FixedRows() const { return fixedRows_; }
    std::int32_t DefaultColWidth = 64;
    std::int32_t DefaultRowHeight = 17;
    TLGexOptions Options() const { return options_; }
    void SetOptions(TLGexOptions options) { options_ = options; }
    bool HasOption(TLGexOption o) const { return (options_ & lgexOpt(o)) != 0; }
    bool UsaFormato = false;
    bool DesenhaSempre = true;
    bool UsaDrawCell = false;
    std::int32_t AutoMenu = 2;
    platform::TColor Color = platform::clWindow;

    TOnCell OnSelectCell, OnOffCell;
    TOnDrawCellAlgex OnDrawCell;
    script::TOnScript OnScript;
    TNotifyEvent OnAntesCalcula, OnDepoisCalcula;
    TOnDrawAlgex OnDrawAntes, OnDrawDepois;
    TOnGetEditTextLGEX OnGetEditTextLGEX;
    TOnFuncao OnFuncao;
    TFOnComboLGEX OnComboLGEX;
    TFOnTComboLGEX OnTComboLGEX;
    TOnClickLGEX OnClickLGEX;
    // Inherited events.
    TNotifyEvent OnClick, OnDblClick, OnEnter, OnExit;
    TDragDropEvent OnDragDrop;
    TDragOverEvent OnDragOver;
    TEndDragEvent OnEndDrag;
    TMouseEvent OnMouseDown, OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TKeyEvent OnKeyDown, OnKeyUp;
    TKeyPressEvent OnKeyPress;

    // ---- State --------------------------------------------------------------------
    std::int32_t Col = 1, Row = 1;          // the current cell
    std::int32_t LeftCol = 1, TopRow = 1;   // first scrollable column and row shown
    std::int32_t HorzScrollPos = 1, VertScrollPos = 1;
    std::int32_t HorzScrollMax = 0, VertScrollMax = 0;
    std::int32_t VertScrollBarWidth = 0, HorzScrollBarHeight = 0;
    std::int32_t VisibleColCount = 0, VisibleRowCount = 0;  // kept by the painter

    bool ScriptsEnabled = true;
    bool RunMode = false;
    bool SheetLocked = false;
    bool ShowFormulas = false;
    bool JustLoaded = false;
    bool ShiftFormulas = true;
    bool ZoomActive = false;
    bool PrintWithoutHeaders = false;
    bool SkipNeutralBorders = false;
    bool ShowGridLines = true;
    bool GraphPaperLook = true;
    bool DoubleBuffered = true;
    bool ImageMapOn = false;
    bool CalculationDisabled = false;
    bool Calculating = false;  // on while this sheet recalculates
    double ZoomPercent = 100.0;
    double ZoomFactor = 1.0;
    double FileDate = 0;
    std::string FileName;
    std::string FileDialogFolder;  // start folder of the file dialogs
    std::string PictureFolder;     // pictures of special cells
    std::string FormInstance = "1";
    platform::TColor BeyondCellsColor = 0xFFFFFF;
    // Hit test of the mouse and key handlers and the painter.
    std::int32_t HitCol = -1, HitRow = -1;
    platform::TRect HitCellPixels{-1, -1, -1, -1};
    std::int32_t TrackedCol = -1, TrackedRow = -1;
    platform::TPoint HitPoint{-100, -100};
    // The cell whose button a special cell shows pressed.
    std::int32_t PressedButtonCol = -1, PressedButtonRow = -1;

    // Objects made on first use by the parts that need them; the destructor frees them.
    script::TFormula* Formula = nullptr;
    script::EventScriptStore* EventScripts = nullptr;
    QWidget* InplaceEditor = nullptr;
    QWidget* DropDownList = nullptr;
    platform::TBitmap* OffscreenBitmap = nullptr;
    platform::TBitmap* ReportBitmap = nullptr;
    QMenu* GridPopupMenu = nullptr;
    // When set, the image map is appended to it (a list of single bytes)
    // with links to PageName's pages instead of going to ImageMapText.
    foundation::TIMem32* ImageMapOutput = nullptr;

    // ---- The memory lists ------------------------------------------------------------
    foundation::TIMem32& Cells() { return *cells_; }
    foundation::TIMem32& MergedAreas() { return *merged_; }
    foundation::TIMem32& MergedDrawList() { return *mergedDraw_; }
    foundation::TIMem32& ColWidths() { return *colWidths_; }
    foundation::TIMem32& RowHeights() { return *rowHeights_; }
    foundation::TIMem32& Attributes() { return *attributes_; }
    foundation::TIMem32& DirtyAreas() { return *dirtyAreas_; }
    foundation::TIMem32& DirtyClips() { return *dirtyClips_; }
    foundation::TIMem32& Names() { return *names_; }
    foundation::TIMem32& Selections() { return *selections_; }
    foundation::TIMem32& PageBreaks() { return *pageBreaks_; }

    // ---- Cell texts and formulas (sheet_cells) -----------------------------------------
    std::string GetCellText(std::int32_t col, std::int32_t row);
    bool IsPastStoredCells(std::int32_t col, std::int32_t row) const;
    void StoreCellText(std::int32_t col, std::int32_t row, std::string_view text);
    void SetCellText(std::int32_t col, std::int32_t row, std::string_view text);
    std::string GetCellFormula(std::int32_t col, std::int32_t row);
    void SetCellFormula(std::int32_t col, std::int32_t row, std::string_view text);
    // Mode bits: 1 also drops the attribute and the merged area holding the
    // cell, 2 keeps text and formula, 4 leaves locked cells alone.
    void ClearCell(std::int32_t col, std::int32_t row, std::int32_t mode);
    void ClearRange(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2, std::int32_t mode);
    // The cell record, or nullptr when the cell lies outside the store.
    SheetCell* StoredCell(std::int32_t col, std::int32_t row);
    // The row covered by the store when it lies in the sheet:
    // min((stored cells - 1) div ColCount - 1, RowCount - 1); -1 when empty.
    std::int32_t LastStoredRow() const;
    bool CellVisible(std::int32_t col, std::int32_t row) const;

    // ---- Formats and shown text (sheet_cell_format) ------------------------------------
    std::string GetCellFormat(std::int32_t col, std::int32_t row);
    std::string FormatCellValue(std::string_view text, std::string_view format) const;
    std::string GetFormattedCellText(std::int32_t col, std::int32_t row);
    CellDisplayText GetCellDisplayText(std::int32_t col, std::int32_t row, std::string_view format);

    // ---- Attribute records (sheet_attributes) -------------------------------------------
    PAtributo CellAttributeOrNil(std::int32_t col, std::int32_t row);
    // Never nullptr; callers must not write through it.
    const TATRIBUTO* CellAttribute(std::int32_t col, std::int32_t row);
    void CopyCellAttribute(std::int32_t col, std::int32_t row, TATRIBUTO& rec);
    bool SetCellAttribute(std::int32_t col, std::int32_t row, const TATRIBUTO& rec);
    bool StoreCellAttribute(std::int32_t col, std::int32_t row, bool copyTexts, const TATRIBUTO& rec);
    std::int32_t FindAttributeIndex(std::int32_t col, std::int32_t row, const TATRIBUTO& rec);
    void SetCellAttributeIndex(std::int32_t col, std::int32_t row, std::int32_t k);
    void AppendCellAttribute(std::int32_t col, std::int32_t row, bool copyTexts, const TATRIBUTO& rec);
    void SetAttributeText(std::int32_t col, std::int32_t row, AttributeText field, std::string_view text,
                          TATRIBUTO& rec);
    void CompactAttributes();
    void SetCellAlignment(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2,
                          std::uint8_t value);
    void SetCellBackground(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2,
                           platform::TColor value);
    void SetCellLocked(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2, bool value);
    void SetCellFontColor(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2,
                          platform::TColor value);
    void SetCellFontSize(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2,
                         std::int32_t value);
    void SetCellBold(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2, bool value);
    void SetCellFormat(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2,
                       std::string_view value);
    // style is a font-style mask (1 bold, 2 italic, 4 underline, 8 strike-out),
    // applied only with setStyle; colour -1 leaves the colour.
    void SetCellFont(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2,
                     std::string_view name, std::int32_t size, std::uint8_t style, bool setStyle,
                     std::int64_t colour);
    std::uint8_t GetCellAlignment(std::int32_t col, std::int32_t row);
    bool IsCellLocked(std::int32_t col, std::int32_t row);

    // ---- Borders (sheet_borders) ----------------------------------------------------------
    void SetAreaBorders(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2,
                        const AreaBorders& borders, bool allLines, std::int32_t kind);
    AreaBorders GetAreaBorders(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2);

    // ---- Merged areas, selection and names (sheet_ranges) ---------------------------------
    CellRange* MergedAreaAt(std::int32_t col, std::int32_t row);
    void AddMergedArea(CellRange range);
    void RemoveMergedArea(CellRange range);
    void ExpandToMergedAreas(CellRange& range);
    std::int32_t SelectionCount() const;
    CellRange GetSelection(std::int32_t i);
    std::int32_t SelectionIndexAt(std::int32_t col, std::int32_t row);
    void SetSelection(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2, std::int32_t i);
    void SetCellName(std::string_view name, std::int32_t col, std::int32_t row);
    // Takes the ranges block (made by AllocRanges) in every case: it becomes
    // an entry's or is freed.
    void SetRangeName(CellRange* ranges, std::int32_t count, std::string_view oldName, std::string_view newName);
    std::string GetRangeName(const CellRange* ranges, std::int32_t count);
    void DeleteCellName(std::string_view name);
    static CellRange* AllocRanges(std::int32_t n);
    std::int32_t NameCount() const;
    SheetName* NameEntry(std::int32_t i);

    // ---- Sizes, counts, scrolling and repainting (sheet_sizes) ----------------------------
    std::int32_t GetColWidth(std::int32_t col);
    std::int32_t GetRowHeight(std::int32_t row);
    double GetRowHeightExact(std::int32_t row);
    void SetColWidth(std::int32_t col, std::int32_t width);
    void SetRowHeight(std::int32_t row, std::int32_t height);
    void SetRowCount(std::int32_t n);
    void SetColCount(std::int32_t n);
    void SetFixedCols(std::int32_t n);
    void SetFixedRows(std::int32_t n);
    void SetZoomPercent(double percent);
    void MoveToRow(std::int32_t row);
    void MoveToCol(std::int32_t col);
    void SetTopRow(std::int32_t row);
    void SetLeftCol(std::int32_t col);
    void UpdateScrollBars();
    QScrollBar* HorzScrollBar() const { return horzBar_; }
    QScrollBar* VertScrollBar() const { return vertBar_; }
    // The client area: the control less the scroll bars shown.
    std::int32_t ClientWidth() const;
    std::int32_t ClientHeight() const;
    void QueueCellRepaint(CellRange range);
    void RepaintArea(CellRange range);
    void RepaintSelections();
    void RepaintSelection();
    void InvalidateIfDrawing();

    // ---- Shape of the sheet (sheet_rows_columns) ------------------------------------------
    void InsertColumn(std::int32_t col);
    void DeleteColumn(std::int32_t col);
    void InsertRow(std::int32_t row);
    void DeleteRow(std::int32_t row);
    void ClearSheet(bool resetPosition);
    void ResizeCellStore(std::int32_t cols, std::int32_t rows);
    bool HasPageBreak(std::int32_t row);
    void TogglePageBreak(std::int32_t row, bool addOnly);

    // ---- Sheet files (sheet_file) ------------------------------------------------------------
    // flags bit 0 (value 1): a form file (".lgf"), the image without cell texts.
    std::vector<std::uint8_t> WriteSheetImage(std::int32_t flags);
    // Replaces the file whole (a new file beside it, renamed over it). False,
    // with a warning naming the file and the reason, when it cannot be
    // written; the old file, FileName and FileDate then stay.
    bool SaveSheetFile(const std::string& fileName, std::int32_t flags);
    // Copies the first min(max, size) bytes of the image; their number.
    std::int32_t SaveToBuffer(void* buffer, std::int32_t max, std::int32_t flags);
    // mode bit 0 (value 1) skips the cell texts. Nothing when the file does
    // not exist; errors of the reading are swallowed.
    void LoadSheetFile(const std::string& fileName, std::int32_t mode);
    // Replaces the sheet with the image's. Counts and lengths are checked
    // against the bytes left before anything is read or allocated. False
    // when the image was refused as corrupted (the sheet then stays as far
    // as it was read).
    bool ReadSheetImage(const std::uint8_t* data, std::int64_t size, std::int32_t mode);
    // Negative or above most: warns of a corrupted file, true. The header's
    // counts are held to 10,000,000, lengths to what the bytes left can hold.
    bool IsCorruptCount(std::int64_t n, std::int64_t most);
    // Why the sheet cannot be saved as a file the reader takes back (too
    // many columns, rows or cells); empty when it can.
    std::string UnsavableReason() const;

    // ---- Text, CSV and clipboard (sheet_exchange) ------------------------------------------
    // The range of the last copy (all -1 when unset) and its text's length.
    CellRange CopySource{-1, -1, -1, -1};
    std::int32_t CopyLength = -1;
    // flags bit 0 (1): texts instead of formulas; bit 1 (2): a blank cell
    // gives what its special-cell look shows.
    void CopyRangeToClipboard(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2,
                              std::int32_t flags);
    void CopySelection(std::int32_t flags);
    void CopySelectionFormulas() { CopySelection(0); }
    void CutSelection();
    // flags bit 1 (2): paste with format.
    void PasteFromClipboard(std::int32_t flags);
    void PasteFromClipboardPlain() { PasteFromClipboard(0); }
    void PasteText(std::string_view text, std::int32_t col, std::int32_t row, std::int32_t lastCol,
                   std::int32_t lastRow, std::int32_t flags);
    void PasteFormats(std::int32_t col, std::int32_t row);
    void ClearSelectionFormats();
    void ClearSelectionTexts();
    void PasteTextAt(std::string_view text, std::int32_t col, std::int32_t row, std::int32_t lastCol,
                     std::int32_t lastRow, std::int32_t flags);
    std::string GetSheetText(std::int32_t col1, std::int32_t row1, std::int32_t lastCol, std::int32_t lastRow);
    void PutSheetText(const char* data, std::int64_t length, std::int32_t col0, std::int32_t row0,
                      std::int32_t lastCol, std::int32_t lastRow);
    // Text files; their errors raise platform::Exception.
    void ImportText(const std::string& fileName, std::int32_t col0, std::int32_t row0);
    void ExportText(const std::string& fileName, std::int32_t col1, std::int32_t row1, std::int32_t col2,
                    std::int32_t row2, std::int32_t stopCol, bool append);
    void ExportCSV(const std::string& fileName, std::int32_t col1, std::int32_t row1, std::int32_t col2,
                   std::int32_t row2, std::int32_t stopCol, bool append, std::string_view separator);

    // ---- Painting (sheet_paint) --------------------------------------------------------------
    // Paints the grid into the pixel rectangle (right and bottom inclusive)
    // of the canvas. cellsOnly lays out without drawing (hit test, image
    // map, visible counts); printing paints a page (no frame, scaled fonts).
    void PaintGrid(platform::TCanvas& canvas, std::int32_t left, std::int32_t top, std::int32_t right,
                   std::int32_t bottom, bool cellsOnly, bool printing);
    // Empties both dirty lists and invalidates the control / only empties them.
    void RepaintAll();
    void ClearDirtyAreas();
    // Paints at once; with dirty areas queued only their pixels are shown
    // again (a cell change costs its cell, not the window).
    void RepaintNow();
    // The current cell's frame, drawn in an inverting pen mode: twice
    // leaves the image as it was. DrawFocusFrame only with DesenhaSempre.
    void DrawFocusFrame();
    void DrawFocusFrameOn(platform::TCanvas& canvas);
    // Duration and end tick of the last paint; a paint slower than 3000 ms
    // suppresses the next ones for 3000 ms (one deferred repaint follows).
    std::int32_t LastPaintDuration = 0, LastPaintEnd = 0;
    bool PaintingNow = false;
    bool DeferredRepaintPending = false;
    // Print state of one page (PrintPage).
    double PrintScale = 1.0;
    bool ScaledDrawing = false;
    std::int32_t PrintOriginX = 0, PrintOriginY = -777;
    // Visible counts kept by the layout while their flags are on.
    bool CountVisibleCols = false, CountVisibleRows = false;
    // Image map: the map text and the query text each link carries.
    std::string ImageMapText, ImageMapQuery;
    // "form_" + the control's name + "_" + FormInstance: the page the image
    // map's links and the sheet's web forms name.
    std::string PageName() const;
    // The grid's own mix of two colours at 50 % (each channel).
    static platform::TColor MixColors(platform::TColor a, platform::TColor b);

    // ---- Layout (sheet_layout) -------------------------------------------------------------
    // Lays the grid out without drawing: the hit test of HitPoint (or of the
    // tracked column and row), the visible counts.
    void HitTestLayout();
    bool TrackingHit = false;
    // The pixel rectangle of a cell range widened to its merged areas;
    // edges not reached stay -99. Without allowBeyond the walk stops at the
    // client area.
    platform::TRect CellRangePixels(CellRange range, bool allowBeyond, bool halfCells);
    platform::TRect CellPixelRect(std::int32_t col, std::int32_t row);
    void MoveCurrentCell(std::int32_t col, std::int32_t row);
    void ScrollToCurrentCell();
    void InvalidateCell(std::int32_t col, std::int32_t row);
    // Set by the key handler, cleared by the next move.
    bool JumpOutOfMergedArea = false, SnapToMergedArea = false;

    // ---- Printed pages (sheet_print_pages) ---------------------------------------------------
    // The row count of the page and strip asked for (fixed rows included)
    // and its first row; page -1 gives the number of pages as row count.
    std::int32_t PrintPageLayout(std::int32_t strip, std::int32_t column, std::int32_t page,
                                 std::int32_t pageWidth, std::int32_t pageHeight, std::int32_t rowsPerPage,
                                 bool stopAtLastUsedRow, std::int32_t& firstRow, std::int32_t stripsPerPage = 1);
    // flags bit 0: without headers; bit 1: skip neutral lines.
    void PrintPage(platform::TCanvas& canvas, std::int32_t x, std::int32_t y, std::int32_t width,
                   std::int32_t height, std::int32_t firstCol, std::int32_t firstRow, std::int32_t colCount,
                   std::int32_t rowCount, std::int32_t flags);
    // The last row whose trimmed text in the column (-1: any column) is not
    // empty; 0 when none.
    std::int32_t LastUsedRow(std::int32_t col);
    // The print scale for a page width (and height with one strip per page).
    double ComputePrintScale(std::int32_t pageWidth, std::int32_t pageHeight, bool oneStripPerPage);

    // ---- Auto-fit (sheet_autofit) ----------------------------------------------------------
    void AutoFitColumn(std::int32_t col, std::int32_t mode);
    void AutoFitRow(std::int32_t row);
    std::int32_t CellTextWidth(std::int32_t col, std::int32_t row);
    std::int32_t CellTextHeight(std::int32_t col, std::int32_t row);
    void FitListColumn();
    // The grid used as a one-column list: only column 2 can be selected.
    bool ListMode = false;
    void SetSelectedColumnsWidth(std::int32_t width, std::int32_t col);
    void AutoFitSelectedColumns();

    // ---- Special cells (sheet_special_cells, sheet_cell_list, sheet_barcode, sheet_trim) ----
    // Draws a cell's control look (buttons, arrows, charts, pictures, bar
    // codes) and works out the text it shows; without a canvas only the text.
    virtual void DrawSpecialCell(std::int32_t ACol, std::int32_t ARow, platform::TRect* ARect,
                                 platform::TCanvas* cnv, PAtributo atributo, std::string& Texto,
                                 const std::string& formula, bool Imprimindo);
    static bool IsListOrButtonCell(std::string_view text, std::string_view formula);
    void ShowCellList(std::int32_t col, std::int32_t row, std::int32_t type);
    void HideCellList();
    bool CellListHasItems(std::int32_t col, std::int32_t row);
    std::int32_t CellListCount(std::int32_t col, std::int32_t row);
    std::string CellListItem(std::int32_t col, std::int32_t row, std::int32_t index);
    bool IsPressedCell(std::int32_t col, std::int32_t row) const;
    void DrawBarcode(std::string_view text, platform::TCanvas& canvas, std::int32_t left, std::int32_t top,
                     std::int32_t right, std::int32_t bottom);
    void TrimToUsedRange();
    void SaveSnapshot();
    void RestoreSnapshot();
    bool HasSnapshot() const { return !snapshot_.empty(); }
    bool CellHasContent(std::int32_t col, std::int32_t row);
    bool PickDateForCell(std::int32_t col, std::int32_t row);
    // The drop-down list's target and type (0, 1, 7 or 17).
    std::int32_t ListCol = -1, ListRow = -1, ListType = 0;
    // Clicks on list and button cells go to OnClickLGEX instead.
    bool ComboClicksAsEvents = false, ClickedListCell = false, ClickedButtonCell = false;
    std::function<void(platform::Component* Sender, std::int32_t col, std::int32_t row, std::int32_t index,
                       const std::string& text)>
        OnComboChosen;
    // Cleared by PickDateForCell: the mouse state of the key and mouse handling.
    bool MouseDownInCell = false, MouseDragging = false;
    // The chart of the merged area holding (col, row) (sheet_charts).
    void PaintCellChart(std::int32_t col, std::int32_t row, const std::string& chart, platform::TCanvas& canvas,
                        const platform::TRect& rect);
    void PaintSheetCharts(platform::TCanvas& canvas, const platform::TRect& rect);
    void GetSheetChartsExtent(std::int32_t& lastCol, std::int32_t& lastRow);
    // ---- Cell names and reference shifting (sheet_cell_names) -------------------------------
    // A1 names: letters count from the first non-fixed column, the number is
    // the row index itself. Both -1 for a text that is no cell name; a name
    // past the last column gives column -1 and keeps the row.
    void CellNameToColRow(std::string_view name, std::int32_t& col, std::int32_t& row) const;
    // Empty for a column among the fixed ones; the letters alone for row 0.
    std::string ColRowToCellName(std::int32_t col, std::int32_t row) const;
    // The reference text of a user name ("B2:C3;D1"); empty when unknown.
    std::string NameToReference(std::string_view name);
    // Top-left cell of the first rectangle of the first entry named exactly
    // `name` that has one; -1, -1 when none.
    void FindNamedCell(std::string_view name, std::int32_t& col, std::int32_t& row);
    void NamedCellOfEntry(std::int32_t index, std::int32_t& col, std::int32_t& row);
    // The first user name one of whose rectangles holds the cell; "" for none.
    std::string CellAreaName(std::int32_t col, std::int32_t row);
    // The formula with its first 100 words that are cell names moved by
    // (dCol, dRow) when they lie at or past (minCol, minRow); unchanged while
    // ShiftFormulas is off.
    std::string ShiftReferences(std::string_view formula, std::int32_t dCol, std::int32_t dRow, std::int32_t minCol,
                                std::int32_t minRow);

    // ---- Formulas and recalculation (sheet_formulas) ---------------------------------------
    // givenText off: computes cell (col, row) into its shown text, unless the
    // shown text is already there. On: computes the formula in text for the
    // cell (col, row) (-1, -1 for none) and returns the result in text.
    void EvaluateCell(std::int32_t col, std::int32_t row, std::string& text, bool givenText);
    // Rewrites a formula (without its "=") for the evaluator: user names by
    // their references, range functions by their results; the A1 words
    // become variables of Formula.
    void PrepareCellFormula(std::int32_t col, std::int32_t row, std::string& formula);
    // Recalculates the whole sheet; true when a formula cell was visited.
    bool Recalculate();
    // The last edited cell (the dispatcher reads it) and the cell and text
    // of the text event; a recalculation resets them as it runs the events.
    std::int32_t LastEditedCol = -1, LastEditedRow = -1;
    std::int32_t TextEventCol = -1, TextEventRow = -1;
    std::string TextEventText;

    // ---- Range functions of formulas (sheet_range_functions) -------------------------------
    // Offered each upper-cased word of a formula (1-based position in the
    // formula of cell (col, row) without its "="). True when the word is a
    // call it handled: length characters from position are to be replaced
    // by result; tipo 1 marks a quoted text.
    bool EvaluateRangeFunction(const std::string& word, const std::string& formula, std::int32_t col,
                               std::int32_t row, std::int32_t position, std::int32_t& length, std::int32_t& tipo,
                               std::string& result);
    // The ranges of the call "word(...)" at position: false when the call has
    // no matching ")". length becomes the characters from the word to it.
    bool ParseRangeList(const std::string& formula, std::int32_t position, std::int32_t wordLength,
                        std::int32_t& length, foundation::TIMem32& ranges);
    // Asks OnFuncao (when assigned): rg the list's first range (none without a
    // list), nrg their number. The OK it leaves; false without a handler.
    bool CallOnFuncao(const std::string& nome, std::int32_t ACol, std::int32_t ARow, foundation::TIMem32* ranges,
                      std::int32_t& tipo, std::string& retorno);
    // Cells of the rectangle whose shown text holds item (byte-exact).
    std::int32_t CountCellsContaining(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2,
                                      std::string_view item);

    // ---- Arguments of sheet functions (sheet_arguments) ------------------------------------
    // Every "@" + name replaced by the named cell's text (in double quotes
    // when it holds a blank); a name that is no cell name by nothing.
    std::string ExpandCellRefs(std::string_view text);
    // Cuts the next argument off rest at the first of the separators found
    // outside quotes and parentheses; value = default when there is none.
    // True when the value was quoted. Sets LastArgument.
    bool SplitArgument(std::string& rest, std::string_view separators, std::string& value,
                       std::string_view defaultValue);
    // The next argument of rest as a value: dates as day numbers, quoted
    // texts with "@" references expanded, an A1 name as that cell's text
    // (through its format when withFormat), anything else computed.
    std::string NextArgument(std::string& rest, std::string_view defaultValue, bool withFormat);
    bool LastArgument = false;
    // Charts of the sheet's cells (sheet_charts, through the chart unit and
    // the sheet's ChartHost, sheet_chart_host.h).
    void FreeSheetCharts();
    // Refills the charts of the sheet's cells from the cells (after each
    // recalculation).
    void UpdateSheetCharts();
    // The cells that may be chart cells, row by row (see
    // reports::ChartSheetHost::ChartCandidateCells); always kept, so true.
    bool ChartCandidateCells(std::vector<platform::TPoint>& cells);
    // Cell texts may have changed where they lie (a script was handed
    // their characters): the next chart update looks at every cell again.
    void CellTextsMayChangeInPlace() { chartCellsStale_ = true; }
    // Charts of the sheet's cells (sheet_charts): the file's chart section,
    // written and read at the image's position (pos advances past it).
    void WriteSheetCharts(std::vector<std::uint8_t>& image);
    bool LoadSheetCharts(const std::uint8_t* data, std::int64_t size, std::int64_t& pos);
    // The text a blank cell's special-cell look shows ("" for none).
    std::string GetShownText(std::int32_t col, std::int32_t row);
    // Sheet events (sheet_events): runs the sheet's handler of the event;
    // the compile of every handler before a save, with the sheet's command
    // dispatcher resolving object names.
    void RunSheetEvent(const std::string& event);
    // True when the sheet has a handler of its own for the event.
    bool HasSheetEvent(const std::string& event);
    void CompileEventScriptsForSave();
    // Events (sheet_events): asked after every move of the current cell and
    // when it is left; true lets it happen.
    virtual bool SelectCell(std::int32_t col, std::int32_t row);
    virtual bool CellExit(std::int32_t col, std::int32_t row);

    // ---- Commands, sheet events and run view (sheet_commands, sheet_events, sheet_run_mode) ----
    // The sheet's command dispatcher (the TOnScript shape): OnScript, the
    // built-in families, then the sheet's own commands.
    void ExecuteCommand(const std::string& nome, std::int32_t& operacao, std::int32_t& tipo, std::int32_t np,
                        std::string& entrada, double& retorno, foundation::ScriptParamBlock* p, bool& perg,
                        bool& resp);
    // ExecuteCommand bound to this sheet, to install as the member callback.
    script::TOnScript CommandDispatcher();
    // Sorts rows row1..row2 by the key column's texts (kind 0 texts without
    // case, 3 dates and times, any other numbers), moving the texts,
    // formulas and formats of columns col1..col2.
    void SortRows(std::int32_t keyCol, std::int32_t kind, std::int32_t col1, std::int32_t row1, std::int32_t col2,
                  std::int32_t row2);
    // The event context the commands read: the cell a click or key refers
    // to, the text event's database record and field name, the exit answer
    // of a cell (which "ACEITARALTERACAO" reads and sets).
    std::int32_t EventCol = -1, EventRow = -1;
    std::int32_t TextEventRecord = 0;
    std::string TextEventFieldName;
    bool AcceptChange = true;
    // Sheet event scripts of the section "<Geral>"; only while scripts are on.
    void SetEventScript(const std::string& event, const std::vector<std::string>& lines);
    void GetEventScript(const std::string& event, std::vector<std::string>& lines);
    // "OnClick" for the cell (run-view clicks, button releases, Enter).
    void RunClickEvent(std::int32_t col, std::int32_t row);
    void FireClickLGEX(std::int32_t col, std::int32_t row);
    // The script editor, modal; it may hand back a store the sheet takes over.
    void EditEventScript(const std::string& event);
    void OpenScriptEditor();
    // Filled by the script editor's form: shows it for the sheet's store and
    // event ("" for none) and gives back the store to keep, or nullptr.
    using ScriptEditorRunner =
        std::function<script::EventScriptStore*(TLGEX& sheet, script::EventScriptStore* store, const std::string& event)>;
    static ScriptEditorRunner& ScriptEditorSeam();
    // Runs the sheet's block program of "@" + event: by default the sheet's
    // own host (RunEventBlockProgram); a host running programs elsewhere replaces it.
    using BlockProgramEventRunner = std::function<void(TLGEX& sheet, const std::string& atEvent)>;
    static BlockProgramEventRunner& BlockProgramEventSeam();
    // Filled by the charts: deselects a selected free-floating chart; true
    // when one was selected.
    using ChartDeselector = std::function<bool(TLGEX& sheet)>;
    static ChartDeselector& ChartDeselectSeam();
    // Run view: the sheet as a finished form.
    void SetRunMode(bool run);
    void SetRowsShown(std::int32_t first, std::int32_t last, bool show);
    std::int32_t RunModeResizeLine = -1;

    // ---- Keyboard and mouse (sheet_input, sheet_inplace_edit) -----------------------------
    // Opens the in-place editor on the current cell (goEditing, unlocked).
    void ShowEditor();
    // The in-place editor, made on first use (hidden); EditorShown while it is open.
    TLGEXInplaceEdit* Editor();
    bool EditorShown() const;
    // The control's key and mouse operations on Qt key codes and modifiers
    // (Backtab arrives as Tab); each ends in the published event as told.
    virtual void KeyDown(int& key, Qt::KeyboardModifiers shift);
    virtual void KeyPress(char& key);
    virtual void KeyUp(int& key, Qt::KeyboardModifiers shift);
    virtual void DblClick();
    virtual void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    virtual void MouseMove(Qt::KeyboardModifiers shift, int x, int y);
    virtual void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    // The scroll bars' requests with the platform's codes (kSb*), and the wheel.
    void HorzScroll(int code, int position);
    void VertScroll(int code, int position);
    void MouseWheel(int notches, bool ctrl);
    static constexpr int kSbLineUp = 0, kSbLineDown = 1, kSbPageUp = 2, kSbPageDown = 3, kSbThumbPosition = 4;
    // Queues the rows above and below a committed cell for repaint.
    void QueueEditedRowsRepaint(std::int32_t col, std::int32_t row);
    // Find dialog (Ctrl+F) and the next match (F3).
    void OpenFindDialog();
    void FindNext();
    // Editing state: the text begins with "=" while typed; the text last committed.
    bool TypingFormula = false;
    std::string EditText;
    // Selection being built: its index, anchor and end; Shift selection.
    std::int32_t SelectionIndex = 0;
    std::int32_t AnchorCol = -1, AnchorRow = -1, EndCol = -1, EndRow = -1;
    bool SelectingWithShift = false;
    // Resizing: column or row (-1 none), the guide line's position, the row
    // pressed; the double-click flag MouseUp reads.
    std::int32_t ResizingCol = -1, ResizingRow = -1, GuideLinePos = -1, ResizePressRow = -1;
    bool DoubleClicked = false;
    int WheelRemainder = 0;
    // The control's own popup menu; shown on a right click instead of the grid's.
    QMenu* PopupMenu = nullptr;
    // Filled by the charts of the sheet: the free-floating charts may take a
    // press, move or release (true: taken); Delete removes the selected one
    // (true when there was one); whether a cell holds a chart.
    struct ChartInput {
        std::function<bool(TLGEX&, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> mouseDown;
        std::function<bool(TLGEX&, Qt::KeyboardModifiers, int x, int y)> mouseMove;
        std::function<bool(TLGEX&, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> mouseUp;
        std::function<bool(TLGEX&)> deleteSelected;
        std::function<bool(TLGEX&, std::int32_t col, std::int32_t row)> isChartCell;
    };
    static ChartInput& ChartInputSeam();
    // Filled by the grid menu: shows it at (x, y) with its Paste and Format
    // graph items enabled as told.
    using GridMenuRunner = std::function<void(TLGEX&, int x, int y, bool pasteEnabled, bool formatChartEnabled)>;
    static GridMenuRunner& GridMenuSeam();
    // Filled by the find dialog: opens it modally (next false) or finds the
    // next match of the last search (next true).
    using FindRunner = std::function<void(TLGEX&, bool next)>;
    static FindRunner& FindSeam();

    // ---- HTML export and small routines (sheet_html_export) --------------------------------
    // The style block and the table of the sheet trimmed to its used range
    // (counts and snapshot restored afterwards); texts and names escaped.
    void BuildHTMLTable(std::string& html);
    // The page with the title and the table, in 1252 bytes, replacing the
    // file whole. False, with the file as it was, when it cannot be written.
    bool ExportHTML(const std::string& fileName, const std::string& title);
    static bool IsDateTimeFormat(std::string_view format);
    static double TextToDateValue(std::string_view text);
    static double TextToTimeValue(std::string_view text);
    // When target holds the same text block as source, target gets its own copy.
    static void UnshareText(platform::GuestAddress source, platform::GuestAddress& target);

    // ---- Block programs (sheet_block_bridge) -------------------------------------------------
    // The sheet's block-program host, owned by the sheet; nullptr until needed.
    drawing::TLVarObj* BlockHost = nullptr;
    // Visual mode: the script editor shows each event as its block program
    // instead of text. Off after construction; hosts set it.
    bool VisualMode = false;
    // Creates the host with its palette and the bridge as its host call.
    void EnsureBlockHost();
    // The file's block-program section: the store's length, then its bytes.
    void SaveBlockPrograms(std::vector<std::uint8_t>& image);
    // Reads the section at pos, advancing pos. False when the section is cut
    // short (no whole length, or a length running past the data's end, of
    // which nothing is read).
    bool LoadBlockPrograms(const std::uint8_t* data, std::int64_t size, std::int64_t& pos);
    // Closes the host's documents and empties its store (a cleared or newly
    // read sheet carries no programs of the sheet before).
    void ClearBlockPrograms();
    void RunEventBlockProgram(const std::string& event);
    // The editor form of the event's program ("@" + event), opened or shown
    // through the host (its forms come from TLVarObj::DocumentFormFactory).
    platform::Component* OpenEventBlockProgram(const std::string& event);
    void ShowEventBlockProgram(const std::string& event);
    // The automatic flowchart of script lines, shown modally; nothing for no
    // lines. The flowchart form fills AutoFlowchartSeam.
    static void ShowAutoFlowchart(const std::vector<std::string>& lines);
    using AutoFlowchartRunner = std::function<void(const std::vector<std::string>& lines)>;
    static AutoFlowchartRunner& AutoFlowchartSeam();
    // The host call of command and host-routine blocks: the block's inputs
    // "n.e0".. as the command's arguments, its result into "n.s0".
    void CallFromBlockProgram(drawing::BlockProgramLink* Sender, void* objeto1, const std::string& nome,
                              std::int32_t numerodeparametros);

    // ---- Popup menu, window setup and report object (sheet_popup_menu, sheet_report_object) ----
    // Frees the grid's menu; with AutoMenu > 0 builds a new one (bit 2 adds
    // the file items, bit 4 the page-break and print items); then asks
    // SelectCell for the current cell, its errors swallowed.
    void BuildPopupMenu();
    // The first item of the grid's menu with that tag; nullptr when none.
    QAction* MenuItemByTag(std::int32_t tag) const;
    // The action of a menu item's tag (any unknown tag does nothing).
    void MenuClick(std::int32_t tag);
    // GridMenuSeam's default: the grid's menu at (x, y), its pastes enabled
    // with something copied, "Formatar gráfico..." on a chart cell.
    void ShowGridMenu(int x, int y, bool pasteEnabled, bool formatChartEnabled);
    // Loading from a form is done: builds the popup menu.
    void Loaded();
    // The window style the grid asks for: the inherited one with both scroll bars.
    static constexpr std::uint32_t kScrollBarStyles = 0x300000;
    static std::uint32_t CreateParams(std::uint32_t inheritedStyle) { return inheritedStyle | kScrollBarStyles; }
    // The window exists: the scroll bars are brought up to date.
    void CreateWnd() { UpdateScrollBars(); }
    // The sheet's OnObjeto and OnMudaPagina handlers of a printed report:
    // "@PLANILHA"/"@SPREADSHEET" draw the sheet's pages, "@DATAHORA"/"@DATETIME"
    // give the date and time, "#KEY" the key's text from the ".CABEÇALHO"
    // file beside the sheet's file; nothing for an empty rectangle.
    void DrawReportObject(platform::Component* Sender, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                          std::int32_t y2, std::int32_t objeto, std::int32_t tipo, std::string& texto,
                          std::string& titulo, std::int32_t rx1, std::int32_t ry1, std::int32_t rx2, std::int32_t ry2,
                          platform::TCanvas& imagem);
    void ReportPageChange(platform::Component* Sender, std::int32_t pagina, bool fimarq1, bool& MudarPagina);
    // Draws page `page` (1-based) of the sheet as `strips` horizontal strips
    // into the canvas's width x height; the number of pages of that layout.
    std::int32_t DrawSheetStrips(platform::TCanvas& canvas, std::int32_t width, std::int32_t height,
                                 std::int32_t strips, std::int32_t page);

    // ---- File, export, print and find dialogs (sheet_dialogs) --------------------------------
    // FileDialogFolder is the folder of the last file chosen in them.
    // Asks for a sheet file and loads it; filter index 2 (".lgf") loads the
    // format only. False when cancelled.
    bool OpenSheetDialog(std::int32_t filterIndex);
    // Asks for a name and saves the sheet (format only for index 2). The
    // name, or "" when cancelled or when the file could not be written.
    bool SaveSheetDialog(std::int32_t filterIndex, std::string& fileName);
    bool ExportHtmlDialog(std::string& fileName);
    // Prints through the report component with the given layout (the
    // program folder's "ALG.RLV" when empty); layoutUsed gets the layout the
    // dialog ended with. Counts and the snapshot are restored on every path.
    void PrintSheet(const std::string& layoutFile, std::string& layoutUsed);
    // The find and replace form, modal; afterwards the current cell is
    // scrolled into view. FindSeam's default for Ctrl+F.
    void ShowFindDialog();
    // F3: the last search again from the current cell (included). FindSeam's default for F3.
    void RepeatFind();
    // Pattern match of the find dialog (1252 upper case): without "*" equal
    // (or, with substring, contained); with "*" the whole text, each "*"
    // ending at the first occurrence of the pattern character after it.
    // position: 1 for a whole match, the 1-based occurrence for a substring
    // match, 0 for an empty pattern.
    static bool MatchPattern(std::string_view pattern, std::string_view text, std::int32_t& position,
                             bool substring);
    // The process's last search text (upper case); cleared at shut-down.
    static std::string& LastSearchText();
    // The scan of the find dialog from the current cell (included) on shown
    // texts; true when a cell matched (it becomes the current cell).
    bool FindFromCurrentCell(const std::string& pattern);
    // Replaces every whole match (formula, else shown text) by `replacement`:
    // the selection ranges, or from the current cell to the sheet's end.
    void ReplaceAll(const std::string& pattern, const std::string& replacement);

    // ---- Cell format and formula dialogs (sheet_format_dialog, sheet_formula_dialog) ----------
    void FormatCellsDialog();
    void FormulaDialog();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void Paint() override;
    // Draw-before and draw-after of a paint (OnDrawAntes, OnDrawDepois).
    virtual void DrawBefore(const platform::TRect& rect, platform::TCanvas& canvas, bool printing);
    virtual void DrawAfter(const platform::TRect& rect, platform::TCanvas& canvas, bool printing);

private:
    void placeScrollBars();
    void initInput();
    // OnEnter and OnExit (sheet_events): the focus entering the grid or one
    // of its own widgets (editor, list) from another control of its window,
    // and leaving them for one.
    void watchFocus();
    void focusMoved(QWidget* now);
    bool focusInside_ = false;
    QMetaObject::Connection focusWatch_;
    void startShiftSelection();
    void extendShiftSelection();
    void releasePressedCell();
    // The painter's passes (sheet_paint).
    struct PaintPass;
    CellRange dirtyReach();
    void paintRegion(PaintPass& pass, std::int32_t col0, std::int32_t col1, std::int32_t row0, std::int32_t row1,
                     bool fixedRegion, std::int32_t x0, std::int32_t y0);
    void paintCellBackground(PaintPass& pass, std::int32_t col, std::int32_t row, const platform::TRect& rect,
                             const TATRIBUTO& attr, bool fixedCell, bool selected);
    void paintCellLines(PaintPass& pass, std::int32_t col, std::int32_t row, const platform::TRect& rect,
                        const TATRIBUTO& attr, bool lastCol, bool lastRow, const TATRIBUTO& endAttr,
                        bool breakAbove, bool bodyCell);
    void paintCellText(PaintPass& pass, std::int32_t col, std::int32_t row, platform::TRect rect,
                       const TATRIBUTO& attr, bool merged, bool selected, std::int32_t lastCol);
    void drawLine(PaintPass& pass, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                  std::int32_t width, platform::TColor colour, bool vertical, std::int32_t index);
    void appendImageMapArea(std::int32_t col, std::int32_t row, const std::string& text,
                            const platform::TRect& rect);
    void setCellFont(platform::TCanvas& canvas, const TATRIBUTO& attr, bool printing);
    void paintBuffered();
    void drawPushButton(platform::TCanvas& canvas, const platform::TRect& rect, const std::string& caption,
                        bool pressed);
    void drawArrowButton(platform::TCanvas& canvas, const platform::TRect& rect, bool atLeft, bool pressed);
    std::vector<std::uint8_t> snapshot_;
    // Grows the cell store to at least n cells; ArenaExhausted when it cannot.
    void growCells(std::int64_t n);
    // Grows a list to at least n elements; ArenaExhausted when it cannot.
    static void growList(foundation::TIMem32& list, std::int64_t n);
    // Grows the store to cover the cell's row; false for a negative coordinate.
    bool coverCellRow(std::int32_t col, std::int32_t row);
    SheetCell* cellForWrite(std::int32_t col, std::int32_t row);
    std::int32_t appendAttribute(const TATRIBUTO& rec, bool copyTexts);
    void setBorder(std::int32_t col, std::int32_t row, bool top, std::int32_t width, platform::TColor colour,
                   std::int32_t kind);
    void addToRing(foundation::TIMem32& list, const void* entry);
    void freeNameEntry(SheetName& entry);
    void freeAllAttributeTexts();
    void shiftSideTables(bool columns, std::int32_t at, std::int32_t delta);
    void shiftFormulas(std::int32_t dCol, std::int32_t dRow, std::int32_t minCol, std::int32_t minRow);
    void clearForDeletion(std::int32_t col, std::int32_t row);
    void afterColumnChange();
    // Formulas: the references one evaluation sets right before it runs.
    struct FormulaReference {
        std::string name;
        double value;
    };
    void prepareFormula(std::int32_t col, std::int32_t row, std::string& formula,
                        std::vector<FormulaReference>& references);
    void evaluateStoredCell(std::int32_t col, std::int32_t row);
    void computeCellNow(std::int32_t col, std::int32_t row);
    void computeReferencedCellsFirst(std::int32_t col, std::int32_t row);
    void appendFormulaCellsReferenced(std::int32_t col, std::int32_t row, std::vector<std::int64_t>& out);
    bool underEvaluation(std::int32_t col, std::int32_t row) const;
    std::string_view shownTextView(std::int32_t col, std::int32_t row);
    std::string_view formulaView(std::int32_t col, std::int32_t row);
    std::string cellValueText(std::int32_t col, std::int32_t row);
    script::TFormula& formula();
    // The range statistics of formulas by name (SUM, SOMA, AVERAGE, ...).
    static bool isRangeStatistic(std::string_view word);
    bool statisticsOfRanges(const std::string& word, foundation::TIMem32& ranges, std::string& result);
    // Cells under evaluation (col + row * 2^32): met again they read 0.
    std::unordered_set<std::int64_t> evaluating_;
    template <class F>
    void forEachCell(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2, F f);
    template <class F>
    void changeAttributes(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2, F change);

    database::TStringList campos_;
    std::int32_t colCount_ = 10, rowCount_ = 10, fixedCols_ = 1, fixedRows_ = 1;
    TLGexOptions options_ = kDefaultLGexOptions;
    QScrollBar* horzBar_ = nullptr;
    QScrollBar* vertBar_ = nullptr;

    void readImage(const std::uint8_t* data, std::int64_t size, std::int32_t mode);
    bool refusedAsCorrupt_ = false;  // set by IsCorruptCount during a read
    std::unique_ptr<foundation::TIMem32> cells_, merged_, mergedDraw_, colWidths_, rowHeights_, attributes_,
        dirtyAreas_, dirtyClips_, names_, selections_, pageBreaks_;
    // Store indexes of the cells whose text or formula was stored looking
    // like a chart's (reports::MayHoldChart): more than the chart cells,
    // never fewer, so that the charts' update after a recalculation visits
    // only these. Every text and formula comes in through StoreCellText and
    // SetCellFormula, which note them; what moves cells or changes texts
    // where they lie (rows and columns inserted, deleted or re-laid, a
    // sort, characters handed to a script) sets chartCellsStale_, and the
    // next update finds them in the store again.
    std::set<std::int64_t> chartCells_;
    bool chartCellsStale_ = false;
    void noteChartCell(std::int32_t col, std::int32_t row);
    // The next paint draws the whole sheet, whatever the repaint queue holds:
    // the image is new (first shown, resized) or the queue started over and
    // lost cells that changed.
    bool wholePaintDue_ = true;
};

// Calls f(col, row) for rows row1..row2 and columns col1..col2 that lie in
// the sheet (0..ColCount - 1, 0..RowCount - 1); nothing when row2 < row1, a
// row skipped when col2 < col1.
template <class F>
void TLGEX::forEachCell(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2, F f) {
    const std::int64_t c1 = std::max<std::int64_t>(col1, 0), r1 = std::max<std::int64_t>(row1, 0);
    const std::int64_t c2 = std::min<std::int64_t>(col2, std::int64_t{colCount_} - 1);
    const std::int64_t r2 = std::min<std::int64_t>(row2, std::int64_t{rowCount_} - 1);
    for (std::int64_t r = r1; r <= r2; ++r)
        for (std::int64_t c = c1; c <= c2; ++c) f(static_cast<std::int32_t>(c), static_cast<std::int32_t>(r));
}

// Gives each cell of the range its record changed by change(record).
template <class F>
void TLGEX::changeAttributes(std::int32_t col1, std::int32_t row1, std::int32_t col2, std::int32_t row2, F change) {
    forEachCell(col1, row1, col2, row2, [&](std::int32_t c, std::int32_t r) {
        TATRIBUTO rec = *CellAttribute(c, r);
        change(rec);
        SetCellAttribute(c, r, rec);
    });
}

// The modules of an EAN bar code ("0" and "1"): quiet zones of three
// modules, the guards, the left half in L and G codes by the parity of the
// first of 13 digits, the right half in R codes. Non-digits are skipped.
std::string EncodeEanBits(std::string_view digits);
// The caption of a "@BOTAO(...)" or "@BUTTON(...)" cell text: the text in
// the parentheses up to its first ";", without enclosing double quotes.
std::string ButtonCaption(std::string_view text);
// A text as an image-map link carries it: NUL and per-cent bytes as %XX,
// then every byte that is not an ASCII letter or digit as %XX.
std::string ImageMapEncode(std::string_view text);

// A date in the short date format as its day number, else a tolerant
// number, else 0.
double TextOrDateToValue(std::string_view text);

}  // namespace spreadsheet
