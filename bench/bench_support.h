#pragma once
// What the table benchmarks share: their work folder, a SQLite file made
// ready for a bulk load, and a name-and-code table written both ways.
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// The table "NOME:STRING;[20] CODIGO:LONGINT;" of `records` records (name
// and code of record i from the two functions) written twice into `folder`:
// as the system's table file `tableFile` and as the SQLite file `sqliteFile`
// holding t(nome, codigo).
template <class Name, class Code>
void WriteNameCodeTable(const std::string& folder, const std::string& tableFile, const std::string& sqliteFile,
                        int records, Name nameOf, Code codeOf) {
    constexpr int kRecordSize = 25;  // a length byte and 20 characters, then the code
    const std::string decl = "NOME:STRING;[20]\r\nCODIGO:LONGINT;";
    std::string bytes = "\x4C\x42\x37\x01\x07\x05\x08\x01";
    const auto n = static_cast<std::uint32_t>(decl.size());
    bytes.append(reinterpret_cast<const char*>(&n), 4);
    bytes.append(reinterpret_cast<const char*>(&n), 4);
    bytes += decl;
    sqlite3* db = StartBulkLoad(folder + sqliteFile, "CREATE TABLE t(nome TEXT, codigo INTEGER)");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &st, nullptr);
    for (int i = 0; i < records; ++i) {
        std::string r(kRecordSize, '\0');
        const std::string name = nameOf(i);
        r[0] = static_cast<char>(name.size());
        std::memcpy(r.data() + 1, name.data(), name.size());
        const std::int32_t code = codeOf(i);
        std::memcpy(r.data() + 21, &code, 4);
        bytes += r;
        sqlite3_bind_text(st, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 2, code);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    FinishBulkLoad(db);
    std::ofstream(folder + tableFile, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace bench_support
