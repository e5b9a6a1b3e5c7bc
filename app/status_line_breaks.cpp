#include "app/status_line_breaks.h"

#include <QTextLayout>
#include <QTextOption>

namespace app {
namespace {

// The start of the character that ends at `end` (a surrogate pair is one).
qsizetype characterStart(const QString& text, qsizetype end) {
    if (end >= 2 && text[end - 1].isLowSurrogate() && text[end - 2].isHighSurrogate()) return end - 2;
    return end - 1;
}

// The advance of the character from `at` to `end`, measured alone.
int advanceOf(const QString& text, qsizetype at, qsizetype end, const QFontMetrics& metrics) {
    return end - at == 1 ? metrics.horizontalAdvance(text[at]) : metrics.horizontalAdvance(text.mid(at, end - at));
}

// `word`, wider than `width`, in pieces of that width, one a line.
QString brokenWord(const QString& word, const QFontMetrics& metrics, int width) {
    QString out;
    out.reserve(word.size() + word.size() / 8 + 8);
    qsizetype from = 0;
    while (from < word.size()) {
        // As many characters as their advances, added up, allow; at least one.
        const qsizetype first = CharacterEnd(word, from);
        qsizetype end = first;
        qint64 used = advanceOf(word, from, first, metrics);
        while (end < word.size()) {
            const qsizetype next = CharacterEnd(word, end);
            used += advanceOf(word, end, next, metrics);
            if (used > width) break;
            end = next;
        }
        // The piece as drawn, its letters shaped together, may be a little
        // wider than its letters one by one.
        while (end > first && metrics.horizontalAdvance(word.mid(from, end - from)) > width)
            end = characterStart(word, end);
        if (end < word.size() && word[end] == kEllipsis[0] && end > first) end = characterStart(word, end);
        out += QStringView(word).mid(from, end - from);
        if (end < word.size()) out += '\n';
        from = end;
    }
    return out;
}

}  // namespace

qsizetype CharacterEnd(const QString& text, qsizetype at) {
    return at + (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2 : 1);
}

QString BreakWideWords(const QString& line, const QFontMetrics& metrics, int width) {
    QString out;
    out.reserve(line.size() + 8);
    qsizetype at = 0;
    while (at < line.size()) {
        qsizetype end = at;
        while (end < line.size() && !line[end].isSpace()) ++end;
        const QString word = line.mid(at, end - at);
        out += metrics.horizontalAdvance(word) > width ? brokenWord(word, metrics, width) : word;
        at = end;
        while (at < line.size() && line[at].isSpace()) out += line[at++];
    }
    return out;
}

qsizetype CharactersWithin(const QString& text, const QFontMetrics& metrics, qint64 room, qsizetype most) {
    qsizetype end = 0;
    qint64 used = 0;
    while (end < text.size()) {
        const qsizetype next = CharacterEnd(text, end);
        used += advanceOf(text, end, next, metrics);
        if (used > room || next > most) break;
        end = next;
    }
    return end;
}

QStringList WrappedLines(const QString& text, const QFont& font, int width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QStringList lines;
    for (const QString& paragraph : text.split('\n')) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        const qsizetype before = lines.size();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        if (lines.size() == before) lines << QString();
    }
    return lines;
}

}  // namespace app
