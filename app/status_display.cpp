#include "app/status_display.h"

#include <QFontMetrics>
#include <QLabel>
#include <QStringList>
#include <algorithm>
#include <string>

#include "platform/base/text1252.h"

namespace app {

QString StatusDisplayText(std::string_view text) {
    constexpr char kEsc = '\x1b', kBel = '\x07';
    std::string kept;
    kept.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == static_cast<unsigned char>(kEsc)) {
            // ESC [ parameters intermediates final (colours, cursor moves);
            // ESC ] ... BEL or ESC \ (titles); otherwise ESC, intermediates
            // and one final character.
            size_t j = i + 1;
            if (j < text.size() && text[j] == '[') {
                ++j;
                while (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x20 &&
                       static_cast<unsigned char>(text[j]) <= 0x3F)
                    ++j;
                if (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x40 &&
                    static_cast<unsigned char>(text[j]) <= 0x7E)
                    ++j;
            } else if (j < text.size() && text[j] == ']') {
                while (j < text.size() && text[j] != kBel && !(text[j] == kEsc && j + 1 < text.size() && text[j + 1] == '\\'))
                    ++j;
                j += j < text.size() && text[j] == kEsc ? 2 : 1;
            } else {
                // intermediates, then the final character ("ESC ( B")
                while (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x20 &&
                       static_cast<unsigned char>(text[j]) <= 0x2F)
                    ++j;
                ++j;
            }
            i = std::min(j, text.size());
            continue;
        }
        if (c == '\t') {
            kept.push_back(' ');
        } else if (c == '\r') {
            kept.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            kept.push_back(static_cast<char>(c));
        }
        ++i;
    }
    QString shown = platform::toQString(kept);
    // The other controls, C1 ones (1252's undefined bytes) included, are
    // shown as a visible replacement.
    for (QChar& ch : shown) {
        const char16_t u = ch.unicode();
        if ((u < 0x20 && u != '\n') || (u >= 0x7F && u <= 0x9F)) ch = QChar(0xFFFD);
    }
    return shown;
}

namespace {

const QString kEllipsis = QString(QChar(0x2026));

// The characters of `word` from `from` that fit `width`: at least one whole
// character (a surrogate pair is one).
qsizetype fittingPrefix(const QString& word, qsizetype from, const QFontMetrics& metrics, int width) {
    qsizetype end = from;
    while (end < word.size()) {
        qsizetype next = end + (word[end].isHighSurrogate() && end + 1 < word.size() ? 2 : 1);
        if (end > from && metrics.horizontalAdvance(word.mid(from, next - from)) > width) break;
        end = next;
    }
    return end - from;
}

// `line` with a line break inside each word wider than `width`: the label
// breaks lines between words only, and such a word would run past its edge.
QString breakWideWords(const QString& line, const QFontMetrics& metrics, int width) {
    QString out;
    out.reserve(line.size() + 8);
    qsizetype at = 0;
    while (at < line.size()) {
        qsizetype end = at;
        while (end < line.size() && !line[end].isSpace()) ++end;
        qsizetype from = at;
        while (metrics.horizontalAdvance(line.mid(from, end - from)) > width) {
            const qsizetype n = fittingPrefix(line, from, metrics, width);
            out += line.mid(from, n) + '\n';
            from += n;
        }
        out += line.mid(from, end - from);
        at = end;
        while (at < line.size() && line[at].isSpace()) out += line[at++];
    }
    return out;
}

// A tool line on one line of `width`, ended by "…" when it is cut, or when
// `more` (lines after it left out) and it is not cut already.
QString toolLineShown(const QString& line, const QFontMetrics& metrics, int width, bool more) {
    QString shown = metrics.elidedText(line, Qt::ElideRight, width);
    if (!more || shown.endsWith(kEllipsis)) return shown;
    return metrics.elidedText(line + " " + kEllipsis, Qt::ElideRight, width);
}

// Whether `text` fits the label, by the label's own layout and by the
// font's metrics alike (they count a line's height each their own way).
bool fitsIn(QLabel& label, const QString& text) {
    label.setText(text);
    const QRect room = label.contentsRect();
    const QRect needed =
        QFontMetrics(label.font()).boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text);
    return label.heightForWidth(label.width()) <= label.height() && needed.height() <= room.height() &&
           needed.width() <= room.width();
}

}  // namespace

void ShowFittedStatus(QLabel& label, const StatusLine& status) {
    QStringList own, tool = StatusDisplayText(status.text).split('\n');
    own << tool.takeFirst();
    for (const std::string& note : status.notes)
        if (!note.empty()) own << StatusDisplayText(note);
    const QString whole = (own + tool).join('\n');
    // A few pixels of room: the label's own layout measures its words with
    // the same metrics, rounded its own way.
    const int width = label.contentsRect().width() - 4;
    QFont font = label.font();
    QString shown;
    for (int pixels = kStatusPixels; pixels >= kSmallestStatusPixels; --pixels) {
        font.setPixelSize(pixels);
        label.setFont(font);
        const QFontMetrics metrics(font);
        QStringList ownShown;
        for (const QString& line : own) ownShown << breakWideWords(line, metrics, width);
        // From every tool line down to one (or none when there are none).
        for (qsizetype kept = tool.size(); kept >= std::min<qsizetype>(1, tool.size()); --kept) {
            QStringList lines = ownShown;
            for (qsizetype i = 0; i < kept; ++i)
                lines << toolLineShown(tool[i], metrics, width, i + 1 == kept && kept < tool.size());
            shown = lines.join('\n');
            if (fitsIn(label, shown)) {
                label.setToolTip(shown == whole ? QString() : whole);
                return;
            }
        }
    }
    // The browser's words and one tool line do not fit even at the smallest
    // size: the words alone, a mark that the tool's lines are left out.
    QStringList lines = own;
    if (!tool.isEmpty()) lines.last() += " " + kEllipsis;
    const QFontMetrics metrics(font);
    for (QString& line : lines) line = breakWideWords(line, metrics, width);
    label.setText(lines.join('\n'));
    label.setToolTip(whole);
}

}  // namespace app
