#pragma once
// Hostile and foreign rollback journals for tests: a journal the writer made
// (read from its file) with one field changed and its check value made valid
// again, as a forger who knows the layout would; and journals of the earlier
// form (version 1), which named no file.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testing_support {

// Byte positions of the fields of the fixed head of a journal (version 4;
// versions 2 and 3 end before the change number).
inline constexpr std::size_t kJournalDevice = 8;
inline constexpr std::size_t kJournalInode = 16;
inline constexpr std::size_t kJournalOldSize = 24;
inline constexpr std::size_t kJournalNewSize = 32;
inline constexpr std::size_t kJournalRecordSize = 40;
inline constexpr std::size_t kJournalRangeCount = 44;
inline constexpr std::size_t kJournalCompanionCount = 48;
inline constexpr std::size_t kJournalChange = 76;   // the number of the change it belongs to
inline constexpr std::size_t kJournalHeadEnd = 84;  // the first companion (or range)
// Of the form that names unsettled bytes: their offset and length, then the first companion.
inline constexpr std::size_t kJournalUnsettledFrom = 84;

// Whether a journal's bytes hold nothing to put back: none, or a head of
// zeros (a journal emptied, which keeps its length, or one whose bytes a
// power loss lost before its writer touched the file).
inline bool journalHoldsNothing(const std::string& bytes) {
    const std::size_t head = bytes.size() < 8 ? bytes.size() : 8;
    return bytes.compare(0, head, std::string(head, '\0')) == 0;
}

// The journals' check value over `bytes`.
inline std::uint64_t journalCheckValue(const std::string& bytes) {
    std::uint64_t hash = 0xCBF29CE484222325ull, word = 0;
    int filled = 0;
    auto mix = [&] {
        hash = (hash ^ word) * 0x100000001B3ull;
        hash ^= hash >> 32;
        word = 0;
        filled = 0;
    };
    for (unsigned char c : bytes) {
        word |= static_cast<std::uint64_t>(c) << (8 * filled);
        if (++filled == 8) mix();
    }
    word ^= static_cast<std::uint64_t>(filled) << 61;
    mix();
    return hash ^ (hash >> 29);
}

// A whole journal (with its check value) whose body, up to the check value,
// is `body`.
inline std::string sealJournal(const std::string& body) {
    std::uint64_t check = journalCheckValue(body);
    return body + std::string(reinterpret_cast<const char*>(&check), 8);
}

// The journal `whole` with the 8-, 4- or other-sized field at `at` set to
// `value`, sealed again.
template <typename T>
std::string journalWithField(const std::string& whole, std::size_t at, T value) {
    std::string body = whole.substr(0, whole.size() - 8);
    std::memcpy(body.data() + at, &value, sizeof value);
    return sealJournal(body);
}

// The journal `whole` (of the current form, made without saying what its
// change puts in the file) as the earlier form 2 wrote it: without the
// closing "said" flag and change count.
inline std::string asSecondForm(const std::string& whole) {
    std::string body = whole.substr(0, whole.size() - 16);
    body.erase(kJournalChange, 8);
    body[6] = '\x02';
    return sealJournal(body);
}

// The journal `whole` (of the current form) as the earlier form 3 wrote it:
// without the number of its change, which an earlier program never kept.
inline std::string asThirdForm(const std::string& whole) {
    std::string body = whole.substr(0, whole.size() - 8);
    body.erase(kJournalChange, 8);
    body[6] = '\x03';
    return sealJournal(body);
}

// The journal `whole` listing `names` as companions before its own.
inline std::string journalWithCompanions(const std::string& whole, const std::vector<std::string>& names) {
    std::string body = whole.substr(0, whole.size() - 8);
    std::uint32_t count = 0;
    std::memcpy(&count, body.data() + kJournalCompanionCount, 4);
    count += static_cast<std::uint32_t>(names.size());
    std::memcpy(body.data() + kJournalCompanionCount, &count, 4);
    std::string added;
    for (const std::string& name : names) {
        auto n = static_cast<std::uint32_t>(name.size());
        added += std::string(reinterpret_cast<const char*>(&n), 4) + name;
    }
    body.insert(kJournalHeadEnd, added);
    return sealJournal(body);
}

// A journal of the current form made of `count` ranges of one byte each
// (at every 20th byte), naming `oldSize` and `newSize`, a record size of 10
// and no file: what a hostile user could put beside a table.
inline std::string journalOfTinyRanges(std::uint32_t count, std::int64_t oldSize, std::int64_t newSize) {
    auto raw = [](const auto& v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
    std::string body("LBJRNL\x03\x00", 8);
    body += raw(std::uint64_t{0}) + raw(std::uint64_t{0}) + raw(oldSize) + raw(newSize) + raw(std::int32_t{10}) +
            raw(count) + raw(std::uint32_t{0}) + raw(std::int64_t{0}) + raw(std::int64_t{0}) + raw(std::uint64_t{0});
    body.reserve(body.size() + std::size_t{17} * count + 32);
    for (std::uint32_t i = 0; i < count; ++i) body += raw(static_cast<std::int64_t>(i) * 20) + raw(std::int64_t{1}) + "x";
    body += raw(std::uint64_t{0}) + raw(std::uint32_t{0}) + raw(std::uint32_t{0});
    return sealJournal(body);
}

// A version-1 journal: the old size, the companions and the ranges with
// their bytes.
struct OldJournalRange {
    std::int64_t offset;
    std::string bytes;
};
inline std::string oldFormJournal(std::int64_t oldSize, const std::vector<std::string>& companions,
                                  const std::vector<OldJournalRange>& ranges) {
    auto raw = [](const auto& v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
    std::string body("LBJRNL\x01\x00", 8);
    body += raw(oldSize) + raw(static_cast<std::uint32_t>(ranges.size())) +
            raw(static_cast<std::uint32_t>(companions.size()));
    for (const std::string& c : companions) body += raw(static_cast<std::uint32_t>(c.size())) + c;
    for (const OldJournalRange& r : ranges)
        body += raw(r.offset) + raw(static_cast<std::int64_t>(r.bytes.size())) + r.bytes;
    return sealJournal(body);
}

}  // namespace testing_support
