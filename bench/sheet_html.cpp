// The sheet as an HTML table: BuildHTMLTable on 20,000 rows of 20 cells with
// 50 and with 10,000 distinct cell styles, against QTextDocument::toHtml of
// a QTextTable holding the same texts and formats (background, text colour,
// font, size, bold, alignment). Goal: ahead of Qt on both.
#include <benchmark/benchmark.h>

#include <QColor>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <memory>
#include <string>
#include <vector>

#include "bench/qt_bench_support.h"
#include "spreadsheet/sheet_model.h"

namespace {

constexpr int kCols = 20;
constexpr int kRows = 20000;

struct Style {
    platform::TColor background, text;
    std::int32_t size;
    bool bold;
    std::uint8_t alignment;
};

// Derives a style from k alone, so the sheet and the Qt document agree. The background is k times
// a constant, cut to 24 bits. The text is a grey step (k % 7) × 0x101010, the size is 8 to 12, odd
// k is bold, and the alignment is 4 to 6. For example, k = 5 gives text 0x505050, size 8, bold,
// alignment 6.
Style styleOf(int k) {
    return {static_cast<platform::TColor>((static_cast<std::uint32_t>(k) * 2654435761u) & 0xFFFFFF),
            static_cast<platform::TColor>((k % 7) * 0x101010), 8 + k % 5, k % 2 == 1,
            static_cast<std::uint8_t>(4 + k % 3)};
}

// For example, c = 3 and r = 12 give "r12c3".
std::string cellText(int c, int r) { return "r" + std::to_string(r) + "c" + std::to_string(c); }

// The row-major cell number modulo the style count. For example, c = 3, r = 2, styles = 50 gives
// 43. With 10,000 styles across 400,000 cells, each style recurs 40 times.
int styleIndex(int c, int r, int styles) { return (r * kCols + c) % styles; }

std::unique_ptr<spreadsheet::TLGEX> makeSheet(int styles) {
    auto sheet = std::make_unique<spreadsheet::TLGEX>(nullptr);
    sheet->DesenhaSempre = false;
    sheet->setName("Bench");
    sheet->SetColCount(kCols);
    sheet->SetRowCount(kRows);
    // Maps a style index to its attribute index; 0 marks a style not yet appended. The first cell
    // of a style appends one attribute and records the attributes' count; later cells reuse it, so
    // the sheet holds one attribute per distinct style.
    std::vector<std::int32_t> record(static_cast<std::size_t>(styles), 0);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            sheet->StoreCellText(c, r, cellText(c, r));
            const int k = styleIndex(c, r, styles);
            if (record[static_cast<std::size_t>(k)] == 0) {
                const Style s = styleOf(k);
                // Starting from kDefaultAttribute leaves every field not set below at its default.
                spreadsheet::TATRIBUTO a = spreadsheet::kDefaultAttribute;
                a.CorFundo = s.background;
                a.CorFonte = s.text;
                a.TamanhoFonte = s.size;
                a.EstiloFonte = s.bold ? 1 : 0;
                a.Alinhamento = s.alignment;
                sheet->AppendCellAttribute(c, r, false, a);
                record[static_cast<std::size_t>(k)] = sheet->Attributes().count;
            } else {
                sheet->SetCellAttributeIndex(c, r, record[static_cast<std::size_t>(k)]);
            }
        }
    return sheet;
}

std::unique_ptr<QTextDocument> makeDocument(int styles) {
    auto document = std::make_unique<QTextDocument>();
    QTextCursor cursor(document.get());
    QTextTableFormat tableFormat;
    tableFormat.setCellSpacing(0);
    tableFormat.setCellPadding(3);
    QTextTable* table = cursor.insertTable(kRows, kCols, tableFormat);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            const Style s = styleOf(styleIndex(c, r, styles));
            QTextTableCell cell = table->cellAt(r, c);
            QTextTableCellFormat cellFormat;
            // Reads TColor with red in the low byte, green in the next and blue in the third.
            cellFormat.setBackground(QColor(s.background & 0xFF, (s.background >> 8) & 0xFF, s.background >> 16));
            cell.setFormat(cellFormat);
            QTextCharFormat charFormat;
            charFormat.setForeground(QColor(s.text & 0xFF, (s.text >> 8) & 0xFF, s.text >> 16));
            charFormat.setFontFamilies({QStringLiteral("Arial")});
            charFormat.setFontPointSize(s.size);
            charFormat.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
            QTextCursor at = cell.firstCursorPosition();
            QTextBlockFormat blockFormat;
            // Only the low two bits of the alignment are used: 1 means centre, 2 means right,
            // anything else means left. So 4, 5 and 6 give left, centre and right.
            blockFormat.setAlignment((s.alignment & 3) == 1 ? Qt::AlignHCenter
                                     : (s.alignment & 3) == 2 ? Qt::AlignRight
                                                              : Qt::AlignLeft);
            at.setBlockFormat(blockFormat);
            at.insertText(QString::fromLatin1(cellText(c, r).c_str()), charFormat);
        }
    return document;
}

void BM_BuildHTMLTable(benchmark::State& state) {
    // range(0) is the number of distinct styles. The sheet is built before timing starts.
    auto sheet = makeSheet(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string html;
        sheet->BuildHTMLTable(html);
        bytes = html.size();
        benchmark::DoNotOptimize(html.data());
    }
    state.counters["html_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BuildHTMLTable)->Arg(50)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_QTextDocumentToHtml(benchmark::State& state) {
    auto document = makeDocument(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const QString html = document->toHtml();
        bytes = static_cast<std::size_t>(html.size());
        benchmark::DoNotOptimize(html.constData());
    }
    // html.size() counts QString UTF-16 units, hence a different counter name than the sheet's
    // byte count.
    state.counters["html_chars"] = static_cast<double>(bytes);
}
BENCHMARK(BM_QTextDocumentToHtml)->Arg(50)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_support::RunWithQApplication(argc, argv); }
