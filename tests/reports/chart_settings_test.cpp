// The chart settings dialogs driven through their handlers: what OK files is
// read back from the settings stream with Python's struct module; format
// files, the metafile button, fonts, colours, the curves page and the
// attribute dialog's kind grid.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstring>
#include <vector>

#include "foundation/pascal_format.h"
#include "foundation/translation.h"
#include "platform/canvas/metafile.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "reports/chart_settings.h"
#include "tests/reports/chart_test_support.h"
#include "tests/support/output_check.h"

using namespace chart_tests;
using namespace reports;
using platform::ScriptedUiService;
using platform::ScopedUiService;

namespace {

// Saves the chart's settings to a file in a temporary folder and runs the Python decoder on that
// file. The decoder's output is returned as a key/value map. Each call uses the same default name,
// so the file it reads always holds the chart's latest state.
std::map<std::string, std::string> decoded(TLGraf& g, const std::string& name = "chart.lgf") {
    const std::string path = testing_support::makeTempFolder("chart_settings") + name;
    EXPECT_TRUE(g.SalvaConfigArquivo(path));
    return keyValues(runPython("chart_stream_check.py", "decode " + path));
}

// The buffer is sized by TamanhoConfig before SalvaConfig fills it, so whole settings streams can
// be compared byte for byte before and after a dialog.
std::vector<std::uint8_t> stream(TLGraf& g) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(g.TamanhoConfig()));
    g.SalvaConfig(bytes.data());
    return bytes;
}

// Both helpers convert through the platform's QString functions. `type` sets the text directly
// rather than sending keystrokes.
std::string text(const QLineEdit* e) { return platform::fromQString(e->text()); }
void type(QLineEdit* e, const std::string& s) { e->setText(platform::toQString(s)); }

// The settings dialog shown through the UI service; `act` plays the user and
// then presses OK (or not).
void editWith(TLGraf& g, ScriptedUiService& ui, std::function<void(TF_ALGRAF_Conf&)> act) {
    ui.formAnswers.push_back([act = std::move(act)](QDialog& form) {
        auto* conf = dynamic_cast<TF_ALGRAF_Conf*>(&form);
        ASSERT_NE(conf, nullptr);
        act(*conf);
    });
    EditaConfigGrafico(g);
}

// Button9 is the dialog's default button, and the tests press it as OK.
void pressOk(TF_ALGRAF_Conf& f) { f.Button9->click(); }

// Gives n curves of six points each, with y = (i*7 + c*3) % 11, so every y lies in 0..10. For
// example, curve 1, point 2 gets (14 + 3) % 11 = 6.
std::unique_ptr<TLGraf> chartWithCurves(int n) {
    auto g = newChart();
    for (int c = 0; c < n; ++c)
        for (int i = 0; i < 6; ++i) g->PoeXY(c, i, (i * 7 + c * 3) % 11);
    return g;
}

}  // namespace

TEST(ChartSettings, TheChartOpensTheDialogOnceTheUnitStarted) {
    InitChartSettingsUnit();
    // Whatever happens here, later tests find no dialog behind a double-click.
    struct Finalize {
        // The destructor runs even when an ASSERT leaves the test early, so the unit is always
        // shut down. On the normal path it runs a second time, after the explicit call below.
        ~Finalize() { FinalizeChartSettingsUnit(); }
    } finalize;
    auto g = chartWithCurves(1);
    ScriptedUiService ui;
    ScopedUiService scope(&ui);
    // This answer only checks the form's type and presses nothing, so the dialog closes without
    // OK.
    ui.formAnswers.push_back([](QDialog& form) { EXPECT_NE(dynamic_cast<TF_ALGRAF_Conf*>(&form), nullptr); });
    g->EditaConfig();
    // `shown` records every window the UI service was asked to show, with its kind and caption.
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].kind, "form");
    EXPECT_EQ(ui.shown[0].caption, "Op\xE7\xF5" "es");
    FinalizeChartSettingsUnit();
    // After the shut-down, EditaConfig shows nothing, so the count stays at one.
    g->EditaConfig();
    EXPECT_EQ(ui.shown.size(), 1u) << "no dialog after the unit's shut-down";
}

TEST(ChartSettings, FormsAsTheirResourcesPlaceThem) {
    TF_ALGRAF_Conf f(nullptr);
    EXPECT_EQ(platform::fromQString(f.windowTitle()), "Op\xE7\xF5" "es");
    EXPECT_EQ(f.width(), 392);
    EXPECT_EQ(f.height(), 338);
    EXPECT_EQ(f.font().family().toStdString(), platform::fontFamilyFor("MS Sans Serif"));
    EXPECT_EQ(f.FT1->GetPages(), (std::vector<std::string>{"Curvas", "EixoX", "EixoY", "Grade", "T\xEDtulos", "Geral",
                                                           "Sa\xED" "das"}));
    EXPECT_EQ(f.gcurvas->ColCount(), 3);
    EXPECT_EQ(f.gcurvas->RowCount(), 100);
    EXPECT_EQ(f.gcurvas->GetColumnWidth(0), 247);
    EXPECT_EQ(f.gcurvas->GetColumnWidth(1), 31);
    EXPECT_EQ(f.gcurvas->GetColumnWidth(2), 26);
    // Row selection is set on the curves grid, and it paints its own cells instead of using
    // default drawing.
    EXPECT_TRUE(f.gcurvas->Options() & controls::gridOpt(controls::goRowSelect));
    EXPECT_FALSE(f.gcurvas->DefaultDrawing);
    // On both axes, the logarithmic and inverted check boxes exist but stay hidden. The
    // logarithmic one is also disabled.
    for (int a = 0; a < 2; ++a) {
        EXPECT_TRUE(f.eixo[a].CLogaritmico->isHidden());
        EXPECT_FALSE(f.eixo[a].CLogaritmico->isEnabled());
        EXPECT_TRUE(f.eixo[a].CInvertido->isHidden());
        EXPECT_EQ(platform::fromQString(f.eixo[a].CLogaritmico->text()), " Logar\xEDtmico");
    }
    // Button23 is the histogram button. It is hidden at design, so a later test calls its handler
    // directly.
    EXPECT_TRUE(f.Button23->isHidden());
    EXPECT_EQ(text(f.ECurvas), "0");
    EXPECT_TRUE(f.Button9->isDefault());
    // Every named control is a component of the form.
    for (const char* name : {"CMaximoX", "EMarcasSecY", "LFonteLinhaEixoY", "CMostrarLinhasSecY", "Button17",
                             "CLegendaAbaixo1", "Button20", "CBloquear", "Button21", "Button22"})
        EXPECT_NE(f.findComponent(name), nullptr) << name;
    EXPECT_EQ(f.sd.title, "Salvar metafile");
    EXPECT_EQ(f.sd.filter, "Metafile (*.emf)|*.emf|Todos os Arquivos (*.*)|*.*");
    EXPECT_EQ(f.sd.defaultExt, "EMF");
    EXPECT_EQ(f.sdc.title, "Salvar formato");
    EXPECT_EQ(f.odc.title, "Abrir formato");
    EXPECT_EQ(f.odc.filter, "Formato (*.lgf)|*.lgf|Todos os Arquivos (*.*)|*.*");
    EXPECT_EQ(f.sdc.defaultExt, "LGF");

    // These checks cover the attribute dialog's design size, its owner-drawn combo boxes, the kind
    // grid and the custom colour list.
    TF_ALGRAF_ATR a(nullptr);
    EXPECT_EQ(platform::fromQString(a.windowTitle()), "Atributos");
    EXPECT_EQ(a.width(), 448);
    EXPECT_EQ(a.height(), 359);
    // Item texts are joined with a trailing comma, so every expected string below ends in ','.
    auto items = [](const QComboBox* c) {
        std::string s;
        for (int i = 0; i < c->count(); ++i) s += c->itemText(i).toStdString() + ",";
        return s;
    };
    EXPECT_EQ(items(a.CEspessura), "0,1,2,3,4,");
    EXPECT_EQ(items(a.CEstilo), "0,1,2,3,4,5,");
    // The pattern combo has no item "1"; its list jumps from 0 to 2.
    EXPECT_EQ(items(a.CPadrao), "0,2,3,4,5,6,7,");
    EXPECT_EQ(items(a.CTipo), "0,1,2,3,4,");
    EXPECT_EQ(items(a.CTamanho), "1,2,3,4,5,6,7,8,9,10,");
    for (auto* c : {a.CEspessura, a.CEstilo, a.CPadrao, a.CTipo, a.CTamanho}) EXPECT_EQ(c->ItemHeight(), 15);
    EXPECT_TRUE(a.CLinha->isChecked() && a.CPreenchimento->isChecked() && a.CPonto->isChecked());
    EXPECT_EQ(a.gtipo->ColCount(), 4);
    EXPECT_EQ(a.gtipo->RowCount(), 1);
    EXPECT_EQ(a.gtipo->GetColumnWidth(0), 24);
    EXPECT_EQ(a.gtipo->GetColumnWidth(1), 62);
    EXPECT_EQ(a.gtipo->GetColumnWidth(3), 64);
    EXPECT_EQ(a.gtipo->GetRowHeight(0), 63);
    ASSERT_EQ(a.CustomColors.size(), 16u);
    EXPECT_EQ(a.CustomColors.front(), "ColorA=CC9999");
    EXPECT_EQ(a.CustomColors.back(), "ColorP=66CCCC");
    // The numeric list keeps the order of the strings. Entry 0 equals the hex digits after '=' in
    // the first string.
    const auto colours = a.CoresPersonalizadas();
    ASSERT_EQ(colours.size(), 16u);
    EXPECT_EQ(colours[0], 0xCC9999u);
    EXPECT_EQ(colours[9], 0x666699u);
}

TEST(ChartSettings, TimeAxisMaximumKeepsItsDatePartAndThePatternsStay) {
    auto g = chartWithCurves(2);
    g->MudaTempoX(true);
    g->FormatoTempo = "hh:nn:ss";
    for (int c = 0; c < 2; ++c) {
        TAtributoCurva* curva = g->ACurva(c);
        curva->x.max = 45000.75;  // a date at 18:00
        curva->x.min = 45000.25;
        // All automatic flags are turned off, so the dialog shows the fixed maximum, minimum and
        // grid step instead of computed ones.
        curva->x.automatico[autoMax] = 0;
        curva->x.automatico[autoMin] = 0;
        curva->x.automatico[autoGrade] = 0;
        // A grid step of 1/24 of a day is one hour, which the unit box shows as "01:00:00".
        curva->x.grade = 1.0 / 24;
    }
    // The guard restores the global format settings when the test ends. The two patterns set here
    // differ from the chart's own, so any leak would show up.
    foundation::ScopedFormatSettings keep;
    foundation::formatSettings().shortDateFormat = "yyyy-mm-dd";
    foundation::formatSettings().longTimeFormat = "h:n";
    ScriptedUiService ui;
    ScopedUiService scope(&ui);
    editWith(*g, ui, [](TF_ALGRAF_Conf& f) {
        // The edit boxes use the chart's FormatoTempo "hh:nn:ss", not the "h:n" long time pattern,
        // and they show only the time of day.
        EXPECT_EQ(text(f.eixo[0].EMaximo), "18:00:00");
        EXPECT_EQ(text(f.eixo[0].EMinimo), "06:00:00");
        EXPECT_EQ(text(f.eixo[0].EUnidade), "01:00:00");
        // The day part, 45000, is kept apart from the edit box. A typed time is added back onto
        // it: 45000 + 12:00 = 45000.5.
        EXPECT_DOUBLE_EQ(f.diaMaxX, 45000);
        EXPECT_FALSE(f.eixo[0].CMaximo->isChecked());
        type(f.eixo[0].EMaximo, "12:00:00");
        // Half an hour is 1/48 of a day, and that value is written as the grid step.
        type(f.eixo[0].EUnidade, "00:30:00");
        pressOk(f);
    });
    // The dialog may switch the patterns while it works, but the test's own patterns must be in
    // force again afterwards.
    EXPECT_EQ(foundation::formatSettings().shortDateFormat, "yyyy-mm-dd");
    EXPECT_EQ(foundation::formatSettings().longTimeFormat, "h:n");
    auto d = decoded(*g);
    for (const char* c : {"curve0", "curve1"}) {
        EXPECT_EQ(d[std::string(c) + ".x.max"], "45000.5") << c;
        // EMinimo was not edited, so the minimum keeps its date and its 06:00 time. Both curves
        // get the same X values.
        EXPECT_EQ(d[std::string(c) + ".x.min"], "45000.25") << c;
        EXPECT_NEAR(std::stod(d[std::string(c) + ".x.grid"]), 1.0 / 48, 1e-9) << c;
    }
}

TEST(ChartSettings, TimeTextsAndUnits) {
    foundation::ScopedFormatSettings keep;
    // The dialog reads with the system's date pattern, whatever is in force.
    foundation::formatSettings().shortDateFormat = "yyyy/mm/dd";
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"12:00:00", 0.5},
        {"06:00", 0.25},
        {"02/01/1900", 3},     // dd/mm/yyyy
        {"02/01/1900 12:00", 3.5},
        {"nonsense", 0},
        {"", 0},
        {"99:99:99", 0},
    };
    // Unreadable text, empty text and the out-of-range "99:99:99" all read as 0. The two date
    // cases show that "02/01/1900" reads as 3 days, and adding 12:00 gives 3.5.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(LeTempo(c.text), c.value) << c.text;
    // LeUnidade takes a comma as the decimal mark, "2,5" → 2.5. It reads a time text as a fraction
    // of a day: 00:30:00 → 1/48.
    EXPECT_DOUBLE_EQ(LeUnidade("2,5"), 2.5);
    EXPECT_DOUBLE_EQ(LeUnidade("00:30:00"), 1.0 / 48);
    // A fraction of a day prints as a time and a whole number prints plainly. Half a second,
    // 1/172800 of a day, falls back to FloatToStr.
    EXPECT_EQ(TextoTempo(0.5), "12:00:00");
    EXPECT_EQ(TextoTempo(2), "2");
    EXPECT_EQ(TextoTempo(1.0 / 172800), foundation::FloatToStr(1.0 / 172800));
}

TEST(ChartSettings, GridLinesOffGiveWidthMinusOneAndOnAgainZero) {
    auto g = chartWithCurves(1);
    // The Y grid width is set to 3 and never edited, so its value shows that only the X grid is
    // touched.
    g->Config().estilos[ecGradeY].larguraLinha = 3;
    ScriptedUiService ui;
    ScopedUiService scope(&ui);
    editWith(*g, ui, [](TF_ALGRAF_Conf& f) {
        EXPECT_TRUE(f.CMostrarLinhasX->isChecked());
        f.CMostrarLinhasX->setChecked(false);
        pressOk(f);
    });
    auto d = decoded(*g);
    // Unchecking "show lines" stores -1 as the width.
    EXPECT_EQ(d["gridx.width"], "-1");
    EXPECT_EQ(d["gridy.width"], "3");
    editWith(*g, ui, [](TF_ALGRAF_Conf& f) {
        EXPECT_FALSE(f.CMostrarLinhasX->isChecked());
        f.CMostrarLinhasX->setChecked(true);
        pressOk(f);
    });
    d = decoded(*g);
    // Checking it again stores 0, not the width the grid had before.
    EXPECT_EQ(d["gridx.width"], "0");
    EXPECT_EQ(d["gridy.width"], "3");
}

TEST(ChartSettings, CurveNumberSetsBothHistogramBytesAndTitlesAreCutToTheirFields) {
    auto g = chartWithCurves(3);
    g->SetTitulo("%N\xA7" "A1");
    ScriptedUiService ui;
    ScopedUiService scope(&ui);
    editWith(*g, ui, [](TF_ALGRAF_Conf& f) {
        EXPECT_EQ(text(f.ETitulo), "%N");
        // One curve number is written to both the first and last histogram fields, so typing "2"
        // gives 2 and 2.
        type(f.ECurvas, "2");
        // CBloquear turns into flag value 8 in the stream.
        f.CBloquear->setChecked(true);
        // Overlong texts are cut to the fields' sizes: 254 characters for the main title and 251
        // for each axis title.
        type(f.ETitulo, std::string(300, 'T'));
        type(f.EEixoX, std::string(300, 'X'));
        type(f.EEixoY, std::string(300, 'Y'));
        // This legend option is written as legend position 3.
        f.CLegendaAbaixo1->setChecked(true);
        pressOk(f);
    });
    auto d = decoded(*g);
    EXPECT_EQ(d["histfirst"], "2");
    EXPECT_EQ(d["histlast"], "2");
    EXPECT_EQ(d["flags"], "8");
    EXPECT_EQ(d["title"], std::string(254, 'T'));
    EXPECT_EQ(d["xtitle"], std::string(251, 'X'));
    EXPECT_EQ(d["ytitle"], std::string(251, 'Y'));
    EXPECT_EQ(d["legendpos"], "3");
    // Text that is no number gives 0.
    editWith(*g, ui, [](TF_ALGRAF_Conf& f) {
        type(f.ECurvas, "dois");
        pressOk(f);
    });
    d = decoded(*g);
    EXPECT_EQ(d["histfirst"], "0");
    EXPECT_EQ(d["histlast"], "0");
}

// Turning the histogram option off removes the histogram curve. Cancelling the same change removes
// nothing.
TEST(ChartSettings, HistogramOffRemovesItsCurveAndLeavesTheOthers) {
    auto g = chartWithCurves(3);
    g->Config().flags = kFlagHistograma;
    // Histograma(0, 0) appends a histogram curve, so three data curves become four.
    g->Histograma(0, 0);
    ASSERT_EQ(g->NumCurvas(), 4);
    // The unary plus promotes the enum so gtest can print it as a number.
    ASSERT_EQ(+g->LeCurvaAtributo(3)->tipo, tcHistograma);
    const auto before = stream(*g);
    ScriptedUiService ui;
    ScopedUiService scope(&ui);
    // Cancel changes nothing.
    editWith(*g, ui, [](TF_ALGRAF_Conf& f) { f.CHistograma->setChecked(false); });
    EXPECT_EQ(stream(*g), before);
    editWith(*g, ui, [](TF_ALGRAF_Conf& f) {
        EXPECT_TRUE(f.CHistograma->isChecked());
        f.CHistograma->setChecked(false);
        pressOk(f);
    });
    ASSERT_EQ(g->NumCurvas(), 3);
    const auto after = stream(*g);
    // The stream has a 1600-byte block followed by one 379-byte block per curve. Each of the three
    // remaining curve blocks must be unchanged.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(std::memcmp(after.data() + 1600 + 379 * c, before.data() + 1600 + 379 * c, 379), 0) << c;
    auto d = decoded(*g);
    EXPECT_EQ(d["size"], std::to_string(1600 + 3 * 379));
    EXPECT_EQ(d["flags"], "0");
    EXPECT_EQ(g->NumPonto(0), 6) << "the point lists stay";

    // The hidden histogram button builds the histogram at once and closes.
    g->Config().flags = kFlagHistograma;
    int result = -1;
    editWith(*g, ui, [&](TF_ALGRAF_Conf& f) {
        // The button is hidden, so its handler is called directly. The dialog ends as Rejected,
        // yet the histogram curve is built.
        f.Button23Click();
        result = f.result();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    ASSERT_EQ(g->NumCurvas(), 4);
    EXPECT_EQ(+g->LeCurvaAtributo(3)->tipo, tcHistograma);
}

TEST(ChartSettings, FillOffGivesClearBrushAndEveryFieldIsWritten) {
    auto g = chartWithCurves(1);
    ScriptedUiService ui;
    ScopedUiService scope(&ui);
    editWith(*g, ui, [&ui](TF_ALGRAF_Conf& f) {
        // The attribute dialog's answer is queued inside the settings dialog's answer, just before
        // Button3Click opens that dialog.
        ui.formAnswers.push_back([](QDialog& form) {
            auto& a = dynamic_cast<TF_ALGRAF_ATR&>(form);
            // The attribute dialog shrinks to 203 pixels when its marker and kind groups are
            // hidden for the plot area.
            EXPECT_EQ(a.height(), 203) << "area without markers and kinds";
            EXPECT_TRUE(a.CPreenchimento->isChecked());
            a.CPreenchimento->setChecked(false);
            // Button1 confirms the attribute dialog.
            a.Button1->click();
        });
        f.Button3Click();  // plot area
        // Line only: the hidden groups give their design values.
        ui.formAnswers.push_back([](QDialog& form) {
            auto& a = dynamic_cast<TF_ALGRAF_ATR&>(form);
            EXPECT_EQ(a.height(), 141);
            // Index 2 of the width combo is the item "2", which becomes the X grid width.
            a.CEspessura->setCurrentIndex(2);
            a.Button1->click();
        });
        f.Button4Click();  // X main grid
        pressOk(f);
    });
    auto d = decoded(*g);
    EXPECT_EQ(d["area.brush"], "1");
    // The line-only dialog still writes the brush and marker size from its hidden combos.
    EXPECT_EQ(d["gridx.width"], "2");
    EXPECT_EQ(d["gridx.brush"], "0") << "an unselected pattern reads as 0";
    EXPECT_EQ(d["gridx.markersize"], "0") << "no item of the size combo is selected at design";
}

TEST(ChartSettings, CurvesPageKindGridAndShownMark) {
    auto g = chartWithCurves(2);
    g->Config().flags = kFlagHistograma;
    // Histograma(0, 1) adds curve 2 as a histogram.
    g->Histograma(0, 1);
    // Curve 0 takes its name from the legend, and curve 1, having no legend line, shows "Curva 1".
    g->Legenda().Add("Temperatura");
    ScriptedUiService ui;
    ScopedUiService scope(&ui);
    editWith(*g, ui, [&ui](TF_ALGRAF_Conf& f) {
        EXPECT_EQ(f.gcurvas->GetCellText(0, 0), "Temperatura");
        EXPECT_EQ(f.gcurvas->GetCellText(0, 1), "Curva 1");
        // Column 1 shows the kind number and column 2 shows the "  X" visible mark.
        EXPECT_EQ(f.gcurvas->GetCellText(1, 2), "2");
        EXPECT_EQ(f.gcurvas->GetCellText(2, 1), "  X");
        const platform::TRect mark = f.gcurvas->CellBounds(2, 1);
        // A press 5 pixels inside the mark cell toggles the mark: the text clears and the curve
        // becomes hidden.
        f.gcurvasMouseDown(f.gcurvas, Qt::LeftButton, {}, mark.Left + 5, mark.Top + 5);
        EXPECT_EQ(f.gcurvas->GetCellText(2, 1), "");
        EXPECT_EQ(f.Curva(1)->oculta, 1);
        // A histogram curve: its kind is shown but cannot be changed.
        ui.formAnswers.push_back([](QDialog& form) {
            auto& a = dynamic_cast<TF_ALGRAF_ATR&>(form);
            EXPECT_EQ(a.height(), 385);
            EXPECT_FALSE(a.gtipo->isEnabled());
            // On the kind grid, the kind is the column minus one. Column 3 is kind 2, the
            // histogram kind.
            EXPECT_EQ(a.gtipo->CurrentCol(), 3);
            a.Button1->click();
        });
        const platform::TRect hist = f.gcurvas->CellBounds(0, 2);
        // The press selects the histogram curve's row before the double-click opens the attribute
        // dialog for it.
        f.gcurvasMouseDown(f.gcurvas, Qt::LeftButton, {}, hist.Left + 5, hist.Top + 5);
        f.gcurvasDblClick(f.gcurvas);
        EXPECT_EQ(+f.Curva(2)->tipo, tcHistograma);
        // A line curve becomes bars; the histogram kind and column 0 are refused.
        ui.formAnswers.push_back([](QDialog& form) {
            auto& a = dynamic_cast<TF_ALGRAF_ATR&>(form);
            EXPECT_TRUE(a.gtipo->isEnabled());
            EXPECT_EQ(a.gtipo->CurrentCol(), 1);
            // Columns 3 (histogram) and 0 are refused and the column stays at 1. Column 2 is
            // accepted and gives kind 1.
            a.gtipo->SetCurrentColumn(3);
            EXPECT_EQ(a.gtipo->CurrentCol(), 1);
            a.gtipo->SetCurrentColumn(0);
            EXPECT_EQ(a.gtipo->CurrentCol(), 1);
            a.gtipo->SetCurrentColumn(2);
            EXPECT_EQ(a.gtipo->CurrentCol(), 2);
            a.Button1->click();
        });
        const platform::TRect first = f.gcurvas->CellBounds(1, 0);
        f.gcurvasMouseDown(f.gcurvas, Qt::LeftButton, {}, first.Left + 5, first.Top + 5);
        f.gcurvasDblClick(f.gcurvas);
        EXPECT_EQ(f.gcurvas->GetCellText(1, 0), "1");
        // Repainting runs the grid's owner drawing after the kind change.
        f.gcurvas->RepaintNow();
        pressOk(f);
    });
    auto d = decoded(*g);
    EXPECT_EQ(d["curve0.kind"], "1");
    EXPECT_EQ(d["curve1.hidden"], "1");
    EXPECT_EQ(d["curve2.kind"], "2");
}

TEST(ChartSettings, FormatFilesSaveTheChartAndLoadIntoIt) {
    auto g = chartWithCurves(2);
    g->SetTitulo("Antes");
    const std::string dir = testing_support::makeTempFolder("chart_settings_formats");
    ScriptedUiService ui;
    ScopedUiService scope(&ui);
    // The answer is queued for the save-file request made by Button22.
    ui.fileAnswers.push_back(dir + "fmt.lgf");
    int result = -1;
    editWith(*g, ui, [&](TF_ALGRAF_Conf& f) {
        type(f.ETitulo, "Depois");  // not confirmed: not written
        f.Button22Click();
        EXPECT_TRUE(f.isVisible()) << "saving keeps the dialog open";
        result = f.result();
    });
    ASSERT_EQ(ui.fileRequests.size(), 1u);
    EXPECT_TRUE(ui.fileRequests[0].save);
    // The file request starts in the program folder and uses the format extension.
    EXPECT_EQ(ui.fileRequests[0].initialFolder, platform::programFolder());
    EXPECT_EQ(ui.fileRequests[0].defaultExt, "LGF");
    auto d = keyValues(runPython("chart_stream_check.py", "decode " + dir + "fmt.lgf"));
    EXPECT_EQ(d["size"], std::to_string(1600 + 2 * 379));
    EXPECT_EQ(d["title"], "Antes");
    EXPECT_EQ(g->Titulo(), "Antes");

    // The Python script copies the saved file under a new name with the title changed to "Novo".
    runPython("chart_stream_check.py", "retitle " + dir + "fmt.lgf " + dir + "new.lgf Novo");
    ui.fileAnswers.push_back(dir + "new.lgf");
    editWith(*g, ui, [&](TF_ALGRAF_Conf& f) {
        type(f.ETitulo, "Ignorado");
        // Button21 loads the chosen file straight into the chart and closes the dialog as
        // Rejected.
        f.Button21Click();
        EXPECT_FALSE(f.isVisible());
        result = f.result();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(ui.fileRequests.back().title, "Abrir formato");
    EXPECT_EQ(g->Titulo(), "Novo") << "the file goes into the chart; the dialog's edits are not copied back";
    // A cancelled open dialog keeps the settings dialog open.
    editWith(*g, ui, [&](TF_ALGRAF_Conf& f) {
        f.Button21Click();
        EXPECT_TRUE(f.isVisible());
    });
}

TEST(ChartSettings, MetafileButtonWritesAFileThatOutsideToolsRead) {
    auto g = chartWithCurves(2);
    // The chart's size sets the metafile's size.
    g->resize(300, 200);
    g->SetTitulo("Metafile");
    const std::string dir = testing_support::makeTempFolder("chart_settings_emf");
    ScriptedUiService ui;
    ScopedUiService scope(&ui);
    ui.fileAnswers.push_back(dir + "GRAFICO.EMF");
    int result = -1;
    editWith(*g, ui, [&](TF_ALGRAF_Conf& f) {
        // Button18 asks for a file name and writes the metafile there.
        f.Button18Click();
        result = f.result();
    });
    EXPECT_EQ(result, QDialog::Rejected) << "closes as cancel";
    ASSERT_EQ(ui.fileRequests.size(), 1u);
    EXPECT_EQ(ui.fileRequests[0].fileName, "GRAFICO.EMF");
    EXPECT_EQ(ui.fileRequests[0].initialFolder, platform::programFolder());
    EXPECT_EQ(ui.fileRequests[0].defaultExt, "EMF");
    EXPECT_EQ(ui.fileRequests[0].title, "Salvar metafile");
    // An outside checker must report an empty problem list. Converting the file to SVG must
    // succeed and keep the title text.
    const std::string json = testing_support::OutputCheck({"emf", dir + "GRAFICO.EMF"});
    EXPECT_NE(json.find("\"problems\": []"), std::string::npos) << json;
    const std::string svg = testing_support::OutputCheck({"emf2svg", dir + "GRAFICO.EMF", dir + "g.svg"});
    EXPECT_NE(svg.find("exit=0"), std::string::npos) << svg;
    EXPECT_NE(svg.find("Metafile"), std::string::npos) << svg;
    // A file that cannot be written is reported, and the dialog still closes.
    ui.fileAnswers.push_back(dir + "missing/folder/x.emf");
    editWith(*g, ui, [&](TF_ALGRAF_Conf& f) {
        f.Button18Click();
        result = f.result();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    ASSERT_FALSE(ui.shown.empty());
    EXPECT_EQ(ui.shown.back().kind, "error");
    // "Copiar" puts the chart's metafile on the clipboard and closes.
    QGuiApplication::clipboard()->clear();
    editWith(*g, ui, [&](TF_ALGRAF_Conf& f) {
        f.Button19Click();
        result = f.result();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(clip, nullptr);
    const QByteArray emf = clip->data(QStringLiteral("image/x-emf"));
    ASSERT_GE(emf.size(), 44);
    // Bytes 40..43 of an EMF header hold its " EMF" signature.
    EXPECT_EQ(emf.mid(40, 4), QByteArray(" EMF"));
}

// TextoFonte builds the name, the size with "pts " after it, and one space-led word for each style
// bit set: 1, 2, 4 and 8, in that order.
TEST(ChartSettings, FontLabelsAndTheFontDialog) {
    TFonteGrafico font{};
    font.nome.set("Arial");
    font.tamanho = 8;
    const struct {
        int style;
        const char* label;
    } cases[] = {
        {0, "Arial 8pts "},
        {1, "Arial 8pts  Negrito"},
        {2, "Arial 8pts  It\xE1lico"},
        {4, "Arial 8pts  Sublinhado"},
        {8, "Arial 8pts  Riscado"},
        {15, "Arial 8pts  Negrito It\xE1lico Sublinhado Riscado"},
    };
    for (const auto& c : cases) {
        font.estilo = c.style;
        EXPECT_EQ(TF_ALGRAF_Conf::TextoFonte(font), c.label) << c.style;
    }

    auto g = chartWithCurves(1);
    ScriptedUiService ui;
    ScopedUiService scope(&ui);
    platform::FontChoice chosen;
    // A 40-character name is cut to 30 characters, both in the label and in the stored font.
    chosen.name = std::string(40, 'F');
    chosen.size = 12;
    chosen.style = 3;
    // 0x0000FF shows as pure red and is stored as 255, so the low byte of this value is red.
    chosen.color = 0x0000FF;
    ui.fontAnswers.push_back(chosen);
    // The second font request gets no choice, which means cancelled.
    ui.fontAnswers.push_back(std::nullopt);
    editWith(*g, ui, [](TF_ALGRAF_Conf& f) {
        f.Button12Click();  // title font: chosen
        EXPECT_EQ(platform::fromQString(f.LFonteTitulo->text()),
                  std::string(30, 'F') + " 12pts  Negrito It\xE1lico");
        EXPECT_EQ(f.LFonteTitulo->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        f.Button10Click();  // X label font: cancelled
        EXPECT_EQ(platform::fromQString(f.eixo[0].LFonteLinha->text()), "Arial 8pts ");
        pressOk(f);
    });
    ASSERT_EQ(ui.fontRequests.size(), 2u);
    EXPECT_EQ(ui.fontRequests[0].name, "Arial");
    // The title font request carries the title font's current values, Arial at 14.
    EXPECT_EQ(ui.fontRequests[0].size, 14);
    auto d = decoded(*g);
    EXPECT_EQ(d["titlefont.name"], std::string(30, 'F'));
    EXPECT_EQ(d["titlefont.size"], "12");
    EXPECT_EQ(d["titlefont.style"], "3");
    EXPECT_EQ(d["titlefont.colour"], "255");
}

TEST(ChartSettings, ColourPanelsAndOwnerDrawnItems) {
    TF_ALGRAF_ATR a(nullptr);
    ScriptedUiService ui;
    ScopedUiService scope(&ui);
    // The first colour request gets green and the second is cancelled.
    ui.colorAnswers.push_back(0x00FF00);
    ui.colorAnswers.push_back(std::nullopt);
    // One handler serves both panels, and the panel passed in decides which colour changes.
    a.PCorLinhaClick(a.PCorLinha);
    EXPECT_EQ(a.PCorLinha->Color, 0x00FF00u);
    a.PCorLinhaClick(a.PCorPonto);
    EXPECT_EQ(a.PCorPonto->Color, platform::clWhite) << "cancelled";
    ASSERT_EQ(ui.colorCustoms.size(), 2u);
    // Each colour request carries the dialog's custom colours.
    EXPECT_EQ(ui.colorCustoms[0], a.CoresPersonalizadas());

    // The width item draws a line of its width in the line colour, 4 pixels in.
    const QImage w3 = a.CEspessura->RenderItem(3, 0, 60);
    auto green = [](const QImage& im, int x, int y) { return im.pixelColor(x, y) == QColor(0, 255, 0); };
    // Row 7 is the middle of the 15-pixel item. The line must not reach x = 2, inside the 4-pixel
    // margin, or y = 2.
    EXPECT_TRUE(green(w3, 30, 7));
    EXPECT_TRUE(green(w3, 30, 6) || green(w3, 30, 8));
    EXPECT_FALSE(green(w3, 2, 7));
    EXPECT_FALSE(green(w3, 30, 2));
    // Selected: a highlight frame around a window-coloured inside.
    const QImage sel = a.CEspessura->RenderItem(0, controls::odSelected, 60);
    EXPECT_EQ(sel.pixelColor(0, 0), platform::toQColor(platform::clHighlight));
    EXPECT_EQ(sel.pixelColor(3, 3), platform::toQColor(platform::clWindow));
    // The pattern item is drawn in black; the size item is a circle of that diameter.
    const QImage solid = a.CPadrao->RenderItem(0, 0, 40);
    // The solid pattern fills the item's middle in black.
    EXPECT_EQ(solid.pixelColor(20, 7), QColor(0, 0, 0));
    a.PCorPonto->Color = 0x0000FF;
    // Item 9 is the size "10", drawn in the point colour; 0x0000FF draws as red.
    const QImage dot = a.CTamanho->RenderItem(9, 0, 40);  // "10"
    EXPECT_EQ(dot.pixelColor(20, 7), QColor(255, 0, 0));
    EXPECT_NE(dot.pixelColor(2, 7), QColor(255, 0, 0));
}
