/*
 * Turns the scanned networks into lines of name, tab and conference count. Two passes over the
 * names put Local first and leave the others in scan order without sorting.
 */
#include "bulk/network_listing.h"

#include <cstddef>

#include "text/cp437.h"

namespace veldor {

namespace {

constexpr std::string_view kLocal = "Local";

void appendLine(std::string& listing, const std::string& name, std::int64_t conferences) {
    cp437::appendGlyphsUtf8(listing, name);
    listing.append("\t").append(std::to_string(conferences)).append("\n");
}

}  // namespace

std::string networkListing(const BoardNetworks& networks) {
    std::string listing;
    // conferenceCounts is read by the same index, so it must be as long as names.
    const std::size_t count = networks.names.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (networks.names[i] == kLocal)
            appendLine(listing, networks.names[i], networks.conferenceCounts[i]);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (networks.names[i] != kLocal)
            appendLine(listing, networks.names[i], networks.conferenceCounts[i]);
    }
    return listing;
}

}  // namespace veldor
