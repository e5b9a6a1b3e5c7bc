#pragma once
// The main of the benchmarks that need widgets: a QApplication (offscreen
// unless the environment chooses a platform), then the benchmarks; and what
// the editor benchmarks share to set up their QPlainTextEdit counterpart.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFont>
#include <QPlainTextEdit>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench_support {

inline int RunWithQApplication(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Paints what a view has marked for painting (after a scroll: the uncovered
// part only), as the event loop would.
inline void PaintPending() { QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); }

// A QPlainTextEdit holding `lines` in 12-pixel Liberation Mono without
// wrapping, coloured by a Highlighter made once the text is in, then shown
// at 800 x 600 with the focus.
template <class Highlighter>
struct HighlightedPlainEdit : QPlainTextEdit {
    Highlighter* highlighter;
    explicit HighlightedPlainEdit(const std::vector<std::string>& lines) {
        QFont f("Liberation Mono");
        f.setPixelSize(12);
        setFont(f);
        setLineWrapMode(QPlainTextEdit::NoWrap);
        QString all;
        for (const std::string& l : lines) all += QString::fromStdString(l) + "\n";
        setPlainText(all);
        highlighter = new Highlighter(document());
        resize(800, 600);
        show();
        QApplication::processEvents();
        setFocus();
    }
};

}  // namespace bench_support
