#pragma once
// Writing a settings file in place, where its folder takes no new files (the
// file writable, the folder not: a settings file beside a program installed
// by root). No new file can be renamed over it and no journal made beside
// it, so the change goes into the file itself, under its write lock
// (platform/files/file_change_lock.h), such that no key written before is ever
// lost, also by a kill or a power loss at any point, and the keys written
// (one, or several in one change) read as their old values or all their
// new ones.
//
// What may tear. A kill stops a write at a page boundary of the file
// (4096 bytes); a power loss may keep any of the 512-byte stretches a write
// had not yet brought to the medium. A write that lies within one 512-byte
// stretch of the file's offsets lands whole or not at all, either way.
// Readers (this system's and others, as Python's configparser) take a line
// starting with ";" as a comment, a line of blanks as nothing, and a value
// without the blanks after it.
//
// Two ways, the first where it can be had:
//
// 1. One stretch. The lines the change touches are written with blanks
//    before their line end up to the old lines' length (a shorter value, or
//    a longer one where blanks an earlier write left make room), or, when
//    those bytes would cross a stretch boundary, the new lines followed by
//    ";", which makes the rest of the old line a comment. Used only when
//    every changed byte lies in one 512-byte stretch, no line moves, and the
//    result reads as the new text: a single write, then a sync. Every state
//    (before, after) reads as old or new to every reader.
//
// 2. A record of the old tail at the end. Otherwise (a longer value with no
//    room, a line across a stretch boundary) the bytes from the first one
//    that changes (`from`) to the end must move. In three steps, each
//    synced before the next begins:
//      a. after the file's end (at `to`, the larger of the old and the new
//         size, blanks up to it) a record is appended, all comment lines:
//         ";~in-place write 1 size= from= to= head= new=" (the old size, the
//         CRC-32 of the bytes before `from`, the CRC-32 of each 512-byte
//         stretch of the new bytes from `from` to `to`), then the old bytes
//         from `from` in hexadecimal, then ";~end <CRC-32 of the record>";
//      b. the new bytes from `from` on, blanks after them up to `to`;
//      c. the file cut to its new size, which removes the record.
//    Killed in a: the record is incomplete (no valid end line): comment lines
//    every reader passes over, and the next write of the file removes them
//    when their header is whole. Killed in b or before c: the file holds a
//    whole record at its end; this system's reader then reads the file as
//    it was before the write (the bytes before `from`, the old bytes the
//    record holds), and the next read or write that can lock the file puts
//    those old bytes back and cuts the record (old value). A record is
//    applied only when it fits the file: its end line's CRC, the bytes
//    before `from` (their CRC), and each stretch from `from` to `to`
//    holding either its old bytes or its new ones; one that does not fit is
//    left as it is, read as the comments it is, and writes are refused
//    with a text until it is removed.
//    What other programs see: between b and c, and after a kill there until
//    this system reads or writes the file again, the bytes from `from` may
//    be a mix of old and new lines; a reader that knows nothing of the
//    record (configparser, an editor) may see them so until then.
//
// A write that fails (a full disk, a medium error) puts the old bytes back
// and cuts the record itself; where even that fails the record stays for
// the next reader.
#include <functional>
#include <string>

#include "platform/files/file_change_lock.h"

namespace foundation {

// Writes `next` over the locked file whose bytes are `old` (settled: see
// SettleIniInPlaceWrite), by way 1 where `readsAsNext` accepts the bytes
// way 1 would leave, else by way 2. False, with `reason`, when it failed
// (the file then reads as `old`).
bool WriteIniInPlace(platform::FileChangeLock& lock, const std::string& old, const std::string& next,
                     const std::function<bool(const std::string&)>& readsAsNext, std::string& reason);

// True when `bytes` (a file as read) end with a whole record of an in-place
// write that did not finish.
bool EndsWithInPlaceRecord(const std::string& bytes);

// `bytes` as the file reads while it holds an unfinished write's record
// that fits it: the file as it was before that write. False (bytes as they
// are) when there is no such record, or it does not fit.
bool IniBytesBeforeUnfinishedWrite(std::string& bytes);

// Under the lock, with `bytes` the file as read: a whole record that fits
// is applied (the old bytes put back, synced, the file cut to its old size,
// synced), an incomplete one with a whole header is cut, and `bytes` become
// what the file then holds. False, with `reason` (naming `path`), when a
// record there does not fit or could not be applied.
bool SettleIniInPlaceWrite(platform::FileChangeLock& lock, const std::string& path, std::string& bytes,
                           std::string& reason);

}  // namespace foundation
