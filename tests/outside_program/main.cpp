// A program outside the framework's build: makes a sheet with a formula,
// saves it, loads it into another sheet, changes a cell and prints the
// recalculated sheet as CSV. Exits 1 when a step fails.
#include <QApplication>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "spreadsheet/sheet_model.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: outside_program <folder>\n");
        return 1;
    }
    const std::string folder = std::string(argv[1]) + "/";
    try {
        spreadsheet::TLGEX made(nullptr);
        made.StoreCellText(1, 1, "2");
        made.StoreCellText(1, 2, "3");
        made.SetCellFormula(2, 1, "=A1*10");
        made.SetCellFormula(2, 2, "=A1+A2");
        if (!made.SaveSheetFile(folder + "prices.lgx", 0)) return 1;

        spreadsheet::TLGEX sheet(nullptr);
        sheet.LoadSheetFile(folder + "prices.lgx", 0);
        if (sheet.FileName != folder + "prices.lgx") return 1;
        sheet.StoreCellText(1, 1, "4");
        sheet.Recalculate();
        for (std::int32_t row = 1; row <= 2; ++row)
            std::printf("%s;%s\n", sheet.GetCellText(1, row).c_str(), sheet.GetCellText(2, row).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "outside_program: %s\n", e.what());
        return 1;
    }
    return 0;
}
