// The object view's mouse and keys through real Qt events: page-object
// gestures and vector gestures as tables of gesture to model, each followed by
// the check that the screen equals a fresh full render; links drawn both ways
// and read back by an independent reader; Delete and the arrows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "drawing/objv.h"
#include "foundation/tool_runner.h"
#include "platform/ui/ui_service.h"
#include "tests/drawing/objv_test_support.h"
#include "tests/support/test_paths.h"

using drawing::TObjv;
using drawing::TObjvObjeto;
using drawing::TObjvVetorial;
using platform::TRect;

namespace {

// Test fixture around one 320 x 240 view. It records the owner callbacks in order in eventos and
// ends with a full render, so every gesture starts from a screen that matches the model. Where the
// tests give positions in pixels, the model values they expect are one higher: a click at 40,30
// reads back with left 41 and top 31.
struct Vista {
    // The unique_ptr owns the view, which has no parent widget. Each test case builds its own
    // Vista, so no view state carries from one case to the next.
    std::unique_ptr<TObjv> v = std::make_unique<TObjv>(nullptr);
    std::vector<std::string> eventos;
    Vista() {
        v->resize(320, 240);
        v->show();
        v->Color = 0xFFFFFF;
        // A grid step of 1 keeps positions where the pointer puts them. The arrow tests raise it
        // to 10 to see a whole grid step.
        v->GradeXr = v->GradeYr = 1;
        // Paints each object as a plain rectangle in its background colour, so the screen
        // comparison depends only on geometry and colour, not on text or borders.
        v->OnDesenha = [](TObjv*, platform::TCanvas& c, std::int32_t, std::int32_t, platform::TColor,
                          platform::TColor fundo, std::int32_t, const std::string&, const std::string&, char*,
                          std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
            c.Brush.Style = platform::bsSolid;
            c.Brush.Color = fundo;
            c.FillRect({x1, y1, x2, y2});
        };
        // Logs the press with its position. The Shift with Ctrl case relies on this to show that
        // the owner still hears a gesture the view ignores.
        v->OnMouseDown = [this](TObjv*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
            eventos.push_back("down " + std::to_string(x) + "," + std::to_string(y));
        };
        v->OnMouseUp = [this](TObjv*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { eventos.push_back("up"); };
        // Records the focus reports. The block band case looks for "focou 0" among them.
        v->OnFocou = [this](TObjv*, std::int32_t o) { eventos.push_back("focou " + std::to_string(o)); };
        // Lets the show and resize take effect before the first full render measures the client
        // area.
        QApplication::processEvents();
        v->DesenhaPagina(0, 0, v->LarguraCliente() - 1, v->AlturaCliente() - 1);
    }
    // Mouse events go to the viewport widget, while key clicks later go to the view itself.
    QWidget* vp() { return v->viewport(); }
    void press(int x, int y, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {}) {
        QTest::mousePress(vp(), b, m, QPoint(x, y));
    }
    void move(int x, int y) { QTest::mouseMove(vp(), QPoint(x, y)); }
    void release(int x, int y, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {}) {
        QTest::mouseRelease(vp(), b, m, QPoint(x, y));
    }
    // Sends a midpoint move before the final one, so the gesture sees two move events. Cases that
    // need exactly one move call press, move and release directly.
    void drag(int x1, int y1, int x2, int y2, Qt::KeyboardModifiers m = {}) {
        press(x1, y1, Qt::LeftButton, m);
        move((x1 + x2) / 2, (y1 + y2) / 2);
        move(x2, y2);
        release(x2, y2, Qt::LeftButton, m);
    }
    void click(int x, int y, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {}) {
        press(x, y, b, m);
        release(x, y, b, m);
    }
    // Page objects are looked up from index 1: the first object added reads back as obj(1).
    TObjvObjeto& obj(int i) { return *v->ObjetoPorIndice(i); }
    // Adds a page object and gives it a visible colour. The rectangle reads back one higher on
    // every edge: 100,100,200,150 becomes 101,101,201,151.
    TObjvObjeto* pagina(int x1, int y1, int x2, int y2, platform::TColor cor = 0x3080F0) {
        TObjvObjeto* o = v->oAdiciona(x1, y1, x2, y2);
        o->corFundo = cor;
        return o;
    }
    TRect rect(int i) { return {obj(i).x1, obj(i).y1, obj(i).x2, obj(i).y2}; }
    // The screen after the gesture (and the paints it asked for) equals a
    // fresh full render.
    void confereTela(const std::string& nome) {
        QApplication::processEvents();
        // Takes the pixels as they are now, before the full render below paints over the same
        // surface.
        const QImage tela = v->Surface().image().copy();
        v->DesenhaPagina(0, 0, v->LarguraCliente() - 1, v->AlturaCliente() - 1);
        const QImage completa = v->Surface().image();
        int diferentes = 0;
        // Compares every pixel of the two images. Only the first three differences are reported,
        // but all of them are counted.
        for (int y = 0; y < tela.height(); ++y)
            for (int x = 0; x < tela.width(); ++x)
                if (tela.pixel(x, y) != completa.pixel(x, y) && ++diferentes <= 3)
                    ADD_FAILURE() << nome << ": screen differs from the full render at " << x << "," << y;
        EXPECT_EQ(diferentes, 0) << nome;
    }
};

// ---------------------------------------------------------------- page objects

struct GestoPagina {
    // The name is also the SCOPED_TRACE label and the screen-check label, so a failure names its
    // case.
    const char* nome;
    // Runs before the first full render, so objects set up here are already on screen when the
    // gesture begins.
    std::function<void(Vista&)> prepara;
    std::function<void(Vista&)> gesto;
    std::function<void(Vista&)> confere;
};

// Each case runs prepare, then a full render, then the gesture, then the model checks, then the
// screen check on a fresh Vista.
TEST(ObjvInput, PageObjectGestures) {
    // Captured by reference in the cases that drag with Ctrl.
    const auto ctrl = Qt::ControlModifier;
    const std::vector<GestoPagina> casos = {
        {"a click in empty space adds 110 x 40", [](Vista&) {},
         [](Vista& s) { s.click(40, 30); },
         [](Vista& s) {
             ASSERT_EQ(s.v->NumObjs(), 1);
             // The default size is added to the press point plus one: 41 + 110 = 151 and 31 + 40 =
             // 71.
             EXPECT_EQ(s.rect(1), (TRect{41, 31, 151, 71}));
             EXPECT_EQ(s.v->Marcado(), 1);
         }},
        {"a dragged frame adds its rectangle", [](Vista&) {},
         [](Vista& s) { s.drag(60, 50, 20, 10); },
         [](Vista& s) {
             ASSERT_EQ(s.v->NumObjs(), 1);
             // The drag runs up and to the left from 60,50 to 20,10, yet the stored corners are
             // ordered: left 21, top 11, right 61, bottom 51.
             EXPECT_EQ(s.rect(1), (TRect{21, 11, 61, 51}));
         }},
        {"Shift with Ctrl does nothing", [](Vista&) {},
         [](Vista& s) { s.click(40, 30, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier); },
         [](Vista& s) {
             // Shift and Ctrl together add no object.
             EXPECT_EQ(s.v->NumObjs(), 0);
             ASSERT_FALSE(s.eventos.empty());
             EXPECT_EQ(s.eventos.front(), "down 40,30");  // the owner still hears of it
             EXPECT_EQ(s.eventos.back(), "up");
         }},
        {"the marked object is hit 3 pixels outside", [](Vista& s) {
             // The object reads back as 101,101,201,151. A press at pixel 98 lies 3 pixels left of
             // its edge at model 101.
             s.pagina(100, 100, 200, 150);
             s.v->SetMarcado(1);
         },
         [](Vista& s) { s.drag(98, 120, 88, 120); },
         [](Vista& s) {
             EXPECT_EQ(s.v->NumObjs(), 1);
             // Only the left edge follows the pointer, to 88 + 1 = 89. The other three edges keep
             // their values.
             EXPECT_EQ(s.rect(1), (TRect{89, 101, 201, 151}));
         }},
        {"an unmarked object is not hit outside", [](Vista& s) { s.pagina(100, 100, 200, 150); },
         [](Vista& s) { s.click(98, 120); },
         [](Vista& s) { EXPECT_EQ(s.v->NumObjs(), 2); }},
        {"Ctrl keeps the ratio at the left edge", [](Vista& s) {
             s.pagina(100, 100, 200, 150);
             s.v->SetMarcado(1);
         },
         [&](Vista& s) { s.drag(100, 125, 80, 125, ctrl); },
         [](Vista& s) {
             const TRect r = s.rect(1);
             EXPECT_EQ(r.Right - r.Left, 120);
             EXPECT_EQ(r.Bottom - r.Top, 60);
         }},
        {"Ctrl keeps no ratio at the top-right corner", [](Vista& s) {
             s.pagina(100, 100, 200, 150);
             s.v->SetMarcado(1);
         },
         [&](Vista& s) { s.drag(200, 100, 220, 90, ctrl); },
         [](Vista& s) { EXPECT_EQ(s.rect(1), (TRect{101, 91, 221, 151})); }},
        {"a band touching an edge selects", [](Vista& s) {
             // Without adding, a press in empty space starts a selection band instead of a new
             // object.
             s.v->Adiciona = false;
             s.pagina(100, 100, 150, 150);
             s.pagina(200, 100, 250, 150);
         },
         [](Vista& s) { s.drag(20, 20, 100, 120); },
         [](Vista& s) {
             EXPECT_EQ(s.v->Bloco(), 0);
             EXPECT_EQ(s.v->Marcado(), 1);  // one object is marked, not a block
         }},
        {"a band over two objects makes a block", [](Vista& s) {
             s.v->Adiciona = false;
             s.pagina(100, 100, 150, 150);
             s.pagina(200, 100, 250, 150);
         },
         [](Vista& s) { s.drag(20, 20, 230, 120); },
         [](Vista& s) {
             EXPECT_EQ(s.v->Bloco(), 2);
             EXPECT_EQ(s.eventos.back(), "up");
             // A focus report of 0 is made during the gesture that builds the block.
             EXPECT_NE(std::find(s.eventos.begin(), s.eventos.end(), "focou 0"), s.eventos.end());
         }},
        {"a drag moves the object", [](Vista& s) { s.pagina(100, 100, 150, 150); },
         [](Vista& s) { s.drag(120, 120, 140, 130); },
         [](Vista& s) { EXPECT_EQ(s.rect(1), (TRect{121, 111, 171, 161})); }},
        {"a block moves together", [](Vista& s) {
             s.pagina(100, 100, 150, 150);
             s.pagina(200, 100, 250, 150);
             s.v->SetMarcado(1);
         },
         [](Vista& s) {
             // With object 1 marked, a Shift click on object 2 adds it to a block of two. The drag
             // then moves both by +10 and +20.
             s.click(220, 120, Qt::LeftButton, Qt::ShiftModifier);
             s.drag(220, 120, 230, 140);
         },
         [](Vista& s) {
             EXPECT_EQ(s.v->Bloco(), 2);
             EXPECT_EQ(s.rect(1), (TRect{111, 121, 161, 171}));
             EXPECT_EQ(s.rect(2), (TRect{211, 121, 261, 171}));
         }},
        {"a block resized from its border maps its members", [](Vista& s) {
             s.pagina(100, 100, 150, 150);
             s.pagina(200, 100, 300, 150);
             s.v->SetMarcado(1);
             // The block spans x 101..301, 200 wide. Moving its right edge to 400 makes it
             // 101..401, 300 wide, a factor of 1.5 from the left side.
             s.v->SelecionaMaisEsteObjeto(2);
         },
         [](Vista& s) { s.drag(300, 125, 500 / 2 + 150, 125); },  // the right edge from 300 to 400
         [](Vista& s) {
             // Object 1 maps to 101 + 50·1.5 = 176. Object 2 maps to 101 + 100·1.5 = 251 and 101 +
             // 200·1.5 = 401.
             EXPECT_EQ(s.rect(1), (TRect{101, 101, 176, 151}));
             EXPECT_EQ(s.rect(2), (TRect{251, 101, 401, 151}));
         }},
        {"a right press on an edge resizes nothing", [](Vista& s) {
             s.pagina(100, 100, 200, 150);
             s.v->SetMarcado(1);
         },
         [](Vista& s) {
             // The same edge position that a left press resizes; the right button leaves the
             // rectangle unchanged.
             s.press(100, 125, Qt::RightButton);
             s.move(80, 125);
             s.release(80, 125, Qt::RightButton);
         },
         [](Vista& s) { EXPECT_EQ(s.rect(1), (TRect{101, 101, 201, 151})); }},
        {"cancelamouse drops the gesture", [](Vista&) {},
         [](Vista& s) {
             s.press(40, 30);
             // Set between the press and the move, so the rest of the gesture is dropped.
             s.v->cancelamouse = true;
             s.move(80, 80);
             s.release(80, 80);
         },
         [](Vista& s) {
             EXPECT_EQ(s.v->NumObjs(), 0);
             // The flag is reset to false once the gesture is dropped.
             EXPECT_FALSE(s.v->cancelamouse);
             s.v->ReDesenha();  // the frame of a cancelled gesture stays until a repaint
         }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Vista s;
        c.prepara(s);
        // A full render after prepare puts the screen in step with the model before the gesture.
        s.v->DesenhaPagina(0, 0, s.v->LarguraCliente() - 1, s.v->AlturaCliente() - 1);
        // Clears the events from setup, so the checks see only those of the gesture.
        s.eventos.clear();
        c.gesto(s);
        c.confere(s);
        s.confereTela(c.nome);
    }
}

TEST(ObjvInput, AddedObjectGoesThroughOnAdiciona) {
    Vista s;
    // OnAdiciona receives the new object's index and its fields by reference, and the checks below
    // show that changes made here are kept in the new object.
    s.v->OnAdiciona = [](TObjv*, std::int32_t objeto, std::int32_t& tipo, platform::TColor&, platform::TColor& fundo,
                         std::int32_t& borda, std::string& texto, std::string&, char*&, std::int32_t&, std::int32_t&,
                         std::int32_t& x2, std::int32_t&) {
        EXPECT_EQ(objeto, 1);
        EXPECT_EQ(tipo, 0);
        tipo = 7;
        borda = 2;
        fundo = 0x00FF00;
        texto = "novo";
        // The default right edge is 151, as in the click case, so the result is 161.
        x2 += 10;
    };
    s.click(40, 30);
    EXPECT_EQ(+s.obj(1).tipo, 7);
    EXPECT_EQ(+s.obj(1).borda, 2);
    EXPECT_EQ(s.obj(1).texto.str(), "novo");
    EXPECT_EQ(+s.obj(1).x2, 161);
    s.confereTela("OnAdiciona");
}

TEST(ObjvInput, ArrowsMoveTheMarkOrTheBlockByOneGridStep) {
    Vista s;
    // From here the arrows step by the grid of 10.
    s.v->GradeXr = s.v->GradeYr = 10;
    // Reads back as 100,100,150,130, already on the grid of 10.
    s.pagina(99, 99, 149, 129);  // on the grid of the view
    s.v->SetMarcado(1);
    // Right moves the rectangle +10 in x and Up moves it -10 in y, giving 110..160 then 90..120.
    QTest::keyClick(s.v.get(), Qt::Key_Right);
    EXPECT_EQ(s.rect(1), (TRect{110, 100, 160, 130}));
    QTest::keyClick(s.v.get(), Qt::Key_Up);
    EXPECT_EQ(s.rect(1), (TRect{110, 90, 160, 120}));
    s.confereTela("arrows");
}

// ---------------------------------------------------------------- vector mode

struct VistaVetor : Vista {
    // Vector mode with adding turned off, so a press in empty space bands or hits rather than
    // creating page objects.
    VistaVetor() {
        v->ModoVetorial = true;
        v->Adiciona = false;
    }
    // A block (kind 7) with two inputs and one output over (x1, y1)-(x2, y2) in
    // the view's pixels.
    int bloco(int x1, int y1, int x2, int y2) {
        // Points are stored one higher than the pixels passed in, as with page objects. Vector
        // indices start at 0.
        objv_tests::addVector(*v, 7, 1, {{x1 + 1, y1 + 1}, {x2 + 1, y2 + 1}});
        // The new vector is the last one, so its index is the count minus one.
        return v->ContaVetores() - 1;
    }
    TObjvVetorial& vet(int i) { return *v->VetorPorIndice(i); }
    // Point k of vector i, read through PontosDe.
    drawing::TObjvPonto ponto(int i, int k) { return drawing::PontosDe(vet(i))[k]; }
    // Puts the view into building mode with the given kind and sub-kind, so the next presses
    // create that kind of vector.
    void desenha(int tipo, int subTipo) {
        v->ObjetoEmConstrucao.tipo = tipo;
        v->ObjetoEmConstrucao.subTipo = subTipo;
        v->Construindo = true;
    }
};

struct GestoVetor {
    const char* nome;
    std::function<void(VistaVetor&)> prepara;
    std::function<void(VistaVetor&)> gesto;
    std::function<void(VistaVetor&)> confere;
};

// The same flow as the page table, with VistaVetor; vectors are numbered from 0.
TEST(ObjvInput, VectorGestures) {
    const std::vector<GestoVetor> casos = {
        {"right-click does nothing",
         [](VistaVetor& s) {
             objv_tests::addVector(*s.v, 27, 0, {{51, 51}, {101, 81}});
             // Starts with no current vector, so any change the right click made would show.
             s.v->VetorAtual = -1;
         },
         [](VistaVetor& s) { s.click(70, 60, Qt::RightButton); },
         [](VistaVetor& s) {
             EXPECT_EQ(s.v->VetorAtual, -1);
             EXPECT_EQ(s.v->SelecaoVetores, nullptr);
         }},
        {"a click selects, a drag moves", [](VistaVetor& s) { objv_tests::addVector(*s.v, 27, 0, {{51, 51}, {101, 81}}); },
         [](VistaVetor& s) { s.drag(70, 60, 90, 70); },
         [](VistaVetor& s) {
             EXPECT_EQ(s.v->VetorAtual, 0);
             EXPECT_EQ(s.ponto(0, 0), (drawing::TObjvPonto{71, 61}));
             EXPECT_EQ(s.ponto(0, 1), (drawing::TObjvPonto{121, 91}));
         }},
        {"middle-click inserts a vertex into a selected pipe",
         [](VistaVetor& s) {
             // A pipe (kind 1, sub-kind 5) whose first segment runs along y 101. It is selected
             // before the click.
             objv_tests::addVector(*s.v, 1, 5, {{21, 101}, {201, 101}, {201, 181}});
             s.v->AdicionaSelecaoVetor(0);
         },
         [](VistaVetor& s) { s.click(100, 100, Qt::MiddleButton); },
         [](VistaVetor& s) {
             ASSERT_EQ(+s.vet(0).numPontos, 4);
             EXPECT_EQ(s.ponto(0, 1), (drawing::TObjvPonto{101, 101}));
         }},
        {"a left press on an output pin starts a link", [](VistaVetor& s) { s.bloco(100, 100, 150, 130); },
         [](VistaVetor& s) { s.click(147, 115); },
         [](VistaVetor& s) {
             EXPECT_TRUE(s.v->Construindo);
             // A link is built as kind 5. End A is block 0, on side 1, the output side.
             EXPECT_EQ(+s.v->ObjetoEmConstrucao.tipo, 5);
             EXPECT_EQ(+s.v->ObjetoEmConstrucao.ligaObjetoA, 0);
             EXPECT_EQ(+s.v->ObjetoEmConstrucao.ligaLadoA, 1);
             s.v->Construindo = false;  // for the screen check: the preview is a gesture's own
             // Leaving building mode and releasing the model before the redraw keeps the link
             // preview out of the full render.
             s.v->LiberaModelo();
             s.v->ReDesenha();
         }},
        {"a click in the centre of a built-in block selects it",
         [](VistaVetor& s) {
             s.bloco(100, 100, 150, 130);
             // Sub-kind 0 with "GERAL" in texto2; a click in the centre selects the block and
             // starts no link.
             s.vet(0).subTipo = 0;  // "+"
             s.vet(0).texto2.set("GERAL");
             s.v->VetorAtual = -1;
         },
         [](VistaVetor& s) { s.click(125, 115); },
         [](VistaVetor& s) {
             EXPECT_EQ(s.v->VetorAtual, 0);
             EXPECT_FALSE(s.v->Construindo);
         }},
        {"a click inside a condition container reaches no block",
         [](VistaVetor& s) {
             s.bloco(60, 60, 260, 200);
             // Sub-kind 7 with the same text; the click at its centre leaves no vector current.
             s.vet(0).subTipo = 7;
             s.vet(0).texto2.set("GERAL");
             s.v->VetorAtual = -1;
         },
         [](VistaVetor& s) { s.click(160, 130); },
         [](VistaVetor& s) { EXPECT_EQ(s.v->VetorAtual, -1); }},
        {"a middle press on an input pin starts none", [](VistaVetor& s) { s.bloco(100, 100, 150, 130); },
         [](VistaVetor& s) { s.click(103, 107, Qt::MiddleButton); },
         [](VistaVetor& s) {
             EXPECT_FALSE(s.v->Construindo);
             EXPECT_EQ(s.v->ContaVetores(), 1);
         }},
        {"Ctrl on a handle moves the whole object",
         [](VistaVetor& s) {
             objv_tests::addVector(*s.v, 27, 0, {{51, 51}, {101, 81}});
             s.v->AdicionaSelecaoVetor(0);
         },
         [](VistaVetor& s) { s.drag(100, 80, 110, 90, Qt::ControlModifier); },
         [](VistaVetor& s) {
             EXPECT_EQ(s.ponto(0, 0), (drawing::TObjvPonto{61, 61}));
             EXPECT_EQ(s.ponto(0, 1), (drawing::TObjvPonto{111, 91}));
         }},
        {"a selection resize below 3 x 3 is refused",
         [](VistaVetor& s) {
             objv_tests::addVector(*s.v, 27, 0, {{51, 51}, {61, 61}});
             objv_tests::addVector(*s.v, 27, 0, {{55, 55}, {57, 57}});
             // Both objects are selected, so the resize acts on their common box 51..61.
             s.v->AdicionaSelecaoVetor(1);
             s.v->AdicionaSelecaoVetor(0);
         },
         [](VistaVetor& s) {
             // The bottom-right handle of object 0 over the top-left, in one move.
             s.press(60, 60);
             // Taking the bottom-right handle past the top-left would leave a box smaller than 3 x
             // 3. Nothing changes, object 1's point included.
             s.move(50, 50);
             s.release(50, 50);
         },
         [](VistaVetor& s) {
             EXPECT_EQ(s.ponto(0, 0), (drawing::TObjvPonto{51, 51}));
             EXPECT_EQ(s.ponto(0, 1), (drawing::TObjvPonto{61, 61}));
             EXPECT_EQ(s.ponto(1, 1), (drawing::TObjvPonto{57, 57}));
         }},
        {"a selection resize maps every member",
         [](VistaVetor& s) {
             objv_tests::addVector(*s.v, 27, 0, {{51, 51}, {61, 61}});
             objv_tests::addVector(*s.v, 27, 0, {{71, 51}, {81, 61}});
             s.v->AdicionaSelecaoVetor(1);
             s.v->AdicionaSelecaoVetor(0);
         },
         [](VistaVetor& s) { s.drag(60, 60, 60, 70); },  // handle 3 of object 0: the box grows 10 down
         [](VistaVetor& s) {
             EXPECT_EQ(s.ponto(0, 1), (drawing::TObjvPonto{61, 71}));
             // Object 1's first point lies on the box's top, so it stays; its second point follows
             // the bottom to 71.
             EXPECT_EQ(s.ponto(1, 0), (drawing::TObjvPonto{71, 51}));
             EXPECT_EQ(s.ponto(1, 1), (drawing::TObjvPonto{81, 71}));
         }},
        {"a Ctrl band under one grid step inserts nothing",
         [](VistaVetor& s) {
             // With a grid of 10 a band of 4 pixels is less than one step, so no space is
             // inserted.
             s.v->GradeXr = s.v->GradeYr = 10;
             objv_tests::addVector(*s.v, 27, 0, {{151, 151}, {171, 171}});
         },
         [](VistaVetor& s) { s.drag(100, 100, 104, 104, Qt::ControlModifier); },
         [](VistaVetor& s) { EXPECT_EQ(s.ponto(0, 0), (drawing::TObjvPonto{151, 151})); }},
        {"a Ctrl band inserts space on every page",
         [](VistaVetor& s) {
             s.v->GradeXr = s.v->GradeYr = 10;
             objv_tests::addVector(*s.v, 27, 0, {{51, 151}, {171, 171}});
             // Page 3 is set to show that the insertion also moves objects on other pages.
             s.vet(0).pagina = 3;
         },
         [](VistaVetor& s) {
             // One move: the band has no ratio to keep yet.
             s.press(100, 100, Qt::LeftButton, Qt::ControlModifier);
             // The band is 20 wide and 30 high. A point right of x 100 moves +20 and a point below
             // y 100 moves +30.
             s.move(120, 130);
             s.release(120, 130, Qt::LeftButton, Qt::ControlModifier);
         },
         [](VistaVetor& s) {
             // x 51 lies left of the band and keeps its value, while y 151 becomes 181. The second
             // point becomes 191,201.
             EXPECT_EQ(s.ponto(0, 0), (drawing::TObjvPonto{51, 181}));
             EXPECT_EQ(s.ponto(0, 1), (drawing::TObjvPonto{191, 201}));
         }},
        {"a band selects what has a point inside",
         [](VistaVetor& s) {
             objv_tests::addVector(*s.v, 27, 0, {{51, 51}, {61, 61}});
             objv_tests::addVector(*s.v, 27, 0, {{91, 51}, {101, 61}});
             objv_tests::addVector(*s.v, 27, 0, {{201, 201}, {211, 211}});
         },
         [](VistaVetor& s) { s.drag(20, 20, 90, 60); },  // the band's edge on a point counts
         [](VistaVetor& s) {
             ASSERT_NE(s.v->SelecaoVetores, nullptr);
             EXPECT_EQ(s.v->SelecaoVetores->count, 2);
             // Two hits give a selection list and no single current vector.
             EXPECT_EQ(s.v->VetorAtual, -1);
         }},
        {"a band that collects one object makes it current",
         [](VistaVetor& s) { objv_tests::addVector(*s.v, 27, 0, {{51, 51}, {61, 61}}); },
         [](VistaVetor& s) { s.drag(20, 20, 55, 55); },
         [](VistaVetor& s) {
             EXPECT_EQ(s.v->SelecaoVetores, nullptr);
             EXPECT_EQ(s.v->VetorAtual, 0);
         }},
        {"a polygon drawn point by point", [](VistaVetor& s) { s.desenha(1, 1); },
         [](VistaVetor& s) {
             // Each click adds a point at pixel plus one: 51,51, then 101,51.
             s.click(50, 50);
             s.move(100, 50);
             s.click(100, 50);
             s.move(100, 100);
             // The double click adds 101,101 as the third point and ends the building.
             QTest::mouseDClick(s.vp(), Qt::LeftButton, {}, QPoint(100, 100));
             // The later click neither extends the polygon nor creates a second vector.
             s.click(150, 150);  // after the double-click: a new press
         },
         [](VistaVetor& s) {
             ASSERT_EQ(s.v->ContaVetores(), 1);
             EXPECT_EQ(+s.vet(0).numPontos, 3);
             EXPECT_FALSE(s.v->Construindo);
             EXPECT_EQ(s.ponto(0, 2), (drawing::TObjvPonto{101, 101}));
         }},
        {"a scale is placed at the first press", [](VistaVetor& s) { s.desenha(8, 0); },
         [](VistaVetor& s) { s.click(40, 40); },
         [](VistaVetor& s) {
             ASSERT_EQ(s.v->ContaVetores(), 1);
             EXPECT_EQ(s.ponto(0, 0), (drawing::TObjvPonto{41, 41}));
             EXPECT_EQ(s.ponto(0, 1), (drawing::TObjvPonto{91, 241}));
             EXPECT_FALSE(s.v->Construindo);
         }},
        {"a block is placed and selected", [](VistaVetor& s) { s.desenha(7, 1); },
         [](VistaVetor& s) { s.click(40, 40); },
         [](VistaVetor& s) {
             ASSERT_EQ(s.v->ContaVetores(), 1);
             EXPECT_EQ(s.ponto(0, 1), (drawing::TObjvPonto{91, 71}));
             EXPECT_EQ(s.v->VetorAtual, 0);
             ASSERT_NE(s.v->SelecaoVetores, nullptr);
             EXPECT_EQ(s.v->SelecaoVetores->count, 1);
         }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        VistaVetor s;
        c.prepara(s);
        // The full render after prepare, as in the page table. The events are not cleared because
        // no vector case reads them.
        s.v->DesenhaPagina(0, 0, s.v->LarguraCliente() - 1, s.v->AlturaCliente() - 1);
        c.gesto(s);
        c.confere(s);
        s.confereTela(c.nome);
    }
}

TEST(ObjvInput, ShiftBandAsksBeforeDeletingSpace) {
    // Runs once with No and once with Yes queued as the answer to the question.
    for (const int resposta : {platform::kIdNo, platform::kIdYes}) {
        platform::ScriptedUiService ui;
        // Declared before the view, so the view is destroyed first and the scripted service stays
        // installed for its whole life.
        platform::ScopedUiService instala(&ui);
        ui.messageBoxAnswers.push_back(resposta);
        VistaVetor s;
        objv_tests::addVector(*s.v, 27, 0, {{151, 151}, {171, 171}});
        // A Shift band of 20 x 30 asks exactly one question before it acts.
        s.drag(100, 100, 120, 130, Qt::ShiftModifier);
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].caption, "CONFIRMA\xC7\xC3O");
        EXPECT_EQ(ui.shown[0].text, "Deseja mesmo eliminar espa\xE7o?");
        EXPECT_EQ(ui.messageBoxStyles[0], platform::kMbYesNo | platform::kMbIconQuestion);
        // With Yes the point moves back by the band, 151 - 20 = 131 and 151 - 30 = 121. With No it
        // stays at 151,151.
        const drawing::TObjvPonto esperado = resposta == platform::kIdYes ? drawing::TObjvPonto{131, 121}
                                                                          : drawing::TObjvPonto{151, 151};
        EXPECT_EQ(s.ponto(0, 0), esperado);
        s.confereTela("space deletion");
    }
}

TEST(ObjvInput, DeleteWithAndWithoutASelectionList) {
    // With a list every selected object goes whole, even when the hit code
    // names a point.
    {
        VistaVetor s;
        // A kind-100 object with four points, then two two-point objects. The first two are
        // selected.
        objv_tests::addVector(*s.v, 100, 0, {{51, 51}, {101, 51}, {101, 101}, {51, 101}});
        objv_tests::addVector(*s.v, 27, 0, {{201, 51}, {221, 71}});
        objv_tests::addVector(*s.v, 27, 0, {{201, 151}, {221, 171}});
        s.v->AdicionaSelecaoVetor(0);
        s.v->AdicionaSelecaoVetor(1);
        s.v->CodigoToque = 11;
        int atitudes = 0;
        // Counts the calls. Each one passes a null object pointer.
        s.v->OnAtitudeDoObjetoVetorial = [&](TObjv*, void* o, void*, void*, std::int32_t&) {
            EXPECT_EQ(o, nullptr);
            ++atitudes;
        };
        QTest::keyClick(s.v.get(), Qt::Key_Delete);
        // Both selected objects go whole. The unselected one, at 201,151, becomes vector 0.
        ASSERT_EQ(s.v->ContaVetores(), 1);
        EXPECT_EQ(s.ponto(0, 0), (drawing::TObjvPonto{201, 151}));
        EXPECT_EQ(s.v->SelecaoVetores, nullptr);
        EXPECT_EQ(s.v->VetorAtual, -1);
        // Deleting a list of two makes one call to the callback.
        EXPECT_EQ(atitudes, 1);
        s.confereTela("delete list");
    }
    // Without a list a point code takes the point of a 3-point object, and a
    // 2-point line whole.
    {
        VistaVetor s;
        // Three points: after the delete the object keeps 51,51 and 101,101, so 101,51 is the
        // point removed.
        objv_tests::addVector(*s.v, 100, 0, {{51, 51}, {101, 51}, {101, 101}});
        // A kind-0 line of two points. With the same hit code it is removed whole.
        objv_tests::addVector(*s.v, 0, 0, {{201, 51}, {221, 71}});
        s.v->VetorAtual = 0;
        s.v->CodigoToque = 11;
        QTest::keyClick(s.v.get(), Qt::Key_Delete);
        // Both objects remain after the first Delete; only a point of vector 0 is gone.
        ASSERT_EQ(s.v->ContaVetores(), 2);
        EXPECT_EQ(+s.vet(0).numPontos, 2);
        EXPECT_EQ(s.ponto(0, 1), (drawing::TObjvPonto{101, 101}));
        s.v->VetorAtual = 1;
        s.v->CodigoToque = 11;
        QTest::keyClick(s.v.get(), Qt::Key_Delete);
        EXPECT_EQ(s.v->ContaVetores(), 1);
        // Nothing current, nothing selected: nothing happens.
        QTest::keyClick(s.v.get(), Qt::Key_Delete);
        EXPECT_EQ(s.v->ContaVetores(), 1);
        s.confereTela("delete point");
    }
}

TEST(ObjvInput, ArrowsMoveTheVectorSelection) {
    VistaVetor s;
    s.v->GradeXr = s.v->GradeYr = 10;
    objv_tests::addVector(*s.v, 27, 0, {{51, 51}, {61, 61}});
    s.v->AdicionaSelecaoVetor(0);
    // The Left and Down arrows each move the selection one grid step: 51,51 becomes 41,61.
    QTest::keyClick(s.v.get(), Qt::Key_Left);
    QTest::keyClick(s.v.get(), Qt::Key_Down);
    EXPECT_EQ(s.ponto(0, 0), (drawing::TObjvPonto{41, 61}));
    s.confereTela("vector arrows");
}

// Both ways of wiring two blocks give a link whose end A is on the output.
TEST(ObjvInput, LinksRunFromOutputToInputInTheSavedFile) {
    VistaVetor s;
    // The block spans model x 41..91 and y 101..131, so its output at pixel 87,115 sits near the
    // right edge.
    const int a = s.bloco(40, 100, 90, 130);    // its output pin at the right, y 115
    const int b = s.bloco(200, 100, 250, 130);  // its first input pin at the left, y 107
    int completas = 0;
    // Only calls that carry an object count, one for each finished link.
    s.v->OnAtitudeDoObjetoVetorial = [&](TObjv*, void* o, void*, void*, std::int32_t&) {
        if (o) ++completas;
    };
    // From the output of a to the first input of b.
    s.click(87, 115);
    s.move(150, 110);
    s.click(203, 107);
    // From the second input of a back to the output of b, with the middle button.
    s.click(43, 122);
    s.move(150, 130);
    s.click(247, 115, Qt::MiddleButton);
    EXPECT_EQ(completas, 2);
    // Two blocks and two links.
    ASSERT_EQ(s.v->ContaVetores(), 4);
    s.confereTela("links");

    const std::string pasta = testing_support::makeTempFolder("objv_links");
    // The file goes into a fresh temporary folder, and an external Python script reads it. The
    // test parses that output, not the view's own reader.
    ASSERT_TRUE(s.v->GravaArquivoVetores(pasta + "ligacoes.obj"));
    const std::string saida = foundation::RunAndCapture(testing_support::pythonCommand() + " " +
                                                        testing_support::fixturesFolder() + "vector_links.py " +
                                                        pasta + "ligacoes.obj");
    std::istringstream linhas(saida);
    std::vector<std::vector<int>> objetos;
    // Each output line is one saved object. Its whitespace-separated integers are read until the
    // first one that fails to parse.
    for (std::string l; std::getline(linhas, l);) {
        std::istringstream campos(l);
        std::vector<int> v;
        for (int n; campos >> n;) v.push_back(n);
        objetos.push_back(v);
    }
    ASSERT_EQ(objetos.size(), 4u) << saida;
    // kind sub-kind points endA pinA sideA endB pinB sideB
    EXPECT_EQ(objetos[2], (std::vector<int>{5, 5, objetos[2][2], a, 0, 1, b, 0, 0}));
    // Drawn from a's input to b's output, yet saved with end A on b's output (side 1) and end B on
    // a's pin 1 (side 0).
    EXPECT_EQ(objetos[3], (std::vector<int>{5, 5, objetos[3][2], b, 0, 1, a, 1, 0}));
}

TEST(ObjvInput, AMiddlePressFromAnInputStartsNoLinkButALeftOneDoes) {
    VistaVetor s;
    s.bloco(40, 100, 90, 130);
    // The middle button on an input pin starts no link. The left button on the same pin then does,
    // with end A on side 0.
    s.click(43, 107, Qt::MiddleButton);
    EXPECT_FALSE(s.v->Construindo);
    s.click(43, 107);
    EXPECT_TRUE(s.v->Construindo);
    EXPECT_EQ(+s.v->ObjetoEmConstrucao.ligaLadoA, 0);
    // Two outputs never make a link: end B is cleared.
    s.v->ObjetoEmConstrucao.ligaLadoA = 1;
    s.v->ObjetoEmConstrucao.ligaObjetoA = 0;
    EXPECT_FALSE(s.v->LigaPino(s.v->ObjetoEmConstrucao, 0, 87, 115));  // the same object
    // The failed LigaPino call adds no vector.
    EXPECT_EQ(s.v->ContaVetores(), 1);
}

TEST(ObjvInput, ADraggedLinkEndIsDroppedOnAPin) {
    VistaVetor s;
    const int a = s.bloco(40, 100, 90, 130);
    const int b = s.bloco(200, 100, 250, 130);
    const int c = s.bloco(200, 160, 250, 190);
    // Two plain clicks link a's output to b's first input. The link is vector 3, after the three
    // blocks.
    s.click(87, 115);
    s.click(203, 107);
    ASSERT_EQ(s.v->ContaVetores(), 4);
    TObjvVetorial& l = s.vet(3);
    ASSERT_EQ(+l.ligaObjetoB, b);
    // Select the link and drag its last point to c's second input.
    const drawing::TObjvPonto fim = drawing::PontosDe(l)[l.numPontos - 1];
    // Selecting the link and then clearing the list leaves no list, so setting VetorAtual makes
    // the link the single current vector the drag acts on.
    s.v->AdicionaSelecaoVetor(3);
    s.v->LimpaSelecaoVetor();
    s.v->VetorAtual = 3;
    // Points are one higher than pixels, so the press lands on the link's last point. Pixel 182 is
    // 22 below c's top at 160, the offset of a block's second input.
    s.drag(fim.x - 1, fim.y - 1, 203, 182);
    TObjvVetorial& depois = s.vet(3);
    EXPECT_EQ(+depois.ligaObjetoA, a);
    // The dropped end is moved to c's pin 1, and end A stays on a.
    EXPECT_EQ(+depois.ligaObjetoB, c);
    EXPECT_EQ(+depois.ligaPinoB, 1);
    s.confereTela("dropped end");
}

}  // namespace
