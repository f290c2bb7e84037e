// System configuration records ("BBBP" rows) and the distribution release texts.
#pragma once
#ifdef VRIX_LAYER_MODEL
#error "the model layer does not write capture files"
#endif
#include <string>
#include <vector>

#include "model/release.h"

namespace vrix {


void linux_bbbp(const char* name, const char* cmd, const char* err);

// One "BBBP" block: its title and the shell command whose output it holds.
struct config_command {
    std::string name, cmd;
};
// The list write_config_records runs, in order; a test may replace it.
std::vector<config_command>& config_commands();
void write_config_records();

// The commands find_release reads; a test may replace them.
struct release_commands {
    std::string easy = "cat /etc/*ease 2>/dev/null";
    // the configuration records' own command: its output serves both
    std::string lsb = "/usr/bin/lsb_release -a 2>/dev/null";
};
release_commands& release_lookup();
void find_release();
// A configuration command's output, gathered as cheaply as gives the same
// bytes: a cat of files read here, a command the machine lacks not started,
// each shell command started once a start-up. False: no shell could start.
bool command_output(const std::string& cmd, std::string& text);
// The shell commands started since the last config_reset, in order.
const std::vector<std::string>& started_commands();
// Up to four lines of a command's output, in pieces of at most 68 characters.
void read_release(const char* cmd, std::string* into, int& found);
// Line number, release texts and both command tables back to their defaults.
void config_reset();

// The first-character rule applied to every stored output line.
void bbbp_mangle(std::string& line);

}  // namespace vrix
