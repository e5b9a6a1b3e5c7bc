// The chart settings dialog's work: the copies it edits, what it shows, what
// OK reads back and how the chart takes it, the curves page, and the style,
// font, output and format-file buttons.
#include <QClipboard>
#include <QGuiApplication>
#include <QPalette>
#include <cmath>
#include <cstring>

#include "foundation/hourglass.h"
#include "foundation/integer_text.h"
#include "foundation/pascal_format.h"
#include "foundation/tolerant_number.h"
#include "foundation/translation.h"
#include "platform/canvas/metafile.h"
#include "platform/canvas/color.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "reports/chart_settings.h"

namespace reports {

using platform::fromQString;
using platform::toQString;

namespace {

// A title that a sheet fills in ("%N§..." or "%X§...") shows as its code alone.
std::string tituloMostrado(const std::string& t) {
    // Only a title that starts with "%N" or "%X" and then the marker character is reduced to its
    // two-character code. rfind at position 0 tests just the prefix, so a code found later in the
    // text leaves the title as it is.
    if (t.rfind("%N\xA7", 0) == 0) return "%N";
    if (t.rfind("%X\xA7", 0) == 0) return "%X";
    return t;
}

std::string texto(const QLineEdit* e) { return fromQString(e->text()); }

void mostra(QLineEdit* e, const std::string& s) { e->setText(toQString(s)); }

std::string decimal(double v) { return foundation::FloatToStr(v); }

// The value as the time format shows it; a format the formatter refuses
// gives the decimal text.
std::string comFormato(const std::string& formato, double v) {
    // Only foundation::FormatError falls back to the decimal text; any other exception from the
    // formatter passes to the caller.
    try {
        return foundation::FormatDateTime(formato, v);
    } catch (const foundation::FormatError&) {
        return decimal(v);
    }
}

// The six values the axis page shows, by index: maximum, minimum, grid,
// secondary grid, marks, secondary marks. The packed record is read and
// written member by member: a pointer to one of its doubles is misaligned.
double valorDoEixo(const TEscalaEixo& e, int i) {
    // The index order must match Eixo::caixa and Eixo::campo, so that index i ties a checkbox, an
    // edit and one record member together. Every index above 4 lands on marca2.
    switch (i) {
        case 0: return e.max;
        case 1: return e.min;
        case 2: return e.grade;
        case 3: return e.grade2;
        case 4: return e.marca;
        default: return e.marca2;
    }
}

// This must map each index exactly as valorDoEixo does. Otherwise OK would write a value into a
// different member from the one the edit showed.
void poeValorDoEixo(TEscalaEixo& e, int i, double v) {
    switch (i) {
        case 0: e.max = v; break;
        case 1: e.min = v; break;
        case 2: e.grade = v; break;
        case 3: e.grade2 = v; break;
        case 4: e.marca = v; break;
        default: e.marca2 = v; break;
    }
}

}  // namespace

double LeTempo(const std::string& text) {
    // The patterns travel with the reading; the process-wide ones stay as they are.
    foundation::FormatSettings fs = foundation::formatSettings();
    // Each call takes the date pattern from the system. The time pattern is fixed, so "12:30:00"
    // reads as 12.5/24 = 0.5208333.
    fs.shortDateFormat = foundation::GetDateFormatPattern();
    fs.longTimeFormat = "hh:nn:ss";
    foundation::TDateTime r = 0;
    // A colon tries the time reading first; any other text tries the date reading first.
    if (text.find(':') != std::string::npos) {
        if (foundation::TryStrToTime(text, r, fs)) return r;
    } else if (foundation::TryStrToDate(text, r, fs)) {
        return r;
    }
    // When the first reading fails, the date reading and then the date-and-time reading are tried
    // whatever the colon said, so a text holding both a date and a time still has a last chance.
    if (foundation::TryStrToDate(text, r, fs)) return r;
    if (foundation::TryStrToDateTime(text, r, fs)) return r;
    // Unreadable text gives 0, the same value as midnight of day zero.
    return 0;
}

double LeUnidade(const std::string& text) {
    // A slash or colon sends the text to LeTempo; anything else goes to the tolerant float parser.
    // For example, "06:00:00" and "0.25" both give 0.25.
    if (text.find('/') != std::string::npos || text.find(':') != std::string::npos) return LeTempo(text);
    return foundation::ParseTolerantFloat(text);
}

std::string TextoTempo(double value) {
    // The bound 1.0 / 86400 is one second as a fraction of a day. So 0.25 shows as "06:00:00",
    // while 2, 0 and any negative value show as decimals.
    if (value >= 1 || value < 1.0 / 86400) return decimal(value);
    return comFormato("hh:nn:ss", value);
}

// ---- the copies --------------------------------------------------------------

void TF_ALGRAF_Conf::TomaCopias(TLGraf& chart) {
    // The chart pointer is kept for FormShow, the axis reading and the output buttons. The chart
    // must outlive the dialog.
    grafico = &chart;
    const TConfigGrafico& c = chart.Config();
    fonteLegenda = c.fonteLegenda;
    fonteTitulo = c.fonteTitulo;
    fonteTituloX = c.fonteTituloX;
    fonteTituloY = c.fonteTituloY;
    usaLegenda = c.usaLegenda;
    posicaoLegenda = c.posicaoLegenda;
    // The style records are copied as raw bytes, sized by the dialog's nine-record array.
    std::memcpy(static_cast<void*>(estilos), c.estilos, sizeof(estilos));
    // The copies hold titles as shown, so a sheet-filled title keeps only its code. OK later
    // writes back whatever text is in the edit.
    titulo.set(tituloMostrado(c.titulo));
    tituloX.set(tituloMostrado(c.tituloX));
    tituloY.set(tituloMostrado(c.tituloY));
    flags = c.flags;
    histInicio = c.histInicio;
    histFim = c.histFim;
    // The curve records are copied into the dialog's own list. EditaConfigGrafico pairs them back
    // with the chart's curves by index.
    curvas.CopyFrom(chart.Curvas());
}

TAtributoCurva* TF_ALGRAF_Conf::Curva(std::int32_t i) {
    // Negative or out-of-range indexes give nullptr. Callers whose loops stay below curvas.count
    // dereference the result without a check.
    if (i < 0 || i >= curvas.count) return nullptr;
    return static_cast<TAtributoCurva*>(curvas.ItemAddress(i));
}

// ---- FormShow ------------------------------------------------------------------

void TF_ALGRAF_Conf::FormShow() {
    // The day parts are reset so that, unless mostraEixoX sets them, leEixos adds 0 to X max and
    // min.
    diaMaxX = 0;
    diaMinX = 0;
    const database::TStringList* legenda = grafico ? &grafico->Legenda() : nullptr;
    // The rows stop at whichever is fewer, curves or grid rows, so curves past the grid's rows are
    // not listed.
    for (std::int32_t i = 0; i < curvas.count && i < gcurvas->RowCount(); ++i) {
        const TAtributoCurva* c = Curva(i);
        gcurvas->SetCellText(0, i, legenda && i < legenda->Count() ? (*legenda)[i] : "Curva " + std::to_string(i));
        gcurvas->SetCellText(1, i, std::to_string(c->tipo));
        // Column 2 holds "  X" for a visible curve and is empty for a hidden one. The drawing and
        // the mouse handler test only whether this text is empty.
        gcurvas->SetCellText(2, i, c->oculta ? "" : "  X");
    }
    // The axes are shown from curve 0 alone, but leEixos writes them to every curve on OK.
    if (const TAtributoCurva* c0 = Curva(0)) {
        mostraEixoX(*c0);
        mostraEixoY(*c0);
    }
    eixo[0].CCruzamento->setChecked(estilos[ecEixoX].cruzamentoAuto != 0);
    mostra(eixo[0].ECruzamento, decimal(estilos[ecEixoX].valorCruzamento));
    eixo[1].CCruzamento->setChecked(estilos[ecEixoY].cruzamentoAuto != 0);
    mostra(eixo[1].ECruzamento, decimal(estilos[ecEixoY].valorCruzamento));

    // Only position 3 checks the box. Because OK writes back only 3 or 0, any other position read
    // here becomes 0.
    CLegendaAbaixo1->setChecked(posicaoLegenda == 3);
    CHistograma->setChecked((flags & kFlagHistograma) != 0);
    CBloquear->setChecked((flags & kFlagTravado) != 0);
    mostra(ECurvas, std::to_string(histInicio));
    // A width of -1 hides a grid line, so any width of 0 or more checks its box.
    CMostrarLinhasX->setChecked(estilos[ecGradeX].larguraLinha >= 0);
    CMostrarLinhasSecX->setChecked(estilos[ecGradeX2].larguraLinha >= 0);
    CMostrarLinhasY->setChecked(estilos[ecGradeY].larguraLinha >= 0);
    CMostrarLinhasSecY->setChecked(estilos[ecGradeY2].larguraLinha >= 0);

    MostraFonte(this, fonteLegenda, LFonteLegenda);
    MostraFonte(this, fonteTitulo, LFonteTitulo);
    MostraFonte(this, fonteTituloX, LFonteEixoX);
    MostraFonte(this, fonteTituloY, LFonteEixoY);
    if (const TAtributoCurva* c0 = Curva(0)) {
        MostraFonte(this, c0->fonteX, eixo[0].LFonteLinha);
        MostraFonte(this, c0->fonteY, eixo[1].LFonteLinha);
    }
    mostra(ETitulo, titulo.str());
    mostra(EEixoX, tituloX.str());
    mostra(EEixoY, tituloY.str());
    CLegenda->setChecked(usaLegenda);
    foundation::TranslateFormByTable(*this, false);
}

void TF_ALGRAF_Conf::mostraEixoX(const TAtributoCurva& c) {
    const Eixo& e = eixo[0];
    const bool tempo = grafico && grafico->UsaTempoX;
    const std::string formato = grafico ? grafico->FormatoTempo : std::string();
    // With no '/' in the format, the edit shows only the time of day. The whole days are kept
    // aside and added back by leEixos. For example, max 45000.75 shows as its time, diaMaxX
    // becomes 45000, and reading the same time back gives 45000.75.
    const bool semData = formato.find('/') == std::string::npos;
    for (int i = 0; i < 6; ++i) e.caixa(i)->setChecked(c.x.automatico[i] != 0);
    if (tempo) {
        if (semData) {
            diaMaxX = std::trunc(c.x.max);
            diaMinX = std::trunc(c.x.min);
        }
        mostra(e.EMaximo, comFormato(formato, c.x.max));
        mostra(e.EMinimo, comFormato(formato, c.x.min));
        // Steps are shown as clock time only for a date-less format containing ':'; otherwise they
        // are decimals. Indexes 2 to 5 skip max and min.
        const bool relogio = semData && formato.find(':') != std::string::npos;
        const double unidades[4] = {c.x.grade, c.x.grade2, c.x.marca, c.x.marca2};
        for (int i = 0; i < 4; ++i)
            mostra(e.campo(i + 2), relogio ? TextoTempo(unidades[i]) : decimal(unidades[i]));
    } else {
        for (int i = 0; i < 6; ++i) mostra(e.campo(i), decimal(valorDoEixo(c.x, i)));
    }
}

void TF_ALGRAF_Conf::mostraEixoY(const TAtributoCurva& c) {
    // The Y axis is always numeric, so every value is shown as a decimal.
    const Eixo& e = eixo[1];
    for (int i = 0; i < 6; ++i) {
        e.caixa(i)->setChecked(c.y.automatico[i] != 0);
        mostra(e.campo(i), decimal(valorDoEixo(c.y, i)));
    }
}

// ---- OK ----------------------------------------------------------------------------

void TF_ALGRAF_Conf::leEixos() {
    const bool tempo = grafico && grafico->UsaTempoX;
    // Every curve takes the same axes.
    for (std::int32_t n = 0; n < curvas.count; ++n) {
        TAtributoCurva* c = Curva(n);
        for (int i = 0; i < 6; ++i) {
            const bool automatico = eixo[0].caixa(i)->isChecked();
            c->x.automatico[i] = automatico ? 1 : 0;
            // A checked (automatic) box leaves the curve's stored number untouched; only unchecked
            // boxes read their edit.
            if (automatico) continue;
            const std::string t = texto(eixo[0].campo(i));
            double v;
            // On a time axis, max and min read as a date-time plus the stored day part, which is 0
            // when the format has a date. The steps go through LeUnidade, so a plain number stays
            // a number.
            if (!tempo) v = foundation::ParseTolerantFloat(t);
            else if (i == 0) v = LeTempo(t) + diaMaxX;
            else if (i == 1) v = LeTempo(t) + diaMinX;
            else v = LeUnidade(t);
            poeValorDoEixo(c->x, i, v);
        }
        for (int i = 0; i < 6; ++i) {
            const bool automatico = eixo[1].caixa(i)->isChecked();
            c->y.automatico[i] = automatico ? 1 : 0;
            // Y values are always read as plain numbers.
            if (!automatico) poeValorDoEixo(c->y, i, foundation::ParseTolerantFloat(texto(eixo[1].campo(i))));
        }
    }
}

void TF_ALGRAF_Conf::Button9Click() {
    // Everything here is written into the dialog's copies only. The chart is touched later by
    // EditaConfigGrafico, and only after an accepted close.
    leEixos();
    estilos[ecEixoX].cruzamentoAuto = eixo[0].CCruzamento->isChecked() ? 1 : 0;
    estilos[ecEixoX].valorCruzamento = foundation::ParseTolerantFloat(texto(eixo[0].ECruzamento));
    estilos[ecEixoY].cruzamentoAuto = eixo[1].CCruzamento->isChecked() ? 1 : 0;
    estilos[ecEixoY].valorCruzamento = foundation::ParseTolerantFloat(texto(eixo[1].ECruzamento));

    const std::pair<CheckBox*, int> grades[4] = {
        {CMostrarLinhasX, ecGradeX}, {CMostrarLinhasSecX, ecGradeX2}, {CMostrarLinhasY, ecGradeY}, {CMostrarLinhasSecY, ecGradeY2}};
    // An unchecked line gets width -1. A checked line that was hidden gets 0, not its former
    // width: width 2, unchecked and then checked again, ends as 0. A checked line with its own
    // width keeps it.
    for (const auto& [caixa, estilo] : grades) {
        const std::int32_t largura = estilos[estilo].larguraLinha;
        if (!caixa->isChecked()) estilos[estilo].larguraLinha = -1;
        else if (largura == -1) estilos[estilo].larguraLinha = 0;
    }

    // The flags are rebuilt from these two boxes, so every other bit the chart had is cleared on
    // the way back.
    flags = 0;
    if (CHistograma->isChecked()) flags |= kFlagHistograma;
    if (CBloquear->isChecked()) flags |= kFlagTravado;
    // Non-numeric text gives 0. The cast to uint8 keeps the low eight bits: 300 becomes 44 and -1
    // becomes 255. Both histogram bounds take the same value.
    const std::int32_t curva = foundation::StrToIntDef(texto(ECurvas), 0);
    histInicio = static_cast<std::uint8_t>(curva);
    histFim = static_cast<std::uint8_t>(curva);
    // Each title is cut to its own field of the settings stream.
    titulo.set(texto(ETitulo));
    tituloX.set(texto(EEixoX));
    tituloY.set(texto(EEixoY));
    usaLegenda = CLegenda->isChecked();
    posicaoLegenda = CLegendaAbaixo1->isChecked() ? 3 : 0;
}

// ---- curves page --------------------------------------------------------------

void TF_ALGRAF_Conf::gcurvasDrawCell(platform::Component*, std::int32_t ACol, std::int32_t ARow,
                                     const platform::TRect& Rect, controls::TGrids1_GridDrawState) {
    // Every cell is filled whole, with highlight colours on the current row, before its content is
    // drawn.
    platform::TCanvas& cv = gcurvas->Canvas();
    const bool selecionada = ARow == gcurvas->CurrentRow();
    cv.Brush.Style = platform::bsSolid;
    cv.Brush.Color = selecionada ? platform::clHighlight : platform::clWindow;
    cv.Font.Color = selecionada ? platform::clHighlightText : platform::clWindowText;
    cv.FillRect(Rect);
    const std::string& t = gcurvas->GetCellText(ACol, ARow);
    const int altura = Rect.Bottom - Rect.Top;
    if (ACol == 0) {
        const std::string linha = " " + t;
        cv.Brush.Style = platform::bsClear;
        // The text is vertically centred: a 20-pixel row with 14-pixel text starts at Top + 3. A
        // clear brush keeps the fill behind the text.
        cv.TextRect(Rect, Rect.Left, Rect.Top + (altura - cv.TextHeight(linha)) / 2, linha);
    } else if (ACol == 1) {
        // Column 1 holds the kind as a number; text that is not a number draws kind 0.
        if (!t.empty()) DesenhaIconeTipo(cv, foundation::StrToIntDef(t, 0), Rect, 16);
    } else if (ACol == 2) {
        // The 10-pixel box is centred; in a 40-pixel-wide cell it starts at Left + 15.
        const int x = Rect.Left + (Rect.Right - Rect.Left - 10) / 2;
        const int y = Rect.Top + (altura - 10) / 2;
        cv.Pen.Color = cv.Font.Color;
        cv.Pen.Style = platform::psSolid;
        cv.Pen.Width = 1;
        cv.Brush.Style = platform::bsClear;
        cv.Rectangle(x, y, x + 10, y + 10);
        // Non-empty text marks a visible curve, drawn as two crossing diagonals inside the box.
        if (!t.empty()) {
            cv.MoveTo(x, y);
            cv.LineTo(x + 10, y + 10);
            cv.MoveTo(x + 9, y);
            cv.LineTo(x - 1, y + 10);
        }
    }
    // The solid brush is restored for whatever the grid draws next.
    cv.Brush.Style = platform::bsSolid;
}

void TF_ALGRAF_Conf::gcurvasMouseDown(platform::Component*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
    // The press position is stored because the double-click handler receives no coordinates.
    mouseX_ = X;
    mouseY_ = Y;
    std::int32_t col = -1, row = -1;
    gcurvas->FindCellAtPoint(X, Y, col, row);
    // Only column 2 of a row that has a curve toggles.
    if (col != 2 || row < 0 || row >= curvas.count) return;
    // An empty cell means hidden, so a click on it shows the curve; oculta is 0 for shown and 1
    // for hidden.
    const bool mostrar = gcurvas->GetCellText(2, row).empty();
    gcurvas->SetCellText(2, row, mostrar ? "  X" : "");
    Curva(row)->oculta = mostrar ? 0 : 1;
    gcurvas->InvalidateCell(2, row);
}

void TF_ALGRAF_Conf::gcurvasDblClick(platform::Component*) {
    std::int32_t col = -1, row = -1;
    gcurvas->FindCellAtPoint(mouseX_, mouseY_, col, row);
    // The cell comes from the last press. A double click on the name or kind column opens the
    // style editor in kind mode.
    if (col < 0 || col > 1 || row < 0 || row >= curvas.count) return;
    TAtributoCurva* c = Curva(row);
    std::int32_t tipo = c->tipo;
    // The kind goes through a local, so the curve and the grid change kind only when the editor
    // returns true.
    if (EditaEstilo(this, &c->estilo, &tipo, true, true, true)) {
        c->tipo = tipo;
        gcurvas->SetCellText(1, row, std::to_string(tipo));
        gcurvas->InvalidateCell(1, row);
    }
}

// ---- fonts --------------------------------------------------------------------------

void TF_ALGRAF_Conf::Button10Click() {
    // Only curve 0's axis font changes. The other curves keep their own fonts when copied back.
    if (TAtributoCurva* c = Curva(0)) EditaFonte(this, c->fonteX, eixo[0].LFonteLinha);
}

void TF_ALGRAF_Conf::Button11Click() {
    if (TAtributoCurva* c = Curva(0)) EditaFonte(this, c->fonteY, eixo[1].LFonteLinha);
}

std::string TF_ALGRAF_Conf::TextoFonte(const TFonteGrafico& font) {
    // Style bits 1, 2, 4 and 8 each add a word. Estilo 5 adds the first and third, after "pts "
    // plus the word's own leading space.
    std::string s = font.nome.str() + " " + std::to_string(font.tamanho) + "pts ";
    if (font.estilo & 1) s += " Negrito";
    if (font.estilo & 2) s += " It\xE1lico";
    if (font.estilo & 4) s += " Sublinhado";
    if (font.estilo & 8) s += " Riscado";
    return s;
}

void TF_ALGRAF_Conf::MostraFonte(TF_ALGRAF_Conf*, const TFonteGrafico& font, QLabel* label) {
    // A null label is skipped, so callers may pass an unbuilt label.
    if (!label) return;
    label->setText(toQString(TextoFonte(font)));
    QPalette p = label->palette();
    // The font colour is shown as the label's text colour through its palette.
    p.setColor(QPalette::WindowText, platform::toQColor(font.cor));
    label->setPalette(p);
}

void TF_ALGRAF_Conf::EditaFonte(TF_ALGRAF_Conf* form, TFonteGrafico& font, QLabel* label) {
    platform::FontChoice f;
    f.name = font.nome.str();
    f.size = font.tamanho;
    f.style = static_cast<unsigned>(font.estilo);
    f.color = font.cor;
    // A cancelled font dialog leaves the font untouched.
    if (!platform::ui().chooseFont(f)) return;
    font.nome.set(f.name);  // at most 30 characters
    font.tamanho = f.size;
    // Only the four style bits TextoFonte knows are kept: 0x13 becomes 3.
    font.estilo = static_cast<std::int32_t>(f.style & 15);
    font.cor = f.color;
    MostraFonte(form, font, label);
}

// ---- outputs and format files ----------------------------------------------

void TF_ALGRAF_Conf::fechaComoCancelar() { reject(); }

void TF_ALGRAF_Conf::Button18Click() {
    // Working on a copy keeps the stored request free of the folder and file name set here.
    platform::FileDialogRequest r = sd;
    r.initialFolder = platform::programFolder();
    r.fileName = "GRAFICO.EMF";
    // The file dialog opens even without a chart. Saving needs both a chosen file and a chart.
    if (auto file = platform::ui().fileDialog(r); file && grafico) {
        try {
            grafico->SalvaMetaFile(*file);
        } catch (const std::exception& e) {
            // A failed save reports the exception's text, and the dialog still closes.
            platform::ui().error(foundation::TranslatePair("AVISO", "WARNING"), e.what());
        }
    }
    // Every path closes as cancel, so EditaConfigGrafico copies nothing back and unsaved edits in
    // the dialog are dropped.
    fechaComoCancelar();
}

void TF_ALGRAF_Conf::Button19Click() {
    if (grafico) {
        QGuiApplication::clipboard()->clear();
        // The clipboard is cleared first, so only the metafile copy is left on it.
        grafico->RetornaMetaFile()->CopyToClipboard();
    }
    fechaComoCancelar();
}

void TF_ALGRAF_Conf::Button20Click() {
    if (grafico) grafico->ImprimeRelatorio("");
    fechaComoCancelar();
}

void TF_ALGRAF_Conf::Button21Click() {
    platform::FileDialogRequest r = odc;
    r.initialFolder = platform::programFolder();
    auto file = platform::ui().fileDialog(r);
    // Cancelling the file dialog, or having no chart, leaves the settings dialog open.
    if (!file || !grafico) return;
    // The chart reads the format file itself. Closing as cancel keeps the dialog's older copies
    // from overwriting what it loaded.
    grafico->AbreConfigArquivo(*file);
    fechaComoCancelar();
}

void TF_ALGRAF_Conf::Button22Click() {
    platform::FileDialogRequest r = sdc;
    r.initialFolder = platform::programFolder();
    auto file = platform::ui().fileDialog(r);
    if (!file || !grafico) return;
    // A failed save only warns. The dialog stays open whether or not the save worked.
    if (!grafico->SalvaConfigArquivo(*file))
        platform::ui().warning(foundation::TranslatePair("AVISO", "WARNING"),
                               foundation::TranslatePair("N\xE3o foi poss\xEDvel gravar o arquivo ",
                                                         "Could not write the file ") +
                                   *file);
}

void TF_ALGRAF_Conf::Button23Click() {
    if (grafico) {
        // The hourglass spans the histogram and the repaint and ends with the block.
        foundation::HourglassScope hourglass(true);
        grafico->Histograma(0, 0);
        grafico->Repaint();
    }
    fechaComoCancelar();
}

// ---- EditaConfig ------------------------------------------------------------------

void EditaConfigGrafico(TLGraf& chart) {
    TF_ALGRAF_Conf form(nullptr);
    form.TomaCopias(chart);
    form.FormShow();
    // Every close but Accepted, including the output buttons that reject, leaves the chart as it
    // was.
    if (platform::ui().showModalForm(form) != QDialog::Accepted) return;

    foundation::TIMem32& curvas = chart.Curvas();
    // With the histogram off, the first histogram curve is removed from both lists. Removing it
    // from both keeps the index pairing below aligned when both lists held it at the same place.
    if (!(form.flags & kFlagHistograma)) {
        // The histogram goes from both, so that the chart and the copy hold the same curves.
        for (std::int32_t i = 0; i < form.curvas.count; ++i)
            if (form.Curva(i)->tipo == tcHistograma) {
                // The loop stops after the first deletion, since later indexes have shifted; any
                // further histogram curve stays.
                form.curvas.DeleteRange(i, 1, true);
                break;
            }
        for (std::int32_t i = 0; i < curvas.count; ++i)
            if (static_cast<TAtributoCurva*>(curvas.ItemAddress(i))->tipo == tcHistograma) {
                curvas.DeleteRange(i, 1, true);
                break;
            }
    }
    TConfigGrafico& c = chart.Config();
    c.flags = form.flags;
    c.fonteLegenda = form.fonteLegenda;
    c.fonteTitulo = form.fonteTitulo;
    c.fonteTituloX = form.fonteTituloX;
    c.fonteTituloY = form.fonteTituloY;
    c.titulo = form.titulo.str();
    c.tituloX = form.tituloX.str();
    c.tituloY = form.tituloY.str();
    c.histInicio = form.histInicio;
    c.histFim = form.histFim;
    std::memcpy(static_cast<void*>(c.estilos), form.estilos, sizeof(c.estilos));
    c.usaLegenda = form.usaLegenda;
    c.posicaoLegenda = form.posicaoLegenda;
    // The curves are paired by index up to the shorter list, so extra curves on either side are
    // left alone.
    for (std::int32_t i = 0; i < curvas.count && i < form.curvas.count; ++i) {
        auto* destino = static_cast<TAtributoCurva*>(curvas.ItemAddress(i));
        // The copy overwrites the first kTamanhoCurvaArquivo bytes of the chart's record, texto
        // among them. Saving and restoring texto keeps the chart's own value.
        const std::uint32_t texto = destino->texto;
        std::memcpy(static_cast<void*>(destino), form.Curva(i), kTamanhoCurvaArquivo);
        destino->texto = texto;
    }
    // The chart is rebuilt once, after every setting and curve has been written.
    chart.Refaz();
}

// Start-up points TLGraf's settings seam at EditaConfigGrafico. FinalizeChartSettingsUnit sets it
// back to null.
void InitChartSettingsUnit() { TLGraf::SettingsDialogSeam() = &EditaConfigGrafico; }

void FinalizeChartSettingsUnit() { TLGraf::SettingsDialogSeam() = nullptr; }

}  // namespace reports
