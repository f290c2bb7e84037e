// System configuration records ("BBBP" rows) and the distribution release texts.
#pragma once
#ifdef VRIX_LAYER_MODEL
#error "the model layer does not write capture files"
#endif
#include <string>

#include "model/release.h"

namespace vrix {


void linux_bbbp(const char* name, const char* cmd, const char* err);
// The whole list of configuration commands.
void write_config_records();
void find_release();
// Up to four lines of a command's output, in pieces of at most 68 characters.
void read_release(const char* cmd, std::string* into, int& found);
void config_reset();

// The first-character rule applied to every stored output line.
void bbbp_mangle(std::string& line);

}  // namespace vrix
