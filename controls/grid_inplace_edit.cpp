#include "controls/grid_inplace_edit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "controls/grid_base.h"
#include "platform/text1252.h"

namespace controls {

TGrids1_InplaceEdit::TGrids1_InplaceEdit(TGrids1_CustomGrid* grid, QWidget* parent)
    : platform::Control<QLineEdit>(grid, parent), grid_(grid) {
    hide();
    setFrame(false);
    setFocusPolicy(Qt::ClickFocus);
    QObject::connect(this, &QLineEdit::textEdited, this, [this](const QString&) { grid_->StoreEditorText(); });
}

void TGrids1_InplaceEdit::LoadEditorContents() {
    const std::int32_t col = grid_->CurrentCol(), row = grid_->CurrentRow();
    setText({});
    setInputMask(TranslateEditMask(grid_->ReadEditMask(col, row)));
    setText(platform::toQString(grid_->ReadEditText(col, row)));
    const std::int32_t limit = grid_->EditTextLimit();
    setMaxLength(limit > 0 ? limit : 32767);
    setReadOnly(limit == -1);
}

void TGrids1_InplaceEdit::keyPressEvent(QKeyEvent* e) {
    const int k = e->key();
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    auto toGrid = [&] {
        int key = k;
        grid_->GridKeyDown(key, e->modifiers());
    };
    switch (k) {
        case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_PageUp: case Qt::Key_PageDown:
        case Qt::Key_Escape:
            toGrid();
            return;
        case Qt::Key_Tab: case Qt::Key_Backtab:
            if (grid_->HasOption(goTabs)) { toGrid(); return; }
            break;
        case Qt::Key_Return: case Qt::Key_Enter:
            grid_->GridKeyPress(13);
            return;
        case Qt::Key_Left:
            if (ctrl || (cursorPosition() == 0 && !hasSelectedText())) { toGrid(); return; }
            break;
        case Qt::Key_Right:
            if (ctrl || (cursorPosition() == text().size() && !hasSelectedText())) { toGrid(); return; }
            break;
        case Qt::Key_Home: case Qt::Key_End:
            if (ctrl) { toGrid(); return; }
            break;
        default: break;
    }
    const bool modifies = !e->text().isEmpty() || k == Qt::Key_Backspace || k == Qt::Key_Delete ||
                          e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut);
    if (modifies && !grid_->EditorMayModify()) {
        QApplication::beep();
        return;
    }
    if (!e->text().isEmpty() && e->text()[0].unicode() >= 32) {
        const std::string ch = platform::fromQString(e->text());
        if (!ch.empty() && !grid_->EditorAcceptsKey(ch[0])) {
            QApplication::beep();
            return;
        }
    }
    QLineEdit::keyPressEvent(e);
}

void TGrids1_InplaceEdit::mouseDoubleClickEvent(QMouseEvent* e) {
    QLineEdit::mouseDoubleClickEvent(e);
    if (grid_->OnDblClick) grid_->OnDblClick(grid_);
}

void TGrids1_InplaceEdit::mousePressEvent(QMouseEvent* e) {
    const quint64 clickTime = ClickTime;
    ClickTime = 0;
    if (e->button() == Qt::LeftButton && clickTime != 0 && e->timestamp() >= clickTime &&
        e->timestamp() - clickTime < quint64(QApplication::doubleClickInterval())) {
        mouseDoubleClickEvent(e);
        return;
    }
    QLineEdit::mousePressEvent(e);
}

void TGrids1_InplaceEdit::wheelEvent(QWheelEvent* e) { QCoreApplication::sendEvent(grid_, e); }

void TGrids1_InplaceEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    const QWidget* now = QApplication::focusWidget();
    if (e->reason() != Qt::ActiveWindowFocusReason && !(now && (now == grid_ || grid_->isAncestorOf(now))))
        grid_->DoExit();
}

QString TranslateEditMask(const std::string& mask) {
    if (mask.empty()) return {};
    // Fields: the mask, whether literals are kept (ignored here), the blank character.
    std::string body = mask;
    char blank = '_';
    const size_t semi = body.find(';');
    if (semi != std::string::npos) {
        const size_t second = body.find(';', semi + 1);
        if (second != std::string::npos && second + 1 < body.size()) blank = body[second + 1];
        body.resize(semi);
    }
    std::string out;
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        switch (c) {
            case '!': break;  // leading blanks: Qt trims by itself
            case '\\':
                if (i + 1 < body.size()) { out += '\\'; out += body[++i]; }
                break;
            case 'L': out += 'A'; break;  // letter required
            case 'l': out += 'a'; break;
            case 'A': out += 'N'; break;  // letter or digit required
            case 'a': out += 'n'; break;
            case 'C': out += 'X'; break;  // any character required
            case 'c': out += 'x'; break;
            case '0': out += '9'; break;  // digit required
            case '9': out += '0'; break;  // digit optional
            case '#': out += '#'; break;
            case '>': out += '>'; break;
            case '<': out += '<'; break;
            case ':': case '/': out += c; break;
            case '_': out += ' '; break;
            default:
                if (std::string("AaNnXx90Dd#HhBb><!{}[];\\").find(c) != std::string::npos) {
                    out += '\\';
                }
                out += c;
                break;
        }
    }
    out += ';';
    out += blank;
    return platform::toQString(out);
}

}  // namespace controls
