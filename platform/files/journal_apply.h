#pragma once
// Whether a whole journal may be applied to its file as the file is now, and
// the putting back itself (see rollback_journal.h, "What a journal may be
// applied to" and "What binds a journal to its change"): a journal is applied
// only to a file a change in progress could have left, and only while its
// change may still be under way; its old bytes go back in ascending order, in
// writes that end at multiples of kBlock, then the old size, so that a
// putting back cut short leaves a file the journal is still applied to.
#include <cstdint>
#include <string>

#include "platform/files/journal_format.h"
#include "platform/files/rollback_journal.h"

namespace platform::journal_detail {

// Why a whole journal cannot be applied to the file `target` as it is now;
// empty when it can. `otherFile` is set when all that does not fit is the
// file the journal names (no unchanged bytes vouch for it).
std::string refusal(JournalContents& c, int journal, int target, const JournalOwner& owner, bool& otherFile);
// Puts a journal's old bytes and size back into `target`, syncs it and reads
// back what it put there; false when any of that failed.
bool putBack(int journal, int target, const JournalContents& c, const PutBackMarks& marks);
// Why a whole journal `c` is not of a change that may still be under way, by
// what its file's keeper says (`underWay`, 0: not known); empty when it may be.
std::string otherChange(const JournalContents& c, std::uint64_t underWay);

}  // namespace platform::journal_detail
