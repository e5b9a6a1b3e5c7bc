#include "database/table_content.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace database {

namespace {

// A 64-bit digest of a byte stream fed in pieces of any length: the same
// bytes give the same value however they were cut.
class StreamDigest {
public:
    void add(const std::uint8_t* bytes, std::size_t n) {
        while (n > 0 && held_ > 0) {
            carry_[held_++] = *bytes++;
            --n;
            if (held_ == 8) {
                word(carry_);
                held_ = 0;
            }
        }
        for (; n >= 8; n -= 8, bytes += 8) word(bytes);
        while (n-- > 0) carry_[held_++] = *bytes++;
    }
    std::uint64_t value() {
        std::uint8_t last[8] = {};
        std::memcpy(last, carry_, held_);
        word(last);
        std::uint64_t h = h_ ^ (length_ * 0x9E3779B97F4A7C15ull);
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        return h ^ (h >> 33);
    }

private:
    void word(const std::uint8_t* p) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h_ = (h_ ^ w) * 0x100000001B3ull;
        h_ ^= h_ >> 29;
        length_ += 8;
    }
    std::uint64_t h_ = 0xCBF29CE484222325ull;
    std::uint64_t length_ = 0;
    std::uint8_t carry_[8] = {};
    std::size_t held_ = 0;
};

// Bytes read from the file at a time.
constexpr std::int64_t kDigestBlock = std::int64_t{1} << 20;

}  // namespace

RecordsDigest digestOfRecords(const std::uint8_t* data, std::int64_t records, std::int32_t recordSize) {
    RecordsDigest out;
    if (recordSize <= 0 || records < 0 || (records > 0 && !data)) return out;
    StreamDigest d;
    if (records > 0) d.add(data, static_cast<std::size_t>(records * recordSize));
    out.taken = true;
    out.records = records;
    out.digest = d.value();
    return out;
}

namespace {

std::int64_t wholeRecords(std::int64_t size, std::int64_t header, std::int32_t recordSize) {
    return size > header ? (size - header) / recordSize : 0;
}

}  // namespace

RecordsDigest digestOfFile(const platform::RecordFile& file, std::int64_t header, std::int32_t recordSize,
                           std::int64_t given) {
    RecordsDigest out;
    const std::int64_t size = file.size();
    if (size < 0 || recordSize <= 0 || header < 0) return out;
    const std::int64_t records = given >= 0 ? given : wholeRecords(size, header, recordSize);
    const std::int64_t bytes = records * recordSize;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min(bytes, kDigestBlock)));
    StreamDigest d;
    for (std::int64_t done = 0; done < bytes;) {
        const std::int64_t n = std::min(kDigestBlock, bytes - done);
        if (file.readAt(header + done, block.data(), n) != n) return out;
        d.add(block.data(), static_cast<std::size_t>(n));
        done += n;
    }
    out.taken = true;
    out.records = records;
    out.digest = d.value();
    return out;
}

namespace {

std::atomic<ChangeClock> changeClock{&platform::coarseRealTimeNow};

constexpr std::int64_t kMilli = 1'000'000;
constexpr std::int64_t kSecond = 1'000'000'000;

}  // namespace

ChangeClock setChangeClock(ChangeClock clock) {
    return changeClock.exchange(clock ? clock : &platform::coarseRealTimeNow);
}

bool changeTimeRecent(const platform::FileMark& mark, std::int64_t now, std::int64_t tick) {
    // The grain the file system keeps ctimes in, as far as this one shows:
    // as many whole decimal places as its nanoseconds end in zeros (a file
    // system of whole seconds may keep two).
    std::int64_t grain = 1;
    if (mark.ctimeNanos == 0) {
        grain = 2 * kSecond;
    } else {
        while (grain < kSecond && mark.ctimeNanos % (grain * 10) == 0) grain *= 10;
    }
    const std::int64_t window = std::max<std::int64_t>(20 * kMilli, 2 * tick) + grain;
    const std::int64_t ctime = mark.ctimeSeconds * kSecond + mark.ctimeNanos;
    return ctime > now - window;
}

TableMark markOfTable(const platform::RecordFile& file, std::int64_t header, std::int32_t recordSize) {
    TableMark out;
    if (!file.mark(out.file) || recordSize <= 0 || header < 0) return out;
    out.records = wholeRecords(out.file.size, header, recordSize);
    if (changeTimeRecent(out.file, changeClock.load()(), platform::coarseRealTimeTick())) {
        // Of the records the fstat counted: one appended since then makes
        // the size differ at the replacement, which refuses it.
        out.digest = digestOfFile(file, header, recordSize, out.records);
        // Unreadable: judged as changed, since nothing else could tell.
        if (!out.digest.taken) return out;
    }
    out.taken = true;
    return out;
}

bool unchangedSince(const TableMark& then, const platform::RecordFile& file, std::int64_t header,
                    std::int32_t recordSize) {
    platform::FileMark now;
    if (!then.taken || !file.mark(now) || now != then.file) return false;
    return !then.digest.taken || digestOfFile(file, header, recordSize) == then.digest;
}

}  // namespace database
