#pragma once
// What the form binding of a table needs of a data-bound control: the table
// and field it is bound to, moving its value into the record and back, and
// the being-set flag its change handlers read. The data-bound controls
// (edit, memo, check box, combo, lookup combo) implement it; the table finds
// them among its form's components.
#include <string>

namespace database {

class TLbancox;

class TableBoundControl {
public:
    virtual ~TableBoundControl() = default;

    // The table the control is bound to (nullptr when none).
    virtual TLbancox* BoundTable() const = 0;
    virtual void SetBoundTable(TLbancox* table) = 0;
    // True for the controls that take their form's table when they name none
    // (AssociaForm): the plain bound edit.
    virtual bool TakesFormTable() const { return false; }
    // The control's value into its field of the table's record buffer.
    virtual void WriteToRecord(TLbancox& table) = 0;
    // The field of the record buffer into the control.
    virtual void FillFromRecord(TLbancox& table) = 0;

    // True while the table fills the control, so that its change handlers
    // can tell a change made by the table from one made by the user.
    bool Modificando = false;
};

}  // namespace database
