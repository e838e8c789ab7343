#pragma once
// USERS.SUP, the board's per-user conference settings: the record layout and its codec
// (settings_record.h, conference_entries.h), one record at a time (settings_file.h) and one pass
// over many users (settings_pass.h).

#include "data/conference_entries.h"
#include "data/settings_file.h"
#include "data/settings_pass.h"
#include "data/settings_record.h"
