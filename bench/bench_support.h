#pragma once
// What the table benchmarks share: their work folder and a SQLite file made
// ready for a bulk load.
#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace bench_support {

// A folder of this name under the system's temporary folder, made once, with
// a trailing "/".
inline std::string workFolder(const std::string& name) {
    auto d = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(d);
    return d.string() + "/";
}

// A new SQLite file at `path` holding the table `createTable`, opened for a
// bulk load at SQLite's fastest (no sync, journal in memory) inside one
// transaction; FinishBulkLoad commits and closes it.
inline sqlite3* StartBulkLoad(const std::string& path, const char* createTable) {
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, createTable, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    return db;
}

inline void FinishBulkLoad(sqlite3* db) {
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

}  // namespace bench_support
