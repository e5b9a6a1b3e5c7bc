#pragma once
// The automatic flowchart of a script: TF_AutoFluxoGrama rewrites the
// script's control structures into a few primitive lines (sheet_flowchart_layout),
// lays them out one statement or connector piece per cell of its own grid
// LGEX3 and draws every cell itself (sheet_flowchart_draw). Connector cells
// hold markers ("@SETA", "@DOBRA"..., "WHILEGOTO", "WENDIF"); statement
// cells a line of the rewritten script.
//
// The layout grows the grid's columns before a write or a column insertion
// would leave it, so long runs of loops or deep nesting lose no cell.
#include <QDialog>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/canvas/canvas.h"
#include "platform/ui/component.h"
#include "platform/canvas/geometry.h"

namespace foundation {
class TIMem32;
}

namespace spreadsheet {

class TLGEX;

// Steps 1-6 of the layout: split ":" lines, cut comments, drop empty lines,
// ELSEIF into ELSE + IF with its second END IF, FOR/NEXT into an assignment,
// WHILE and increment/WEND, then WHILEGOTO before every WHILE and WENDIF after
// every WEND. Empty when nothing is left.
std::vector<std::string> RewriteFlowchartLines(const std::vector<std::string>& script);

// Lays the rewritten lines out in the grid from column 1 (the grid cleared
// first), removes the pass-through rows and closes the horizontal gaps.
// `offsets` is the row-offset stack ("mem171", 4-byte entries).
void LayOutFlowchart(TLGEX& grid, const std::vector<std::string>& work, foundation::TIMem32& offsets);

// Row height and column widths for the scale in percent: compact rows of
// s*81/100 and statement columns of s*131/100; otherwise rows of s*27/100 and
// statement columns as wide as their widest text with "  =  ", in Arial of
// (row height - 1) / 2; connector columns s*17/100.
void SizeFlowchart(TLGEX& grid, std::int32_t scale, bool compact);

// Draws one cell of the chart from its text.
void DrawFlowchartCell(platform::TCanvas& canvas, const platform::TRect& rect, const std::string& text, bool compact);

class TF_AutoFluxoGrama : public QDialog, public platform::Component {
public:
    explicit TF_AutoFluxoGrama(platform::Component* owner = nullptr, QWidget* parent = nullptr);
    ~TF_AutoFluxoGrama() override;
    QObject* qobject() override { return this; }

    // ---- components ----
    platform::Control<QWidget>* Panel1;
    platform::Control<QPushButton>* Button5;  // "&Imprimir..."
    platform::Control<QPushButton>* Button1;  // "Atualizar"
    platform::Control<QLabel>* Label1;
    platform::Control<QComboBox>* CEscala;
    platform::Control<QCheckBox>* Compactado;
    platform::Control<QLabel>* LMsg;
    TLGEX* LGEX3;
    platform::Control<QWidget>* Panel2;
    platform::Control<QPushButton>* Button3;  // "Fechar"

    // The script lines, filled by the opener.
    std::vector<std::string> Script;
    // The working list of the last layout.
    std::vector<std::string> Work;

    // Prints the grid with the sheet's default layout file; filled by the
    // sheet's print when it is there.
    static std::function<void(TLGEX& grid)>& PrintGridSeam();

    // ---- handlers ----
    void FormCreate();
    void FormShow();
    void Button1Click();
    void CEscalaClick() { Button1Click(); }
    void CompactadoClick() { Button1Click(); }
    void Button5Click();
    void Button3Click();
    void LGEX3SelectCell(std::int32_t col, std::int32_t row, bool& ok);
    void LGEX3DrawCell(std::int32_t col, std::int32_t row, platform::TRect* rect, platform::TCanvas* cnv,
                       std::string& texto);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();
    std::unique_ptr<foundation::TIMem32> offsets_;
};

// The flowchart form for the lines, shown modally and freed (TLGEX::AutoFlowchartSeam).
void ShowFlowchartForm(const std::vector<std::string>& lines);

}  // namespace spreadsheet
