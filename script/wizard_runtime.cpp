#include "script/wizard_runtime.h"

#include "script/wizard_form.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/general_utils.h"
#include "foundation/integer_text.h"
#include "foundation/memory_list.h"
#include "foundation/tolerant_number.h"
#include "platform/files/name_open.h"
#include "platform/files/paths.h"
#include "platform/base/text1252.h"
#include "script/serial_port_api.h"
#include "script/wizard_telegram.h"

namespace script {
namespace {

// An element of "wiz": the full path as a short string (length byte and up to
// 255 characters), then the number of the list holding its lines.
constexpr std::int32_t kCacheElementSize = 260;
constexpr std::int32_t kCacheGrowth = 5;
constexpr std::size_t kShortStringMax = 255;
constexpr std::size_t kListNumberOffset = 256;

struct LoadedList {
    std::string path;  // in full: a longer path than the element holds still matches only itself
    std::vector<std::string> lines;
};

struct RuntimeState {
    std::unique_ptr<foundation::TIMem32> cache;
    std::vector<LoadedList> lists;  // element's list number n is lists[n - 1]
    std::array<std::string, kWizardSlots> slotTexts;
    std::array<std::string, kWizardSlots> backup;
    std::string rawReply;
    WizardCommandExecutor executor;
    WizardFormProvider formProvider;
    bool commandRunning = false;  // the one form serves one command at a time
};

RuntimeState& state() {
    static RuntimeState s;
    return s;
}

std::size_t slotIndex(std::int32_t n) { return n >= 1 && n <= kWizardSlots ? static_cast<std::size_t>(n - 1) : 0; }

std::string listFileName(const std::string& driverName) {
    std::string name = platform::fileNamePart(driverName);
    if (std::size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
    return name + ".txt";
}

// The cached lines of the list at `path` (as written: the cache is searched
// without touching the disk), read on first use; nullptr when the file does
// not exist (nothing is cached then, so a file made later is read).
const std::vector<std::string>* listAt(const std::string& path) {
    RuntimeState& s = state();
    const std::string shortPath = path.substr(0, kShortStringMax);
    if (s.cache) {
        for (std::int32_t i = 0; i < s.cache->count; ++i) {
            const auto* element = static_cast<const unsigned char*>(s.cache->GetItem(i));
            if (element[0] != shortPath.size() ||
                std::memcmp(element + 1, shortPath.data(), shortPath.size()) != 0)
                continue;
            std::int32_t number = 0;
            std::memcpy(&number, element + kListNumberOffset, sizeof number);
            if (number >= 1 && static_cast<std::size_t>(number) <= s.lists.size() &&
                s.lists[static_cast<std::size_t>(number - 1)].path == path)
                return &s.lists[static_cast<std::size_t>(number - 1)].lines;
        }
    }
    // Found whatever the letter case of the folder and the file.
    const std::string found = platform::resolveFilePath(path);
    std::string bytes;
    if (!platform::fileExists(found) || !platform::readWholeFile(found, bytes)) return nullptr;
    if (!s.cache) {
        s.cache = std::make_unique<foundation::TIMem32>("wiz");
        s.cache->elementSize = kCacheElementSize;
        s.cache->growthStep = kCacheGrowth;
        s.cache->zeroFill = true;
    }
    s.lists.push_back({path, foundation::SplitTextLines(bytes)});
    auto* element = static_cast<unsigned char*>(s.cache->GetItemGrowing(s.cache->count));
    element[0] = static_cast<unsigned char>(shortPath.size());
    std::memcpy(element + 1, shortPath.data(), shortPath.size());
    const auto number = static_cast<std::int32_t>(s.lists.size());
    std::memcpy(element + kListNumberOffset, &number, sizeof number);
    return &s.lists.back().lines;
}

// The line of item k; nullptr for k below 5, a missing file or a line past
// the end.
const std::string* itemLine(const std::string& driverName, std::int32_t k) {
    if (k < 5) return nullptr;
    const std::vector<std::string>* lines = listAt(WizardItemListPath(driverName));
    if (!lines || static_cast<std::size_t>(k - 5) >= lines->size()) return nullptr;
    return &(*lines)[static_cast<std::size_t>(k - 5)];
}

// Field n of a line: fields 1 to 3 are read only when a TAB follows them;
// field 4 is what follows the third TAB.
std::string field(const std::string& line, int n) {
    std::size_t start = 0;
    for (int i = 1; i < n; ++i) {
        std::size_t tab = line.find('\t', start);
        if (tab == std::string::npos) return {};
        start = tab + 1;
    }
    if (n == 4) return line.substr(start);
    std::size_t tab = line.find('\t', start);
    return tab == std::string::npos ? std::string() : line.substr(start, tab - start);
}

// Loads the driver's definition sheet unless the form holds it already; a
// driver without its own sheet gets "ctrls\MODELO.LGX". The name is kept
// only once a sheet was loaded, so that the form's name always tells what its
// sheet holds.
void loadDefinition(WizardDefinitionForm& form, const std::string& driverName) {
    if (driverName.empty() || driverName == form.DefinitionName()) return;
    std::string path = platform::resolveFilePath(WizardDefinitionPath(driverName));
    if (!platform::fileExists(path)) path = platform::resolveFilePath(platform::programFolder() + "ctrls/MODELO.LGX");
    if (form.LoadDefinition(path)) form.SetDefinitionName(driverName);
}

// Splits codes at every space into the cells of a row from column 3; an
// empty piece stays an empty cell (which ends the telegram).
void writeRow(WizardDefinitionForm& form, std::int32_t row, const std::string& codes, std::int32_t columns) {
    std::int32_t col = kWizardFirstCodeColumn;
    std::size_t start = 0;
    while (col < columns) {
        const std::size_t space = codes.find(' ', start);
        form.SetTelegramCell(col++, row, codes.substr(start, space - start));
        if (space == std::string::npos) break;
        start = space + 1;
    }
}

// Clears the telegram rows from column 3 and writes the command's codes into
// them, the sheet's repaints held meanwhile.
void writeCodes(WizardDefinitionForm& form, const WizardCommand& command) {
    const std::int32_t columns = form.TelegramColumnCount();
    form.SetTelegramUpdating(true);
    for (std::int32_t row : {kWizardSendRow, kWizardReceiveRow})
        for (std::int32_t col = kWizardFirstCodeColumn; col < columns; ++col) form.SetTelegramCell(col, row, "");
    writeRow(form, kWizardSendRow, command.sendCodes, columns);
    writeRow(form, kWizardReceiveRow, command.receiveCodes, columns);
    form.SetTelegramUpdating(false);
}

}  // namespace

std::string WizardItemListPath(const std::string& driverName) {
    return platform::programFolder() + "ctrls/" + listFileName(driverName);
}

std::int32_t WizardItemCount(const std::string& driverName) {
    const std::vector<std::string>* lines = listAt(WizardItemListPath(driverName));
    return lines ? static_cast<std::int32_t>(std::min<std::size_t>(lines->size(), INT32_MAX)) : 0;
}

std::string WizardItemName(const std::string& driverName, std::int32_t k) {
    const std::string* line = itemLine(driverName, k);
    return line ? field(*line, 1) : std::string();
}

std::int32_t WizardItemParameter(const std::string& driverName, std::int32_t k) {
    if (k <= 4) return k;
    const std::string* line = itemLine(driverName, k);
    if (!line || line->empty()) return k - 4;
    return foundation::StrToIntDef(field(*line, 2), k);
}

double WizardItemFactor(const std::string& driverName, std::int32_t k) {
    const std::string* line = itemLine(driverName, k);
    if (!line) return 1;
    double factor = foundation::ParseTolerantFloat(field(*line, 3));
    return factor == 0 ? 1 : factor;
}

std::int32_t WizardItemBits(const std::string& driverName, std::int32_t k) {
    const std::string* line = itemLine(driverName, k);
    return line ? foundation::StrToIntDef(field(*line, 4), 0) : 0;
}

std::int32_t WizardCachedListCount() {
    const RuntimeState& s = state();
    return s.cache ? s.cache->count : 0;
}

const std::string& WizardSlot(std::int32_t n) { return state().slotTexts[slotIndex(n)]; }
void SetWizardSlot(std::int32_t n, std::string text) { state().slotTexts[slotIndex(n)] = std::move(text); }
void SaveWizardSlots() { state().backup = state().slotTexts; }
void RestoreWizardSlots() { state().slotTexts = state().backup; }
const std::string& WizardRawReply() { return state().rawReply; }
void SetWizardRawReply(std::string bytes) { state().rawReply = std::move(bytes); }

void SetWizardCommandExecutor(WizardCommandExecutor executor) { state().executor = std::move(executor); }
void SetWizardFormProvider(WizardFormProvider provider) { state().formProvider = std::move(provider); }

std::string WizardDefinitionPath(const std::string& driverName) {
    const std::string path = platform::lowerText(driverName);
    if (!platform::folderPart(path).empty()) return path;
    std::string name = path;
    if (std::size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
    return platform::programFolder() + "ctrls/" + name + ".LGX";
}

std::string ExecuteWizardCommand(const WizardCommand& command, std::int32_t& error) {
    RuntimeState& s = state();
    error = 5;
    // A checksum script that runs a telegram itself would rewrite the rows
    // and the reply of the running command: that one fails instead.
    if (s.commandRunning) return kWizardReplyError;
    s.rawReply.clear();
    if (command.handle < -1) return kWizardReplyError;
    if (s.executor) return s.executor(command, error);
    WizardDefinitionForm* form = s.formProvider ? s.formProvider() : nullptr;
    if (!form) return kWizardReplyError;
    s.commandRunning = true;
    struct Running {
        bool& flag;
        ~Running() { flag = false; }
    } running{s.commandRunning};
    loadDefinition(*form, command.driverName);
    writeCodes(*form, command);

    error = 0;
    form->SetField("Canal", command.channel);
    form->SetField("Parametro", command.parameter);
    for (std::int32_t n = 1; n <= kWizardSlots; ++n) form->SetField("Valor" + std::to_string(n), WizardSlot(n));

    const std::string request = BuildWizardTelegram(*form, kWizardSendRow);
    if (!request.empty()) SerialWrite(command.handle, command.totalTimeout, command.intervalTimeout, error, request);
    const auto expected = static_cast<std::int32_t>(WizardTelegramCodes(*form, kWizardReceiveRow).size());
    if (expected == 0) {
        if (error != 0) error = 5;
        return kWizardReplyError;
    }
    // A failed write stays the error even when the read that follows succeeds.
    std::int32_t readError = 0;
    SerialRead(command.handle, expected, command.totalTimeout, command.intervalTimeout, "", readError, s.rawReply);
    if (error == 0) error = readError;

    const std::string reply = s.rawReply;
    const WizardReply parsed = ParseWizardReply(*form, kWizardReceiveRow, reply);
    if (parsed.matched)
        for (std::int32_t n = 2; n <= kWizardSlots; ++n) SetWizardSlot(n, parsed.values[static_cast<std::size_t>(n - 1)]);
    SetWizardSlot(1, parsed.result);
    if (parsed.result == kWizardReplyError) {
        error = 5;
        return kWizardReplyError;
    }
    // A wrong checksum is a failure too: the caller tries again.
    if (error != 0 || parsed.result == kWizardCrcError) error = 5;
    return parsed.result;
}

void InitWizardRuntimeUnit() {
    RuntimeState& s = state();
    s.slotTexts = {"0", "", "", "", ""};
    s.backup = {};
    s.rawReply.clear();
}

void FinalizeWizardRuntimeUnit() {
    RuntimeState& s = state();
    s.cache.reset();
    s.lists.clear();
}

}  // namespace script
