#pragma once
// What a host sees of a running block program when one of its blocks calls
// out (command and host-routine blocks): the program's driver variables,
// through which the block's inputs ("n.e0", "n.e1", ...) and its output
// ("n.s0") travel, and the run index n of the calling block. The block
// document implements it; a host (the sheet's block-program bridge) receives
// it as Sender of the host call and never needs the document's own class.
#include <cstdint>
#include <functional>
#include <string>

namespace drawing {

class BlockProgramLink {
public:
    virtual ~BlockProgramLink() = default;

    // The text of the driver variable `name` (names compare without regard
    // to case; a number variable reads as its text form, a missing one as "").
    virtual std::string GetVarText(const std::string& name) const = 0;
    // Sets (creating when absent) the driver variable `name` to a text.
    virtual void SetVarText(const std::string& name, const std::string& text) = 0;
    // The run index of `block`, the objeto1 of the host call: the block's
    // position in the program's object list, set by the run engine before it
    // computes the block; -1 for a null pointer or a block not yet reached.
    virtual std::int32_t BlockRunIndex(const void* block) const = 0;
};

// The host call of command and host-routine blocks (`OnExecutaCalculoObjetoVetorial`):
// Sender is the program being run, objeto1 its calling block, nome the
// command (or "@" + routine) and numerodeparametros how many of the block's
// inputs are linked. The host reads "n.e0".."n.e<k>" and writes "n.s0".
using TOnExecutaCalculoObjetoVetorial = std::function<void(BlockProgramLink* Sender, void* objeto1,
                                                           const std::string& nome, std::int32_t numerodeparametros)>;

}  // namespace drawing
