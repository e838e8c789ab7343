/*
 * Gives the journal's fields their text, for the name and the place columns.
 */
#include "journal/change_fields.h"

namespace veldor {

std::string_view fieldWord(FieldName name) {
    switch (name) {
        case FieldName::Queued: return "queued";
        case FieldName::Access: return "access";
        case FieldName::LastRead: return "lastRead";
        case FieldName::AuxWord: return "auxWord";
        case FieldName::FileAreaWord: return "fileAreaWord";
    }
    return "";
}

std::string unitText(const FieldPlace& place) {
    // File areas keep their number from 1, while conference index 1 is shown as "0".
    if (place.name == FieldName::FileAreaWord) return "fileArea " + std::to_string(place.unit);
    return std::to_string(place.unit - 1);
}

}  // namespace veldor
