/*
 * Moves values between the bound edit, memo, check box and combo controls and the field named by
 * Variavel: FillFromRecord reads the field into the control and WriteToRecord writes the control's
 * value back. The memo converts between the field's CR LF breaks and the single breaks it shows.
 * The combo can fill its items from LBancoLista when it drops down, each item carrying that
 * record's VariavelAux code as user data, and keeps the text and selection it had.
 */
#include "controls/bound_controls.h"

#include <QSignalBlocker>
#include <QStandardItemModel>

#include "database/table_component.h"
#include "foundation/general_utils.h"
#include "foundation/integer_text.h"
#include "platform/base/text1252.h"

namespace controls {

namespace {

// What every bound control does once made: the size a form starts it with.
template <class W>
void startBound(W* w) {
    w->resize(200, 150);
}

}  // namespace

// ---- TLBEditx ---------------------------------------------------------------

TLBEditx::TLBEditx(platform::Component* owner, QWidget* parent) : TAtlCustomEdit(owner, parent) { startBound(this); }

void TLBEditx::WriteToRecord(database::TLbancox& table) { table.SetFieldText(Variavel, Text()); }

void TLBEditx::FillFromRecord(database::TLbancox& table) {
    std::string text;
    table.GetFieldText(Variavel, text);
    SetText(text);
}

// ---- TLBMemox ---------------------------------------------------------------

TLBMemox::TLBMemox(platform::Component* owner, QWidget* parent) : QPlainTextEdit(parent), platform::Component(owner) {
    startBound(this);
}

std::string TLBMemox::Text() const {
    const std::string plain = platform::fromQString(toPlainText());
    std::string text;
    // Leaves room for one added CR every 16 bytes; denser text only makes the string grow.
    text.reserve(plain.size() + plain.size() / 16);
    for (char c : plain) {
        // Each LF gets a CR before it, so "a\nb" becomes "a\r\nb".
        if (c == '\n') text += '\r';
        text += c;
    }
    return text;
}

void TLBMemox::SetText(const std::string& text) {
    // Line breaks are CR LF in the field; the memo shows one break for each.
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is dropped: "a\r\nb" shows as "a\nb", while a lone CR or
        // a trailing CR is kept.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        plain += text[i];
    }
    setPlainText(platform::toQString(plain));
}

void TLBMemox::WriteToRecord(database::TLbancox& table) { table.SetFieldText(Variavel, Text()); }

void TLBMemox::FillFromRecord(database::TLbancox& table) {
    std::string text;
    table.GetFieldText(Variavel, text);
    SetText(text);
}

// ---- TLBChecx ---------------------------------------------------------------

TLBChecx::TLBChecx(platform::Component* owner, QWidget* parent) : QCheckBox(parent), platform::Component(owner) {
    startBound(this);
}

void TLBChecx::WriteToRecord(database::TLbancox& table) { table.SetFieldBool(Variavel, isChecked()); }

void TLBChecx::FillFromRecord(database::TLbancox& table) { setChecked(table.GetFieldBool(Variavel)); }

// ---- TLBCombx ---------------------------------------------------------------

TLBCombx::TLBCombx(platform::Component* owner, QWidget* parent) : TAtlCustomComboBox(owner, parent) {
    startBound(this);
}

std::string TLBCombx::Text() const { return platform::fromQString(currentText()); }

void TLBCombx::AuxEscolhido(std::string& text) {
    text.clear();
    // With no selection or no list table the text stays empty; otherwise the selected row index is
    // used as the record number in LBancoLista.
    if (currentIndex() < 0 || !LBancoLista) return;
    LBancoLista->lecampostring(VariavelAux, currentIndex(), text);
}

void TLBCombx::showPopup() {
    if (!LBancoLista) return;
    // Items load once, so a combo that already holds items is not reloaded on later drop-downs.
    if (Lista && count() == 0) CarregaLista();
    TAtlCustomComboBox::showPopup();
}

void TLBCombx::CarregaLista() {
    database::TLbancox& list = *LBancoLista;
    // Items added to a combo change neither its text nor its selection.
    const QString editText = currentText();
    const int index = currentIndex();
    // Signals stay blocked until the method returns, so neither loading nor restoring the
    // selection fires change handlers.
    QSignalBlocker quiet(this);
    list.Abre();
    // The fields are looked up once, not once per record: the list text is
    // the field's own text unless a virtual-field handler, "@IND" or a date
    // caption makes something else of it.
    const int listField = list.IndicedoCampo(VariavelLista);
    // The direct read by index requires that the field exists (index above 0), that there is no
    // virtual-field handler, and that it is not a double field holding a date.
    const bool plainListField = listField > 0 && !list.OnLeCampoVirtual &&
                                !(list.Field(listField).type == database::kFieldDouble && list.IsDateField(VariavelLista));
    const int auxField = list.FieldNumber(foundation::FoldUpper(VariavelAux));
    std::string text, aux;
    QList<QStandardItem*> items;
    items.reserve(std::max(0, list.Registros));
    for (std::int32_t i = 0; i < list.Registros; ++i) {
        list.Posicao = i;
        list.Le();
        if (plainListField)
            list.GetFieldByIndex(listField, text);
        else
            list.GetFieldText(VariavelLista, text);
        std::int32_t code = 0;
        if (auxField > 0) {
            list.GetFieldByIndex(auxField, aux);
            // A missing or non-numeric aux field gives code 0.
            code = foundation::StrToIntDef(aux, 0);
        }
        auto* item = new QStandardItem(platform::toQString(text));
        item->setData(static_cast<int>(code), Qt::UserRole);
        items.append(item);
    }
    list.Fecha();
    // The batch insert needs a QStandardItemModel and at least one item; otherwise each item's
    // text and data go through addItem, and the temporary item is deleted afterwards.
    if (auto* m = qobject_cast<QStandardItemModel*>(model()); m && !items.isEmpty()) {
        // One insertion for the whole list instead of one per item.
        m->invisibleRootItem()->appendRows(items);
    } else {
        for (QStandardItem* item : items) {
            addItem(item->text(), item->data(Qt::UserRole));
            delete item;
        }
    }
    // An index of -1 saved before loading leaves nothing selected.
    setCurrentIndex(index);
    if (isEditable()) setEditText(editText);
}

void TLBCombx::WriteToRecord(database::TLbancox& table) { table.SetFieldText(Variavel, Text()); }

void TLBCombx::FillFromRecord(database::TLbancox& table) {
    std::string text;
    table.GetFieldText(Variavel, text);
    // In a drop-down list a text that matches no item gives -1, which clears the selection; an
    // editable combo takes the text as it is.
    if (style() == Style::DropDownList)
        setCurrentIndex(findText(platform::toQString(text), Qt::MatchFixedString));  // case-blind, as the list compares
    else
        setEditText(platform::toQString(text));
}

}  // namespace controls
