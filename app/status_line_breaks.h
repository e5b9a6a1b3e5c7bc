#pragma once
// Where the text of the line under the lists breaks, measured by a font's
// metrics: words wider than the label broken into pieces that fit, the
// lines a text takes when wrapped, and how much of a text could ever be on
// the label. Each walks its text once (a field may hold 32,767 characters),
// measuring no character twice but where a piece is checked whole.
#include <QFontMetrics>
#include <QString>
#include <QStringList>

namespace app {

// The horizontal ellipsis that marks every cut.
inline const QString kEllipsis = QString(QChar(0x2026));

// The end of the character that begins at `at` (a surrogate pair is one).
qsizetype CharacterEnd(const QString& text, qsizetype at);

// `line` with a line break inside each word wider than `width`: the label
// breaks lines between words only, and such a word would run past its edge.
// Each piece is as wide as fits, and never begins with "…": the mark of a
// cut stays on the line of the characters it follows.
QString BreakWideWords(const QString& line, const QFontMetrics& metrics, int width);

// The number of characters at the start of `text` whose advances add up to
// no more than `room` pixels, and never more than `most`: more of it cannot
// be shown where `room` is all the label's lines put end to end.
qsizetype CharactersWithin(const QString& text, const QFontMetrics& metrics, qint64 room, qsizetype most);

// The lines `text` takes when wrapped at `width` between words, a word wider
// than the line broken where it must be; its line breaks start new lines.
QStringList WrappedLines(const QString& text, const QFont& font, int width);

}  // namespace app
