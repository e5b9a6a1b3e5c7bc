// The sheet's script editor paging through a 5,000-line script with its
// colouring (keywords, the commands the sheet knows through its dispatcher
// and OnScript, quoted texts, comments, numbers, operators, parentheses)
// against QPlainTextEdit with a QSyntaxHighlighter colouring the same words,
// both 800 x 600 offscreen. The editor colours each line as it paints it;
// the Qt view colours the document once (rehighlight, included: opening the
// script) and paints from the stored formats. A second Qt figure leaves the
// colouring out. The goal: the editor ahead.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <string>
#include <vector>

#include "bench/qt_bench_support.h"
#include "spreadsheet/sheet_model.h"
#include "spreadsheet/sheet_script_editor.h"

namespace {

// Sets the script length, and so the last top line the editor benchmark may scroll to; it also
// caps the steps in pageThrough.
constexpr int kLines = 5000;

// Repeats a six-line pattern chosen by i % 6, with i folded into three of the lines. For example,
// i = 7 gives case 1: an assignment with a quoted text holding apostrophes, a MEUCOMANDO call and
// a trailing comment ending in "7". Every colour category therefore appears within each six lines.
std::vector<std::string> scriptLines() {
    std::vector<std::string> lines;
    lines.reserve(kLines);
    for (int i = 0; i < kLines; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 6) {
            case 0: lines.push_back("IF CELULA(1, " + n + ") > 10 THEN"); break;
            case 1: lines.push_back("   X = \"texto 'a'\" + MEUCOMANDO(A1 * 2) ' comentario " + n); break;
            case 2: lines.push_back("   FOR I = 1 TO " + n); break;
            case 3: lines.push_back("      PLANILHA.TEXTO(3, I, &HFF + 2.5)"); break;
            case 4: lines.push_back("   NEXT"); break;
            default: lines.push_back("END IF"); break;
        }
    }
    return lines;
}

// The members must stay in this order: e is bound to form.MPrograma, so form has to be built
// before e.
struct Editor {
    std::unique_ptr<spreadsheet::TLGEX> sheet = std::make_unique<spreadsheet::TLGEX>(nullptr);
    spreadsheet::TF_ALGEX_Script form;
    controls::TLREdit& e = *form.MPrograma;
    Editor() {
        sheet->DesenhaSempre = false;
        // Sets resp to true only for the name MEUCOMANDO and leaves the other outputs untouched,
        // so MEUCOMANDO is the one application command the sheet knows here.
        sheet->OnScript = [](const std::string& nome, std::int32_t&, std::int32_t&, std::int32_t, std::string&,
                             double&, foundation::ScriptParamBlock*, bool&, bool& resp) {
            resp = nome == "MEUCOMANDO";
        };
        form.Sheet = sheet.get();
        database::TStringList l;
        l.lines = scriptLines();
        e.SetLines(l);
        form.resize(800, 600);
        form.show();
        // Handles the pending show and layout events now, so that the first measured paint does
        // not pay for them.
        QApplication::processEvents();
        e.setFocus();
    }
};

// Colours the same categories with regular expressions in five passes. Each setFormat overwrites
// what an earlier pass set, so the order decides ties. Operators and numbers go first, then
// parentheses, keywords and quoted texts, and the comment last. For example, a keyword inside a
// quoted text ends up in the quoted colour.
class Highlighter : public QSyntaxHighlighter {
public:
    explicit Highlighter(QTextDocument* d) : QSyntaxHighlighter(d) {
        keyword_.setForeground(QColor(255, 238, 119));
        number_.setForeground(QColor(255, 119, 17));
        paren_.setForeground(QColor(238, 255, 238));
        quoted_.setForeground(QColor(119, 238, 255));
        comment_.setForeground(QColor(128, 128, 128));
    }

protected:
    void highlightBlock(const QString& text) override {
        // The static expressions are compiled once, on the first block, and shared by every later
        // call. \b keeps MEUCOMANDO from matching inside a longer word, and PLANILHA\.TEXTO
        // matches the dotted name as one word.
        static const QRegularExpression words(
            "\\b(DIM|FOR|TO|NEXT|GOSUB|IF|THEN|ELSE|RETURN|FUNCTION|STRING|AS|WHILE|INCLUDE|WEND|REPEAT|UNTIL|ENDIF|"
            "NOT|AND|OR|GOTO|END|CELULA|MEUCOMANDO|PLANILHA\\.TEXTO)\\b",
            QRegularExpression::CaseInsensitiveOption);
        // The lookarounds reject digits that touch letters, underscores, dots or other digits. So
        // "A1" in MEUCOMANDO(A1 * 2) stays uncoloured while "2" is coloured, "2.5" is one match,
        // and "&HFF" matches through the second alternative.
        static const QRegularExpression numbers("(?<![A-Za-z_.0-9])[0-9][0-9.]*(?![A-Za-z_])|&[HhBb][0-9A-Fa-f]+");
        static const QRegularExpression operators("[,=><+\\-/*&:;]");
        static const QRegularExpression parens("[()]");
        // The closing quote is optional, so an unterminated quoted text runs to the end of the
        // line.
        static const QRegularExpression quoted("\"[^\"]*\"?");
        // Matches an apostrophe only when no double quote follows it on the line. In `X = "texto
        // 'a'" + ...`, both apostrophes around a are followed by a quote and fail, so the match
        // starts at the apostrophe before "comentario".
        static const QRegularExpression comment("'[^\"]*$");
        // Operators and numbers share the number_ format, so one loop serves both.
        for (const QRegularExpression* re : {&operators, &numbers}) {
            for (auto it = re->globalMatch(text); it.hasNext();) {
                const auto m = it.next();
                setFormat(int(m.capturedStart()), int(m.capturedLength()), number_);
            }
        }
        for (auto it = parens.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            setFormat(int(m.capturedStart()), 1, paren_);
        }
        for (auto it = words.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            setFormat(int(m.capturedStart()), int(m.capturedLength()), keyword_);
        }
        for (auto it = quoted.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            setFormat(int(m.capturedStart()), int(m.capturedLength()), quoted_);
        }
        // Because the match is anchored at the line end, a line gets at most one comment span.
        const auto c = comment.match(text);
        if (c.hasMatch()) setFormat(int(c.capturedStart()), int(c.capturedLength()), comment_);
    }

private:
    QTextCharFormat keyword_, number_, paren_, quoted_, comment_;
};

struct PlainEdit : bench_support::HighlightedPlainEdit<Highlighter> {
    PlainEdit() : HighlightedPlainEdit(scriptLines()) {}
};

using bench_support::PaintPending;

void BM_ScriptEditorPageThrough(benchmark::State& state) {
    Editor ed;
    controls::TLREdit& e = ed.e;
    for (auto _ : state) {
        e.ScrollTo(1, 1);
        e.Redraw();
        const int step = std::max(1, e.VisibleLineCount());
        for (int top = 1 + step; top <= kLines; top += step)
            e.HandleScroll(Qt::Vertical, controls::TLREdit::sbThumbTrack, top);
    }
    state.counters["lines_per_page"] = e.VisibleLineCount();
}
BENCHMARK(BM_ScriptEditorPageThrough)->Unit(benchmark::kMillisecond);

// The repaint paints the top page at once. Each step then moves one pageStep and flushes the
// posted update, so only the newly exposed part is painted. guard bounds the loop at kLines steps
// even if the value never reaches the maximum.
void pageThrough(PlainEdit& e) {
    QScrollBar* sb = e.verticalScrollBar();
    sb->setValue(0);
    e.viewport()->repaint();
    for (int guard = 0; sb->value() < sb->maximum() && guard < kLines; ++guard) {
        sb->setValue(sb->value() + sb->pageStep());
        PaintPending();
    }
}

// Rehighlighting inside the timed loop charges the Qt view for colouring the whole document, as
// when the script is opened.
void BM_QPlainTextEditHighlightAndPageThrough(benchmark::State& state) {
    PlainEdit e;
    for (auto _ : state) {
        e.highlighter->rehighlight();
        pageThrough(e);
    }
}
BENCHMARK(BM_QPlainTextEditHighlightAndPageThrough)->Unit(benchmark::kMillisecond);

// The formats stored when the highlighter was made are reused, so this figure is painting alone.
void BM_QPlainTextEditPageThroughOnly(benchmark::State& state) {
    PlainEdit e;
    for (auto _ : state) pageThrough(e);
    state.counters["lines_per_page"] = e.verticalScrollBar()->pageStep();
}
BENCHMARK(BM_QPlainTextEditPageThroughOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_support::RunWithQApplication(argc, argv); }
