#pragma once
// Who may write a file, as the other programs sharing a folder with it are
// judged: a file made beside another one (a journal, a stamp) is believed
// only when its owner could have written that other file anyway, so that a
// user who may only read a file cannot steer how it is changed.
#include <string>

struct stat;

namespace platform {

// True when the user `uid` may write the file described by `file`: root, its
// owner, a member of its group (primary or supplementary, as the user
// database says) when the group may write it, or anyone when all may.
bool userMayWrite(unsigned uid, const struct stat& file);
// The user named by `uid` as the user database knows it ("ann (uid 1001)"),
// or "uid 1001".
std::string userName(unsigned uid);

}  // namespace platform
