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
// The command seam: the definition sheet, telegram build and parse and the
// checksum script need the spreadsheet, which fills the seam. Until then a
// command fails: reply "erro", error 5.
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

// Runs a command past its first step: sets `error` (0 or 5) and the raw
// reply, gives the reply (the first value as text, or "erro").
using WizardCommandExecutor = std::function<std::string(const WizardCommand& command, std::int32_t& error)>;
// Installs the executor (an empty one restores the failing default).
void SetWizardCommandExecutor(WizardCommandExecutor executor);

// Executes one command: raw reply := empty, reply "erro", error 5; a handle
// below -1 stops there, else the executor runs.
std::string ExecuteWizardCommand(const WizardCommand& command, std::int32_t& error);

// Start-up: VALOR1 "0", the other slots and the raw reply empty.
void InitWizardRuntimeUnit();
// Finalisation: every cached list and the cache are freed.
void FinalizeWizardRuntimeUnit();

}  // namespace script
