#pragma once
// Who may write a file, as the other programs sharing a folder with it are
// judged: a file made beside another one (a journal, a stamp) is believed
// only when nobody who may not write that other file may write it
// (platform/files/side_file_trust.h), so that a user who may only read a file
// cannot steer how it is changed.
//
// The rule is the kernel's, one and the same for every user, the running
// program's own included:
//  - root may write every file;
//  - the file's owner, by the owner's mode bits;
//  - with an access ACL (and any group bits set), the ACL: a named-user
//    entry of the user, else the owning group's entry (group::) and the
//    named-group entries of the user's groups, each under the mask, the
//    user denied when a group of his matched but none of them grants
//    writing; else the others' entry. The mode's group bits are the
//    mask then, never the group's right;
//  - without one, the group's bits for a member of the file's group, else
//    the others' bits.
// A user's groups are the ones the user database lists for the uid (its
// primary group and every group naming it), never a process's: a group a
// process was given otherwise (newgrp, sg, a container's set-up) counts for
// nobody, so that every program, whoever runs it, judges a journal or stamp
// alike. A user the database does not know has no group at all. A file whose
// ACL cannot be read, or is malformed, is writable by its owner and root only.
#include <string>
#include <vector>

#include "platform/files/posix_acl.h"

struct stat;

namespace platform {

// What the rule reads of a file.
struct FileRights {
    unsigned uid = 0;
    unsigned gid = 0;
    unsigned mode = 0;            // permission bits (07777)
    std::vector<AclEntry> acl;    // the access ACL; empty: none
    bool aclUnreadable = false;   // present but unreadable or malformed
};

// The rights of the open file `fd` (its fstat and its access ACL); false
// when it cannot be examined.
bool readFileRights(int fd, FileRights& rights);
// The access ACL alone, into `rights` (its acl and aclUnreadable): of the
// open file `fd`, or with `fd` < 0 of the name `path` itself (a link not
// followed).
void readAccessAcl(int fd, const char* path, FileRights& rights);
// The same for a file only stat'ed (no ACL known): for files made here with
// mode bits alone.
FileRights modeRights(const struct stat& file);

// True when the user `uid` may write the file, by the rule above (what
// faccessat(W_OK) says for that user with the groups the user database
// lists).
bool userMayWrite(unsigned uid, const FileRights& file);
// The same for reading (faccessat(R_OK) for that user).
bool userMayRead(unsigned uid, const FileRights& file);
// True when `uid` counts as a writer of `file`: root, its owner (who may
// give herself the right at any time), or a user who may write it. Who
// owns a journal or stamp says nothing of who wrote it: they are believed
// by the rule of platform/files/side_file_trust.h, which asks this of every user
// who may write them.
bool mayHaveWritten(unsigned uid, const FileRights& file);

// Gives the file `fd`, just made by this program beside the file `beside`
// describes (a journal, a stamp; platform/files/side_file_make.h makes them),
// rights equal to that file's for every user, so that whoever may write (or
// read) that file may write (or read) this one, and nobody else: its
// permission bits (read and write), its group where this program may give it
// (else a group the file's ACL names that this program holds; and its owner
// too with `giveOwner`, for a privileged program), and its access ACL: none
// where the file has none and its owner and group could be given (an ACL
// the folder's default ACL gave the new file removed), else the whole of it,
// written at once over whatever the new file had: the file's named entries
// and group entry under its mask, its owner named when the maker is another
// user, its group named when the new file's group is another. A group the
// file does not name, left as the new file's (the maker's own), gets the
// others' rights, which must then be no more than every group the file
// names holds; and the mask is never empty (execute alone, which no entry
// holds, where every entry grants nothing), since the kernel passes over an
// ACL whose mask is empty and the users it names would get the others'
// rights. Empty when the rights are set and equal to the file's; else why
// they are not (the new file then must not be used).
std::string giveRightsOf(int fd, const FileRights& beside, bool giveOwner);

// The user named by `uid` as the user database knows it ("ann (uid 1001)"),
// or "uid 1001".
std::string userName(unsigned uid);
// The group named by `gid` likewise ("team (gid 4240)"), or "gid 4240".
std::string groupName(unsigned gid);

// Who may remove the name `path` (described by `st`, its lstat): in a folder
// with the sticky bit, "<owner>, the folder's owner <o> or root"; else "any
// user who may write the folder <f>".
std::string whoMayRemove(const std::string& path, const struct stat& st);

}  // namespace platform
