#pragma once
// TLREdit: the custom-drawn multi-line script text editor. The text lies on a
// fixed grid (every cell as wide as "H"), with line numbers in a left gutter,
// a selection drawn navy behind yellow, and an end-of-text mark. Its owner
// colours the text: before a line is drawn it is handed the line
// (OnEscreveLinha) and fills CharColors with SetCharColors; before each
// character it may set the canvas (OnEscreveChar).
//
// Painting is one walk over the visible lines in three passes: the drawing
// pass paints into the viewport's image, the caret pass finds where the
// caret stands, the hit-test pass finds the text position under a point.
// The caret is drawn over the image (2 pixels wide, the line's height),
// blinking while the editor has the focus.
#include <QAbstractScrollArea>
#include <QImage>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "controls/spin.h"
#include "controls/tab_strip.h"
#include "controls/text_editor_glyphs.h"
#include "database/string_list.h"
#include "platform/canvas/bitmap.h"
#include "platform/canvas/canvas.h"
#include "platform/ui/canvas_widget.h"
#include "platform/canvas/color.h"
#include "platform/ui/component.h"
#include "platform/canvas/graphics_objects.h"

namespace controls {

using TOnEscreveLinha = std::function<void(platform::Component* Sender, const std::string& Linha, platform::TCanvas& cnv)>;
using TOnEscreveChar = std::function<void(platform::Component* Sender, char c, bool& escreve, platform::TCanvas& cnv)>;
using TOnFigurinha = std::function<void(platform::Component* Sender, const std::string& Texto, std::int32_t Linha,
                                        platform::TBitmap*& Figurinha)>;
using TKeyPressEvent = std::function<void(platform::Component* Sender, char& key)>;

// A text position: column 0 stands before the first character.
struct TextPlace {
    std::int32_t column = 0;
    std::int32_t line = 0;
    friend bool operator==(const TextPlace&, const TextPlace&) = default;
};

class TLREdit : public platform::Control<QAbstractScrollArea> {
public:
    static constexpr int kCharColorCount = 1001;

    TLREdit(platform::Component* owner, QWidget* parent);
    ~TLREdit() override;

    // ---- published ----
    // The text: the editor's own list. Callers that change it in place call
    // Redraw (and keep the caret in the text with SetCaret) afterwards.
    database::TStringList& GetLines() { return lines_; }
    const database::TStringList& GetLines() const { return lines_; }
    // Copies the list, keeps the caret and selection inside it, repaints.
    void SetLines(const database::TStringList& lines);
    // Stored only: neither moves the caret nor repaints.
    std::int32_t SelStart = 0;
    std::int32_t SelLength = 0;
    std::int32_t LinhaAtual = 0;
    void SetSelStart(std::int32_t v) { SelStart = v; }
    void SetSelLength(std::int32_t v) { SelLength = v; }
    bool Grande() const { return grande_; }
    // Left margin 48 (true) or 8 pixels, then a repaint.
    void SetGrande(bool value);
    TOnEscreveLinha OnEscreveLinha;
    TOnEscreveChar OnEscreveChar;
    TNotifyEvent OnChangeLines;  // bound to the text's changes by Loaded
    TOnFigurinha OnFigurinha;    // stored only
    platform::TColor Color = platform::clBtnFace;
    platform::TFont Font;
    bool ParentFont = true;
    TNotifyEvent OnClick, OnDblClick, OnEnter, OnExit;
    TKeyEvent OnKeyDown, OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TMouseEvent OnMouseDown, OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    // The form holding the editor has been built: the text's change
    // notification, the canvas font, and the adapted look (a button-face
    // colour lightened by 21 per channel).
    void Loaded();

    // ---- painting context for the handlers ----
    std::array<platform::TColor, kCharColorCount> CharColors{};
    // CharColors[index], the last entry for indices beyond it and the first
    // below it: long lines pass the array's end.
    platform::TColor CharColor(std::int32_t index) const;
    std::int32_t PaintLineIndex = 0;
    std::int32_t PaintCharIndex = 0;
    std::int32_t PaintX = 0, PaintY = 0;
    std::int32_t PaintLineY = 0;
    // CharColors[from..to] := colour; from raised to 0, to lowered to 1000.
    void SetCharColors(std::int32_t from, std::int32_t to, platform::TColor colour);
    // Places the caret, during a caret pass only (see the .cpp).
    void PlaceCaret(std::int32_t x, std::int32_t y, std::int32_t height);

    // ---- caret, selection, view ----
    // The caret, clamped into the text; extends the selection while a key
    // arrives with Shift, else drops it. Repaints as the selection needs.
    void SetCaret(std::int32_t column, std::int32_t line);
    TextPlace Caret() const { return caret_; }
    TextPlace Anchor() const { return anchor_; }
    TextPlace SelectionEnd() const { return selEnd_; }
    bool HasSelection() const { return hasSelection_; }
    // Sets anchor and end (clamped) and the has-selection flag, no repaint.
    void SetSelection(TextPlace anchor, TextPlace end);
    void NormalizeSelection();
    // Whether character `index` (1-based) of `line` is in the selection.
    bool IsSelected(std::int32_t index, std::int32_t line);
    void Redraw();
    void RedrawCaretLine();
    void RefreshCaret();
    void ScrollTo(std::int32_t firstColumn, std::int32_t topLine);
    void SetScrollRanges(std::int32_t horizontalMax, std::int32_t verticalMax);
    // The walk: -1 every line, else that line only (see the .cpp).
    void PaintText(std::int32_t line);
    // The text position under a client point (a hit-test walk); a point on
    // no line keeps the previous answer.
    TextPlace TextPlaceAt(int x, int y);

    std::int32_t FirstColumn() const { return firstColumn_; }
    std::int32_t TopLine() const { return topLine_; }
    std::int32_t HorizontalMax() const { return horzMax_; }
    std::int32_t VerticalMax() const { return vertMax_; }
    std::int32_t VisibleLineCount() const { return visibleLines_; }
    std::int32_t ColumnCount() const { return columnCount_; }
    std::int32_t LeftMargin() const { return leftMargin_; }
    bool AdaptedLook() const { return adapted_; }
    // The caret as the last caret pass left it.
    bool CaretExists() const { return caretExists_; }
    bool CaretShown() const { return caretExists_ && caretShown_; }
    QRect CaretRect() const { return QRect(caretX_, caretY_, 2, caretHeight_); }
    QTimer& BlinkTimer() { return blink_; }
    bool BlinkPhaseOn() const { return blinkOn_; }

    // ---- editing (keys, mouse, clipboard, undo, find) ----
    void KeyDown(int& key, Qt::KeyboardModifiers shift);
    void KeyPress(char& key);
    void Find(bool showDialog);
    void SaveUndo();
    void Undo();
    void CopySelection();
    void PasteText();
    void DeleteSelection();
    void FocusEditor();
    const std::string& FindText() const { return findText_; }
    const std::string& ReplaceText() const { return replaceText_; }
    std::int32_t FindAction() const { return findAction_; }
    bool FindWholeWord() const { return findWholeWord_; }

    // The viewport: its image is the editor's client area.
    platform::CanvasWidget& Surface();
    platform::TCanvas& Canvas();
    const QImage& Image() const;

    // Scroll bar codes as the platform numbers them.
    enum ScrollCode { sbLineUp, sbLineDown, sbPageUp, sbPageDown, sbThumbPosition, sbThumbTrack, sbTop, sbBottom, sbEndScroll };
    void HandleScroll(Qt::Orientation bar, ScrollCode code, std::int32_t position);

protected:
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    void scrollContentsBy(int, int) override {}

private:
    class Surface_;
    friend class Surface_;
    // Where the text may hold the caret: line within the text (0 when it is
    // empty), column within that line.
    TextPlace clampPlace(TextPlace p) const;
    // Moves the caret by an edit; without a selection the anchor follows.
    void moveCaret(std::int32_t column, std::int32_t line);
    void linesChanged();
    void setTopLine(std::int32_t top);
    void raiseVerticalMax();
    void hideCaret();
    void destroyCaret();
    void mouseDown(QMouseEvent* e);
    bool caretLineExists() const { return caret_.line >= 0 && caret_.line < lines_.Count(); }
    std::string& caretLine() { return lines_[caret_.line]; }
    // Scrolls so that the caret's line shows after a move down (Page Down, Down, Enter).
    void showCaretLineBelow();
    void scrollToCaretColumn();
    void insertAtCaret(const std::string& text);
    platform::TCanvas& scratchCanvas();
    int lineHeightFor(int base, bool first) const;

    Surface_* surface_ = nullptr;
    database::TStringList lines_;
    database::TStringList undoLines_;
    TextPlace undoCaret_;
    bool undoSaved_ = false;
    bool grande_ = true;
    bool loaded_ = false;
    bool adapted_ = false;

    TextPlace caret_;
    TextPlace anchor_, selEnd_;
    bool hasSelection_ = false;
    TextPlace selFrom_, selTo_;  // normalised
    bool lastMoveOnAnchorLine_ = false;

    std::int32_t firstColumn_ = 1, topLine_ = 1;
    std::int32_t horzMax_ = 100, vertMax_ = 100;
    std::int32_t visibleLines_ = 0, columnCount_ = 0;
    std::int32_t leftMargin_ = 43;
    static constexpr std::int32_t kRightMargin = 8, kTopMargin = 8, kBottomMargin = 8;
    std::int32_t minTallLine_ = 21;

    bool caretExists_ = false, caretShown_ = false;
    std::int32_t caretX_ = -1, caretY_ = -1, caretHeight_ = 16;
    bool blinkOn_ = true;
    QTimer blink_;

    bool caretPass_ = false, hitPass_ = false;
    bool dragging_ = false, selecting_ = false;
    int hitX_ = 0, hitY_ = 0;
    TextPlace hit_;
    bool inWalk_ = false, resizeRedrawPending_ = false;

    std::string findText_, replaceText_;
    std::int32_t findAction_ = 0;
    bool findWholeWord_ = false;

    TextEditorGlyphs glyphs_;
    QImage scratchImage_;
    platform::TCanvas scratch_;
};

}  // namespace controls
