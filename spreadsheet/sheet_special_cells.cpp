// Special cells: markers in a cell's text or formula that turn the cell into
// a push button, a drop-down arrow, a chart, a picture or a bar code, the
// range markers that are blank on paper, and the date cells picked with the
// calendar.
#include <QFileInfo>
#include <QImage>
#include <cmath>

#include "controls/date_dialog.h"
#include "foundation/general_utils.h"
#include "foundation/pascal_format.h"
#include "platform/canvas/bitmap.h"
#include "platform/base/text1252.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

namespace {

// True only when text begins with prefix; a text shorter than the prefix yields a shorter
// substring, which compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The argument of "MARKER(...)": the text after the marker and its "(",
// without the last character (the closing ")").
std::string markerArgument(std::string_view text, std::string_view marker) {
    // Only what follows the marker is searched for the "(", so "@FIGURA(logo.png)" gives
    // "logo.png".
    std::string_view rest = text.substr(marker.size());
    const std::size_t open = rest.find('(');
    if (open == std::string_view::npos) return {};
    rest = rest.substr(open + 1);
    // Guarded so that a text ending right after its "(" gives an empty argument instead of
    // trimming an empty view.
    if (!rest.empty()) rest.remove_suffix(1);
    return std::string(rest);
}

// A picture loaded once per file name and change time.
class PictureGraphic : public platform::TGraphic {
public:
    explicit PictureGraphic(QImage image) : image_(std::move(image)) {}
    const QImage& image() const override { return image_; }

private:
    QImage image_;
};

// The two-pixel frame of a push button, raised or pressed, drawn inside
// `rect` with a one-pixel solid copy pen.
void drawButtonFrame(platform::TCanvas& cv, const platform::TRect& rect, bool pressed) {
    // The pen is set in full here, since the callers leave it in whatever mode, style and width
    // earlier drawing used.
    cv.Pen.Mode = platform::pmCopy;
    cv.Pen.Style = platform::psSolid;
    cv.Pen.Width = 1;
    // Each ring draws the left and top edges in the first colour, from the bottom-left corner up
    // and across, then the right and bottom edges in the second colour.
    auto frame = [&](const platform::TRect& r, platform::TColor topLeft, platform::TColor bottomRight) {
        cv.Pen.Color = topLeft;
        cv.MoveTo(r.Left, r.Bottom - 1);
        cv.LineTo(r.Left, r.Top);
        cv.LineTo(r.Right - 1, r.Top);
        cv.Pen.Color = bottomRight;
        cv.LineTo(r.Right - 1, r.Bottom - 1);
        cv.LineTo(r.Left - 1, r.Bottom - 1);
    };
    // Outer ring: the bottom-right edges are always black; the top-left edges are button face when
    // raised, black when pressed.
    frame(rect, pressed ? platform::clBlack : platform::clBtnFace, platform::clBlack);
    // Inner ring, one pixel in: highlight over shadow gives the raised look; it is all black when
    // pressed.
    frame({rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1},
          pressed ? platform::clBlack : platform::clBtnHighlight, pressed ? platform::clBlack : platform::clBtnShadow);
}

}  // namespace

std::string ButtonCaption(std::string_view text) {
    // Traced: "@BUTTON("Save";X)" gives the argument ""Save";X", is cut at the first ';' to
    // ""Save"", and loses one quote at each end to give Save.
    std::string caption = markerArgument(text, startsWith(text, "@BOTAO") ? "@BOTAO" : "@BUTTON");
    caption = caption.substr(0, caption.find(';'));
    if (!caption.empty() && caption.front() == '"') caption.erase(0, 1);
    if (!caption.empty() && caption.back() == '"') caption.pop_back();
    return caption;
}

bool TLGEX::IsListOrButtonCell(std::string_view text, std::string_view formula) {
    return startsWith(text, "@BOTAO") || startsWith(text, "@BUTTON") || startsWith(text, "@COMBO") ||
           startsWith(formula, "=COMBO");
}

bool TLGEX::IsPressedCell(std::int32_t col, std::int32_t row) const {
    // A negative pressed position matches no cell, because negative col and row are rejected
    // first.
    return col >= 0 && row >= 0 && col == PressedButtonCol && row == PressedButtonRow;
}

// Runs the drawing path with no canvas or rect, so nothing is painted, but the text is rewritten
// as on screen: markers handled, OnDrawCell and the OnTexto script applied.
std::string TLGEX::GetShownText(std::int32_t col, std::int32_t row) {
    std::string text = GetCellText(col, row);
    DrawSpecialCell(col, row, nullptr, nullptr, nullptr, text, GetCellFormula(col, row), false);
    return text;
}

void TLGEX::DrawSpecialCell(std::int32_t ACol, std::int32_t ARow, platform::TRect* ARect, platform::TCanvas* cnv,
                            PAtributo atributo, std::string& Texto, const std::string& formula, bool Imprimindo) {
    // The handler sees the cell first and may change Texto before any marker is read.
    if (OnDrawCell) OnDrawCell(this, ACol, ARow, ARect, cnv, atributo, Texto, formula, Imprimindo);
    const bool draw = cnv != nullptr && ARect != nullptr;
    const bool pressed = IsPressedCell(ACol, ARow);
    // Passes the shown text through the sheet's "OnTexto" script by way of TextEventText,
    // TextEventCol and TextEventRow, and takes back what the script left there; the early returns
    // for arrow buttons skip it.
    auto runTextEvent = [&] {
        if (!ScriptsEnabled || !HasSheetEvent("OnTexto")) return;
        TextEventText = Texto;
        TextEventCol = ACol;
        TextEventRow = ARow;
        RunSheetEvent("OnTexto");
        if (TextEventText != Texto) Texto = TextEventText;
    };
    // In design mode on screen, a cell with a list shows only its arrow at the right, and its text
    // is left as is.
    if (!Imprimindo && !RunMode && CellListHasItems(ACol, ARow)) {
        if (draw) drawArrowButton(*cnv, *ARect, false, pressed);
        return;
    }
    bool toContent = false;  // on with step 6 (charts, pictures, bar codes)
    // "=COMBO" formula cells show an arrow on screen; when printed, they skip the text markers and
    // fall through to the chart, picture and bar code checks.
    if (startsWith(formula, "=COMBO")) {
        if (!Imprimindo) {
            if (draw) drawArrowButton(*cnv, *ARect, false, pressed);
            return;
        }
        toContent = true;
    }
    if (!toContent) {
        if (Texto.empty()) {
            runTextEvent();
            return;
        }
        // The limit markers show on screen but print blank; @BOUNDARY is also blank in run mode.
        if (Texto == "@MAXCOL" || Texto == "@MAXROW") {
            if (Imprimindo) Texto.clear();
        } else if (Texto == "@BOUNDARY") {
            if (Imprimindo || RunMode) Texto.clear();
        } else if (startsWith(Texto, "@COMBO")) {
            Texto.clear();
            if (!Imprimindo) {
                if (draw) drawArrowButton(*cnv, *ARect, true, pressed);
                return;
            }
        } else if (startsWith(Texto, "@BOTAO") || startsWith(Texto, "@BUTTON")) {
            // The caption is read before the text is cleared, so a printed button leaves a blank
            // cell.
            const std::string caption = ButtonCaption(Texto);
            Texto.clear();
            if (!Imprimindo && draw) drawPushButton(*cnv, *ARect, caption, pressed);
        }
    }
    // Charts, pictures and bar codes fill a merged area.
    const bool inArea = MergedAreaAt(ACol, ARow) != nullptr;
    // A null rect, or one with zero or negative width or height, has no room; then the chart
    // marker text is kept, as in GetShownText.
    const bool hasRoom = ARect && ARect->Right > ARect->Left && ARect->Bottom > ARect->Top;
    if (startsWith(Texto, "@GRAFICO") || startsWith(Texto, "@GRAPHIC") || startsWith(formula, "=GRAFICO") ||
        startsWith(formula, "=GRAPHIC")) {
        if (inArea && hasRoom) {
            // A "=GRAFICO..." formula becomes "@GRAFICO..." so PaintCellChart gets the form of a
            // text marker; a "=GRAPHIC" formula passes Texto instead.
            const std::string chart = startsWith(formula, "=GRAFICO") ? "@" + formula.substr(1) : Texto;
            if (cnv) PaintCellChart(ACol, ARow, chart, *cnv, *ARect);
            Texto.clear();
        }
    }
    if ((startsWith(Texto, "@FIGURA") || startsWith(Texto, "@PICTURE")) && inArea) {
        std::string name = markerArgument(Texto, startsWith(Texto, "@FIGURA") ? "@FIGURA" : "@PICTURE");
        // A bare name with no '/' or '\' is looked up in PictureFolder, and a '/' is added when
        // the folder lacks a separator: folder "pics" and "logo.png" give "pics/logo.png".
        if (name.find('/') == std::string::npos && name.find('\\') == std::string::npos && !PictureFolder.empty()) {
            std::string folder = PictureFolder;
            if (folder.back() != '/' && folder.back() != '\\') folder += '/';
            name = folder + name;
        }
        Texto.clear();
        if (draw && hasRoom) {
            const QString path = platform::toQString(name);
            QImage image;
            // A missing, unreadable or zero-sized image draws nothing, and the cell stays blank.
            if (QFileInfo::exists(path) && image.load(path) && image.width() > 0 && image.height() > 0) {
                const PictureGraphic picture(image.convertToFormat(QImage::Format_RGB32));
                const std::int32_t width = ARect->Right - ARect->Left, height = ARect->Bottom - ARect->Top;
                const double ratio = static_cast<double>(image.width()) / image.height();
                platform::TRect target{ARect->Left, ARect->Top, ARect->Right, ARect->Bottom};
                // Fits the image at the top-left while keeping its ratio: a 200x100 image (ratio
                // 2) in a 100x100 rect has 100 < 200, so the height becomes lround(100/2) = 50,
                // giving 100x50.
                if (width < std::lround(height * ratio))
                    target.Bottom = ARect->Top + static_cast<std::int32_t>(std::lround(width / ratio));
                else
                    target.Right = ARect->Left + static_cast<std::int32_t>(std::lround(height * ratio));
                cnv->CopyMode = platform::cmSrcCopy;
                cnv->StretchDraw(target, picture);
            }
        }
    }
    if (startsWith(Texto, "@BARCODE") && inArea) {
        std::string argument = markerArgument(Texto, "@BARCODE");
        std::string value;
        // A leading single quote marks literal text, and one character is dropped at each end; any
        // other argument is read as a cell name whose text is encoded, or as the text itself when
        // it names no cell.
        if (!argument.empty() && argument.front() == '\'') {
            // The size check keeps a lone "'" from asking substr for a negative count.
            value = argument.size() >= 2 ? argument.substr(1, argument.size() - 2) : std::string();
        } else {
            std::int32_t c = -1, r = -1;
            CellNameToColRow(foundation::TrimControls(argument), c, r);
            value = c >= 0 && r >= 0 ? GetCellText(c, r) : argument;
        }
        value = std::string(foundation::TrimControls(value));
        // An empty value after trimming draws no bar code, but the marker is still cleared.
        if (!value.empty() && draw && hasRoom)
            DrawBarcode(value, *cnv, ARect->Left, ARect->Top, ARect->Right, ARect->Bottom);
        Texto.clear();
    }
    runTextEvent();
}

void TLGEX::drawPushButton(platform::TCanvas& cv, const platform::TRect& rect, const std::string& caption,
                           bool pressed) {
    cv.Brush.Style = platform::bsSolid;
    if (RunMode) {
        cv.Brush.Color = platform::clBtnFace;
        cv.Font.Color = platform::clBtnText;
    } else {
        // Design mode draws a light-grey face with a grey caption; run mode uses the system button
        // colours.
        cv.Brush.Color = 0xF1F1F1;
        cv.Font.Color = 0x808080;
    }
    cv.FillRect(rect);
    drawButtonFrame(cv, rect, pressed);
    cv.Brush.Style = platform::bsClear;
    // A pressed caption moves one pixel right and down along with the sunken frame.
    const std::int32_t shift = pressed ? 1 : 0;
    const platform::TSize size = cv.TextExtent(caption);
    cv.TextOut((rect.Left + rect.Right) / 2 - size.cx / 2 + shift, (rect.Top + rect.Bottom) / 2 - size.cy / 2 + shift,
               caption);
}

void TLGEX::drawArrowButton(platform::TCanvas& cv, const platform::TRect& rect, bool atLeft, bool pressed) {
    // The arrow sits in a square as wide as the cell is high: at the left for @COMBO text, at the
    // right for lists and "=COMBO".
    const std::int32_t side = rect.Bottom - rect.Top;
    const platform::TRect square = atLeft ? platform::TRect{rect.Left, rect.Top, rect.Left + side, rect.Bottom}
                                          : platform::TRect{rect.Right - side, rect.Top, rect.Right, rect.Bottom};
    // The brush colour is restored at the end, but the style is always left as bsClear.
    const platform::TColor brush = cv.Brush.Color;
    cv.Brush.Style = platform::bsSolid;
    cv.Brush.Color = platform::clBtnFace;
    cv.FillRect(square);
    drawButtonFrame(cv, square, pressed);
    const std::int32_t shift = pressed ? 1 : 0;
    const std::int32_t cx = (square.Left + square.Right) / 2 + shift, cy = (square.Top + square.Bottom) / 2 + shift;
    // Worked example: a side of 21 gives v = 3, so the downward triangle is 6 pixels wide and 6
    // tall around the centre.
    const std::int32_t v = (square.Right - square.Left) / 7;
    cv.Pen.Color = platform::clBlack;
    cv.Brush.Color = platform::clBlack;
    const platform::TPoint triangle[3] = {{cx - v, cy - v}, {cx + v, cy - v}, {cx, cy + v}};
    cv.Polygon(triangle, 3);
    cv.Brush.Color = brush;
    cv.Brush.Style = platform::bsClear;
}

bool TLGEX::PickDateForCell(std::int32_t col, std::int32_t row) {
    MouseDownInCell = false;
    MouseDragging = false;
    // In a merged area, the date belongs to its top-left cell.
    if (const CellRange* area = MergedAreaAt(col, row)) {
        col = area->Left;
        row = area->Top;
    }
    // Returns false for a locked cell or sheet, or for a format that is not a date format;
    // otherwise it returns true, whether the pick is made or cancelled.
    if (IsCellLocked(col, row) || SheetLocked) return false;
    const std::string format = platform::lowerText(GetCellFormat(col, row));
    const std::string shortDate = platform::lowerText(foundation::formatSettings().shortDateFormat);
    // The format is compared lower-cased with three fixed patterns and the locale's short date
    // format.
    if (format != "dd/mm/yyyy" && format != "dd/mm/yy" && format != "mm/dd/yyyy" && format != shortDate) return false;
    controls::TFCalen calendar(this);
    // The cell holds its date as text (the form a pick writes), or a day number.
    double value = TextOrDateToValue(GetCellText(col, row));
    // floor drops the time of day; a value of zero, as from an empty or unreadable text, opens the
    // calendar on today.
    value = std::floor(value);
    calendar.SetDataHora(value == 0 ? foundation::Today() : value);
    if (calendar.executa()) {
        // The pick is written as text in the short date format with no time part, then the sheet
        // is recalculated and repainted.
        SetCellText(col, row, foundation::FormatDateTime(foundation::formatSettings().shortDateFormat,
                                                         std::floor(calendar.DataHora)));
        LastEditedCol = col;
        LastEditedRow = row;
        Recalculate();
        RepaintAll();
    }
    return true;
}

}  // namespace spreadsheet
