// The formula dialog and its use by the grid.
#include "spreadsheet/sheet_formula_dialog.h"

#include <QEvent>
#include <QLabel>

#include "foundation/general_utils.h"
#include "foundation/translation.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "spreadsheet/sheet_model.h"

namespace spreadsheet {

namespace {

// Copies the colour of the given role into the edit's background (Base). The constructor uses this
// to give each edit the button colour until its first key press.
void setEditColour(QLineEdit* edit, QPalette::ColorRole role) {
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, edit->palette().color(role));
    edit->setPalette(p);
}

}  // namespace

TF_ALGEX_Formula::TF_ALGEX_Formula(platform::Component* owner, QWidget* parent) : QDialog(parent), Component(owner) {
    using platform::toQString;
    setName("F_ALGEX_Formula");
    setWindowTitle(toQString("F\xF3rmula e defini\xE7\xF5" "es de nomes"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(420, 130);
    auto label = [this](const char* name, const char* text, int top) {
        auto* l = new platform::Control<QLabel>(this, this);
        l->setName(name);
        l->setText(toQString(text));
        l->setGeometry(8, top, 80, 21);
    };
    auto edit = [this](const char* name, int top) {
        auto* e = new platform::Control<QLineEdit>(this, this);
        e->setName(name);
        e->setGeometry(90, top, 320, 23);
        // Each edit starts with the button colour as its background. eventFilter sets the default
        // palette back on the first key press, so a tinted edit is one that counts as unchanged.
        setEditColour(e, QPalette::Button);
        // The filter is what sets FormulaChanged and NameChanged, so both edits must route their
        // events through this dialog.
        e->installEventFilter(this);
        return e;
    };
    label("Label1", "F\xF3rmula:", 12);
    EFormula = edit("EFormula", 10);
    label("Label2", "Nome:", 46);
    ENome = edit("ENome", 44);
    auto button = [this](const char* name, const char* caption, int left) {
        auto* b = new platform::Control<QPushButton>(this, this);
        b->setName(name);
        b->setText(toQString(caption));
        b->setGeometry(left, 90, 90, 27);
        return b;
    };
    Button1 = button("Button1", "&OK", 224);
    Button2 = button("Button2", "&Cancelar", 320);
    Button1->setDefault(true);
    // FormulaDialog applies the flagged changes only when the dialog returns Accepted, so Cancel
    // discards everything.
    QObject::connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    QObject::connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TF_ALGEX_Formula::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The flags are cleared on each show, so a form shown again counts only the key presses made
    // since then.
    FormulaChanged = NameChanged = false;
    foundation::TranslateFormByTable(*this, false);
}

bool TF_ALGEX_Formula::eventFilter(QObject* watched, QEvent* event) {
    // Any key press counts, even one that leaves the text as it was, such as an arrow key. The
    // event then goes on to the base class as usual.
    if (event->type() == QEvent::KeyPress) {
        if (watched == EFormula) {
            FormulaChanged = true;
            EFormula->setPalette(QPalette());
        } else if (watched == ENome) {
            NameChanged = true;
            ENome->setPalette(QPalette());
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TLGEX::FormulaDialog() {
    std::vector<CellRange> ranges;
    for (std::int32_t i = 0; i < SelectionCount(); ++i) ranges.push_back(GetSelection(i));
    // With no selection, the current cell (Col, Row) becomes a one-cell range. The formula shown
    // is always that of the first range's top-left cell.
    if (ranges.empty()) ranges.push_back(CellRange{Col, Row, Col, Row});
    const auto count = static_cast<std::int32_t>(ranges.size());
    TF_ALGEX_Formula form(this, this);
    form.EFormula->setText(platform::toQString(GetCellFormula(ranges[0].Left, ranges[0].Top)));
    // The old name is kept so that SetRangeName can tell which name it replaces.
    const std::string oldName = GetRangeName(ranges.data(), count);
    form.ENome->setText(platform::toQString(oldName));
    if (platform::ui().showModalForm(form) != QDialog::Accepted) return;
    if (form.FormulaChanged) {
        std::string formula = platform::fromQString(form.EFormula->text());
        const std::size_t a = formula.find_first_not_of(' '), b = formula.find_last_not_of(' ');
        // Trims spaces at both ends. For example, "  A1+2 " becomes "A1+2", and then "=A1+2" on
        // the next line. An all-space entry becomes empty and is stored as empty, with no '='
        // added.
        formula = a == std::string::npos ? std::string() : formula.substr(a, b - a + 1);
        if (!formula.empty() && formula[0] != '=') formula.insert(formula.begin(), '=');
        // Every cell of every range gets the same text; references are not shifted from cell to
        // cell.
        for (const CellRange& range : ranges)
            forEachCell(range.Left, range.Top, range.Right, range.Bottom,
                        [&](std::int32_t c, std::int32_t r) { SetCellFormula(c, r, formula); });
    }
    if (form.NameChanged) {
        CellRange* block = AllocRanges(count);
        for (std::int32_t i = 0; i < count; ++i) block[i] = ranges[static_cast<std::size_t>(i)];
        // The name is uppercased and then trimmed, so " total " is stored as "TOTAL". An empty
        // name is passed on as is.
        std::string name = platform::upperText(platform::fromQString(form.ENome->text()));
        const std::size_t a = name.find_first_not_of(' '), b = name.find_last_not_of(' ');
        name = a == std::string::npos ? std::string() : name.substr(a, b - a + 1);
        SetRangeName(block, count, oldName, name);
    }
    // Runs after any accepted dialog, even when neither flag was set.
    RepaintAll();
}

}  // namespace spreadsheet
