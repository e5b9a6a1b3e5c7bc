// A program of its own that uses the framework as docs/framework.md shows it,
// its marked parts exactly as the page prints them: the framework's start-up,
// the UI service that hands it a script's errors, a sheet made, saved,
// loaded, changed and recalculated, an event script that reads an INI
// setting, and a script with an error, which must reach the program (not a
// modal box that nobody closes). Prints what it got; exits 1 when a step
// fails. Run with EXAMPLES_FOLDER set, as the page's examples are.
#include <QApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/ui_service.h"
#include "spreadsheet/framework_units.h"
#include "spreadsheet/sheet_model.h"

namespace {

// As the page's first example.
std::string ExamplesFolder(const char* given) {
    const std::string folder = given ? given : "";
    if (folder.empty() || folder.back() != '/' || !std::filesystem::is_directory(folder))
        throw std::runtime_error("the examples need an existing folder ending in \"/\", not \"" + folder + "\"");
    return folder;
}

// The recalculated sheet, a line a row: "4;40", "3;7".
void printSheet(const std::string& folder) {
    spreadsheet::TLGEX made(nullptr);
    made.StoreCellText(1, 1, "2");
    made.StoreCellText(1, 2, "3");
    made.SetCellFormula(2, 1, "=A1*10");
    made.SetCellFormula(2, 2, "=A1+A2");
    if (!made.SaveSheetFile(folder + "prices.lgx", 0)) throw std::runtime_error("prices.lgx not saved");
    spreadsheet::TLGEX sheet(nullptr);
    sheet.LoadSheetFile(folder + "prices.lgx", 0);
    if (sheet.FileName != folder + "prices.lgx") throw std::runtime_error("prices.lgx not loaded");
    sheet.StoreCellText(1, 1, "4");
    sheet.Recalculate();
    for (std::int32_t row = 1; row <= 2; ++row)
        std::printf("%s;%s\n", sheet.GetCellText(1, row).c_str(), sheet.GetCellText(2, row).c_str());
}

}  // namespace

// ---- README: errors ----
// A program without a user takes the framework's boxes itself: a script's
// errors come here instead of as a modal box that nobody would close.
class ErrorsToTheProgram : public platform::UiService {
public:
    std::vector<std::string> errors;
    void warning(const std::string&, const std::string& text) override { errors.push_back(text); }
    bool confirm(const std::string&, const std::string& text) override {
        errors.push_back(text);
        return false;  // "go on with the error?": no
    }
    bool inputBox(const std::string&, const std::string&, std::string&) override { return false; }
};
// ---- end ----

int main(int argc, char** argv) {
    try {
        // ---- README: program ----
        QApplication application(argc, argv);
        spreadsheet::FrameworkUnits framework;  // the start-up now, the shutdown when main returns
        // After the start-up, which installs the framework's own boxes.
        ErrorsToTheProgram errors;
        platform::ScopedUiService takeBoxes(&errors);  // until main returns
        const std::string folder = ExamplesFolder(std::getenv("EXAMPLES_FOLDER"));
        std::ofstream(folder + "plant.ini") << "[ROOM]\nSETPOINT=21.5\n";

        spreadsheet::TLGEX sheet(nullptr);
        sheet.SetEventScript("OnEvento1", {
                                              "S = INI.READNUMBER(\"" + folder + "plant.ini\", \"ROOM\", \"SETPOINT\")",
                                              "U = INI.NOSUCHFUNCTION(\"ROOM\")",  // no such function: 0, no error
                                              "CELULA(1, 1, S * 2)",
                                              "CELULA(1, 2, U)",
                                          });
        sheet.RunSheetEvent("OnEvento1");
        std::printf("%s %s\n", sheet.GetCellText(1, 1).c_str(), sheet.GetCellText(1, 2).c_str());  // "43 0"

        sheet.SetEventScript("OnEvento2", {"FOR I = 1 TO 3", "S = S + I"});  // no NEXT
        sheet.RunSheetEvent("OnEvento2");  // not compiled, not run: the error comes to `errors`
        for (const std::string& error : errors.errors) std::printf("%s\n", error.c_str());
        // ---- end ----
        printSheet(folder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "outside_program: %s\n", e.what());
        return 1;
    }
    return 0;
}
