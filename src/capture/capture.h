// The capture file: its name, opening, header block, snapshot tags and time rows.
#pragma once
#ifdef VRIX_LAYER_MODEL
#error "the model layer does not write capture files"
#endif
#include <cstdio>
#include <ctime>
#include <string>

#include "model/cache.h"

namespace vrix {

extern FILE* fp;          // the capture stream; null in interactive mode
extern const char* const month[12];

// Snapshot tag: "T%04d" of loop, or the seconds of eon in rrd mode.
// Points to a static buffer overwritten by the next call.
const char* timestamp(int loop, time_t eon);
// Tag of the current pass.
const char* tag();

// The capture file's name, from the options, the host name and the time.
std::string capture_filename(const struct tm& t);
// Open it for writing from its start; on failure print the messages and
// return -1. A default name that exists gives way to the first free
// "_2", "_3", ... name; a regular file is locked, so a second run refuses it.
int open_capture(time_t now);
// The name the capture was opened under.
const std::string& capture_name();
// The time taken when the file was opened (the header block shows it).
const struct tm& capture_open_time();
// "AAA" rows.
void write_header_block(const struct tm& t);
// "ZZZZ" row of the current pass.
void write_time_row();
// "ERROR" row of an interrupted sleep.
void write_sleep_error(unsigned left, int err);

}  // namespace vrix
