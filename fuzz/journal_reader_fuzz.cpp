// The journal's reader. The input's first byte chooses how the rest is taken: as a journal's
// bytes as they stand (which a fuzzer rarely gives a sound checksum), or with each record's
// checksum made right as the record's length says, so that what the records hold is what gets
// explored. Whatever the bytes, the reader stops at its first bad place and what it read before
// stands: the bytes up to there read alone give the same changes without damage. And what it
// accepts, written back, reads again as the same changes.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "data/byte_order.h"
#include "journal/crc32c.h"
#include "journal/journal_format.h"
#include "journal/journal_reader.h"

namespace {

using veldor::JournalContents;

// Every record's checksum made right, as far as the lengths lead.
void makeChecksumsRight(std::vector<std::uint8_t>& bytes) {
    std::size_t at = veldor::kJournalMagic.size();
    while (at + veldor::kRecordHeaderLength <= bytes.size()) {
        const std::span<std::uint8_t> record = std::span(bytes).subspan(at);
        const std::uint32_t length = veldor::loadUint32(record.subspan(4, 4));
        if (length > bytes.size() - at - veldor::kRecordHeaderLength) return;
        veldor::storeUint32(record.first(4), veldor::crc32c(record.subspan(4, 5 + length)));
        at += veldor::kRecordHeaderLength + length;
    }
}

bool sameChanges(const JournalContents& a, const JournalContents& b) {
    if (a.changes.size() != b.changes.size()) return false;
    for (std::size_t i = 0; i < a.changes.size(); ++i) {
        const veldor::JournalChange& x = a.changes[i];
        const veldor::JournalChange& y = b.changes[i];
        if (!(x.header == y.header) || x.complete != y.complete) return false;
        // The runs as bytes: a run written back may be cut into pieces otherwise.
        std::vector<std::uint8_t> xs, ys;
        const auto flatten = [](const JournalContents& contents, const veldor::JournalChange& c,
                                std::vector<std::uint8_t>& out) {
            for (const veldor::JournalRun& run : c.runs) {
                std::uint8_t place[12];
                veldor::storeUint64(place, static_cast<std::uint64_t>(run.user));
                veldor::storeUint32(std::span(place).subspan(8), run.offset);
                const auto before = contents.before(run);
                const auto after = contents.after(run);
                // Each byte of the run with its place, so that pieces join the same way.
                for (std::uint32_t k = 0; k < run.length; ++k) {
                    out.insert(out.end(), place, place + 8);
                    std::uint8_t offset[4];
                    veldor::storeUint32(offset, run.offset + k);
                    out.insert(out.end(), offset, offset + 4);
                    out.push_back(before[k]);
                    out.push_back(after[k]);
                }
            }
        };
        flatten(a, x, xs);
        flatten(b, y, ys);
        if (xs != ys) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if (data[0] & 1) makeChecksumsRight(bytes);
    const JournalContents contents = veldor::readJournal(bytes);
    if (contents.intactEnd > bytes.size()) std::abort();
    if (contents.damage && contents.damage->offset != contents.intactEnd) std::abort();
    if (!contents.damage && contents.intactEnd != bytes.size()) std::abort();

    // What came before the first bad place reads the same alone, without damage.
    const JournalContents intact = veldor::readJournal(
        std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + contents.intactEnd));
    if (intact.damage) std::abort();
    if (!sameChanges(contents, intact)) std::abort();

    if (!contents.board) return 0;
    const JournalContents again =
        veldor::readJournal(veldor::writeJournal(*contents.board, contents.changes, contents));
    if (again.damage || !again.board || !(*again.board == *contents.board)) std::abort();
    if (!sameChanges(contents, again)) std::abort();
    return 0;
}
