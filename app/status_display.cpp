#include "app/status_display.h"

#include <QFontMetrics>
#include <QLabel>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <string>

#include "app/status_line_breaks.h"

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

// At a size above the smallest, a quoted part shortened to make room keeps
// at least this many characters; else the letters get smaller first.
constexpr qsizetype kQuotedKept = 20;
// However narrow its characters, no more of a quoted part than this could
// be read on the label.
constexpr qsizetype kMostQuoted = 4096;

// A status as the line shows it: its first line, the browser's words around
// the quoted part; the browser's notes; the tool's lines.
struct StatusParts {
    QString before, quoted, after;
    QStringList notes, tool;

    QString whole() const { return (QStringList{before + quoted + after} + notes + tool).join('\n'); }
};

StatusParts statusParts(const StatusLine& status) {
    const std::string_view text = status.text;
    TextSpan quote = status.quoted;
    // Only a part of the first line is quoted; none stands at its end.
    if (quote.size == 0 || quote.at + quote.size > text.size() ||
        text.substr(0, quote.at).find_first_of("\r\n") != std::string_view::npos)
        quote = {std::min(text.find_first_of("\r\n"), text.size()), 0};
    StatusParts parts;
    parts.before = StatusDisplayText(text.substr(0, quote.at));
    parts.quoted = StatusDisplayText(text.substr(quote.at, quote.size)).replace('\n', ' ');
    parts.tool = StatusDisplayText(text.substr(quote.at + quote.size)).split('\n');
    parts.after = parts.tool.takeFirst();
    for (const std::string& note : status.notes)
        if (!note.empty()) parts.notes << StatusDisplayText(note);
    return parts;
}

// A tool line on one line of `width`, ended by "…" when it is cut, or when
// `more` (lines after it left out) and it is not cut already.
QString toolLineShown(const QString& line, const QFontMetrics& metrics, int width, bool more) {
    const QString kept = line.left(CharactersWithin(line, metrics, 2 * qint64(width), kMostQuoted));
    QString shown = metrics.elidedText(kept.size() < line.size() ? kept + kEllipsis : kept, Qt::ElideRight, width);
    if (!more || shown.endsWith(kEllipsis)) return shown;
    return metrics.elidedText(kept + " " + kEllipsis, Qt::ElideRight, width);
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

// The status's text at the label's font as set: the first line with the
// quoted part as given, the notes, then the first `toolLines` of the tool's
// lines (each on one line; with none of them, " …" ending the browser's
// words when there are any).
class Composer {
public:
    Composer(QLabel& label, const StatusParts& parts)
        : label_(label),
          parts_(parts),
          metrics_(label.font()),
          // A few pixels of room: the label's own layout measures its words
          // with the same metrics, rounded its own way.
          width_(label.contentsRect().width() - 4) {
        for (const QString& note : parts.notes) notes_ << BreakWideWords(note, metrics_, width_);
        // All the label's lines end to end, and one more: no more of the
        // quoted part can be shown.
        lines_ = label.contentsRect().height() / std::max(1, metrics_.lineSpacing()) + 1;
        quotedRoom_ = CharactersWithin(parts.quoted, metrics_, (lines_ + 1) * width_, kMostQuoted);
    }

    QString text(const QString& quoted, qsizetype toolLines) const {
        const qsizetype tools = parts_.tool.size();
        QString first = parts_.before + quoted + parts_.after;
        const QStringList* notes = &notes_;
        QStringList marked;
        if (toolLines == 0 && tools > 0) {
            if (notes_.isEmpty()) {
                first += " " + kEllipsis;
            } else {
                marked = notes_;
                marked.last() = BreakWideWords(parts_.notes.last() + " " + kEllipsis, metrics_, width_);
                notes = &marked;
            }
        }
        QStringList lines{BreakWideWords(first, metrics_, width_)};
        lines += *notes;
        for (qsizetype i = 0; i < toolLines; ++i)
            lines << toolLineShown(parts_.tool[i], metrics_, width_, i + 1 == toolLines && toolLines < tools);
        return lines.join('\n');
    }

    // The quoted part whole, with the most tool lines that fit, `fewest` at
    // least.
    std::optional<QString> wholeQuote(qsizetype fewest) const {
        if (quotedRoom_ < parts_.quoted.size()) return std::nullopt;
        for (qsizetype kept = std::min(parts_.tool.size(), lines_); kept >= fewest; --kept)
            if (QString shown = text(parts_.quoted, kept); fitsIn(label_, shown)) return shown;
        return std::nullopt;
    }

    // The quoted part shortened to as many characters as fit, `least` at
    // least, "…" after them, with `toolLines` of the tool's lines.
    std::optional<QString> shortenedQuote(qsizetype least, qsizetype toolLines) const {
        const auto shown = [&](qsizetype kept) {
            return text(parts_.quoted.left(kept) + kEllipsis, toolLines);
        };
        // Never within a surrogate pair.
        const auto start = [&](qsizetype n) { return n > 0 && parts_.quoted[n - 1].isHighSurrogate() ? n - 1 : n; };
        qsizetype most = std::min(quotedRoom_, parts_.quoted.size() - 1);
        least = start(least);
        if (least > most || !fitsIn(label_, shown(least))) return std::nullopt;
        // The most characters that fit lie from `least` to `most`.
        while (least < most) {
            const qsizetype middle = start(least + (most - least + 1) / 2);
            if (middle > least && fitsIn(label_, shown(middle)))
                least = middle;
            else
                most = middle - 1;
        }
        QString best = shown(least);
        label_.setText(best);
        return best;
    }

    // The browser's words alone, with the quoted part left out: the lines
    // that fit, the last one ended by "…".
    QString cutToRoom() const {
        const QStringList lines = WrappedLines(text(parts_.quoted.isEmpty() ? QString() : kEllipsis, 0),
                                               label_.font(), width_);
        QString shown;
        for (qsizetype kept = std::min(lines_, lines.size()); kept >= 1; --kept) {
            shown = (lines.mid(0, kept - 1) +
                     QStringList{metrics_.elidedText(lines[kept - 1] + kEllipsis, Qt::ElideRight, width_)})
                        .join('\n');
            if (fitsIn(label_, shown)) break;
        }
        return shown;
    }

private:
    QLabel& label_;
    const StatusParts& parts_;
    QFontMetrics metrics_;
    int width_;
    QStringList notes_;
    qsizetype lines_ = 1;       // more lines than the label can hold
    qsizetype quotedRoom_ = 0;  // no more of the quoted part can be shown
};

// The text shown for `parts`, the label's font set to its size.
QString fittedText(QLabel& label, const StatusParts& parts) {
    QFont font = label.font();
    const qsizetype oneTool = std::min<qsizetype>(1, parts.tool.size());
    for (int pixels = kStatusPixels; pixels >= kSmallestStatusPixels; --pixels) {
        font.setPixelSize(pixels);
        label.setFont(font);
        const Composer composer(label, parts);
        if (auto shown = composer.wholeQuote(oneTool)) return *shown;
        // A long quote is shortened at this size; a short one gets smaller
        // letters first, as the browser's words do.
        const qsizetype least = pixels == kSmallestStatusPixels ? 0 : kQuotedKept;
        if (parts.quoted.size() > least)
            if (auto shown = composer.shortenedQuote(least, oneTool)) return *shown;
    }
    // Even at the smallest size the browser's words do not fit with one tool
    // line: they alone, a mark that the tool's lines are left out; if even
    // they need more lines than there are, the lines that fit.
    const Composer composer(label, parts);
    if (auto shown = composer.wholeQuote(0)) return *shown;
    if (!parts.quoted.isEmpty())
        if (auto shown = composer.shortenedQuote(0, 0)) return *shown;
    return composer.cutToRoom();
}

}  // namespace

void ShowFittedStatus(QLabel& label, const StatusLine& status) {
    const StatusParts parts = statusParts(status);
    const QString whole = parts.whole();
    const QString shown = fittedText(label, parts);
    label.setText(shown);
    label.setToolTip(shown == whole ? QString() : whole);
}

}  // namespace app
