// What an INI write of one key and an INI read of one key cost, with the
// real syncs of a write (the new file's data before its rename, the folder
// after it), on a settings file of about 2 KiB.
//
//   IniKeyWrite   IniFile::WriteString of one key (read, change, save whole)
//   IniKeyWriteInPlace  the same write of a settings file with a second
//                 name, which a rename would cut from it: written in place
//                 under a rollback journal, under the file's change lock
//   IniKeyRead    IniFile::ReadString of one key (the file read and parsed)
//   IniKeyReadOfKeys/N  IniFile::ReadString of the last key of a file of N
//                 keys in sections of ten (about 23 bytes a key): the whole
//                 file is passed over to reach it, so the time shows how a
//                 read grows with the file (10, 1,000 and 10,000 keys)
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "foundation/ini_file.h"
#include "platform/files/file_replace.h"

namespace {

std::string settingsFile(const std::string& name = "settings.ini") {
    const std::string path = bench_support::workFolder("bench_ini_writes") + name;
    std::string bytes;
    for (int s = 0; s < 8; ++s) {
        bytes += "[section" + std::to_string(s) + "]\r\n";
        for (int k = 0; k < 10; ++k) bytes += "key" + std::to_string(k) + "=value of key " + std::to_string(k) + "\r\n";
        bytes += "\r\n";
    }
    std::string reason;
    platform::replaceFileWith(path, bytes, reason);
    return path;
}

void IniKeyWrite(benchmark::State& state) {
    foundation::IniFile ini(settingsFile());
    long i = 0;
    for (auto _ : state) ini.WriteString("section4", "key5", std::to_string(++i));
}

void IniKeyWriteInPlace(benchmark::State& state) {
    const std::string path = settingsFile("shared.ini");
    const std::string second = path + ".second";
    std::filesystem::remove(second);
    std::filesystem::create_hard_link(path, second);
    foundation::IniFile ini(path);
    long i = 0;
    for (auto _ : state) ini.WriteString("section4", "key5", std::to_string(++i));
    std::filesystem::remove(second);
}

void IniKeyRead(benchmark::State& state) {
    foundation::IniFile ini(settingsFile());
    for (auto _ : state) benchmark::DoNotOptimize(ini.ReadString("section4", "key5", ""));
}

// A settings file of `keys` keys, ten to a section.
std::string fileOfKeys(int keys) {
    const std::string path =
        bench_support::workFolder("bench_ini_writes") + "keys" + std::to_string(keys) + ".ini";
    std::string bytes;
    for (int k = 0; k < keys; ++k) {
        if (k % 10 == 0) bytes += "[section" + std::to_string(k / 10) + "]\r\n";
        bytes += "key" + std::to_string(k % 10) + "=value " + std::to_string(k) + "\r\n";
    }
    std::string reason;
    platform::replaceFileWith(path, bytes, reason);
    return path;
}

void IniKeyReadOfKeys(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    foundation::IniFile ini(fileOfKeys(keys));
    const std::string section = "section" + std::to_string((keys - 1) / 10);
    const std::string key = "key" + std::to_string((keys - 1) % 10);
    if (ini.ReadString(section, key, "") != "value " + std::to_string(keys - 1)) state.SkipWithError("wrong value");
    for (auto _ : state) benchmark::DoNotOptimize(ini.ReadString(section, key, ""));
    state.counters["keys"] = keys;
}

}  // namespace

BENCHMARK(IniKeyWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(IniKeyWriteInPlace)->Unit(benchmark::kMicrosecond);
BENCHMARK(IniKeyRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(IniKeyReadOfKeys)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
