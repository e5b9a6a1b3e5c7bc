// The script text editor against QPlainTextEdit with a QSyntaxHighlighter, at
// 800 x 600 offscreen on a 20,000-line script whose keywords, strings and
// comments both colour alike: a full repaint per page step through the file
// (200 steps), and 1,000 typed characters each painted. The goal: ahead of
// QPlainTextEdit on both. The editor paints at once (its walk); the Qt view
// paints what it marked when its pending update requests are handled, as the
// event loop would.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <string>
#include <vector>

#include "bench/qt_bench_support.h"
#include "controls/text_editor.h"
#include "platform/base/text1252.h"

namespace {

constexpr int kLines = 20000;
constexpr int kPageSteps = 200;
constexpr int kTyped = 1000;
// The same seven words as the Highlighter's pattern, so both views colour the same keywords.
const char* const kKeywords[] = {"SE", "ENTAO", "SENAO", "FIM", "PARA", "ATE", "FACA"};

std::vector<std::string> scriptLines() {
    std::vector<std::string> lines;
    lines.reserve(kLines);
    for (int i = 0; i < kLines; ++i) {
        switch (i % 5) {
            case 0: lines.push_back("SE contador" + std::to_string(i) + " > 10 ENTAO"); break;
            case 1: lines.push_back("   valor.total = valor.total + " + std::to_string(i) + " // soma a parcela"); break;
            case 2: lines.push_back("   MENSAGEM(\"Linha " + std::to_string(i) + " processada\", 3)"); break;
            case 3: lines.push_back("SENAO PARA k = 1 ATE 20 FACA tabela[k] = k * 2"); break;
            default: lines.push_back("FIM"); break;
        }
    }
    return lines;
}

// The dot counts as a word character, so valor.total is read as one word and never as a keyword.
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

// The editor's colouring: black text, blue keywords, maroon strings, green comments.
void colourLine(controls::TLREdit& e, const std::string& line) {
    // Each call starts the line from black. Columns here count from 1, so 0 to 1000 covers any
    // line of this script.
    e.SetCharColors(0, 1000, platform::clBlack);
    const int n = int(line.size());
    for (int i = 0; i < n;) {
        // Strings are tested before comments, so a // inside quotes stays maroon. Both quotes are
        // coloured. An unclosed string runs to the line's end, because j stops at n.
        if (line[size_t(i)] == '"') {
            int j = i + 1;
            while (j < n && line[size_t(j)] != '"') ++j;
            e.SetCharColors(i + 1, j + 1, platform::clMaroon);
            i = j + 1;
        } else if (line.compare(size_t(i), 2, "//") == 0) {
            // Colours from the first slash to the last column; nothing after a comment is scanned.
            e.SetCharColors(i + 1, n, platform::clGreen);
            break;
        } else if (isWordChar(line[size_t(i)])) {
            // The word at indexes i to j-1 is passed as columns i+1 to j. For "SE contador0 > 10
            // ENTAO", SE is columns 1 to 2.
            int j = i;
            while (j < n && isWordChar(line[size_t(j)])) ++j;
            const std::string word = line.substr(size_t(i), size_t(j - i));
            for (const char* k : kKeywords)
                if (word == k) e.SetCharColors(i + 1, j, platform::clBlue);
            i = j;
        } else {
            ++i;
        }
    }
}

struct Editor : controls::TLREdit {
    // Everything is made ready before any timing: the font, the hooks and the 20,000 lines are
    // set, the 800 x 600 window is shown, and its first events are handled.
    Editor() : TLREdit(nullptr, nullptr) {
        Font.Name = "Courier New";
        Font.setHeight(-12);
        Color = platform::clWhite;
        Loaded();
        // The line hook recolours from the line's text on each call, so the cost of colouring is
        // paid in every paint.
        OnEscreveLinha = [this](platform::Component*, const std::string& line, platform::TCanvas&) { colourLine(*this, line); };
        // Each character is drawn on the editor's background colour. A PaintCharIndex of 0 keeps
        // the canvas font colour; any other index takes the colour that colourLine gave that
        // column.
        OnEscreveChar = [this](platform::Component*, char, bool&, platform::TCanvas& cnv) {
            cnv.Brush.Color = Color;
            if (PaintCharIndex > 0) cnv.Font.Color = CharColor(PaintCharIndex);
        };
        database::TStringList l;
        l.lines = scriptLines();
        SetLines(l);
        resize(800, 600);
        show();
        QApplication::processEvents();
        setFocus();
    }
};

class Highlighter : public QSyntaxHighlighter {
public:
    explicit Highlighter(QTextDocument* d) : QSyntaxHighlighter(d) {
        keyword_.setForeground(Qt::blue);
        string_.setForeground(QColor(0x80, 0, 0));
        comment_.setForeground(QColor(0, 0x80, 0));
    }

protected:
    void highlightBlock(const QString& text) override {
        // Compiled once and shared by all calls.
        static const QRegularExpression keywords("\\b(SE|ENTAO|SENAO|FIM|PARA|ATE|FACA)\\b");
        // The closing quote is optional, so an unclosed string colours to the end of the line, as
        // in the editor.
        static const QRegularExpression strings("\"[^\"]*\"?");
        static const QRegularExpression comment("//.*$");
        // Keywords first, then strings, then the comment. A later format overwrites an earlier
        // one, so a keyword inside quotes ends maroon.
        for (auto it = keywords.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            setFormat(int(m.capturedStart()), int(m.capturedLength()), keyword_);
        }
        for (auto it = strings.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            setFormat(int(m.capturedStart()), int(m.capturedLength()), string_);
        }
        const auto c = comment.match(text);
        if (c.hasMatch()) setFormat(int(c.capturedStart()), int(c.capturedLength()), comment_);
    }

private:
    QTextCharFormat keyword_, string_, comment_;
};

struct PlainEdit : bench_support::HighlightedPlainEdit<Highlighter> {
    PlainEdit() : HighlightedPlainEdit(scriptLines()) {}
};

using bench_support::PaintPending;

// Press and release go straight to the widget, synchronously. The key code is always Key_A; the
// character typed comes only from the event text.
void typeInto(QWidget* w, char c) {
    const QString text(QChar(char16_t(static_cast<unsigned char>(c))));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

void BM_TextEditorPageSteps(benchmark::State& state) {
    Editor e;
    for (auto _ : state) {
        // Each iteration goes back to the top and repaints fully, then makes 200 thumb-track moves
        // of one visible page each, and the editor paints each at once.
        e.ScrollTo(1, 1);
        e.Redraw();
        for (int i = 0; i < kPageSteps; ++i) {
            e.HandleScroll(Qt::Vertical, controls::TLREdit::sbThumbTrack, e.TopLine() + e.VisibleLineCount());
        }
    }
}
BENCHMARK(BM_TextEditorPageSteps)->Unit(benchmark::kMillisecond);

void BM_QPlainTextEditPageSteps(benchmark::State& state) {
    PlainEdit e;
    QScrollBar* sb = e.verticalScrollBar();
    for (auto _ : state) {
        // repaint paints now. Each later step only marks the view, and PaintPending handles those
        // requests as the event loop would.
        sb->setValue(0);
        e.viewport()->repaint();
        for (int i = 0; i < kPageSteps; ++i) {
            sb->setValue(sb->value() + sb->pageStep());
            PaintPending();
        }
    }
}
BENCHMARK(BM_QPlainTextEditPageSteps)->Unit(benchmark::kMillisecond);

void BM_TextEditorTyping(benchmark::State& state) {
    Editor e;
    for (auto _ : state) {
        // The caret reset is untimed. Typed characters are never removed, so the line grows by
        // 1,000 each iteration.
        state.PauseTiming();
        e.SetCaret(10, 1);
        state.ResumeTiming();
        for (int i = 0; i < kTyped; ++i) typeInto(&e, char('a' + i % 26));
    }
}
BENCHMARK(BM_TextEditorTyping)->Unit(benchmark::kMillisecond);

void BM_QPlainTextEditTyping(benchmark::State& state) {
    PlainEdit e;
    for (auto _ : state) {
        state.PauseTiming();
        // Block 1 is the script's second line. The paint caused by the cursor move is handled
        // before timing resumes.
        QTextCursor c = e.textCursor();
        c.setPosition(e.document()->findBlockByNumber(1).position() + 10);
        e.setTextCursor(c);
        PaintPending();
        state.ResumeTiming();
        for (int i = 0; i < kTyped; ++i) {
            typeInto(&e, char('a' + i % 26));
            // Each character is painted before the next, as the editor paints on each key.
            PaintPending();
        }
    }
}
BENCHMARK(BM_QPlainTextEditTyping)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_support::RunWithQApplication(argc, argv); }
