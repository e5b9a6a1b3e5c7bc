// Form binding: values move between the record and the bound controls of a
// form (a stand-in control here), in the form's component order, with the
// being-set flag raised while the table fills a control; one control's
// failure leaves the others alone.
#include <gtest/gtest.h>

#include <stdexcept>

#include "database/form_binding.h"
#include "database/table_component.h"
#include "tests/database/table_test_support.h"

using database::TLbancox;
using namespace table_tests;

namespace {

// A control bound by field name. WriteToRecord copies text into the record, FillFromRecord copies
// the record into text, and failing makes both throw. Before any throw, the fill records whether
// the inherited Modificando flag was raised.
class FakeEdit : public platform::Component, public database::TableBoundControl {
public:
    FakeEdit(platform::Component* owner, std::string field, bool plainEdit = true)
        : platform::Component(owner), field_(std::move(field)), plainEdit_(plainEdit) {}
    TLbancox* BoundTable() const override { return table_; }
    void SetBoundTable(TLbancox* table) override { table_ = table; }
    // AssociaForm binds only controls that answer true here.
    bool TakesFormTable() const override { return plainEdit_; }
    void WriteToRecord(TLbancox& table) override {
        if (failing) throw std::runtime_error("control fails");
        table.SetFieldText(field_, text);
    }
    void FillFromRecord(TLbancox& table) override {
        sawBeingSet = Modificando;
        if (failing) throw std::runtime_error("control fails");
        table.GetFieldText(field_, text);
    }

    std::string text;
    bool failing = false;
    bool sawBeingSet = false;

private:
    std::string field_;
    bool plainEdit_;
    TLbancox* table_ = nullptr;
};

// The table and the four controls are created with the form as owner, in this order, and are not
// deleted here. other uses the same field as name so that its binding alone decides what it
// receives.
class FormBinding : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testing_support::makeTempFolder("form_binding");
        table = new TLbancox(&form);
        table->SetNome(dir + "F.LBX");
        table->SetVariaveis(lines({"NOME:STRING;[20]", "IDADE:LONGINT;", "ATIVO:BOOLEAN;"}));
        table->FazLista();
        name = new FakeEdit(&form, "NOME");
        age = new FakeEdit(&form, "IDADE");
        active = new FakeEdit(&form, "ATIVO", false);
        other = new FakeEdit(&form, "NOME");
    }
    platform::Component form;
    std::string dir;
    TLbancox* table = nullptr;
    FakeEdit *name = nullptr, *age = nullptr, *active = nullptr, *other = nullptr;
};

// other is bound to a second table first, and active reports false from TakesFormTable.
// AssociaForm binds neither, only name and age.
TEST_F(FormBinding, AssociaFormBindsOnlyUnboundPlainEdits) {
    TLbancox second(&form);
    other->SetBoundTable(&second);
    table->AssociaForm(&form);
    EXPECT_EQ(table, name->BoundTable());
    EXPECT_EQ(table, age->BoundTable());
    EXPECT_EQ(nullptr, active->BoundTable());  // not a plain edit
    EXPECT_EQ(&second, other->BoundTable());  // keeps its own table
}

// active is bound by hand and other is left unbound, so other's text survives the read. gravaform
// appends at Registros, leform reads record 0, and each fires its own event once.
TEST_F(FormBinding, ValuesRoundTripThroughTheFile) {
    table->AssociaForm(&form);
    active->SetBoundTable(table);
    other->SetBoundTable(nullptr);
    std::vector<std::string> order;
    table->OnForm2Banco = [&](TLbancox*) { order.push_back("form2banco"); };
    table->OnBanco2Form = [&](TLbancox*) { order.push_back("banco2form"); };
    name->text = "Ana";
    age->text = "41";
    active->text = "N";
    other->text = "not bound";
    table->Abre();
    table->Posicao = table->Registros;
    table->gravaform(&form);
    ASSERT_EQ(0, table->Erro);
    name->text = age->text = active->text = "";
    table->Posicao = 0;
    table->leform(&form);
    EXPECT_EQ("Ana", name->text);
    EXPECT_EQ("41", age->text);
    EXPECT_EQ("N", active->text);
    EXPECT_EQ("not bound", other->text);
    EXPECT_TRUE(name->sawBeingSet);
    EXPECT_FALSE(name->Modificando);
    EXPECT_FALSE(other->sawBeingSet);
    EXPECT_EQ((std::vector<std::string>{"form2banco", "banco2form"}), order);
}

// name throws on write and on fill. age still receives and gives its value, NOME stays empty, and
// the flag is lowered after the throw.
TEST_F(FormBinding, AFailingControlDoesNotStopTheOthers) {
    table->AssociaForm(&form);
    other->SetBoundTable(nullptr);
    name->text = "Rui";
    age->text = "7";
    name->failing = true;
    table->form2banco(&form);
    std::string text;
    table->GetFieldText("IDADE", text);
    EXPECT_EQ("7", text);
    table->GetFieldText("NOME", text);
    EXPECT_EQ("", text);
    table->SetFieldText("IDADE", "8");
    table->banco2form(&form);
    EXPECT_EQ("8", age->text);
    EXPECT_FALSE(name->Modificando);  // lowered although the control threw
}

// With FazForm set, Grava takes values from the bound controls and Le puts them back, with no
// explicit form2banco or banco2form.
TEST_F(FormBinding, FazFormMovesValuesOnEveryReadAndWrite) {
    table->AssociaForm(&form);
    other->SetBoundTable(nullptr);
    table->FazForm = true;
    table->Abre();
    name->text = "Lia";
    age->text = "3";
    table->Posicao = table->Registros;
    table->Grava();
    ASSERT_EQ(0, table->Erro);
    name->text = age->text = "";
    table->Posicao = 0;
    table->Le();
    ASSERT_EQ(0, table->Erro);
    EXPECT_EQ("Lia", name->text);
    EXPECT_EQ("3", age->text);
}

}  // namespace
