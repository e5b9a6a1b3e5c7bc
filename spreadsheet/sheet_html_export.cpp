// The sheet as an HTML table styled cell by cell (each distinct style once,
// as a class), the page around it, and the small routines the sheet's other
// files share: the page name, the date/time format test and readers, and
// unsharing a text block.
#include <charconv>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/dates.h"
#include "foundation/general_utils.h"
#include "foundation/pascal_format.h"
#include "foundation/progress_window.h"
#include "foundation/text_block.h"
#include "foundation/tick_count.h"
#include "foundation/tolerant_number.h"
#include "platform/canvas/color.h"
#include "platform/files/file_replace.h"
#include "platform/base/guard.h"
#include "platform/base/text1252.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

namespace {

// The progress window opens only for an export that has already taken this long.
constexpr std::int32_t kProgressDelayMs = 500;

// Writes n in decimal straight into out; an int64 needs at most 20 characters with its sign, so
// the 24-character buffer holds any value.
void appendNumber(std::string& out, std::int64_t n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}

// Writes the three low bytes of the resolved colour as six uppercase hex digits, bits 0-7 first,
// then 8-15, then 16-23: an rgb of 0x123456 gives "563412".
void appendRgb(std::string& out, platform::TColor colour) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const platform::TColor rgb = platform::colorRGB(colour);
    for (int shift : {0, 8, 16}) {
        const unsigned byte = (rgb >> shift) & 0xFF;
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
}

// Cell texts, the title and names go into the page as text: a "<" or "&" of
// theirs must not start markup, a '"' must not end an attribute.
void appendEscaped(std::string& out, std::string_view text) {
    // Only these four characters become entities; every other byte, control characters included,
    // is copied unchanged.
    for (const char ch : text) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += ch;
        }
    }
}

std::string escaped(std::string_view text) {
    std::string out;
    appendEscaped(out, text);
    return out;
}

// A font name inside the style block: "<" and ">" dropped, so that no name
// can close the block and open an element of its own.
void appendFontName(std::string& out, std::string_view name) {
    for (const char ch : name)
        if (ch != '<' && ch != '>') out += ch;
}

// A side narrower than 1 pixel is still written, as a zero-width white border, so every style
// names the same sides. Width 2 on "bottom" gives "border-bottom:2px solid #" plus six hex digits
// and ';'.
void appendBorder(std::string& out, std::string_view side, std::int32_t width, platform::TColor colour) {
    out += "border-";
    out += side;
    out += ':';
    if (width < 1) {
        out += "0px solid #FFFFFF;";
        return;
    }
    appendNumber(out, width);
    out += "px solid #";
    appendRgb(out, colour);
    out += ';';
}

// The style texts in the order they were met, each with its class number.
class StyleList {
public:
    // try_emplace adds the style only when it is new, giving it the next number; a repeat returns
    // the first number. "a", "b", "a" give 0, 1, 0. styles_ keeps pointers to the map's keys,
    // which stay put through rehashing because the map stores its entries in nodes, so styles_
    // stays in first-seen order.
    std::int32_t indexOf(const std::string& style) {
        const auto [it, added] = index_.try_emplace(style, static_cast<std::int32_t>(styles_.size()));
        if (added) styles_.push_back(&it->first);
        return it->second;
    }
    bool empty() const { return styles_.empty(); }
    // Class lexK is written for the style numbered K, matching the number indexOf returned and the
    // cell's class attribute.
    void writeBlock(std::string& out) const {
        out += "<style>\r\n<!--table\r\n";
        for (std::size_t k = 0; k < styles_.size(); ++k) {
            out += ".lex";
            appendNumber(out, static_cast<std::int64_t>(k));
            out += "\r\n\t{";
            out += *styles_[k];
            out += "}\r\n";
        }
        out += "-->\r\n</style>\r\n";
    }

private:
    std::unordered_map<std::string, std::int32_t> index_;
    std::vector<const std::string*> styles_;  // keys of index_, which never move
};

}  // namespace

std::string TLGEX::PageName() const { return "form_" + name() + "_" + FormInstance; }

// The counts are saved before TrimToUsedRange shrinks them, so the destructor of restore can put
// them back whether the build returns or throws.
void TLGEX::BuildHTMLTable(std::string& html) {
    StyleList styles;
    const std::int32_t savedCols = colCount_, savedRows = rowCount_;
    // The counts and the cells the cut drops come back on every way out.
    struct Restore {
        TLGEX& sheet;
        std::int32_t cols, rows;
        std::unique_ptr<foundation::TGAG> progress;
        ~Restore() {
            if (progress) progress->Desativa();
            progress.reset();
            // The drawing flag is held off while the counts and the snapshot are put back, then
            // given its earlier value.
            const bool drawing = sheet.DesenhaSempre;
            sheet.DesenhaSempre = false;
            platform::runGuarded("TLGEX: restoring after the export", [this] {
                sheet.SetColCount(cols);
                sheet.SetRowCount(rows);
                sheet.RestoreSnapshot();
            });
            sheet.DesenhaSempre = drawing;
        }
    } restore{*this, savedCols, savedRows, nullptr};
    TrimToUsedRange();

    // The escaped sheet name goes into both handler names and the table id, so all three carry the
    // same text.
    const std::string name = escaped(this->name());
    std::string table;
    table += "\r\n<TABLE tabindex=0 onkeydown=\"lgexkeydown";
    table += name;
    table += "(event)\" onkeypress=\"lgexkeypress";
    table += name;
    table += "(event)\" id='lgex";
    table += name;
    table += "' BORDER=\"0\" bordercolor=\"#FFFFFF\" CELLSPACING=\"0\" CELLPADDING=\"0\">\r\n";

    const std::int32_t start = foundation::GetTickMilliseconds();
    // Widths are read once per column and reused for every row; a negative column count gives an
    // empty vector.
    std::vector<std::int32_t> widths(static_cast<std::size_t>(std::max(colCount_, 0)));
    for (std::int32_t j = 0; j < colCount_; ++j) widths[static_cast<std::size_t>(j)] = GetColWidth(j);
    std::string style, text;
    for (std::int32_t i = 0; i < rowCount_; ++i) {
        // The progress window is made once, the first time a row starts more than kProgressDelayMs
        // after the start; restore owns it, so it is closed on every way out.
        if (!restore.progress && foundation::ElapsedTicks(start) > kProgressDelayMs) {
            restore.progress = std::make_unique<foundation::TGAG>(this);
            restore.progress->Tipo = 4;
            restore.progress->SetTexto("Aguarde...");
            restore.progress->Ativa();
        }
        if (restore.progress) restore.progress->mm(rowCount_ - 1, 0, i);
        const std::int32_t h = GetRowHeight(i);
        // Rows of zero or negative height are left out of the table entirely.
        if (h <= 0) continue;
        table += "<TR style='max-height: ";
        appendNumber(table, h);
        table += "px; height: ";
        appendNumber(table, h);
        table += "px;'>\r\n";
        // The row's max-height text goes at the end of every cell style in the row.
        std::string maxHeight = "max-height: ";
        appendNumber(maxHeight, h);
        maxHeight += "px;";
        for (std::int32_t j = 0; j < colCount_; ++j) {
            const TATRIBUTO& a = *CellAttribute(j, i);
            const std::int32_t w = widths[static_cast<std::size_t>(j)];
            // Cells in the fixed rows or columns get clBtnFace as background instead of their own
            // colour.
            const bool fixedCell = i < fixedRows_ || j < fixedCols_;
            style.clear();
            // Row 0 gets no borders. Later rows always get a bottom border, a right one from
            // column 1 on, and a left one in column 0; widths and colours are indexed 0 for left,
            // 2 for right and 3 for bottom.
            if (i > 0) {
                const AreaBorders b = GetAreaBorders(j, i, j, i);
                appendBorder(style, "bottom", b.widths[3], b.colours[3]);
                if (j > 0)
                    appendBorder(style, "right", b.widths[2], b.colours[2]);
                else
                    appendBorder(style, "left", b.widths[0], b.colours[0]);
            }
            style += "white-space:nowrap;color:#";
            appendRgb(style, a.CorFonte);
            style += ";background:#";
            appendRgb(style, fixedCell ? platform::clBtnFace : a.CorFundo);
            style += ";font-family:";
            const std::string font = TextAt(a.Fonte);
            // An empty font name becomes Arial.
            appendFontName(style, font.empty() ? std::string_view("Arial") : std::string_view(font));
            style += ";font-size:";
            appendNumber(style, a.TamanhoFonte);
            style += ".0pt;width: ";
            appendNumber(style, w);
            style += "px; max-width: ";
            appendNumber(style, w);
            style += "px;height: ";
            appendNumber(style, h);
            style += "px;";
            style += maxHeight;
            style += "vertical-align:middle;padding: 3px;";
            // Bits 0-1 of Alinhamento choose the horizontal alignment and bits 2-3 the vertical
            // one, with 3 adding nothing. Alinhamento 6 (binary 0110) gives right and middle. A
            // vertical-align set here comes after the fixed "middle", and in CSS the later one
            // wins.
            switch (a.Alinhamento & 3) {
                case 0: style += "text-align: left;"; break;
                case 1: style += "text-align: center;"; break;
                case 2: style += "text-align: right;"; break;
                default: break;
            }
            switch ((a.Alinhamento >> 2) & 3) {
                case 0: style += "vertical-align: top;"; break;
                case 1: style += "vertical-align: middle;"; break;
                case 2: style += "vertical-align: bottom;"; break;
                default: break;
            }
            // Bit 0 of EstiloFonte means bold; no other style bit is read.
            if (a.EstiloFonte & 1) style += "font-weight: bold;";
            // Cells with identical style text share one class number.
            const std::int32_t cls = styles.indexOf(style);
            styles.indexOf(maxHeight);

            table += "<TD  class=lex";
            appendNumber(table, cls);
            // Row 0 is wrapped in <B> as well as styled.
            table += i == 0 ? "><B>" : ">";
            text = GetFormattedCellText(j, i);
            // A text starting with '@' is shown blank.
            if (!text.empty() && text[0] == '@') text.clear();
            // A cell whose text is empty once control characters are trimmed gets &nbsp; so that
            // the cell still has content in the markup.
            if (foundation::TrimControls(text).empty())
                table += "&nbsp;";
            else
                appendEscaped(table, text);
            table += i == 0 ? "</B></TD>" : "</TD>";
        }
        table += "\r\n</TR>\r\n";
    }
    table += "</TABLE>\r\n";

    // The style block comes first in html but can only be written once every cell has been given
    // its class.
    html.clear();
    if (!styles.empty()) styles.writeBlock(html);
    html += table;
}

// The title is escaped like cell text. If replaceFileWith fails, its reason is shown with the file
// name and false is returned.
bool TLGEX::ExportHTML(const std::string& fileName, const std::string& title) {
    std::string table;
    BuildHTMLTable(table);
    std::string page = "<HTML>\r\n<HEAD>\r\n<TITLE>\r\n";
    appendEscaped(page, title);
    page += "\r\n</TITLE>\r\n</HEAD>\r\n<BODY topmargin=\"0\" leftmargin=\"0\">\r\n";
    page += table;
    page += "</BODY>\r\n</HTML>\r\n";
    std::string reason;
    if (platform::replaceFileWith(fileName, page, reason)) return true;
    foundation::ShowWarning(fileName + ": " + reason);
    return false;
}

// Any ':' or '/' makes a date/time format. Otherwise only "HH" or "DD" counts, after trimming
// control characters and uppercasing, so "hh" and "dd/mm" are true and "0.00" is false.
bool TLGEX::IsDateTimeFormat(std::string_view format) {
    if (format.empty()) return false;
    if (format.find(':') != std::string_view::npos || format.find('/') != std::string_view::npos) return true;
    const std::string upper = platform::upperText(foundation::TrimControls(format));
    return upper == "HH" || upper == "DD";
}

double TLGEX::TextToDateValue(std::string_view text) {
    if (text.empty()) return 0;
    return foundation::TextToDate(text);
}

// A time is tried first, then a tolerant number. LastParseSucceeded is read straight after that
// parse, and when both readings fail the result is 0.
double TLGEX::TextToTimeValue(std::string_view text) {
    if (text.empty()) return 0;
    foundation::TDateTime time = 0;
    if (foundation::TryStrToTime(text, time)) return time;
    const double value = foundation::ParseTolerantFloat(text);
    return foundation::LastParseSucceeded ? value : 0;
}

// Acts only when target still names the same non-zero block as source. The block is copied and
// target is pointed at the copy, so later changes through target leave source's block as it was.
void TLGEX::UnshareText(platform::GuestAddress source, platform::GuestAddress& target) {
    if (source == 0 || target != source) return;
    foundation::TextBlock* copy = nullptr;
    foundation::CopyTextBlock(TextBlockAt(source), copy);
    target = TextBlockAddress(copy);
}

}  // namespace spreadsheet
