// The data-bound controls against table files that Python's struct writes and
// reads back: the form binding fills and empties all five kinds of control,
// in every mode a record is written in (the file, the memory copy, with code
// columns, through a table server); the combo's list loaded from a table;
// the lookup combo's list over a query and its choices.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractItemView>
#include <QTest>
#include <QWidget>
#include <memory>

#include "controls/bound_controls.h"
#include "controls/lookup_combo.h"
#include "database/remote_client.h"
#include "database/table_component.h"
#include "foundation/tool_runner.h"
#include "platform/ui/ui_service.h"
#include "tests/database/table_peer.h"
#include "tests/support/test_paths.h"

using controls::TJanif;
using controls::TLBChecx;
using controls::TLBCombx;
using controls::TLBEditx;
using controls::TLBMemox;
using controls::TLCombz;
using database::TLbancox;

namespace {

// The five PESSOAS field declarations as a JSON list; writeTable passes this text to the Python
// script as the table's "decl", and Form binds one control to each of the five fields.
const char* const kPeopleDecl =
    R"(["NOME:STRING;[20]", "OBS:STRING;[60]", "ATIVO:BOOLEAN;", "UF:STRING;[2]", "CIDADE:STRING;[6]"])";
// One term per field in declaration order, each STRING of length n counted as n+1 bytes and the
// BOOLEAN as 1, giving 93; the tests compare it with TamReg, so any change to a declaration above
// must be matched here.
constexpr int kPeopleSize = 21 + 61 + 1 + 3 + 7;
const char* const kCityDecl = R"(["NOME:STRING;[20]", "CODIGO:LONGINT;"])";
constexpr int kCitySize = 25;

// Runs the fixture script bound_table.py with the given arguments and returns what it printed,
// with trailing CR and LF removed so the text can be compared exactly with the expected JSON.
std::string python(const std::string& args) {
    std::string out = foundation::RunAndCapture(testing_support::pythonCommand() + " " +
                                                testing_support::fixturesFolder() + "bound_table.py " + args);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Writes a table file through Python; `records` is a JSON list of value lists.
void writeTable(const std::string& path, const char* decl, const std::string& records) {
    // The spec goes in a file beside the table, named by appending ".json", and the script reads
    // it from there.
    const std::string spec = path + ".json";
    testing_support::writeFileBytes(spec, std::string(R"({"decl": )") + decl + R"(, "records": )" + records + "}");
    // The script's output is kept only so a failed check can show it.
    const std::string size = python("write " + path + " " + spec);
    ASSERT_FALSE(testing_support::readFileBytes(path).empty()) << size;
}

// Record k counts from 0, so record 0 is the first list in the written records; the script prints
// the record as a JSON list of its values.
std::string readRecord(const std::string& path, int k) { return python("read " + path + " " + std::to_string(k)); }

// Six cities: code 100 + k.
const char* const kCities =
    R"([["Campinas", 100], ["Santos", 101], ["Sorocaba", 102], ["Bauru", 103], ["Franca", 104], ["Marilia", 105]])";

// A form with one of each bound control on a window, bound to PESSOAS.
struct Form {
    // The tables and controls are all created with this owner, and it is the owner that leform and
    // gravaform are given when they read or write a record.
    platform::Component owner;
    QWidget window;
    TLbancox* people = new TLbancox(&owner);
    TLbancox* cities = new TLbancox(&owner);
    TLBEditx* edit = new TLBEditx(&owner, &window);
    TLBMemox* memo = new TLBMemox(&owner, &window);
    TLBChecx* check = new TLBChecx(&owner, &window);
    TLBCombx* combo = new TLBCombx(&owner, &window);
    // A second list-style combo on UF whose items leave out "SP"; the loop below does not bind it,
    // so each test decides whether it is bound.
    TLBCombx* listOnly = new TLBCombx(&owner, &window);
    TLCombz* lookup = new TLCombz(&owner, &window);

    Form(const std::string& peopleName, const std::string& citiesName) {
        // A local table takes its declarations from its file's header; a
        // remote one from the server when it opens.
        people->SetNome(peopleName);
        // rfind at position 0 is a starts-with test: only a name without the "IP=" prefix calls
        // FazLista here.
        if (peopleName.rfind("IP=", 0) != 0) people->FazLista();
        cities->SetNome(citiesName);
        cities->FazLista();
        edit->Variavel = "NOME";
        memo->Variavel = "OBS";
        check->Variavel = "ATIVO";
        combo->Variavel = "UF";
        combo->setStyle(TLBCombx::Style::DropDownList);
        // With these items the value "SP" selects index 1 when a record is read into the combo.
        combo->addItems({"RJ", "SP", "MG"});
        listOnly->Variavel = "UF";
        listOnly->setStyle(TLBCombx::Style::DropDownList);
        listOnly->addItems({"RS", "PR"});
        // The lookup shows the cities' NOME in its list and keeps the chosen city's CODIGO as its
        // code value, which is what goes into the CIDADE field.
        lookup->SetVariavel("CIDADE");
        lookup->LBancoLista = cities;
        lookup->CampoLista = "NOME";
        lookup->CampoCodigo = "CODIGO";
        for (database::TableBoundControl* c :
             std::initializer_list<database::TableBoundControl*>{edit, memo, check, combo, lookup})
            c->SetBoundTable(people);
        // The window is shown so key and mouse clicks reach the controls and the lookup's list can
        // become visible.
        window.resize(600, 400);
        lookup->move(10, 300);
        window.show();
    }
    ~Form() { QApplication::processEvents(); }
};

// Checks the sizes, flags and handlers each control has straight after construction, before any
// table is bound; only the edit reports TakesFormTable.
TEST(BoundControls, ConstructorsStartAsFormsExpect) {
    QWidget window;
    TLBEditx edit(nullptr, &window);
    TLBMemox memo(nullptr, &window);
    TLBChecx check(nullptr, &window);
    TLBCombx combo(nullptr, &window);
    for (QWidget* w : std::initializer_list<QWidget*>{&edit, &memo, &check, &combo}) EXPECT_EQ(QSize(200, 150), w->size());
    EXPECT_TRUE(edit.TakesFormTable());
    EXPECT_FALSE(memo.TakesFormTable());
    EXPECT_EQ(nullptr, combo.LBancoLista);
    EXPECT_FALSE(combo.Lista);
    TLCombz lookup(nullptr, &window);
    EXPECT_EQ(QSize(200, 25), lookup.size());
    EXPECT_EQ(20, lookup.Largura);
    EXPECT_TRUE(lookup.OnDropDown);
    EXPECT_TRUE(lookup.List()->OnDesenhaLinha);
    EXPECT_TRUE(lookup.List()->OnClica);
    EXPECT_EQ("", lookup.CodeValue());
}

// leform fills all five kinds of control from record 0, and Modificando is true inside each change
// signal the fill causes and false once it has returned.
TEST(BoundControls, Banco2FormFillsEveryControlAndTheFlagIsUpOnlyMeanwhile) {
    std::string dir = testing_support::makeTempFolder("bound_fill");
    writeTable(dir + "PESSOAS.LBX", kPeopleDecl,
               R"([["Ana L\u00facia", "linha 1\r\nlinha 2", true, "SP", "102"]])");
    writeTable(dir + "CIDADES.LBX", kCityDecl, kCities);
    Form f(dir + "PESSOAS.LBX", dir + "CIDADES.LBX");
    // Set before the fill to show that leform changes only the lookup's code value, not its text.
    f.lookup->SetText("shown");
    // Bound only here, so listOnly takes part in this test's fill and in no other.
    f.listOnly->SetBoundTable(f.people);

    std::vector<std::string> seen;
    // Each entry is the control's name plus "+" if Modificando was true when its signal fired, "-"
    // if it was false.
    auto note = [&](const char* who, bool flag) { seen.push_back(std::string(who) + (flag ? "+" : "-")); };
    QObject::connect(f.edit, &QLineEdit::textChanged, [&] { note("edit", f.edit->Modificando); });
    QObject::connect(f.memo, &QPlainTextEdit::textChanged, [&] { note("memo", f.memo->Modificando); });
    QObject::connect(f.check, &QCheckBox::toggled, [&] { note("check", f.check->Modificando); });
    QObject::connect(f.combo, &QComboBox::currentIndexChanged, [&] { note("combo", f.combo->Modificando); });
    QObject::connect(f.listOnly, &QComboBox::currentIndexChanged, [&] { note("listOnly", f.listOnly->Modificando); });

    f.people->Abre();
    ASSERT_EQ(kPeopleSize, f.people->TamReg);
    f.people->Posicao = 0;
    f.people->leform(&f.owner);
    // The literal is split because "\xFAcia" would read the hex digit c into the escape.
    EXPECT_EQ("Ana L\xFA" "cia", f.edit->Text());
    EXPECT_EQ("linha 1\r\nlinha 2", f.memo->Text());
    EXPECT_EQ(2, f.memo->document()->blockCount());
    EXPECT_TRUE(f.check->isChecked());
    EXPECT_EQ(1, f.combo->currentIndex());
    EXPECT_EQ(-1, f.listOnly->currentIndex());  // "SP" is not among its items
    EXPECT_EQ("102", f.lookup->CodeValue());
    EXPECT_EQ("shown", f.lookup->Text());  // the shown text stays
    // No signal is connected for the lookup, so it never appears in this list.
    EXPECT_EQ((std::vector<std::string>{"edit+", "memo+", "check+", "combo+", "listOnly+"}), seen);

    // Changes made afterwards are the user's.
    seen.clear();
    // Typing and clicking go through real input events, so their signals fire with Modificando
    // already down.
    QTest::keyClicks(f.edit, "x");
    f.check->click();
    EXPECT_EQ((std::vector<std::string>{"edit-", "check-"}), seen);
    for (database::TableBoundControl* c :
         std::initializer_list<database::TableBoundControl*>{f.edit, f.memo, f.check, f.combo, f.lookup})
        EXPECT_FALSE(c->Modificando);
}

// The modes a bound record is written in.
enum class Mode { File, MemoryCopy, Columns, Remote };

// Each parameter runs with a scripted UI service installed for the test's life; ui is declared
// before scope so it is built first and destroyed last. The remote client is reset on both sides
// of the test and the remote progress display is replaced by a no-op, then cleared.
class BoundWrite : public ::testing::TestWithParam<Mode> {
protected:
    platform::ScriptedUiService ui;
    platform::ScopedUiService scope{&ui};
    BoundWrite() {
        database::ResetRemoteClient();
        database::RemoteProgress().show = [](const std::string&, std::int32_t) {};
    }
    ~BoundWrite() override {
        database::ResetRemoteClient();
        database::RemoteProgress() = {};
    }
};

// For each mode, record 1 is changed through the controls and written back, and the file is read
// again by Python to check the exact stored values.
TEST_P(BoundWrite, Form2BancoAndGravaGiveTheBytesPythonReads) {
    const Mode mode = GetParam();
    std::string dir = testing_support::makeTempFolder("bound_write");
    const std::string path = dir + "PESSOAS.LBX";
    writeTable(path, kPeopleDecl,
               R"([["Ana", "velha", true, "SP", "102"], ["Rui", "", false, "MG", "100"]])");
    writeTable(dir + "CIDADES.LBX", kCityDecl, kCities);

    std::unique_ptr<table_tests::TableServer> server;
    std::string peopleName = path;
    // The server serves the folder with the same 93-byte record size; because the table's name
    // starts with "IP=", Form skips FazLista and the declarations come from the server.
    if (mode == Mode::Remote) {
        server = std::make_unique<table_tests::TableServer>(
            dir, std::vector<std::string>{"--record-size", std::to_string(kPeopleSize)});
        peopleName = "IP=127.0.0.1:" + server->port() + ";C:\\DADOS\\PESSOAS.LBX";
    }
    Form f(peopleName, dir + "CIDADES.LBX");
    if (mode == Mode::Columns) {
        // In this mode NOME and CIDADE also get column files, checked further down as PESSOAS.I0
        // and PESSOAS.I1.
        f.people->SetCampocodigos(database::TStringList{{"NOME", "CIDADE"}});
        f.people->AutoMontagem = static_cast<std::uint8_t>(database::TAutoMontagem::PorExistencia);
        f.people->manterindiceporcodigo = true;
    }
    f.people->Abre();
    ASSERT_TRUE(f.people->Aberto());
    ASSERT_EQ(kPeopleSize, f.people->TamReg);
    f.people->RecountRecords();
    // The two records written by Python: Ana at 0, Rui at 1.
    ASSERT_EQ(2, f.people->Registros);
    // With the memory copy the write at gravaform changes only memory; the file changes at
    // gravatudodamemoria, as the check before that call shows.
    if (mode == Mode::MemoryCopy) {
        f.people->letudoparamemoria();
        f.people->emmemoria = true;
    }

    // The user edits record 1: types a name and notes, ticks the box, picks
    // a state and chooses a city in the lookup's list by the keyboard.
    f.people->Posicao = 1;
    // Rui's record is loaded first, so each control is then changed from a known value.
    f.people->leform(&f.owner);
    f.edit->clear();
    QTest::keyClicks(f.edit, "Bruno");
    f.edit->SetText(f.edit->Text() + " S\xE1");
    f.memo->SetText("primeira\r\nsegunda");
    f.check->click();
    // Index 0 of the combo's items is "RJ", the UF expected in the written record.
    f.combo->setCurrentIndex(0);
    f.lookup->dn();
    ASSERT_TRUE(f.lookup->List()->isVisible());
    // The list's lines are the six cities in file order, so the line chosen here is the third,
    // Sorocaba, whose CODIGO 102 becomes the code value.
    QTest::keyClick(f.lookup->List(), Qt::Key_Down);
    QTest::keyClick(f.lookup->List(), Qt::Key_Down);
    QTest::keyClick(f.lookup->List(), Qt::Key_Return);
    EXPECT_EQ("Sorocaba", f.lookup->Text());
    EXPECT_EQ("102", f.lookup->CodeValue());

    // gravaform writes at the table's Posicao, so it is set to 1 again just before the write.
    f.people->Posicao = 1;
    f.people->gravaform(&f.owner);
    EXPECT_EQ(0, f.people->Erro);
    if (mode == Mode::MemoryCopy) {
        EXPECT_EQ(R"(["Rui", "", false, "MG", "100"])", readRecord(path, 1));  // only the copy changed so far
        f.people->gravatudodamemoria();
    }
    // The table is closed before Python reads the file; record 0 is checked too, to show the write
    // touched record 1 alone.
    f.people->Fecha();
    EXPECT_EQ(R"(["Bruno S\u00e1", "primeira\r\nsegunda", true, "RJ", "102"])", readRecord(path, 1));
    EXPECT_EQ(R"(["Ana", "velha", true, "SP", "102"])", readRecord(path, 0));
    // 21 and 7 are the byte widths of NOME and CIDADE in the record, as counted in kPeopleSize.
    if (mode == Mode::Columns) {
        EXPECT_EQ(R"("Bruno S\u00e1")", python("column " + dir + "PESSOAS.I0 21 1"));
        EXPECT_EQ(R"("102")", python("column " + dir + "PESSOAS.I1 7 1"));
    }
    // Counts the requests the server logged that contain GRAVASERVIDOR; exactly one means the
    // edited record reached the server in one write.
    if (mode == Mode::Remote) {
        int writes = 0;
        for (const auto& r : server->requests()) writes += r.text.find("GRAVASERVIDOR") != std::string::npos;
        EXPECT_EQ(1, writes);
    }
}

// The names are indexed by the enum's value, so their order must match Mode's declaration.
std::string modeName(const ::testing::TestParamInfo<Mode>& info) {
    static const char* const names[] = {"File", "MemoryCopy", "Columns", "Remote"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Modes, BoundWrite,
                         ::testing::Values(Mode::File, Mode::MemoryCopy, Mode::Columns, Mode::Remote), modeName);

// The combo fills its list from the list table on the first drop-down only; later drop-downs keep
// the items even after the table changes on disk.
TEST(BoundControls, TheComboLoadsItsListOnceWithItsData) {
    std::string dir = testing_support::makeTempFolder("bound_combo");
    writeTable(dir + "CIDADES.LBX", kCityDecl, kCities);
    QWidget window;
    TLbancox cities;
    cities.SetNome(dir + "CIDADES.LBX");
    cities.FazLista();
    TLBCombx combo(nullptr, &window);
    window.show();
    int dropDowns = 0;
    // Stays -1 unless OnDropDown runs.
    int itemsAtDropDown = -1;
    combo.OnDropDown = [&](platform::Component*) {
        ++dropDowns;
        itemsAtDropDown = combo.count();
    };
    // Item text comes from NOME and each item's data from CODIGO.
    combo.Lista = true;
    combo.VariavelLista = "NOME";
    combo.VariavelAux = "CODIGO";
    combo.setEditText("typed");

    // No list table: nothing happens, not even OnDropDown.
    combo.showPopup();
    EXPECT_EQ(0, dropDowns);
    EXPECT_EQ(0, combo.count());
    EXPECT_FALSE(combo.view()->isVisible());

    combo.LBancoLista = &cities;
    combo.showPopup();
    EXPECT_EQ(1, dropDowns);
    // Already 6 inside OnDropDown, so the list is loaded before the handler is called.
    EXPECT_EQ(6, itemsAtDropDown);  // loaded before OnDropDown
    EXPECT_TRUE(combo.view()->isVisible());
    ASSERT_EQ(6, combo.count());
    EXPECT_EQ("Sorocaba", combo.itemText(2).toStdString());
    EXPECT_EQ(102, combo.itemData(2).toInt());
    EXPECT_EQ(105, combo.itemData(5).toInt());
    EXPECT_FALSE(cities.Aberto());  // closed again after loading
    EXPECT_EQ("typed", combo.Text());  // loading changes neither text nor selection
    std::string aux = "x";
    // With no item selected the out value is emptied, not left as "x".
    combo.AuxEscolhido(aux);
    EXPECT_EQ("", aux);  // no item selected
    combo.hidePopup();

    // A second drop-down keeps the items it has, though the table grew.
    writeTable(dir + "CIDADES.LBX", kCityDecl, R"([["Um", 1], ["Dois", 2], ["Tres", 3], ["Quatro", 4], ["Cinco", 5], ["Seis", 6], ["Sete", 7]])");
    combo.showPopup();
    EXPECT_EQ(2, dropDowns);
    EXPECT_EQ(6, combo.count());
    EXPECT_EQ("Sorocaba", combo.itemText(2).toStdString());
    combo.hidePopup();
    // Index 4 still shows Franca (104), yet AuxEscolhido reads record 4 of the new file, ["Cinco",
    // 5], so the result is "5".
    combo.setCurrentIndex(4);
    combo.AuxEscolhido(aux);
    EXPECT_EQ("5", aux);  // read from record 4 of the table as it is now
}

// CarregaLista takes each item's text through the table's OnLeCampoVirtual handler, and "@IND" as
// the list field gives each record's index.
TEST(BoundControls, TheListTextComesThroughTheTablesVirtualFields) {
    std::string dir = testing_support::makeTempFolder("bound_virtual");
    writeTable(dir + "CIDADES.LBX", kCityDecl, R"([["Campinas", 100], ["Santos", 101]])");
    TLbancox cities;
    cities.SetNome(dir + "CIDADES.LBX");
    cities.FazLista();
    // Only NOME is replaced: with "#", the record number at and the raw field 1. For record 1 that
    // is "#1 Santos", and CODIGO 101 still becomes the data.
    cities.OnLeCampoVirtual = [](TLbancox* t, const std::string& campo, std::string& valor, std::int32_t&, bool& valido,
                                 std::int32_t at) {
        if (campo != "NOME") return;
        std::string name;
        t->GetFieldByIndex(1, name);
        valor = "#" + std::to_string(at) + " " + name;
        valido = true;
    };
    TLBCombx combo(nullptr, nullptr);
    combo.LBancoLista = &cities;
    combo.Lista = true;
    combo.VariavelLista = "NOME";
    combo.VariavelAux = "codigo";  // names are case-blind
    combo.CarregaLista();
    ASSERT_EQ(2, combo.count());
    EXPECT_EQ("#1 Santos", combo.itemText(1).toStdString());
    EXPECT_EQ(101, combo.itemData(1).toInt());
    // "@IND" makes each item's text its record index, so item 1 reads "1"; "NADA" names no field
    // and the data comes out as 0.
    combo.VariavelLista = "@IND";
    combo.VariavelAux = "NADA";
    combo.clear();
    combo.CarregaLista();
    EXPECT_EQ("1", combo.itemText(1).toStdString());
    EXPECT_EQ(0, combo.itemData(1).toInt());
}

// Each test gets a Form over one person and the six cities, with the lookup list's line painter
// wrapped to record what every line showed.
struct LookupList : ::testing::Test {
    std::string dir = testing_support::makeTempFolder("lookup");
    std::unique_ptr<Form> f;
    // Per painted line: the line and the list table's record it showed.
    std::vector<std::pair<std::int32_t, std::string>> painted;

    void SetUp() override {
        writeTable(dir + "PESSOAS.LBX", kPeopleDecl, R"([["Ana", "", true, "SP", "000"]])");
        writeTable(dir + "CIDADES.LBX", kCityDecl, kCities);
        f = std::make_unique<Form>(dir + "PESSOAS.LBX", dir + "CIDADES.LBX");
        TJanif* list = f->lookup->List();
        auto painter = list->OnDesenhaLinha;
        // The original painter runs first and the cities' NOME is read after it, so each entry is
        // the record that painter left current for that line.
        list->OnDesenhaLinha = [this, painter](TJanif* l, std::int32_t line, const platform::TRect& r, bool sel) {
            painter(l, line, r, sel);
            std::string name;
            f->cities->GetFieldText("NOME", name);
            painted.emplace_back(line, name);
        };
    }
};

// The first query keeps codes 102 to 105 (4 records); the query over it keeps those up to 104, so
// three lines: Sorocaba, Bauru, Franca.
TEST_F(LookupList, AQueryListShowsTheFoundRecordsAndAChoiceTakesItsCode) {
    f->cities->Abre();
    f->cities->SQL.lines = {"CODIGO >= 102"};
    f->cities->fazquery();
    ASSERT_EQ(4, f->cities->Achados);
    f->cities->SQL.lines = {"CODIGO <= 104"};
    f->cities->FazQuerysobreQuery();
    ASSERT_EQ(3, f->cities->Achados);  // Sorocaba, Bauru, Franca
    // With Query on, the lookup's list shows only the found records.
    f->lookup->Query = true;
    int clicks = 0;
    f->lookup->OnClica = [&](platform::Component*) { ++clicks; };

    f->lookup->dn();
    TJanif* list = f->lookup->List();
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(3, list->Linhas());
    painted.clear();
    list->Repaint();
    EXPECT_EQ((std::vector<std::pair<std::int32_t, std::string>>{{0, "Sorocaba"}, {1, "Bauru"}, {2, "Franca"}}),
              painted);
    EXPECT_TRUE(f->cities->Aberto());  // the painter leaves it open

    QTest::keyClick(list, Qt::Key_Down);
    // Return on the second found line chooses Bauru, code 103; OnClica runs once and the list
    // closes.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(1, clicks);
    EXPECT_EQ("Bauru", f->lookup->Text());
    EXPECT_EQ("103", f->lookup->CodeValue());

    // Without CampoCodigo a choice leaves the code empty, and the binding
    // writes that empty value.
    f->people->Abre();
    f->people->Posicao = 0;
    f->people->leform(&f->owner);
    // The lookup's code value comes from Ana's CIDADE, "000".
    EXPECT_EQ("000", f->lookup->CodeValue());
    f->lookup->CampoCodigo.clear();
    f->lookup->dn();
    // Query is still on, so the list's first line is Sorocaba, not Campinas.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ("Sorocaba", f->lookup->Text());
    EXPECT_EQ("", f->lookup->CodeValue());
    // The empty code value is written into CIDADE, as the record read back shows.
    f->people->gravaform(&f->owner);
    f->people->Fecha();
    EXPECT_EQ(R"(["Ana", "", true, "SP", ""])", readRecord(dir + "PESSOAS.LBX", 0));
}

TEST_F(LookupList, AchaDiretoOpensOnTheFirstRecordBeginningWithTheText) {
    f->lookup->AchaDireto = true;
    f->lookup->TextoPoe("Ma");
    f->lookup->dn();
    EXPECT_EQ(6, f->lookup->List()->Linhas());
    EXPECT_EQ(5, f->lookup->List()->Valor());
    f->lookup->List()->Close();
    f->lookup->TextoPoe("Zz");
    f->lookup->dn();
    EXPECT_EQ(0, f->lookup->List()->Valor());
    f->lookup->List()->Close();

    // A form's own OnDropDown replaces the combo's.
    int forms = 0;
    f->lookup->OnDropDown = [&](platform::Component*) { ++forms; };
    // With the form's own handler in place, the line count set here is what the list shows.
    f->lookup->SetLinhas(2);
    f->lookup->dn();
    EXPECT_EQ(1, forms);
    EXPECT_EQ(2, f->lookup->List()->Linhas());
}

// A press on the first line followed by a release outside the list closes it with no choice: Valor
// is -1, OnClica does not run, the text and code stay "Santos" and "101", and the cities' position
// is what it was after the press.
TEST_F(LookupList, AReleaseBesideTheListChangesNothing) {
    f->cities->Abre();
    f->lookup->TextoPoe("Santos");
    f->lookup->SetCodeValue("101");
    int clicks = 0;
    f->lookup->OnClica = [&](platform::Component*) { ++clicks; };
    f->lookup->dn();
    TJanif* list = f->lookup->List();
    ASSERT_TRUE(list->isVisible());
    QTest::mousePress(list, Qt::LeftButton, {}, QPoint(20, 5));
    const std::int32_t position = f->cities->Posicao;
    // The release point is 30 pixels beyond the list's right edge.
    QTest::mouseRelease(list, Qt::LeftButton, {}, QPoint(list->width() + 30, 5));
    EXPECT_EQ(-1, list->Valor());
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(0, clicks);
    EXPECT_EQ("Santos", f->lookup->Text());
    EXPECT_EQ("101", f->lookup->CodeValue());
    EXPECT_EQ(position, f->cities->Posicao);

    // A release on a line chooses it.
    f->lookup->dn();
    QTest::mousePress(list, Qt::LeftButton, {}, QPoint(20, 5));
    QTest::mouseRelease(list, Qt::LeftButton, {}, QPoint(20, 5));
    EXPECT_EQ(1, clicks);
    EXPECT_EQ("Campinas", f->lookup->Text());
    EXPECT_EQ("100", f->lookup->CodeValue());
}

}  // namespace
