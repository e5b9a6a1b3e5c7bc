// Form binding: values move between the record buffer and the data-bound
// controls of a form, visited in the form's component order. One control's
// failure does not keep the others from their values.
#include "database/form_binding.h"

#include "database/table_component.h"

namespace database {

namespace {

template <class F>
void forEachBoundControl(platform::Component* form, TLbancox* table, F&& visit) {
    if (!form) return;
    // A copy: a handler may create or free components meanwhile.
    std::vector<platform::Component*> components = form->components();
    for (platform::Component* c : components) {
        auto* control = dynamic_cast<TableBoundControl*>(c);
        if (!control || control->BoundTable() != table) continue;
        try {
            visit(*control);
        } catch (...) {
            // A control that cannot take or give its value stays as it is.
        }
    }
}

}  // namespace

void TLbancox::AssociaForm(platform::Component* form) {
    if (!form) return;
    for (platform::Component* c : form->components()) {
        auto* control = dynamic_cast<TableBoundControl*>(c);
        if (control && control->TakesFormTable() && !control->BoundTable()) control->SetBoundTable(this);
    }
}

void TLbancox::form2banco(platform::Component* form) {
    if (OnForm2Banco) OnForm2Banco(this);
    forEachBoundControl(form, this, [this](TableBoundControl& control) { control.WriteToRecord(*this); });
}

void TLbancox::banco2form(platform::Component* form) {
    forEachBoundControl(form, this, [this](TableBoundControl& control) {
        struct BeingSet {
            TableBoundControl& c;
            explicit BeingSet(TableBoundControl& control) : c(control) { c.Modificando = true; }
            ~BeingSet() { c.Modificando = false; }
        } beingSet(control);
        control.FillFromRecord(*this);
    });
    if (OnBanco2Form) OnBanco2Form(this);
}

void TLbancox::leform(platform::Component* form) {
    Le();
    banco2form(form);
}

void TLbancox::gravaform(platform::Component* form) {
    form2banco(form);
    Grava();
}

}  // namespace database
