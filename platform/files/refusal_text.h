#pragma once
// How the refusals and notes of the files' and the tables' rooms are worded,
// one way for all: what was refused, why in one clause, and what to do or
// who may, in a few hundred characters a user takes in at a glance, with
// never a text in parentheses inside parentheses. The reasoning of a rule
// (why a name is no journal, whose rights decide) is the room's README's
// ("The protocol"), not the text's.
#include <string>

namespace platform {

// "<what>: <why>. <Todo>": `what` names what was refused (its files
// quoted), `why` says why in one clause, `todo` what to do or who may (its
// first letter made a capital). An empty `why` or `todo` is left out.
std::string refusalText(const std::string& what, const std::string& why, const std::string& todo = {});

// `clause` made fit to stand inside parentheses or another clause: its own
// asides in parentheses set off by commas instead, quoted names left as
// they are ("daemon (uid 1)" becomes "daemon, uid 1").
std::string flatClause(const std::string& clause);

}  // namespace platform
