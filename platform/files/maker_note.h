#pragma once
// The maker's note of a record file several programs share: a user extended
// attribute of the file ("user.table_maker") by which the program that made
// the file proves, under the file's writers' lock, that no shared stamp
// (shared_stamp.h) was made for it since, or only the one attached now.
//
// Why: a program knows where its file's records stand from its own reads,
// appends and writes. Other programs move records only under a stamp that
// counts the moves, but a stamp can lose its name (removed, renamed over)
// and take its count with it, and another may be made after it that starts
// unmoved. So "no stamp then, none now", or "a stamp unmoved since it was
// made", proves nothing by itself; the note does:
//  1. the maker writes the note when it makes the file: its own token
//     (drawn at random) and no stamp;
//  2. a program making a stamp changes the note first, before the stamp has
//     its name: under the writers' lock, a note of no stamp becomes one of a
//     stamp being made (kStampBeingMade), and after the making, still under
//     that lock, one naming the stamp's start (its first value, drawn at
//     random); any other note, or a making without that lock, removes the
//     note;
//     A change of the records' places no stamp counts (one made beside a
//     file at the stamp's name that no program believes) removes the note
//     too;
//  3. the maker's knowledge from before any stamp holds only where the note
//     it reads under the lock carries its token and says no stamp (none is
//     attached), or names the start of the stamp attached, unmoved since.
// A user attribute may be written only by those who may write the file: a
// user who may only read the table can neither forge nor remove it. Where the
// file system keeps no user attributes, no note is written and the maker
// proves nothing by it (its writes at a number then need their record read).
#include <cstdint>

namespace platform {

struct MakerNote {
    std::uint64_t token = 0;       // the maker's, never 0
    std::uint64_t firstStamp = 0;  // 0: none made; else the first stamp's start
};

// A stamp's making under way: started, not yet named. Stamps start even.
inline constexpr std::uint64_t kStampBeingMade = 1;

// A fresh token for a maker (never 0).
std::uint64_t freshMakerToken();
// Step 1, through the descriptor of the file just made: false where the
// note could not be written (no user attributes there).
bool leaveMakerNote(int fd, std::uint64_t token);
// The note of the file `fd`; false when it has none or it cannot be read.
bool readMakerNote(int fd, MakerNote& out);
// Step 2's first half, before a stamp is named: `locked` says whether the
// caller holds the file's writers' lock. The token of the note now saying a
// stamp is being made, for the second half (0: none says so).
std::uint64_t noteStampMaking(int fd, bool locked);
// Step 2's second half, under that same lock, once the stamp the caller made
// is named with its first value `start`, or with 0 when none was made after
// all and no file has the stamp's name (`token`: the first half's).
void noteStampMade(int fd, std::uint64_t token, std::uint64_t start);
// A change of the records' places that no stamp counts: the note goes.
void takeMakerNoteAway(int fd);

}  // namespace platform
