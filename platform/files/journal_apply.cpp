#include "platform/files/journal_apply.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/durable_sync.h"

namespace platform {

namespace {

std::atomic<PutBackPieceCall> g_putBackPieceCall{nullptr};

}  // namespace

PutBackPieceCall setPutBackPieceCall(PutBackPieceCall call) { return g_putBackPieceCall.exchange(call); }

namespace journal_detail {

namespace {

// The old bytes of the file a journal holds, looked up by the file's offsets.
class OldBytes {
public:
    OldBytes(int journal, const JournalContents& c) : window_(journal), c_(c) {}
    // The old bytes of [at, at + n), n at most kStretch; null when the
    // journal does not hold them all.
    const unsigned char* at(std::int64_t at, std::int64_t n) {
        const JournalRange* r = rangeHolding(at);
        if (!r) return nullptr;
        auto k = static_cast<std::size_t>(r - c_.ranges.data());
        if (at + n <= r->offset + r->length) return window_.at(c_.rangeAt[k] + (at - r->offset), n);
        // Across touching ranges (a journal of an earlier form): gathered.
        gathered_.clear();
        for (std::int64_t x = at; x < at + n;) {
            r = rangeHolding(x);
            if (!r) return nullptr;
            k = static_cast<std::size_t>(r - c_.ranges.data());
            const std::int64_t take = std::min(at + n, r->offset + r->length) - x;
            const unsigned char* p = window_.at(c_.rangeAt[k] + (x - r->offset), take);
            if (!p) return nullptr;
            gathered_.insert(gathered_.end(), p, p + take);
            x += take;
        }
        return gathered_.data();
    }

private:
    // The range that holds the byte at `x`; null when none does.
    const JournalRange* rangeHolding(std::int64_t x) const {
        auto it = std::upper_bound(c_.ranges.begin(), c_.ranges.end(), x,
                                   [](std::int64_t y, const JournalRange& r) { return y < r.offset; });
        if (it == c_.ranges.begin()) return nullptr;
        --it;
        return x < it->offset + it->length ? &*it : nullptr;
    }
    Window window_;
    const JournalContents& c_;
    std::vector<unsigned char> gathered_;
};

// What a journal that did not say its change is held to: with a record size,
// a shift by one record of the range that starts last (down when the change
// shrinks the file, up when it grows it, either when the sizes are equal);
// without one, nothing (false).
bool inferShift(JournalContents& c, std::int64_t fileSize, std::int32_t recordSize) {
    if (recordSize <= 0 || c.ranges.empty()) return false;
    const JournalRange& r = c.ranges.back();
    const std::int64_t span = c.oldSize - r.offset;
    bool down = c.newSize < c.oldSize, up = c.newSize > c.oldSize;
    if (c.version == 1) {
        down = fileSize <= c.oldSize;
        up = fileSize >= c.oldSize;
    } else if (c.newSize == c.oldSize) {
        down = up = true;
    }
    if (down && span > recordSize) c.changes.push_back({r.offset, span - recordSize, r.offset + recordSize, 0});
    if (up && span > 0) c.changes.push_back({r.offset + recordSize, span, r.offset, 0});
    return true;
}

// The length of the run of bytes `a` and `b` share from their start.
std::int64_t sharedPrefix(const unsigned char* a, const unsigned char* b, std::int64_t n) {
    std::int64_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// True when the `n` bytes at `cur` are those of `first` up to a point and
// those of `then` from it on.
bool oneTransition(const unsigned char* cur, const unsigned char* first, const unsigned char* then, std::int64_t n) {
    std::int64_t tail = 0;
    while (tail < n && cur[n - 1 - tail] == then[n - 1 - tail]) ++tail;
    return sharedPrefix(cur, first, n) + tail >= n;
}

// Why a stretch from `at` on fits no state a change in progress leaves.
std::string heldNeither(std::int64_t at) {
    return "the table's bytes from offset " + std::to_string(at) +
           " hold neither their old bytes nor what the change puts there";
}

// Whether [at, end) meets the journal's unsettled bytes, which a power loss
// may have left as anything.
bool meetsUnsettled(const JournalContents& c, std::int64_t at, std::int64_t end) {
    const JournalRange& u = c.unsettled;
    return u.length > 0 && at < u.offset + u.length && end > u.offset;
}

// Why the file's stretches of given bytes (`now`, of `size` bytes) hold
// neither their digest nor their old bytes; empty when they all do.
std::string givenBytesRefusal(Window& now, OldBytes& old, std::int64_t size, const JournalContents& c) {
    // Given bytes, stretch by stretch: their digest, or the old bytes. A
    // putting back cut short by a full disk may stop anywhere: its old bytes
    // up to a point, then what it found there, which no digest holds. One
    // such stretch is taken, above old bytes only (it puts back in
    // ascending order): where the last putting back stopped.
    bool torn = false;
    bool oldBelow = true;
    for (const StoredChange& ch : c.changes) {
        if (ch.source >= 0) continue;
        std::size_t k = 0;
        for (std::int64_t at = ch.offset; at < ch.end() && at < size; ++k) {
            const std::int64_t end = std::min(ch.end(), stretchEnd(at));
            if (meetsUnsettled(c, at, end)) {
                at = end;
                continue;
            }
            const std::int64_t n = std::min(end, size) - at;
            const unsigned char* cur = now.at(at, n);
            if (!cur) return "the table cannot be read";
            // Its old bytes; for a stretch across the old size, those below
            // it: a putting back cut before it cut the file there leaves
            // them, and the rest goes with that cut.
            bool isOld = false;
            std::int64_t oldRun = 0;
            if (at < c.oldSize) {
                const std::int64_t m = std::min(n, c.oldSize - at);
                const unsigned char* was = old.at(at, m);
                oldRun = was ? sharedPrefix(cur, was, m) : 0;
                isOld = was && oldRun == m;
            }
            bool fits = isOld || (end <= size && k < ch.digestCount &&
                                  digestOf(cur, static_cast<std::size_t>(n)) == c.digests[ch.firstDigest + k]);
            if (!fits && oldRun > 0 && oldBelow && !torn) fits = torn = true;
            oldBelow = oldBelow && isOld;
            if (!fits) return heldNeither(at);
            at = end;
        }
    }
    return {};
}

// Why the file `target` of `size` bytes does not hold what the change of `c`
// in progress could have left: each stretch of the ranges its old bytes or
// the bytes the change puts there, each past the old size the change's;
// empty when it does. Ranges of up to 8 bytes other than the shifted one of
// a journal that did not say its change (a dBase record count) are not held.
std::string contentRefusal(int journal, int target, std::int64_t size, const JournalContents& c,
                           std::int32_t recordSize, bool inferred) {
    Window now(target);
    OldBytes old(journal, c);
    OldBytes moved(journal, c);
    // Segments: the ranges within the file, then what lies past the old
    // size; none over the unsettled bytes (a power loss may have left
    // anything there, and putting back writes them all).
    // A change that shrinks the file cuts it at its new size: the kernel
    // zeroes the rest of the block the file then ends in, and may write that
    // block before the new size, so a segment is also split there (below
    // it, the bytes are old or the change's; from it on, old or the cut's).
    std::vector<std::pair<JournalRange, bool>> segments;
    auto addWhole = [&](std::int64_t from, std::int64_t end, bool inOld) {
        const std::int64_t cut = c.newSize;
        if (cut < c.oldSize && from < cut && end > cut) {
            segments.push_back({{from, cut - from}, inOld});
            from = cut;
        }
        if (from < end) segments.push_back({{from, end - from}, inOld});
    };
    auto add = [&](std::int64_t from, std::int64_t end, bool inOld) {
        const JournalRange& u = c.unsettled;
        const std::int64_t uEnd = u.offset + u.length;
        if (u.length > 0 && from < uEnd && end > u.offset) {
            if (from < u.offset) addWhole(from, u.offset, inOld);
            from = uEnd;
        }
        addWhole(from, end, inOld);
    };
    for (std::size_t i = 0; i < c.ranges.size(); ++i) {
        const JournalRange& r = c.ranges[i];
        if (inferred && i + 1 < c.ranges.size() && r.length <= 8) continue;
        add(r.offset, std::min(r.offset + r.length, size), true);
    }
    if (size > c.oldSize) add(c.oldSize, size, false);
    std::size_t first = 0;  // the first change that may reach the stretch
    std::vector<unsigned char> zeros;
    for (const auto& [segment, inOld] : segments) {
        const std::int64_t segmentEnd = segment.offset + segment.length;
        for (std::int64_t at = segment.offset; at < segmentEnd;) {
            while (first < c.changes.size() && c.changes[first].end() <= at) ++first;
            std::int64_t end = std::min(segmentEnd, stretchEnd(at));
            for (std::size_t j = first; j < c.changes.size() && c.changes[j].offset < end; ++j) {
                const StoredChange& ch = c.changes[j];
                if (ch.offset > at) {
                    end = std::min(end, ch.offset);
                    continue;
                }
                end = std::min(end, ch.end());
                if (ch.source >= 0 && recordSize > 0) {
                    const std::int64_t intoRecord = (at - ch.offset) % recordSize;
                    end = std::min(end, at - intoRecord + recordSize);
                }
                }
            const std::int64_t n = end - at;
            const unsigned char* cur = now.at(at, n);
            if (!cur) return "the table cannot be read";
            bool fits = false;
            const unsigned char* was = nullptr;
            if (inOld) {
                was = old.at(at, n);
                fits = was && std::memcmp(cur, was, static_cast<std::size_t>(n)) == 0;
            }
            bool named = false;
            for (std::size_t j = first; !fits && j < c.changes.size() && c.changes[j].offset < end; ++j) {
                const StoredChange& ch = c.changes[j];
                if (ch.offset > at) continue;
                named = true;
                if (ch.source < 0) {
                    fits = true;  // held stretch by stretch below
                } else {
                    const unsigned char* from = moved.at(ch.source + (at - ch.offset), n);
                    fits = from && std::memcmp(cur, from, static_cast<std::size_t>(n)) == 0;
                    // A write cut short by a full disk (of the change, or of
                    // a putting back) ends anywhere: the one bytes up to a
                    // point, the other after it.
                    fits = fits || (from && was && (oneTransition(cur, was, from, n) || oneTransition(cur, from, was, n)));
                }
            }
            if (!fits && !inOld && !named)
                fits = std::all_of(cur, cur + n, [](unsigned char b) { return b == 0; });
            // Past the new size of a change that shrinks the file: zeros the
            // cut put there up to a point (the end of the block it ends in),
            // then the old bytes; never a stranger's bytes.
            if (!fits && inOld && !named && was && at >= c.newSize) {
                zeros.assign(static_cast<std::size_t>(n), 0);
                fits = oneTransition(cur, zeros.data(), was, n);
            }
            if (!fits) return heldNeither(at);
            at = end;
        }
    }
    return givenBytesRefusal(now, old, size, c);
}

}  // namespace

// Why a whole journal cannot be applied to the file `target` as it is now;
// empty when it can.
std::string refusal(JournalContents& c, int journal, int target, const JournalOwner& owner, JournalMisfit& kind) {
    kind = JournalMisfit::DoesNotFit;
    struct stat st {};
    if (fstat(target, &st) != 0) return "the table cannot be examined";
    const auto size = static_cast<std::int64_t>(st.st_size);
    if (c.oldSize < 0 || c.newSize < 0) return "it names a negative size";
    if (c.restoreDigest != c.bytesDigest) return "its bytes do not match their digest";
    std::int64_t last = 0;
    for (const JournalRange& r : c.ranges) {
        if (r.offset < 0 || r.offset > c.oldSize || r.length > c.oldSize - r.offset)
            return "a range lies outside the size it names";
        if (c.version >= 3 && r.offset < last) return "its ranges overlap";
        last = r.offset + r.length;
    }
    // Growing the file back may only bring back journaled bytes: an old size
    // past the file's end with nothing journaled there would be made up.
    if (size < c.oldSize && coveredFrom(c.ranges, size) < c.oldSize)
        return "its old size (" + std::to_string(c.oldSize) + " bytes) is not made of its bytes";
    // Bytes not yet on the medium when the journal was made are all in it
    // (up to the old size): a power loss may have lost them, and putting
    // back writes them again.
    const JournalRange& u = c.unsettled;
    if (c.version < 5) c.unsettled = {};
    if (u.length != 0 && (u.offset < 0 || u.length < 0 || u.length > INT64_MAX - u.offset || u.offset > c.oldSize ||
                          coveredFrom(c.ranges, u.offset) < std::min(c.oldSize, u.offset + u.length)))
        return "the bytes it says were not yet on the medium are not all journaled";
    if (owner.recordSize > 0 && c.recordSize > 0 && c.recordSize != owner.recordSize)
        return "it was made for records of " + std::to_string(c.recordSize) + " bytes, the table's are " +
               std::to_string(owner.recordSize);
    // From here on the journal is sound; what does not fit is the file as it
    // is, a change cut short where the journal is proven this file's own.
    const bool sameFile = c.version >= 2 && c.device == static_cast<std::uint64_t>(st.st_dev) &&
                          c.inode == static_cast<std::uint64_t>(st.st_ino);
    if (sameFile) kind = JournalMisfit::CutShort;
    const std::int32_t recordSize = c.recordSize > 0 ? c.recordSize : owner.recordSize;
    const std::int64_t step = c.version == 1 ? std::max(recordSize, 0) : 0;
    std::int64_t low = c.version == 1 ? c.oldSize - step : std::min(c.oldSize, c.newSize);
    // Lost where they reach the old size, they take the size with them.
    if (u.length != 0 && u.offset + u.length >= c.oldSize) low = std::min(low, u.offset);
    const std::int64_t high =
        c.version == 1 ? (c.oldSize > INT64_MAX - step ? INT64_MAX : c.oldSize + step) : std::max(c.oldSize, c.newSize);
    if (size < low || size > high)
        return "the table has " + std::to_string(size) + " bytes, a change from " + std::to_string(c.oldSize) +
               " bytes could not have left that";
    if (c.version >= 2) {
        if (c.anchor.offset < 0 || c.anchor.length < 0 || c.anchor.length > kAnchorBytes ||
            c.anchor.offset > std::min(size, c.oldSize) - c.anchor.length) {
            kind = JournalMisfit::DoesNotFit;
            return "its unchanged bytes lie outside the table";
        }
        std::uint64_t digest = 0;
        if (!digestStretch(target, c.anchor, c.ranges, digest)) return "the table cannot be read";
        if (digest != c.anchorDigest) return "the table's bytes below the change differ from the journal's";
        if (!sameFile && c.anchor.length == 0) {
            kind = JournalMisfit::OtherFile;
            return "it was made for another file";
        }
        // Bytes the change never touched vouch for a journal of a file
        // copied or restored together with it.
        if (c.anchor.length > 0) kind = JournalMisfit::CutShort;
    }
    bool inferred = false;
    if (c.described) {
        std::int64_t end = -1;
        const std::int64_t top = std::max(c.oldSize, c.newSize);
        for (const StoredChange& ch : c.changes) {
            if (ch.offset < end || ch.length <= 0 || ch.offset < 0 || ch.length > top - ch.offset ||
                (ch.source >= 0 && ch.source > c.oldSize - ch.length)) {
                kind = JournalMisfit::DoesNotFit;
                return "its changes lie outside the sizes it names or over each other";
            }
            const std::int64_t inside = std::min(ch.end(), c.oldSize);
            if (ch.offset < inside && coveredFrom(c.ranges, ch.offset) < inside) {
                kind = JournalMisfit::DoesNotFit;
                return "a change overwrites bytes it did not journal";
            }
            end = ch.end();
        }
    } else {
        c.changes.clear();
        inferred = inferShift(c, size, recordSize);
        if (!inferred) return {};  // no record size: held to its size and unchanged bytes only
    }
    return contentRefusal(journal, target, size, c, recordSize, inferred);
}

// Puts a journal's old bytes and size back into `target` (open for writing),
// syncs it, and reads back what it put there. A putting back cut short (a
// kill, a power loss) must leave a file the journal is still applied to:
// its writes end at multiples of kBlock of the file's offsets (or at a
// range's end), so that no stretch the content check compares is written by
// two of them; the size comes last, when every stretch holds its old bytes.
bool putBack(int journal, int target, const JournalContents& c, const PutBackMarks& marks) {
    // The file's readers are told for the whole of it: a record across two
    // of its writes is whole only when both are done.
    struct Marked {
        const PutBackMarks& marks;
        explicit Marked(const PutBackMarks& m, const JournalContents& c) : marks(m) {
            if (!marks.begin) return;
            const std::int64_t from = c.ranges.empty() ? c.oldSize : c.ranges.front().offset;
            marks.begin(std::max<std::int64_t>(from, 0), INT64_MAX - std::max<std::int64_t>(from, 0));
        }
        ~Marked() {
            if (marks.end) marks.end();
        }
    } marked(marks, c);
    std::vector<unsigned char> block(static_cast<std::size_t>(kBlock));
    for (std::size_t i = 0; i < c.ranges.size(); ++i) {
        const std::int64_t end = c.ranges[i].offset + c.ranges[i].length;
        for (std::int64_t at = c.ranges[i].offset; at < end;) {
            const std::int64_t stop = std::min(end, (at / kBlock + 1) * kBlock);
            const auto take = static_cast<std::size_t>(stop - at);
            if (readAllAt(journal, block.data(), take, c.rangeAt[i] + (at - c.ranges[i].offset)) !=
                    static_cast<std::int64_t>(take) ||
                !writeAllAt(target, block.data(), take, at))
                return false;
            if (PutBackPieceCall call = g_putBackPieceCall.load()) call(stop);
            at = stop;
        }
    }
    if (!truncateFd(target, c.oldSize) || !syncFile(target)) return false;
    // The journal goes only once the file holds what it put back.
    Checksum back;
    Window now(target);
    for (const JournalRange& r : c.ranges) {
        for (std::int64_t done = 0; done < r.length;) {
            const std::int64_t take = std::min<std::int64_t>(r.length - done, kBlock);
            const unsigned char* p = now.at(r.offset + done, take);
            if (!p) return false;
            back.add(p, static_cast<std::size_t>(take));
            done += take;
        }
    }
    return back.value() == c.restoreDigest;
}

// Why a whole journal `c` is not of a change that may still be under way,
// by what its file's keeper says (`underWay`, 0: not known): the keeper's
// numbers grow with its changes, so a journal of a lower number is of a
// change that has ended. A number the keeper has not reached is not refused: the keeper's
// number of a change is not synced when it begins, so after a power loss it
// may say a number from before it. Empty when it may be applied, or that
// cannot be told (a journal of an earlier form, or one of no change).
std::string otherChange(const JournalContents& c, std::uint64_t underWay) {
    if (c.version < 4 || c.change == 0 || underWay == 0 || c.change >= underWay) return {};
    return std::string("it is the journal of a change that has ended: the table's stamp says ") +
           ((underWay & 1) == 0 ? "no change is under way" : "a later change is under way") +
           ", and applying it would undo every write made since";
}

}  // namespace journal_detail

}  // namespace platform
