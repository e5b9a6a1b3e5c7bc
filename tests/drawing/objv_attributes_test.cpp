// The vector object attribute dialog filled, edited and confirmed through the
// scripted UI service (no exec()): each page's fields, the write-back rules,
// Cancel, the fields a previous object no longer leaks into the next one, the
// colour selector and font dialog, the 3D editor replaced by a logging script,
// and the double-click of the object view that opens it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "controls/colour_dialog.h"
#include "drawing/objv.h"
#include "drawing/objv_attributes.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "tests/drawing/objv_test_support.h"
#include "tests/support/test_paths.h"

using drawing::TF_ObjvAtributos;
using drawing::TObjv;
using drawing::TObjvVetorial;
using platform::fromQString;
using platform::toQString;

namespace {

// What the window system sends for a double-click: a press and a release,
// then the double-click in place of the second press, and its release.
void duploClique(QWidget* w, QPoint p) {
    // The first press and release arrive before the double-click event, so the view under test
    // sees an ordinary click on the same point before the double-click reaches it.
    QTest::mousePress(w, Qt::LeftButton, {}, p);
    QTest::mouseRelease(w, Qt::LeftButton, {}, p);
    QTest::mouseDClick(w, Qt::LeftButton, {}, p);
    QTest::mouseRelease(w, Qt::LeftButton, {}, p);
}

// Members are built in declaration order and destroyed in reverse, so the scripted service exists
// before `instala` installs it and outlives its removal. Forms shown while it is installed take
// their answers from `formAnswers` instead of waiting for a user.
struct Dialogo : ::testing::Test {
    platform::ScriptedUiService ui;
    platform::ScopedUiService instala{&ui};
    std::unique_ptr<TObjv> v = std::make_unique<TObjv>(nullptr);

    // Each call appends a record with the points (11,21) and (61,41) and returns the last record,
    // so the record passed on to `edita` is the one the dialog is opened for.
    TObjvVetorial& objeto(int tipo, int subTipo, const std::string& extra) {
        objv_tests::addVector(*v, tipo, subTipo, {{11, 21}, {61, 41}}, &extra);
        return *v->VetorPorIndice(v->ContaVetores() - 1);
    }
    // Runs the dialog on the record; `edita` acts on the shown form as a user.
    bool edita(TObjvVetorial& r, std::function<void(TF_ObjvAtributos&)> edita) {
        // The queued answer runs on the form once `EditaAtributosVetor` shows it. The dialog is
        // always opened for the last record in the view, whatever `r` is. The result is true when
        // the form was confirmed and false when it was cancelled or closed.
        ui.formAnswers.push_back([edita](QDialog& d) { edita(dynamic_cast<TF_ObjvAtributos&>(d)); });
        return drawing::EditaAtributosVetor(v.get(), v->ContaVetores() - 1, r);
    }
    // Button2 is the confirming button in these tests; Button1 is used throughout as Cancel.
    static void ok(TF_ObjvAtributos& f) { QTest::mouseClick(f.Button2, Qt::LeftButton); }
    static void poe(QLineEdit* e, const std::string& s) { e->setText(toQString(s)); }
    static std::string texto(QLineEdit* e) { return fromQString(e->text()); }
};

TEST_F(Dialogo, TextPageIsStoredUpperCasedWithTheHeightAsTyped) {
    // For a text object the fields are name, text, alignment, font and format, split on '|'. The
    // confirmed dialog appends the height as a sixth field.
    TObjvVetorial& t = objeto(9, 0, "texto1|abc|Centro|Arial,10,B|0.0");
    t.corLinha = 0x0000FF;
    EXPECT_TRUE(edita(t, [](TF_ObjvAtributos& f) {
        EXPECT_EQ(f.pagina1->currentIndex(), 4);
        EXPECT_EQ(texto(f.ENomeTexto1), "texto1");
        EXPECT_EQ(texto(f.ETexto1), "abc");
        EXPECT_EQ(fromQString(f.CAlinhamentoTexto1->currentText()), "Centro");
        EXPECT_EQ(fromQString(f.EFormato->currentText()), "0.0");
        // The font label ends with a space after the font text.
        EXPECT_EQ(fromQString(f.LFonteTexto1->text()), "Arial,10,B ");
        EXPECT_EQ(f.FonteTexto.Color, 0x0000FFu);
        EXPECT_EQ(fromQString(f.windowTitle()), "Atributos");
        EXPECT_EQ(f.width(), 495);
        EXPECT_EQ(f.height(), 398);
        poe(f.ENomeTexto1, "nome");
        poe(f.ETexto1, "valor baixo");
        // The height keeps its leading space and letter, and is not upper-cased, while the other
        // fields are.
        poe(f.EAltura, " 12a");
        ok(f);
    }));
    EXPECT_EQ(drawing::ExtraDe(t), "NOME|VALOR BAIXO|CENTRO|ARIAL,10,B|0.0| 12a");
    // Opened again, the stored upper-case alignment is still the centred one.
    EXPECT_TRUE(edita(t, [](TF_ObjvAtributos& f) {
        // The stored alignment is "CENTRO", yet the combo shows "Centro", so the stored text is
        // matched without regard to case.
        EXPECT_EQ(fromQString(f.CAlinhamentoTexto1->currentText()), "Centro");
        EXPECT_EQ(texto(f.EAltura), " 12a");
        ok(f);
    }));
    EXPECT_EQ(drawing::ExtraDe(t), "NOME|VALOR BAIXO|CENTRO|ARIAL,10,B|0.0| 12a");
}

TEST_F(Dialogo, MainPageWriteBackRules) {
    struct Caso {
        const char* nome;
        int tipo, subTipo;
        std::function<void(TF_ObjvAtributos&)> edita;
        std::function<void(const TObjvVetorial&)> confere;
    };
    // Each case opens a fresh record whose extra text is "ret|30|resto", then checks one rule of
    // how the main page writes back.
    const Caso casos[] = {
        {"an ellipse leaves with gradient kind 4", 2, 0,
         [](TF_ObjvAtributos& f) {
             EXPECT_TRUE(f.RGrad[4]->isChecked());
             f.RGrad[0]->setChecked(true);
         },
         [](const TObjvVetorial& r) { EXPECT_EQ(r.tipoGradiente, 4); }},
        {"no gradient radio gives kind 2", 27, 0,
         [](TF_ObjvAtributos& f) {
             // Qt's auto-exclusive radios cannot all be unchecked, so exclusivity is switched off
             // first to reach the state with no gradient radio chosen.
             for (auto* r : f.RGrad) r->setAutoExclusive(false), r->setChecked(false);
         },
         [](const TObjvVetorial& r) { EXPECT_EQ(r.tipoGradiente, 2); }},
        {"brush pattern item 0 is solid", 27, 0,
         [](TF_ObjvAtributos& f) {
             f.CPreenchimento->setChecked(true);
             f.CPadrao->setCurrentIndex(0);
         },
         [](const TObjvVetorial& r) { EXPECT_EQ(+r.estiloPincel, 0); }},
        {"brush pattern item 3 is style 4", 27, 0,
         [](TF_ObjvAtributos& f) {
             f.CPreenchimento->setChecked(true);
             // Pattern items are not brush styles one for one: item 0 gives style 0, but item 3
             // gives style 4.
             f.CPadrao->setCurrentIndex(3);
         },
         [](const TObjvVetorial& r) { EXPECT_EQ(+r.estiloPincel, 4); }},
        {"no fill is brush style 1", 27, 0, [](TF_ObjvAtributos& f) { f.CPreenchimento->setChecked(false); },
         [](const TObjvVetorial& r) { EXPECT_EQ(+r.estiloPincel, 1); }},
        {"no line is pen style 7, a style item its number", 27, 0,
         [](TF_ObjvAtributos& f) {
             f.CLinha->setChecked(false);
             // With the line off, the pen style becomes 7, but the chosen width item is still
             // stored.
             f.CEspessura->setCurrentIndex(4);
         },
         [](const TObjvVetorial& r) {
             EXPECT_EQ(+r.estiloLinha, 7);
             EXPECT_EQ(+r.larguraLinha, 4);
         }},
        {"a dashed line", 27, 0,
         [](TF_ObjvAtributos& f) {
             f.CLinha->setChecked(true);
             f.CEstilo->setCurrentIndex(2);
         },
         [](const TObjvVetorial& r) { EXPECT_EQ(+r.estiloLinha, 2); }},
        {"rounded polygon", 1, 1,
         [](TF_ObjvAtributos& f) {
             EXPECT_FALSE(f.CArredondado1->isHidden());
             // Checking "rounded" on this polygon changes its subTipo from 1 to 171.
             f.CArredondado1->setChecked(true);
         },
         [](const TObjvVetorial& r) { EXPECT_EQ(+r.subTipo, 171); }},
        {"a pipe has no rounding", 1, 5, [](TF_ObjvAtributos& f) { EXPECT_TRUE(f.CArredondado1->isHidden()); },
         [](const TObjvVetorial& r) { EXPECT_EQ(+r.subTipo, 5); }},
        {"inactive, hidden and a gradient", 27, 0,
         [](TF_ObjvAtributos& f) {
             f.CAtivado->setChecked(false);
             f.CVisibilidade->setChecked(false);
             f.CPreenchimentoGradiente->setChecked(true);
         },
         [](const TObjvVetorial& r) {
             EXPECT_EQ(+r.inativo, 1);
             EXPECT_EQ(r.visivel.str(), "0");
             EXPECT_EQ(+r.gradiente, 1);
         }},
        {"a cylinder turned by 90", 4, 0,
         [](TF_ObjvAtributos& f) {
             EXPECT_FALSE(f.ERote1->isHidden());
             // The rotation field is shown only for the cylinder kind (4), and "90" is stored as
             // the angle 90.0.
             poe(f.ERote1, "90");
         },
         [](const TObjvVetorial& r) { EXPECT_EQ(+r.angulo, 90.0); }},
        {"the name field alone and the height", 27, 0,
         [](TF_ObjvAtributos& f) {
             // The name and height fields come from the first two '|' fields. The write-back keeps
             // only those two, so "resto" is dropped and the name is upper-cased.
             EXPECT_EQ(texto(f.ENome), "ret");
             EXPECT_EQ(texto(f.EAltura), "30");
             poe(f.ENome, "caixa");
         },
         [](const TObjvVetorial& r) { EXPECT_EQ(drawing::ExtraDe(r), "CAIXA|30"); }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The record is created inside the loop, so no case sees what an earlier case changed.
        TObjvVetorial& r = objeto(c.tipo, c.subTipo, "ret|30|resto");
        EXPECT_TRUE(edita(r, [&c](TF_ObjvAtributos& f) {
            c.edita(f);
            ok(f);
        }));
        c.confere(r);
    }
}

TEST_F(Dialogo, CylinderRotationOtherThanNothingZeroOrNinetyIsRefused) {
    TObjvVetorial& r = objeto(4, 0, "cilindro1");
    for (const char* rotacao : {"45", "", "0", "90"}) {
        SCOPED_TRACE(rotacao);
        bool aberto = false;
        edita(r, [&](TF_ObjvAtributos& f) {
            poe(f.ERote1, rotacao);
            ok(f);
            // Read right after OK: a dialog that is still visible means OK was refused and the
            // form stayed open.
            aberto = f.isVisible();
        });
        // Of the four rotations, only "45" is refused; an empty field, "0" and "90" are accepted.
        EXPECT_EQ(aberto, std::string(rotacao) == "45");
    }
    // Other kinds hide the field and never refuse.
    TObjvVetorial& e = objeto(27, 0, "r");
    EXPECT_TRUE(edita(e, [](TF_ObjvAtributos& f) {
        EXPECT_TRUE(f.ERote1->isHidden());
        poe(f.ERote1, "45");
        ok(f);
    }));
}

TEST_F(Dialogo, CancelLeavesTheRecordUntouched) {
    TObjvVetorial& r = objeto(2, 0, "elipse1|x");
    r.tipoGradiente = 1;
    // A full copy is taken so that the byte comparison after Cancel covers every field of the
    // record.
    const TObjvVetorial antes = r;
    const std::string extra = drawing::ExtraDe(r);
    EXPECT_FALSE(edita(r, [](TF_ObjvAtributos& f) {
        poe(f.ENome, "outro");
        f.CLinha->setChecked(false);
        f.CEspessura->setCurrentIndex(9);
        QTest::mouseClick(f.Button1, Qt::LeftButton);
    }));
    // Cancel must leave every byte as it was, even though the name, line and width were all
    // changed on the form.
    EXPECT_EQ(std::memcmp(&antes, &r, sizeof r), 0);
    EXPECT_EQ(drawing::ExtraDe(r), extra);
    // Closed without an answer: the same.
    ui.formAnswers.push_back(nullptr);
    EXPECT_FALSE(drawing::EditaAtributosVetor(v.get(), 0, r));
    EXPECT_EQ(std::memcmp(&antes, &r, sizeof r), 0);
}

TEST_F(Dialogo, AssociatedPageFieldsComeFromTheObjectNotTheLastOne) {
    // For kind 105 the fields are page, tag, rotation and height.
    TObjvVetorial& primeiro = objeto(105, 0, "7|TAG|90|40");
    EXPECT_TRUE(edita(primeiro, [](TF_ObjvAtributos& f) {
        // Page 2 is shown with the form at its low height.
        EXPECT_EQ(f.pagina1->currentIndex(), 2);
        EXPECT_EQ(f.height(), TF_ObjvAtributos::kAlturaBaixa);
        EXPECT_EQ(texto(f.EPagina1), "7");
        EXPECT_EQ(texto(f.ETagForca1), "TAG");
        EXPECT_EQ(texto(f.ERotacaoPainel), "90");
        EXPECT_EQ(texto(f.EAltura), "40");
        ASSERT_EQ(f.PaginaAssociada1->count(), 1);
        EXPECT_EQ(fromQString(f.PaginaAssociada1->item(0)->text()), "<Nenhuma>");
        ok(f);
    }));
    EXPECT_EQ(drawing::ExtraDe(primeiro), "7|TAG|90|40");
    // The second record has only a page. Its tag and height fields must come out empty, not carry
    // "TAG" and "40" over from the first record.
    TObjvVetorial& segundo = objeto(101, 0, "3");
    EXPECT_TRUE(edita(segundo, [](TF_ObjvAtributos& f) {
        EXPECT_EQ(texto(f.EPagina1), "3");
        EXPECT_EQ(texto(f.ETagForca1), "");
        EXPECT_EQ(texto(f.EAltura), "");
        ok(f);
    }));
    EXPECT_EQ(drawing::ExtraDe(segundo), "3");
    // A page and a height only: the page, two empty fields and the height.
    TObjvVetorial& terceiro = objeto(105, 0, "");
    // After this the two points share x = 11. Typing height 50 then moves the second point to x =
    // 11 + 50 = 61.
    drawing::PontosDe(terceiro)[1].x = drawing::PontosDe(terceiro)[0].x;  // standing on a vertical line
    EXPECT_TRUE(edita(terceiro, [](TF_ObjvAtributos& f) {
        poe(f.EPagina1, "5");
        poe(f.EAltura, "50");
        ok(f);
    }));
    // Fields are kept in place, so a missing tag and rotation leave two empty fields between the
    // page and the height.
    EXPECT_EQ(drawing::ExtraDe(terceiro), "5|||50");
    EXPECT_EQ(drawing::PontosDe(terceiro)[1].x, drawing::PontosDe(terceiro)[0].x + 50);
    // A page and a tag.
    EXPECT_TRUE(edita(terceiro, [](TF_ObjvAtributos& f) {
        poe(f.EAltura, "");
        poe(f.ETagForca1, "t1");
        poe(f.ERotacaoPainel, "");
        ok(f);
    }));
    // Once the height and rotation are empty, the trailing empty fields are dropped; the tag is
    // stored upper-cased.
    EXPECT_EQ(drawing::ExtraDe(terceiro), "5|T1");
}

TEST_F(Dialogo, ScalePageDefaultsAndFont) {
    // The scale record's extra text is emptied, so every field on the form shows its default.
    TObjvVetorial& e = objeto(8, 0, "");
    drawing::PoeExtra(e, "");
    e.corLinha = 0x00FF00;
    platform::FontChoice escolhida;
    escolhida.name = "Courier New";
    escolhida.size = 12;
    escolhida.style = platform::fsBold | platform::fsItalic;
    escolhida.color = 0x123456;
    // This answer is taken by the font dialog that Button5Click opens.
    ui.fontAnswers.push_back(escolhida);
    EXPECT_TRUE(edita(e, [](TF_ObjvAtributos& f) {
        EXPECT_EQ(f.pagina1->currentIndex(), 3);
        EXPECT_EQ(texto(f.ENomeEscala1), "escala1");
        EXPECT_EQ(texto(f.EMaximo), "100");
        EXPECT_EQ(texto(f.EMinimo), "0");
        EXPECT_EQ(texto(f.EDivisoes), "10");
        EXPECT_EQ(texto(f.ESubDivisoes), "10");
        EXPECT_EQ(texto(f.ELargura), "15");
        EXPECT_EQ(fromQString(f.LFonteEscala1->text()), "Arial,8 ");
        // Alignment item 2 is stored as TOPO, and direction item 1 as
        // "CIMA-BAIXO/DIREITA-ESQUERDA".
        f.CAlinhamento->setCurrentIndex(2);
        f.CDirecao1->setCurrentIndex(1);
        f.Button5Click();
        EXPECT_EQ(fromQString(f.LFonteEscala1->text()), "Courier New,12,BI ");
        ok(f);
    }));
    // Field order: name, maximum, minimum, divisions, subdivisions, alignment, width, font,
    // direction. The chosen font's colour goes into corLinha rather than into the text.
    EXPECT_EQ(drawing::ExtraDe(e), "ESCALA1|100|0|10|10|TOPO|15|COURIER NEW,12,BI|CIMA-BAIXO/DIREITA-ESQUERDA");
    EXPECT_EQ(+e.corLinha, 0x123456u);
    ASSERT_FALSE(ui.shown.empty());
    EXPECT_EQ(ui.shown.back().kind, "font");
    ASSERT_FALSE(ui.fontRequests.empty());
    // The font dialog was offered the default font, Arial size 8.
    EXPECT_EQ(ui.fontRequests.back().name, "Arial");
    EXPECT_EQ(ui.fontRequests.back().size, 8);
}

TEST_F(Dialogo, ThreeDObjectPageAndItsFolder) {
    // An empty extra text on a 3D object (kind 102) shows the 3D page with its defaults.
    TObjvVetorial& o = objeto(102, 0, "");
    drawing::PoeExtra(o, "");
    EXPECT_TRUE(edita(o, [](TF_ObjvAtributos& f) {
        EXPECT_EQ(f.pagina1->currentIndex(), 1);
        ASSERT_EQ(f.FileList1->Folders().size(), 1u);
        EXPECT_EQ(platform::resolvePath(f.FileList1->Folders()[0]), platform::resolvePath(platform::programFolder() + "plan3d\\"));
        EXPECT_EQ(texto(f.EEstados), "0");
        EXPECT_EQ(texto(f.EEstado1), "1");
        EXPECT_FALSE(f.EPaginaEdicaoTag1->isEnabled());
        // The path is stored upper-cased, while the editor is later started with it lower-cased.
        poe(f.EArquivo3D1, "c:\\m\\bomba.lobj3d");
        f.CCorBase1->setChecked(true);
        f.PCorBase->Color = 0x00FF8000;  // red 0, green 128, blue 255
        // The comma in "12,5" is written back as the decimal point 12.5.
        poe(f.ERotacao1, "12,5");
        poe(f.ETag, "t");
        f.CDuploEstado1->setChecked(true);
        ok(f);
    }));
    // A separator byte joins the file name to its base colour. The colour is written as three
    // fractions: red 0, green 128 of 255 written as 0.501, and blue 1.
    EXPECT_EQ(drawing::ExtraDe(o), "C:\\M\\BOMBA.LOBJ3D\xA7" "0 0.501 1|12.5|T||0|1|1||0");
    // Confirming the 3D page sets marcaBloco to 171.
    EXPECT_EQ(+o.marcaBloco, 171);
    // Read back: the colour and the fields.
    EXPECT_FALSE(edita(o, [](TF_ObjvAtributos& f) {
        // Reopened and then cancelled, so edita returns false while the fields show what was
        // stored.
        EXPECT_EQ(texto(f.EArquivo3D1), "C:\\M\\BOMBA.LOBJ3D");
        EXPECT_TRUE(f.CCorBase1->isChecked());
        EXPECT_EQ(f.PCorBase->Color, 0x00FF8000u);
        EXPECT_TRUE(f.CDuploEstado1->isChecked());
        EXPECT_FALSE(f.CSomenteLeitura1->isChecked());
        QTest::mouseClick(f.Button1, Qt::LeftButton);
    }));
}

TEST_F(Dialogo, ThreeDEditorStartsWithTheLowerCasedFileAndTheDialogCloses) {
    // A shell script stands in for the 3D editor. It writes its arguments and working folder to a
    // temporary file, then moves it into place, so the polling loop never reads a file that is
    // only half written.
    const std::string pasta = testing_support::makeTempFolder("objv_editor3d");
    const std::string nome = "objv_editor3d_test.sh";
    const std::string script = platform::programFolder() + nome;
    {
        std::ofstream s(script);
        s << "#!/bin/sh\nprintf '%s\\n' \"$@\" \"$PWD\" > '" << pasta << "args.tmp'\nmv '" << pasta << "args.tmp' '"
          << pasta << "args.txt'\n";
    }
    ::chmod(script.c_str(), 0755);
    const std::string antes = drawing::NomeEditor3D();
    // The editor name is swapped for the script and restored at the end of the test.
    drawing::NomeEditor3D() = nome;
    TObjvVetorial& o = objeto(102, 0, "C:\\Modelos\\Bomba.LOBJ3D");
    bool fechou = false;
    EXPECT_FALSE(edita(o, [&](TF_ObjvAtributos& f) {
        // A double-click on the preview starts the editor and closes the dialog without confirming
        // it, so edita returns false.
        f.PaintBox1DblClick();
        fechou = !f.isVisible();
    }));
    EXPECT_TRUE(fechou);
    QElapsedTimer t;
    t.start();
    std::string args;
    while (args.empty() && t.elapsed() < 60000) {  // a busy machine starts the script late
        args = testing_support::readFileBytes(pasta + "args.txt");
        if (args.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The file goes to the editor lower-cased. The working folder is the program folder without
    // its trailing separator.
    EXPECT_EQ(args, "c:\\modelos\\bomba.lobj3d\n" + platform::programFolder().substr(0, platform::programFolder().size() - 1) + "\n");
    // Another extension starts nothing and keeps the dialog open; a missing
    // editor is not reported.
    drawing::NomeEditor3D() = "nenhum_editor";
    // A file with an extension other than .lobj3d starts nothing, and the dialog stays open.
    TObjvVetorial& x = objeto(102, 0, "C:\\Modelos\\Bomba.x3d");
    edita(x, [&](TF_ObjvAtributos& f) {
        f.PaintBox1DblClick();
        EXPECT_TRUE(f.isVisible());
        poe(f.EArquivo3D1, "a.lobj3d");
        // With a .lobj3d name the dialog closes, even though no editor of that name exists.
        f.PaintBox1DblClick();
        EXPECT_FALSE(f.isVisible());
    });
    // The failed start shows no warning or error form.
    EXPECT_TRUE(std::none_of(ui.shown.begin(), ui.shown.end(),
                             [](const auto& s) { return s.kind == "warning" || s.kind == "error"; }));
    drawing::NomeEditor3D() = antes;
    std::remove(script.c_str());
}

TEST_F(Dialogo, ColourPanelsGoThroughTheColourSelector) {
    TObjvVetorial& r = objeto(17, 0, "moldura");
    r.estiloMoldura = 3;
    EXPECT_TRUE(edita(r, [this](TF_ObjvAtributos& f) {
        EXPECT_EQ(f.pagina1->currentIndex(), 5);
        EXPECT_TRUE(f.Frame3DTipo[3]->isChecked());
        EXPECT_FALSE(f.Panel17->isHidden());
        // The button colour also becomes the fill colour.
        ui.formAnswers.push_back([](QDialog& d) {
            // This answer is queued while the attributes form is open, and the colour selector
            // shown by PCorDeBotao1Click takes it.
            auto& cor = dynamic_cast<controls::TF_CorSeleciona&>(d);
            cor.LCor1->setText("0000FF");
            QTest::mouseClick(cor.Button1, Qt::LeftButton);
        });
        f.PCorDeBotao1Click();
        // The chosen "0000FF" is stored with 0x02 in its top byte.
        EXPECT_EQ(f.PCorDeBotao1->Color, 0x020000FFu);
        // A cancelled choice changes nothing.
        ui.formAnswers.push_back([](QDialog& d) {
            // The line colour selector is cancelled, so the line colour keeps its old value.
            QTest::mouseClick(dynamic_cast<controls::TF_CorSeleciona&>(d).Button2, Qt::LeftButton);
        });
        f.PCorLinhaClick();
        f.Frame3DTipo[1]->setChecked(true);
        ok(f);
    }));
    EXPECT_EQ(+r.corFundo, 0x020000FFu);
    // The 3D frame radio picked last is stored as the frame style, replacing the 3 it started
    // with.
    EXPECT_EQ(+r.estiloMoldura, 1);
    EXPECT_EQ(drawing::ExtraDe(r), "MOLDURA");
    TObjvVetorial& linha = objeto(18, 0, "l");
    EXPECT_TRUE(edita(linha, [](TF_ObjvAtributos& f) {
        EXPECT_TRUE(f.Panel17->isHidden());
        ok(f);
    }));
}

TEST_F(Dialogo, GeometryGridAndOwnerDrawnItems) {
    TObjvVetorial& r = objeto(27, 0, "r");
    edita(r, [](TF_ObjvAtributos& f) {
        // Worked from the points (11,21) and (61,41): width 61−11 = 50, height 41−21 = 20, centre
        // ((11+61)/2, (21+41)/2) = (36, 31).
        const char* valores[8] = {"11", "21", "50", "20", "61", "41", "36", "31"};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(f.GEX1->GetCellText(1, i + 1), valores[i]);
        EXPECT_EQ(f.GEX1->GetCellText(1, 0), "Valor atual");
        EXPECT_EQ(f.GEX1->GetCellText(0, 3), "Largura");
        // Column 7 cannot be selected, but column 1 (the current values) can.
        EXPECT_FALSE(f.GEX1->MaySelectCell(7, 2));
        EXPECT_TRUE(f.GEX1->MaySelectCell(1, 2));
        std::string t = "Altura";
        f.GEX1Texto(t, 0, 4);
        EXPECT_EQ(t, "Altura");  // without a translation table the Portuguese text
        // A width item draws its line in the line colour, as thick as its number.
        f.PCorLinha->Color = 0x0000FF;
        // A TColor of 0x0000FF shows as the QRgb 0xFF0000, so the check below looks for red
        // pixels.
        platform::TBitmap b(60, 20);
        f.CEspessuraDrawItem(b.Canvas(), 5, {0, 0, 60, 20}, false);
        int vermelhos = 0;
        for (int y = 0; y < 20; ++y) vermelhos += (b.image().pixel(30, y) & 0xFFFFFF) == 0xFF0000;
        // Width item 5 gives a line five pixels thick in the middle column.
        EXPECT_EQ(vermelhos, 5);
        EXPECT_NE(b.image().pixel(0, 10) & 0xFFFFFF, 0xFF0000u);  // 4 pixels inside the edges
        // Column 7 is drawn as a raised button face.
        platform::TBitmap c(40, 20);
        platform::TColor cor = 0;
        // Passing column 7 sets the cell colour to clBtnFace and draws a raised edge: highlight on
        // the left, shadow on the right.
        f.GEX1Atributo(cor, {0, 0, 40, 20}, c.Canvas(), 7, 3);
        EXPECT_EQ(cor, platform::clBtnFace);
        EXPECT_EQ(c.image().pixel(0, 5), platform::toQColor(platform::clBtnHighlight).rgb());
        EXPECT_EQ(c.image().pixel(39, 5), platform::toQColor(platform::clBtnShadow).rgb());
        QTest::mouseClick(f.Button1, Qt::LeftButton);
    });
}

// The closed owner-drawn lists show their chosen item as the list draws it
// (a line of that width or style, a fill of that pattern), not its number.
TEST_F(Dialogo, ClosedOwnerDrawnListsShowTheChosenItemAsDrawn) {
    TObjvVetorial& r = objeto(27, 0, "r");
    edita(r, [](TF_ObjvAtributos& f) {
        f.PCorLinha->Color = 0x0000FF;
        constexpr QRgb vermelho = 0xFF0000, preto = 0x000000;
        // Rows holding a run of at least 20 pixels of the colour; the runs of the fullest row.
        auto mede = [](QWidget* combo, QRgb cor, int& linhas, int& trechos) {
            // A row counts when it holds a run of at least 20 pixels of the colour, or more than 3
            // separate runs. For example, a dotted row of many short dots counts through its run
            // count alone, even though no dot reaches 20 pixels.
            const QImage face = combo->grab().toImage();
            linhas = trechos = 0;
            for (int y = 0; y < face.height(); ++y) {
                int corrida = 0, maior = 0, runs = 0;
                for (int x = 0; x < face.width(); ++x) {
                    const bool e = (face.pixel(x, y) & 0xFFFFFF) == cor;
                    if (e && corrida == 0) ++runs;
                    corrida = e ? corrida + 1 : 0;
                    maior = std::max(maior, corrida);
                }
                // trechos keeps the highest run count among the rows that count, so a solid line
                // gives 1 and a dotted line at least 4.
                if (maior >= 20 || (runs > 3)) {
                    ++linhas;
                    trechos = std::max(trechos, runs);
                }
            }
        };
        // Each case checks the closed combo's face after choosing an item: how many rows show the
        // colour, and how broken up they are.
        struct Caso {
            const char* nome;
            controls::TOwnerDrawCombo* combo;
            int item;
            QRgb cor;
            int linhas;      // rows of the drawn item in that colour
            int trechosMin;  // at least this many separate runs in one row
        } casos[] = {
            {"width 1", f.CEspessura, 1, vermelho, 1, 1},
            {"width 3", f.CEspessura, 3, vermelho, 3, 1},
            {"width 4 (3D frame)", f.CEspessura3D1, 4, vermelho, 4, 1},
            {"dotted style", f.CEstilo, 2, vermelho, 1, 4},
        };
        for (const Caso& c : casos) {
            // The closed combo is grabbed right after the index changes, so the face must already
            // show the new item.
            c.combo->setCurrentIndex(c.item);
            int linhas = 0, trechos = 0;
            mede(c.combo, c.cor, linhas, trechos);
            EXPECT_EQ(linhas, c.linhas) << c.nome;
            EXPECT_GE(trechos, c.trechosMin) << c.nome;
        }
        // The solid pattern fills the field black, where a number would be a few glyph pixels.
        f.CPadrao->setCurrentIndex(0);
        int linhas = 0, trechos = 0;
        // The solid fill has to cover at least 8 black rows, far more than the few pixels of a
        // drawn number.
        mede(f.CPadrao, preto, linhas, trechos);
        EXPECT_GE(linhas, 8);
        QTest::mouseClick(f.Button1, Qt::LeftButton);
    });
}

TEST_F(Dialogo, TheViewsDoubleClickOpensItAndGroupMembersShareTheExtraData) {
    // Edit mode with adding off, so a click selects objects instead of starting a new one. A grid
    // of 1 keeps the click points as given.
    v->ModoVetorial = true;
    v->Adiciona = false;
    v->GradeXr = v->GradeYr = 1;
    v->resize(320, 240);
    v->show();
    // Objects 0 and 1 become members of group 4; object 2, of kind 5, is a horizontal link at y =
    // 150.
    objv_tests::addVector(*v, 27, 0, {{51, 51}, {101, 81}});
    objv_tests::addVector(*v, 27, 0, {{151, 51}, {201, 81}});
    objv_tests::addVector(*v, 5, 5, {{10, 150}, {100, 150}});
    v->VetorPorIndice(0)->grupo = 4;
    v->VetorPorIndice(1)->grupo = 4;
    // The callback adds 1 for index 1 and 100 for any other index, so a total of exactly 1 means a
    // single call, naming member 1.
    int dbClique = 0;
    // A group is hit through its topmost member.
    v->OnDbClique = [&](TObjv*, std::int32_t o) { dbClique += o == 1 ? 1 : 100; };
    // The name and visibility answers are applied when the double-click opens the dialog.
    ui.formAnswers.push_back([](QDialog& d) {
        auto& f = dynamic_cast<TF_ObjvAtributos&>(d);
        f.ENome->setText("bomba");
        f.CVisibilidade->setChecked(false);
        ok(f);
    });
    v->VetorAtual = -1;
    // (70,60) lies inside object 0, yet the callback gets 1, the group's topmost member.
    duploClique(v->viewport(), QPoint(70, 60));
    EXPECT_EQ(dbClique, 1);
    EXPECT_EQ(drawing::ExtraDe(*v->VetorPorIndice(0)), "BOMBA");
    EXPECT_EQ(drawing::ExtraDe(*v->VetorPorIndice(1)), "BOMBA");
    // A grouped object's visibility goes to the selection (the member hit).
    EXPECT_EQ(v->VetorPorIndice(1)->visivel.str(), "0");
    // Visibility went only to the member that was hit (1); member 0 stays visible, although both
    // members received the name.
    EXPECT_EQ(v->VetorPorIndice(0)->visivel.str(), "1");
    EXPECT_TRUE(v->IgnoraProximoClique == false);  // the press of the double-click took it
    // A link opens no dialog.
    const std::size_t formas = ui.shown.size();
    // A point one pixel above the link selects it (index 2), but no form is shown.
    duploClique(v->viewport(), QPoint(50, 149));
    EXPECT_EQ(v->VetorAtual, 2);
    EXPECT_EQ(ui.shown.size(), formas);
    // Empty space: OnDbClique with -1.
    v->LimpaSelecaoVetor();
    dbClique = 0;
    // On empty space the callback is given an index other than 1, so the sum reaches at least 100.
    duploClique(v->viewport(), QPoint(300, 220));
    EXPECT_GE(dbClique, 100);
}

TEST_F(Dialogo, TheFormIsReusedAndFreedAtShutdown) {
    TObjvVetorial& r = objeto(27, 0, "r");
    edita(r, [](TF_ObjvAtributos& f) { QTest::mouseClick(f.Button1, Qt::LeftButton); });
    // The form is kept after the first run, so a second run must return the same instance.
    TF_ObjvAtributos* primeiro = drawing::FormAtributos();
    ASSERT_NE(primeiro, nullptr);
    edita(r, [](TF_ObjvAtributos& f) { QTest::mouseClick(f.Button1, Qt::LeftButton); });
    EXPECT_EQ(drawing::FormAtributos(), primeiro);
    // Finalizing the unit frees the form and resets the accessor to null.
    drawing::FinalizeObjvAttributesUnit();
    EXPECT_EQ(drawing::FormAtributos(), nullptr);
}

TEST(ObjvFontText, NameSizeAndStyles) {
    // Text is read as name, size and style letters, separated by commas. An empty text gives Arial
    // at size 8.
    platform::TFont f = drawing::FonteDoTexto("");
    EXPECT_EQ(f.Name, "Arial");
    EXPECT_EQ(f.Size(), 8);
    // A size that does not parse falls back to 8. "IS" sets italic and strikeout.
    f = drawing::FonteDoTexto("Times New Roman,x,IS");
    EXPECT_EQ(f.Size(), 8);
    EXPECT_EQ(f.Style, unsigned(platform::fsItalic | platform::fsStrikeOut));
    // The text is written back with the resolved size. A style of zero drops the style part and
    // its comma.
    EXPECT_EQ(drawing::TextoDaFonte(f), "Times New Roman,8,IS");
    f.Style = 0;
    EXPECT_EQ(drawing::TextoDaFonte(f), "Times New Roman,8");
}

}  // namespace
