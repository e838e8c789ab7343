#pragma once
// USERS.SUP, the board's per-user conference settings: the record layout and its codec, pure
// (settings_record.h, conference_entries.h), and the file access, one record at a time
// (settings_file.h) and one pass over many users (settings_pass.h).
//
// The room data/ holds three kinds of file: codecs, pure (byte_order.h, conference_entries.h,
// settings_record.h, record_writes.h, the decoders of host_records.h); file access (the reads
// of host_records.h, settings_file.h, settings_pass.h and the write_ahead.h it tells first,
// file_names.h); and the network rule (network_change.h).

#include "data/conference_entries.h"
#include "data/settings_file.h"
#include "data/settings_pass.h"
#include "data/settings_record.h"
