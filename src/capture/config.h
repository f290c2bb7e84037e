// System configuration records ("BBBP" rows) and the distribution release texts.
#pragma once
#include <string>

namespace vrix {

extern std::string easy[5];        // first lines of the release files
extern std::string lsb_release[5]; // lsb_release -idrc
extern int easy_found;             // entries of easy that were filled
extern int lsb_found;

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
