// The device browser's own work in a refresh on a large device: the tool's
// output (5,000 objects, in the real tool's shape) is parsed and both lists are
// filled, the first object selected with its properties. The tool's run time
// is not part of it: the output is prepared before the clock starts.
//
// Then the refresh with the tool's run (the tests' stand-in tool, built into
// the tests' folder): the tool's own run (started, read to its end, waited
// for, nothing else) against the browser's run of it and the refresh's work
// on what it printed. Their difference is the refresh's overhead.
//
// Last, a refresh refusing a field that holds a whole paste (up to the
// field's 32,767 characters): from the refresh's start to the line under the
// lists painted with its refusal.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app/bacnet_listing.h"
#include "app/bacnet_main_window.h"
#include "bench/qt_bench_support.h"
#include "foundation/tool_runner.h"
#include "platform/files/paths.h"
#include "platform/processes/process.h"

namespace {

constexpr int kObjects = 5000;

const char* const kTypes[] = {"analog-input", "analog-output", "analog-value", "binary-input",
                              "binary-output", "binary-value", "multi-state-value", "schedule"};

std::string upperName(std::string type) {
    for (char& c : type) c = c == '-' ? ' ' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return type;
}

// A device with `objects` objects: heading, device block, object blocks with
// multi-line values, CR LF line ends as a Windows build of the tool prints.
std::string makeDump(int objects) {
    std::string out = "PICS 0\r\nBACnet Protocol Implementation Conformance Statement\r\n\r\n"
                      "Vendor Name: \"BACnet Stack at SourceForge\"\r\nList of Objects in Test Device:\r\n{\r\n";
    out += "  {\r\n    object-identifier: (device, 1234)\r\n    object-name: \"Main\"\r\n"
           "    object-type: device\r\n    system-status: operational\r\n"
           "    time-of-device-restart: 00:00:00.00\r\n  }, \r\n";
    for (int i = 0; i < objects - 1; ++i) {
        std::string type = kTypes[i % 8];
        std::string instance = std::to_string(i / 8 + 1);
        out += "  { \r\n    object-identifier: (" + type + ", " + instance + ")\r\n";
        out += "    object-name: \"" + upperName(type) + " " + instance + "\"\r\n";
        out += "    object-type: " + type + "\r\n    present-value: ? Writable\r\n";
        out += "    status-flags: {false,false,false,false}\r\n    event-state: normal\r\n";
        out += "    out-of-service: FALSE\r\n    units: percent\r\n    description: \"\"\r\n";
        out += "    reliability: ?\r\n    cov-increment: 1.000000\r\n    notification-class: 4194303\r\n";
        out += "    event-time-stamps: { \r\n        255/255/255-255:255:255.255, \r\n"
               "        255/255/255-255:255:255.255, \r\n        255/255/255-255:255:255.255 } \r\n";
        if (type == "schedule") out += "    weekly-schedule: { \r\n        (Null; Mon: []; Tue: []) } \r\n";
        out += "    event-message-texts: { \r\n        \"\", \r\n        \"\" } \r\n  }, \r\n";
    }
    out += "} \r\nEnd of BACnet Protocol Implementation Conformance Statement\r\n";
    return out;
}

const std::string& dump() {
    static const std::string text = makeDump(kObjects);
    return text;
}

app::TFBacneti1& form() {
    static auto* f = [] {
        auto* w = new app::TFBacneti1;
        w->Timer1->stop();
        return w;
    }();
    return *f;
}

// The refresh's listing step: cache, object list, first object's properties.
void BM_RefreshListing(benchmark::State& state) {
    app::TFBacneti1& f = form();
    for (auto _ : state) {
        state.PauseTiming();
        f.Listi1->clear();
        f.Propi1->clear();
        std::string output = dump();
        state.ResumeTiming();
        f.ShowToolOutput(std::move(output));
        benchmark::DoNotOptimize(f.Listi1->count());
    }
    if (f.Listi1->count() != kObjects) state.SkipWithError("wrong object count");
    state.counters["objects"] = kObjects;
    state.counters["MB"] = static_cast<double>(dump().size()) / 1e6;
}
BENCHMARK(BM_RefreshListing)->Unit(benchmark::kMillisecond);

// Parsing alone, without the widgets.
void BM_ParseObjectList(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(app::ObjectListItems(dump()));
}
BENCHMARK(BM_ParseObjectList)->Unit(benchmark::kMillisecond);

// Choosing the last object: its properties come from a scan of the whole output.
void BM_ChooseLastObject(benchmark::State& state) {
    app::TFBacneti1& f = form();
    f.Listi1->clear();
    f.Propi1->clear();
    f.ShowToolOutput(dump());
    for (auto _ : state) {
        f.Listi1->setCurrentRow(f.Listi1->count() - 1);
        f.Listi1->setCurrentRow(0);
    }
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_ChooseLastObject)->Unit(benchmark::kMillisecond);

// A search that matches only the last object.
void BM_SearchLastObject(benchmark::State& state) {
    app::TFBacneti1& f = form();
    f.Listi1->clear();
    f.Propi1->clear();
    f.ShowToolOutput(dump());
    std::string last = upperName(kTypes[(kObjects - 2) % 8]) + " " + std::to_string((kObjects - 2) / 8 + 1);
    for (auto _ : state) {
        f.Searcher1->setText(QString::fromStdString(last));
        f.Searcher1->setText("");
    }
}
BENCHMARK(BM_SearchLastObject)->Unit(benchmark::kMillisecond);

// The stand-in tool: the tests' folder is next to the benchmarks' one.
std::string standIn() { return platform::programFolder() + "../tests/" + app::kBacnetToolName; }

void setStandInObjects(const benchmark::State& state) {
    ::setenv("BACEPICS_STANDIN_OBJECTS", std::to_string(state.range(0)).c_str(), 1);
}

// The tool's own run: started, its output read to the end, waited for.
void BM_ToolOwnRun(benchmark::State& state) {
    if (!platform::fileExists(standIn())) return state.SkipWithError("build the target bacepics_standin first");
    setStandInObjects(state);
    size_t bytes = 0;
    for (auto _ : state) {
        platform::Pipe pipe = platform::makePipe();
        const pid_t pid = platform::spawnProcess({standIn(), "1231"}, platform::SpawnIo{0, pipe.writeFd, 2});
        platform::closeFd(pipe.writeFd);
        std::string out;
        char chunk[65536];
        for (ssize_t n; (n = ::read(pipe.readFd, chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<size_t>(n));
        platform::closeFd(pipe.readFd);
        platform::waitProcess(pid);
        bytes = out.size();
    }
    state.counters["KB"] = static_cast<double>(bytes) / 1e3;
}
BENCHMARK(BM_ToolOwnRun)->Arg(5)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// The browser's run of the tool, under its time limit.
void BM_ToolRunWithTimeout(benchmark::State& state) {
    if (!platform::fileExists(standIn())) return state.SkipWithError("build the target bacepics_standin first");
    setStandInObjects(state);
    for (auto _ : state) {
        foundation::ToolRun run = foundation::RunToolWithTimeout(standIn(), "1231");
        if (run.output.empty()) return state.SkipWithError("the stand-in printed nothing");
    }
}
BENCHMARK(BM_ToolRunWithTimeout)->Arg(5)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// The refresh without its wait window and saved fields: the run, the lists
// and the status line.
void BM_RefreshWithTool(benchmark::State& state) {
    if (!platform::fileExists(standIn())) return state.SkipWithError("build the target bacepics_standin first");
    setStandInObjects(state);
    app::TFBacneti1& f = form();
    for (auto _ : state) {
        f.Listi1->clear();
        f.Propi1->clear();
        foundation::ToolRun run = foundation::RunToolWithTimeout(standIn(), "1231");
        if (!run.output.empty()) f.ShowToolOutput(run.output);
        f.ShowStatus(app::RefreshStatus(run, f.Listi1->count(), standIn(), {"1231", "47808", "127.0.0.1", ""}));
    }
    if (f.Listi1->count() != state.range(0) + 1) state.SkipWithError("wrong object count");
}
BENCHMARK(BM_RefreshWithTool)->Arg(5)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// A field's text of `length` characters: one word without a blank (a
// line of hex copied from a capture), or words with blanks between them.
QString pastedText(int length, bool blanks) {
    const QString piece = blanks ? QStringLiteral("12 ab3 ") : QStringLiteral("12ab3f");
    QString text;
    text.reserve(length + piece.size());
    while (text.size() < length) text += piece;
    text.truncate(length);
    return text;
}

// The refresh with the instance field holding such a paste: the field is
// refused and the line under the lists says so, quoting it; it is painted.
void BM_LongFieldRefusal(benchmark::State& state) {
    app::TFBacneti1& f = form();
    f.show();
    f.di->setText(pastedText(static_cast<int>(state.range(0)), state.range(1) != 0));
    for (auto _ : state) {
        f.Button1Click();
        f.Status1->repaint();
    }
    if (!f.Status1->text().startsWith("The device instance")) state.SkipWithError("the field was not refused");
    f.di->setText("1231");
    f.hide();
    state.counters["chars"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_LongFieldRefusal)
    ->ArgNames({"chars", "blanks"})
    ->ArgsProduct({{500, 16000, 32767}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_support::RunWithQApplication(argc, argv); }
