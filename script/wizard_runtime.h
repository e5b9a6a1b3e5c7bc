#pragma once
// The runtime of wizard drivers (unit WizardDriverRuntime): the item lists
// that name a device's data items, the five value slots VALOR1 to VALOR5
// with their backup, the raw reply of the last command, and the seam through
// which one wizard command runs.
//
// Item list: "ctrls\" + the driver name without its folder, its extension
// replaced by ".txt", in the program folder (found whatever the letter case).
// Line i (from 0) describes item i + 5 as TAB-separated fields: name,
// parameter number, scale factor, bit mask; each of the first three is read
// only when a TAB follows it, the mask runs to the end of the line. A file is
// read once and kept, by its full path, in the memory list "wiz" until the
// unit's finalisation: later changes to it are not seen.
//
// One command: the hidden definition form (which the spreadsheet provides,
// see wizard_form.h) gets the driver's definition sheet ("ctrls\" + the
// name with the extension ".LGX", or "ctrls\MODELO.LGX"), the telegram rows
// and the fields; the send telegram goes out on the serial port, as many
// bytes come back as the receive telegram has codes, and the reply is checked
// and its values taken into the slots (wizard_telegram.h).
//
// UI thread only; the unit state is shared by all drivers.
#include <cstdint>
#include <functional>
#include <string>

namespace script {

// ---- Item queries (each loads the list file on first use) ----

// The item list file of a driver as written, before the letter case of its
// folder and name is matched to what exists; the key of the cache.
std::string WizardItemListPath(const std::string& driverName);
// Lines of the list file; 0 when the file does not exist.
std::int32_t WizardItemCount(const std::string& driverName);
// Field 1 of item k; empty for k below 5, a missing line or a missing file.
std::string WizardItemName(const std::string& driverName, std::int32_t k);
// k for k up to 4; k - 4 for a missing or empty line; else field 2 as a
// decimal integer (k when it is not one).
std::int32_t WizardItemParameter(const std::string& driverName, std::int32_t k);
// 1 for k up to 4 or a missing line; else field 3 as a tolerant number, 1
// when that gives 0.
double WizardItemFactor(const std::string& driverName, std::int32_t k);
// 0 for k below 5 or a missing line; else field 4 as a decimal integer (0
// when it is not one).
std::int32_t WizardItemBits(const std::string& driverName, std::int32_t k);
// Lists held in the cache (tests).
std::int32_t WizardCachedListCount();

// ---- Value slots and the raw reply ----

inline constexpr std::int32_t kWizardSlots = 5;
// Slot n (1 to 5); slot 1 for any other n.
const std::string& WizardSlot(std::int32_t n);
void SetWizardSlot(std::int32_t n, std::string text);
void SaveWizardSlots();
void RestoreWizardSlots();
const std::string& WizardRawReply();
void SetWizardRawReply(std::string bytes);

// ---- One command ----

struct WizardCommand {
    std::string driverName;
    std::string sendCodes;     // byte codes separated by single spaces
    std::string receiveCodes;
    std::string channel;       // the Canal field
    std::string parameter;     // the Parametro field
    std::int32_t handle = -1;  // the serial port's handle
    std::int32_t totalTimeout = 0;     // ms
    std::int32_t intervalTimeout = 0;  // ms
};

// The definition sheet's file for a driver name: the name lower-cased; a name
// without a folder is the file "ctrls\" + its name with the extension ".LGX"
// in the program folder. As written: letter case is matched when it is loaded.
std::string WizardDefinitionPath(const std::string& driverName);

// Executes one command: raw reply := empty, reply "erro", error 5; a handle
// below -1 stops there. Then the form's sheet gets the driver's definition
// (unless it holds it already) and the codes (split at every space into the
// cells from column 3 of rows 2 and 3; an empty piece ends a telegram), the
// fields Canal, Parametro and Valor1 to Valor5 are set, the send telegram is
// written and the reply read and parsed. The reply is VALOR1 afterwards, or
// "erro"; the error is 0 on success and 5 on any failure, a reply whose
// checksum is wrong ("erro de crc") included. Without a form every command
// fails.
std::string ExecuteWizardCommand(const WizardCommand& command, std::int32_t& error);

// Runs in place of a command past its first step (tests of the callers set
// it to answer without a port); an empty one restores the real command.
using WizardCommandExecutor = std::function<std::string(const WizardCommand& command, std::int32_t& error)>;
void SetWizardCommandExecutor(WizardCommandExecutor executor);

// Start-up: VALOR1 "0", the other slots and the raw reply empty.
void InitWizardRuntimeUnit();
// Finalisation: every cached list and the cache are freed.
void FinalizeWizardRuntimeUnit();

}  // namespace script
