#pragma once
// What the tests of the sheet's commands and events share: a sheet with a
// fresh script compiler and a user-interface service that answers without a
// user, and one call of the sheet's dispatcher with its arguments in a
// parameter block.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/text_scan_param_block.h"
#include "platform/ui/ui_service.h"
#include "script/assembler.h"
#include "script/script_compiler.h"
#include "spreadsheet/sheet_model.h"
#include "tests/spreadsheet/sheet_test_support.h"

namespace sheet_tests {

class SheetScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        script::AsmResetState();
        script::ResetScriptCompiler();
        platform::setUiService(&ui);
        sheet = makeSheet();
    }
    void TearDown() override {
        sheet.reset();
        platform::setUiService(nullptr);
        script::ResetScriptCompiler();
        script::AsmResetState();
    }

    // What one call of the dispatcher answered.
    struct Answer {
        bool resp = false;
        std::int32_t tipo = -7, operacao = -7;
        std::string entrada;
        double retorno = 0;
    };
    Answer call(const std::string& nome, const std::vector<std::string>& args, bool perg = false) {
        Answer a;
        const auto np = static_cast<std::int32_t>(args.size());
        foundation::ScriptParamBlock block(np > 1 ? np : 0);
        for (std::int32_t i = 2; i <= np; ++i) foundation::SetParamText(block, i, args[static_cast<std::size_t>(i - 1)]);
        a.entrada = np > 0 ? args[0] : std::string();
        sheet->ExecuteCommand(nome, a.operacao, a.tipo, np, a.entrada, a.retorno, np > 1 ? &block : nullptr, perg,
                              a.resp);
        return a;
    }

    platform::ScriptedUiService ui;
    std::unique_ptr<spreadsheet::TLGEX> sheet;
};

}  // namespace sheet_tests
