#pragma once
// --networks: the board's networks, one a line, each written as --network takes it, with the
// number of its conferences after a tab. "Local" comes first when any conference has it; the
// others follow in the order of each one's first conference, spelled exactly (letter case
// counting). A name is written as the report writes the board's texts: the glyph of every byte
// in UTF-8, which --network reads back as those bytes, so that no byte of a name reaches the
// output as a control byte, a tab or a line end.

#include <string>

#include "bulk/network_batch.h"

namespace veldor {

// The whole listing, every line ending in a line end; empty for a board without conferences.
std::string networkListing(const BoardNetworks& networks);

}  // namespace veldor
