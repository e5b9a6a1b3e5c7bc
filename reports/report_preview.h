#pragma once
// TF_FImpRel: the report preview and print dialog. It previews a layout page
// by page through its renderer `rn`, keeps the print range in the registry,
// fills the placeholders and table fields of texts, prints (with a question
// first), exports the page as a metafile or all pages as a PDF, writes a PDF
// into a writable folder and opens it, and starts the layout editor on a
// double click. One such dialog is open at a time (see TFRel).
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <functional>
#include <string>

#include "platform/ui/component.h"
#include "reports/page_printer.h"
#include "reports/report_renderer.h"

namespace database {
class TLbancox;
}

namespace reports {

// Asked before the layout editor starts; PodeExecutar false stops it.
using TOnPodeDORN = std::function<void(platform::Component* Sender, bool& PodeExecutar)>;

// The slot of the screen's cursor table holding the hand cursor "Mao".
inline constexpr int crMao = 5;
// Puts the hand cursor into its slot (the unit's start; also on first use).
void InitReportPreviewUnit();

// The name of the layout editor in the program's folder.
inline constexpr const char* kLayoutEditor = "Dorn.EXE";

class TF_FImpRel : public QDialog, public platform::Component {
public:
    explicit TF_FImpRel(platform::Component* owner, QWidget* parent = nullptr);
    ~TF_FImpRel() override;
    QObject* qobject() override { return this; }

    // ---- controls ----
    platform::Control<QWidget>* Panel2;
    platform::Control<QLabel>* Label1;
    platform::Control<QLineEdit>* EDorn;
    platform::Control<QPushButton>* Button3;
    platform::Control<QWidget>* Panel4;
    platform::Control<QGroupBox>* GroupBox1;  // " Páginas "
    platform::Control<QLabel>* LDesde;
    platform::Control<QLineEdit>* EDesde;
    platform::Control<QLabel>* LAte;
    platform::Control<QLineEdit>* EAte;
    platform::Control<QLabel>* Label2;
    platform::Control<QLabel>* LPags;
    platform::Control<QLabel>* Label3;
    platform::Control<QLineEdit>* ECopias;
    platform::Control<QLabel>* Label6;
    platform::Control<QComboBox>* CColunas;
    platform::Control<QGroupBox>* GroupBox2;  // " Visualização "
    platform::Control<QLabel>* Label7;
    platform::Control<QComboBox>* CZoom;
    platform::Control<QPushButton>* Button5;
    platform::Control<QLabel>* Label8;
    platform::Control<QComboBox>* CNPag;
    platform::Control<QCheckBox>* CSoDados;
    platform::Control<QWidget>* POrientacao1;
    platform::Control<QLabel>* ipaisagem1;
    platform::Control<QLabel>* iretrato1;
    platform::Control<QRadioButton>* RPaisagem1;
    platform::Control<QRadioButton>* RRetrato1;
    platform::Control<QWidget>* Panel1;
    platform::Control<QPushButton>* Button1;
    platform::Control<QPushButton>* Button2;
    platform::Control<QPushButton>* Button4;
    platform::Control<QPushButton>* Button7;
    platform::Control<QPushButton>* Button6;
    platform::Control<QGroupBox>* GBMargens;
    platform::Control<QLabel>* LMargemEsquerda;
    platform::Control<QLineEdit>* EMargemEsquerda;
    platform::Control<QLabel>* LMargemTopo;
    platform::Control<QLineEdit>* EMargemTopo;
    platform::Control<QLabel>* LLargura;
    platform::Control<QLineEdit>* ELargura;
    platform::Control<QLabel>* LAltura;
    platform::Control<QLineEdit>* EAltura;
    Tipln* ip;
    platform::Control<QWidget>* Panel3;
    platform::Control<QLabel>* LImp;
    platform::Control<QScrollArea>* Panel5;
    TDornnovo* rn;

    // ---- state ----
    std::int32_t TotalPaginas = 1;
    std::int32_t PaginaAtual = 1;
    bool PerguntaImprimir = true;
    bool EmImpressao = false;
    bool Cancelado = false;
    bool Impresso = false;
    bool EmTelaCheia = false;
    bool ArrastandoPagina = false;
    bool CliqueDuplo = false;
    bool PermiteEditor = false;
    TOnPodeDORN AoPodeEditor;
    database::TLbancox* TabelaDados = nullptr;

    // ---- handlers ----
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormResize();
    void FormKeyDown(int& key);
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void CColunasChange();
    void CZoomChange();
    void CNPagChange();
    void CSoDadosClick();
    void ipaisagem1Click();
    void iretrato1Click();
    void rnMouseDown(Qt::MouseButton button, int x, int y);
    void rnMouseMove(int x, int y);
    void rnMouseUp();
    void rnDblClick();
    void rnAntesDesenha();
    void rnDepoisDesenha();
    void rnRepeticao(std::int32_t vez, bool& repete, bool& pulapagina, bool& v);
    void rnObjeto2(std::int32_t tipo, std::string& texto, std::string& titulo);

    // ---- operations ----
    void AbreFormato(const std::string& name);
    void MostraOrientacao(const std::string& name);
    void AjustaVisualizacao();
    void LeFaixaImpressao();
    void GravaFaixaImpressao();
    void TelaCheia(bool on);
    void GeraPDFRelatorio(const std::string& name);
    // True when the layout (rn's Arquivo) can be opened; else the user is
    // told why through the UI service and false comes back. Printing,
    // exporting and the PDF button ask first, so that a layout that cannot
    // be opened never gives an empty document.
    bool FormatoAbreOuAvisa();
    // The PDF file Button6Click writes (the last one), for the host and tests.
    std::string UltimoPDF;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string layoutPath(const std::string& name) const;
    bool zoomIsPage() const;
    QPoint dragCursor_;
    int dragH_ = 0, dragV_ = 0;
};

}  // namespace reports
