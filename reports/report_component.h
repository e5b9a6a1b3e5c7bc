#pragma once
// TFRel: the report component a form drops to print a report. `executa`
// opens the preview and print dialog on a layout, hands the host's drawing
// events to the dialog's renderer and reads the user's choices back. While the
// dialog is open, other code reaches it through the class-level accessors.
#include <cstdint>
#include <string>

#include "platform/ui/component.h"
#include "reports/report_events.h"
#include "reports/report_preview.h"

class QWidget;

namespace database {
class TLbancox;
}

namespace reports {

class TDornnovo;

// The settings file's section (Windows-1252 "RELATÓRIO").
inline constexpr const char* kReportSettingsSection = "RELAT\xD3RIO";

class TFRel : public platform::Component {
public:
    explicit TFRel(platform::Component* owner);
    ~TFRel() override;

    database::TLbancox* LBanco = nullptr;
    std::string Arquivo;
    std::string ArquivoINI;
    bool GravarINI = false;
    double Zoom = 100;  // -1: the whole page
    std::int32_t Desde() const;
    void setDesde(std::int32_t value);
    std::int32_t Ate() const;
    void setAte(std::int32_t value);
    std::int32_t Copias = 1;
    std::int32_t Colunas = 1;
    bool MostraColunas = false;
    bool Maximizado = false;
    bool UsaTamanho = false;
    bool Centralizado = true;
    bool ChamaDORN = false;
    bool ArquivoMultiplo = false;
    QWidget* WindowQual = nullptr;  // stored only
    bool WindowUsa = false;         // stored only
    TOnAntesDesenha OnAntesDesenha;
    TOnDepoisDesenha OnDepoisDesenha;
    TOnObjeto OnObjeto;
    TOnListaDORN OnLista;
    TOnListaCabDORN OnListaInicio;
    TOnListaCabDORN OnListaFim;
    TOnPodeDORN OnPodeDORN;
    TOnMudaPagina OnMudaPagina;

    // Runs the dialog modally; true when the user started printing.
    bool executa();
    // The layout file the dialog ended with.
    const std::string& ArquivoUsado() const { return arquivoUsado_; }
    // The settings file ArquivoINI names: as given with a folder, else in the Windows folder.
    std::string SettingsFile() const;

    // ---- the one open dialog ----
    static TF_FImpRel* GetPreviewForm();
    static TDornnovo* GetPreviewRenderer();
    static void SetPageCount(std::int32_t count);
    static std::int32_t GetPageCount();
    static std::int32_t GetCurrentPage();
    // The renderer's auxiliary before-drawing event with per-page layouts:
    // ".RL1" on page 1, ".RL2" on the last page, when those files exist.
    static void ChooseLayoutVariant(platform::Component* sender);

private:
    void loadSettings(TF_FImpRel& form, const std::string& file);
    void saveSettings(TF_FImpRel& form, const std::string& file);
    std::int32_t desde_ = 1, ate_ = 0;
    std::string arquivoUsado_;
    TF_FImpRel* dialog_ = nullptr;  // ours, while executa runs
};

}  // namespace reports
