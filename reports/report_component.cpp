/*
 * Runs the report's modal preview and print dialog and stores its choices. executa builds a
 * TF_FImpRel and publishes it in one function-local static slot, which the static accessors and
 * ChooseLayoutVariant read. It also wires the host's events into the dialog's renderer and seeds
 * the fields from the properties or from the INI file. It then shows the dialog, copies the fields
 * back, may save them, and unpublishes and deletes the dialog. While the dialog is open, Desde and
 * Ate read its edit boxes live. The slot holds one dialog, shared by every TFRel.
 */
#include "reports/report_component.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "foundation/general_utils.h"
#include "foundation/hourglass.h"
#include "foundation/ini_file.h"
#include "foundation/integer_text.h"
#include "foundation/pascal_format.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "platform/ui/ui_service.h"
#include "reports/report_renderer.h"

namespace reports {

using platform::fromQString;
using platform::toQString;

namespace {

// The one slot for the open dialog, shared by all instances; it is nullptr whenever no executa is
// showing one.
TF_FImpRel*& openDialog() {
    static TF_FImpRel* dialog = nullptr;
    return dialog;
}

// Windows-1252 text of the zoom entry for the whole page, which Zoom stores as -1.
constexpr const char* kPage = "P\xE1gina";

void selectZoom(TF_FImpRel& form, const std::string& text) {
    // findText gives -1 for an entry not in the list, which clears the selection.
    form.CZoom->setCurrentIndex(form.CZoom->findText(toQString(text == "-1" ? kPage : text)));
}

std::string zoomText(double zoom) { return zoom == -1 ? "-1" : foundation::FloatToStr(zoom); }

// Looks for the dot only in the file-name part, so a dot in a folder is never cut: "rel.RLV"
// becomes "rel.RL1", and "C:\a.b\rel" gets ".RL1" appended.
std::string withExtension(const std::string& name, const std::string& ext) {
    const std::string file = platform::fileNamePart(name);
    const std::size_t dot = file.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, name.size() - (file.size() - dot));
    return stem + ext;
}

}  // namespace

TFRel::TFRel(platform::Component* owner) : Component(owner) {}

TFRel::~TFRel() {
    // Runs only if the owner is destroyed while executa still holds the dialog; the shared slot is
    // cleared only if it still names this dialog, and dialog_ is cleared before reject and delete.
    if (dialog_) {
        if (openDialog() == dialog_) openDialog() = nullptr;
        TF_FImpRel* d = dialog_;
        dialog_ = nullptr;
        d->reject();
        delete d;
    }
}

std::int32_t TFRel::Desde() const {
    // While a dialog is open the edit box is read live; text that is not a number reads as 1.
    if (TF_FImpRel* d = openDialog()) return foundation::StrToIntDef(fromQString(d->EDesde->text()), 1);
    return desde_;
}

void TFRel::setDesde(std::int32_t value) {
    desde_ = value;
    if (TF_FImpRel* d = openDialog()) d->EDesde->setText(QString::number(value));
}

std::int32_t TFRel::Ate() const {
    if (TF_FImpRel* d = openDialog()) return foundation::StrToIntDef(fromQString(d->EAte->text()), 1);
    return ate_;
}

void TFRel::setAte(std::int32_t value) {
    ate_ = value;
    // 0 means no last page and shows as an empty box.
    if (TF_FImpRel* d = openDialog()) d->EAte->setText(value == 0 ? QString() : QString::number(value));
}

std::string TFRel::SettingsFile() const {
    if (platform::folderPart(ArquivoINI).empty()) return platform::windowsFolder() + ArquivoINI;
    return ArquivoINI;
}

TF_FImpRel* TFRel::GetPreviewForm() { return openDialog(); }
TDornnovo* TFRel::GetPreviewRenderer() { return openDialog() ? openDialog()->rn : nullptr; }
void TFRel::SetPageCount(std::int32_t count) {
    if (openDialog()) openDialog()->TotalPaginas = count;
}
std::int32_t TFRel::GetPageCount() { return openDialog() ? openDialog()->TotalPaginas : 0; }
std::int32_t TFRel::GetCurrentPage() { return openDialog() ? openDialog()->PaginaAtual : 0; }

void TFRel::ChooseLayoutVariant(platform::Component*) {
    TF_FImpRel* d = openDialog();
    if (!d) return;
    const std::string current = d->rn->Arquivo();
    auto pick = [&](const char* ext) {
        const std::string variant = withExtension(current, ext);
        // A variant is used only if its file exists at the resolved path; otherwise the ".RLV"
        // name is used.
        return platform::fileExists(platform::resolvePath(variant)) ? variant : withExtension(current, ".RLV");
    };
    std::string next;
    // Page 1 is tested first, so a one-page report takes ".RL1" over ".RL2"; middle pages always
    // take ".RLV".
    if (d->PaginaAtual == 1)
        next = pick(".RL1");
    else if (d->PaginaAtual == d->TotalPaginas)
        next = pick(".RL2");
    else
        next = withExtension(current, ".RLV");
    // The renderer's layout name is changed only when it differs.
    if (next != current) d->rn->setArquivo(next);
}

bool TFRel::executa() {
    bool impresso = false;
    {
        // The hourglass lasts only while the dialog is built; the block ends before the modal run.
        foundation::HourglassScope busy(true);
        dialog_ = new TF_FImpRel(this, QApplication::activeWindow());
        // Published before the modal run so the renderer's events can reach the dialog through the
        // static accessors.
        openDialog() = dialog_;
        TF_FImpRel& f = *dialog_;
        TDornnovo& rn = *f.rn;
        rn.OnObjeto = OnObjeto;
        rn.OnAntesDesenha = OnAntesDesenha;
        rn.OnDepoisDesenha = OnDepoisDesenha;
        rn.OnMudaPagina = OnMudaPagina;
        rn.OnLista = OnLista;
        rn.OnListaInicio = OnListaInicio;
        rn.OnListaFim = OnListaFim;
        // The per-page layout chooser is installed only for ArquivoMultiplo.
        if (ArquivoMultiplo) rn.OnAntesDesenhaAuxiliar = &TFRel::ChooseLayoutVariant;
        f.AoPodeEditor = OnPodeDORN;
        f.TabelaDados = LBanco;
        f.PermiteEditor = ChamaDORN;
        f.GBMargens->setVisible(false);
        // Without GravarINI the fields come from the properties; with it they come from the file,
        // using the properties as defaults, and with no file name they are not seeded here.
        if (!GravarINI) {
            selectZoom(f, zoomText(Zoom));
            f.ECopias->setText(QString::number(Copias));
            f.EDesde->setText(QString::number(desde_));
            f.EAte->setText(ate_ == 0 ? QString() : QString::number(ate_));
            f.CColunas->setCurrentIndex(f.CColunas->findText(QString::number(Colunas)));
            f.EDorn->setText(toQString(Arquivo));
        } else if (!ArquivoINI.empty()) {
            loadSettings(f, SettingsFile());
        }
        if (foundation::TrimBlanks(Arquivo) != " ") f.EDorn->setText(toQString(Arquivo));
        f.Label6->setVisible(MostraColunas);
        f.CColunas->setVisible(MostraColunas);
    }
    TF_FImpRel& f = *dialog_;
    if (Maximizado) f.setWindowState(f.windowState() | Qt::WindowMaximized);
    platform::ui().showModalForm(f);
    arquivoUsado_ = fromQString(f.EDorn->text());
    Maximizado = f.isMaximized();
    const std::string zoom = fromQString(f.CZoom->currentText());
    // The page entry maps back to -1, and any other text is parsed as a number.
    Zoom = zoom == kPage ? -1 : TextoParaNumero(zoom);
    Copias = foundation::StrToIntDef(fromQString(f.ECopias->text()), 1);
    Colunas = foundation::StrToIntDef(fromQString(f.CColunas->currentText()), 1);
    desde_ = foundation::StrToIntDef(fromQString(f.EDesde->text()), 1);
    // An empty box gives 0 (no last page), while empty or non-numeric Desde, Copias and Colunas
    // give 1.
    ate_ = foundation::StrToIntDef(fromQString(f.EAte->text()), 0);
    if (GravarINI && !ArquivoINI.empty()) saveSettings(f, SettingsFile());
    impresso = f.Impresso;
    // Unpublished before delete, so the accessors never reach a freed form.
    openDialog() = nullptr;
    dialog_ = nullptr;
    delete &f;
    return impresso;
}

void TFRel::loadSettings(TF_FImpRel& f, const std::string& file) {
    const foundation::IniFile ini(file);
    const char* s = kReportSettingsSection;
    // Each key falls back to the current property value, so keys missing from the file leave the
    // dialog as the properties set it.
    f.EDorn->setText(toQString(ini.ReadString(s, "Arquivo", Arquivo)));
    const std::string zoom = ini.ReadString(s, "Zoom", zoomText(Zoom));
    selectZoom(f, zoom);
    Zoom = zoom == "-1" ? -1 : TextoParaNumero(zoom);
    f.EDesde->setText(toQString(ini.ReadString(s, "Desde", std::to_string(desde_))));
    f.EAte->setText(toQString(ini.ReadString(s, "At\xE9", ate_ == 0 ? "" : std::to_string(ate_))));
    f.ECopias->setText(toQString(ini.ReadString(s, "C\xF3pias", std::to_string(Copias))));
    f.CColunas->setCurrentIndex(f.CColunas->findText(toQString(ini.ReadString(s, "Colunas", std::to_string(Colunas)))));
    f.EMargemEsquerda->setText(toQString(ini.ReadString(s, "Margem esquerda", "0")));
    f.EMargemTopo->setText(toQString(ini.ReadString(s, "Margem topo", "0")));
    f.ELargura->setText(toQString(ini.ReadString(s, "Margem Largura", "100")));
    f.EAltura->setText(toQString(ini.ReadString(s, "Margem Altura", "100")));
    f.CSoDados->setChecked(ini.ReadBool(s, "Somente dados", false));
    const std::string janela = ini.ReadString(s, "Janela", "Normal");
    // "Maximizado" gives true and "Normal" gives false; any other value keeps Maximizado, and a
    // missing key reads as "Normal".
    const bool maximised = janela == "Maximizado" ? true : janela == "Normal" ? false : Maximizado;
    Maximizado = maximised;
    // A maximised window keeps its size and place, so no geometry is read.
    if (maximised) return;
    const int w = ini.ReadInteger(s, "Largura", 530), h = ini.ReadInteger(s, "Altura", 425);
    if (Centralizado) {
        if (UsaTamanho) f.resize(w, h);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // Centres on the primary screen's free area: an area of 1920 by 1040 and a form of 530
            // by 425 move the form to (695, 308).
            f.move(area.center() - QPoint(f.width() / 2, f.height() / 2));
        }
    } else if (UsaTamanho) {
        // Uncentred windows take the saved left and top, defaulting to their current place;
        // without UsaTamanho nothing moves.
        f.setGeometry(ini.ReadInteger(s, "Esquerda", f.x()), ini.ReadInteger(s, "Topo", f.y()), w, h);
    }
}

void TFRel::saveSettings(TF_FImpRel& f, const std::string& file) {
    foundation::IniFile ini(file);
    const char* s = kReportSettingsSection;
    // The boxes' texts are saved as typed, while Zoom is saved from the parsed property.
    ini.WriteString(s, "Arquivo", fromQString(f.EDorn->text()));
    ini.WriteString(s, "Zoom", zoomText(Zoom));
    ini.WriteString(s, "Desde", fromQString(f.EDesde->text()));
    ini.WriteString(s, "At\xE9", fromQString(f.EAte->text()));
    ini.WriteString(s, "C\xF3pias", fromQString(f.ECopias->text()));
    ini.WriteString(s, "Colunas", fromQString(f.CColunas->currentText()));
    ini.WriteString(s, "Margem esquerda", fromQString(f.EMargemEsquerda->text()));
    ini.WriteString(s, "Margem topo", fromQString(f.EMargemTopo->text()));
    ini.WriteString(s, "Margem Largura", fromQString(f.ELargura->text()));
    ini.WriteString(s, "Margem Altura", fromQString(f.EAltura->text()));
    ini.WriteBool(s, "Somente dados", f.CSoDados->isChecked());
    // Geometry is written only for a normal window, so a maximised close keeps the last normal
    // geometry in the file.
    if (Maximizado) {
        ini.WriteString(s, "Janela", "Maximizado");
    } else {
        ini.WriteString(s, "Janela", "Normal");
        ini.WriteInteger(s, "Esquerda", f.x());
        ini.WriteInteger(s, "Topo", f.y());
        ini.WriteInteger(s, "Largura", f.width());
        ini.WriteInteger(s, "Altura", f.height());
    }
}

}  // namespace reports
