/*
 * Lists the framework's units, each with an optional start-up and an optional shut-down, and runs
 * them in order. FrameworkUnits hands the table to a UnitSequence and starts every unit at
 * construction. The sequence counts in initialized_ how many rows it has passed, so shut-down,
 * whether by destructor or explicit call, runs the finalizations of exactly those rows in reverse.
 * A start-up that throws first undoes the rows before it, then rethrows. The block-program
 * editor's row also installs seams that route the sheet script editor's save and show requests to
 * block-program forms.
 */
#include "spreadsheet/framework_units.h"

#include "controls/colour_dialog.h"
#include "controls/command_browser.h"
#include "controls/hint_balloon.h"
#include "controls/ini_edit.h"
#include "controls/script_input_boxes.h"
#include "controls/touch_ui_service.h"
#include "database/remote_client.h"
#include "drawing/block_editor.h"
#include "drawing/objv_attributes.h"
#include "drawing/objv_cursors.h"
#include "foundation/anti_alias_draw.h"
#include "foundation/general_utils.h"
#include "foundation/memory_list.h"
#include "foundation/picture_cache.h"
#include "foundation/progress_window.h"
#include "foundation/registry_settings.h"
#include "foundation/saved_fields.h"
#include "foundation/translation.h"
#include "foundation/wait_window.h"
#include "foundation/zip_package.h"
#include "platform/base/guard.h"
#include "platform/ui/printer.h"
#include "reports/block_program_print.h"
#include "reports/chart_settings.h"
#include "reports/report_preview.h"
#include "reports/report_renderer.h"
#include "script/binfile_builtins.h"
#include "script/comm_builtins.h"
#include "script/driver_object.h"
#include "script/extension_libraries.h"
#include "script/formula_program.h"
#include "script/general_builtins.h"
#include "script/ini_builtins.h"
#include "script/memory_builtins.h"
#include "script/serial_port_api.h"
#include "script/textfile_builtins.h"
#include "script/uart_port.h"
#include "script/wizard_runtime.h"
#include "spreadsheet/driver_wizard_form.h"
#include "spreadsheet/sheet_chart_host.h"
#include "spreadsheet/sheet_script_editor.h"

namespace spreadsheet {

namespace {

// The block-program editor makes the host's document forms; the sheet's
// script editor saves and marks the forms it shows inside itself.
void installBlockEditor() {
    // These are installed before the seams are set; uninstallBlockEditor clears the seams first
    // and then removes these in reverse.
    drawing::InstallBlockEditor();
    reports::InstallBlockProgramPrinting();
    // Only forms that are TF_LVarObj are saved or marked; any other form passed in is ignored.
    TF_ALGEX_Script::SaveBlockProgramFormSeam() = [](platform::Component& form) {
        if (auto* editor = dynamic_cast<drawing::TF_LVarObj*>(&form)) editor->Salvar1Click();
    };
    TF_ALGEX_Script::MarkBlockProgramFormSeam() = [](platform::Component& form, bool shown) {
        if (auto* editor = dynamic_cast<drawing::TF_LVarObj*>(&form)) {
            editor->ShownInScriptEditor = shown;
            // Marking a form shown also runs its FormShow; unmarking only clears the flag.
            if (shown) editor->FormShow();
        }
    };
}

void uninstallBlockEditor() {
    TF_ALGEX_Script::SaveBlockProgramFormSeam() = nullptr;
    TF_ALGEX_Script::MarkBlockProgramFormSeam() = nullptr;
    reports::UninstallBlockProgramPrinting();
    drawing::UninstallBlockEditor();
}

}  // namespace

// The table is built once, on the first call, and the same vector is returned afterwards. Rows
// start top to bottom and finalize bottom to top, so a unit can rely on the ones above it in both
// phases. For example, the driver wizard form registers its provider after the wizard-driver
// runtime starts and removes it before that runtime finalizes.
const std::vector<UnitRow>& FrameworkUnitTable() {
    // Order: the units lowest first, last the saved field values. Units whose
    // start-up only clears their own variables need no row.
    static const std::vector<UnitRow> table = {
        {"wait window", nullptr, &foundation::FinalizeWaitWindowUnit},
        {"progress window", nullptr, &foundation::FinalizeProgressWindowUnit},
        {"package extraction", nullptr, &foundation::FinalizePackageExtractUnit},
        {"remote table client", &database::InitRemoteClientUnit, &database::FinalizeRemoteClientUnit},
        {"general utilities", &foundation::RecordStartupValues, nullptr},
        {"memory lists", &foundation::InitMemoryLists, &foundation::FinalizeMemoryLists},
        {"anti-aliased drawing", &foundation::InitAntiAliasDraw, &foundation::FinalizeAntiAliasDraw},
        {"picture cache", nullptr, &foundation::ClearPictureCache},
        {"hint balloon", nullptr, &controls::FinalizeHintBalloon},
        {"colour dialog", nullptr, &controls::FinalizeColourDialogUnit},
        {"touch-screen dialogs", &controls::InitTouchDialogsUnit, &controls::FinalizeTouchDialogsUnit},
        {"command browser", nullptr, &controls::FinalizeCommandBrowserUnit},
        {"UI translation", &foundation::LoadTranslationTable, &foundation::FreeTranslationTable},
        {"registry settings", nullptr, &foundation::FreeRegistrySettings},
        {"general built-ins", &script::InitGeneralBuiltinsUnit, &script::FinalizeGeneralBuiltinsUnit},
        {"INI built-ins", &script::InitIniBuiltinsUnit, nullptr},
        {"text file built-ins", &script::InitTextFileBuiltinsUnit, &script::FinalizeTextFileBuiltinsUnit},
        {"binary file built-ins", &script::InitBinFileBuiltinsUnit, &script::FinalizeBinFileBuiltinsUnit},
        {"memory built-ins", &script::InitMemoryBuiltinsUnit, &script::FinalizeMemoryBuiltinsUnit},
        {"formula programs", &script::InitFormulaProgramUnit, &script::FinalizeFormulaProgramUnit},
        {"serial ports", &script::InitSerialPortUnit, &script::FinalizeSerialPortUnit},
        {"direct UART access", &script::InitUartUnit, &script::FinalizeUartUnit},
        {"wizard drivers", &script::InitWizardRuntimeUnit, &script::FinalizeWizardRuntimeUnit},
        {"communication built-ins", &script::InitCommBuiltinsUnit, &script::FinalizeCommBuiltinsUnit},
        {"driver objects", &script::InitDriverUnit, nullptr},
        {"extension libraries", &script::LoadExtensionLibraries, &script::UnloadExtensionLibraries},
        {"printer", nullptr, &platform::FreePrinter},
        {"object view cursors", &drawing::InitObjvCursorsUnit, nullptr},
        {"object attribute dialog", nullptr, &drawing::FinalizeObjvAttributesUnit},
        {"block-program editor", &installBlockEditor, &uninstallBlockEditor},
        {"report renderer", &reports::InitReportRendererUnit, &reports::FinalizeReportRendererUnit},
        {"report preview", &reports::InitReportPreviewUnit, nullptr},
        {"chart settings dialogs", &reports::InitChartSettingsUnit, &reports::FinalizeChartSettingsUnit},
        {"sheet charts", &InitSheetChartsUnit, &FinalizeSheetChartsUnit},
        {"INI-bound controls", &controls::RegisterIniEditSavedKinds, nullptr},
        {"touch-screen boxes of scripts", &controls::InstallScriptInputBoxes, &controls::RemoveScriptInputBoxes},
        {"sheet script editor", &InstallScriptEditor, &FinalizeScriptEditorUnit},
        {"driver wizard form", &InstallDriverWizardUnit, &FinalizeDriverWizardUnit},
        {"saved field values", &foundation::ResetFieldValuesState, nullptr},
    };
    return table;
}

UnitSequence::UnitSequence(const std::vector<UnitRow>& table) : table_(table) {}

// Destruction finalizes whatever is still started; after an explicit finalize, initialized_ is 0
// and this does nothing.
UnitSequence::~UnitSequence() { finalize(); }

// Work resumes from initialized_, so a second call after success does nothing. Rows with no
// start-up still count as started, so their finalization runs at shut-down.
void UnitSequence::initialize() {
    while (initialized_ < table_.size()) {
        const UnitRow& row = table_[initialized_];
        if (row.initialization) {
            try {
                row.initialization();
            } catch (...) {
                // The throwing row is not counted, so only the rows before it finalize, last
                // first, and the same exception then reaches the caller.
                finalize();
                throw;
            }
        }
        ++initialized_;
    }
}

// The count is decremented before indexing, so with 3 rows started the order is rows 2, 1, 0. Each
// finalization runs inside runGuarded under its row's name.
void UnitSequence::finalize() {
    while (initialized_ > 0) {
        const UnitRow& row = table_[--initialized_];
        if (row.finalization) platform::runGuarded(row.name, row.finalization);
    }
}

// Because start-up runs in the constructor, a throwing start-up aborts construction after the rows
// before it have been finalized.
FrameworkUnits::FrameworkUnits() : units_(FrameworkUnitTable()) { units_.initialize(); }

}  // namespace spreadsheet
