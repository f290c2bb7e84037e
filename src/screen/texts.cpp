/*
 * Supplies the user's help in two forms. On standard output, hint() and help() print fixed lists
 * of lines, broken where a run-time value such as the program name has to go in. On the screen,
 * welcome_screen() draws on the standard screen and moves the running row g.x, while help_step()
 * fills its own pad with rows from help_panel_row() and places it. The sections' key texts come
 * through the section_help pointer, which has to be set before help() or help_panel_row() can show
 * them.
 */
#include "screen/texts.h"

#include <cstdio>

#include "model/state.h"
#include "screen/screen.h"

namespace vrix {

// Spelled out rather than built from `version` in model/state.h, which help() prints further down,
// so the two have to be changed together.
const char* const SccsId = "vrix 14c";
// While this is null, help() leaves out the sections' key lines and help_panel_row() returns their
// rows empty.
const section_help_texts& (*section_help)() = nullptr;

namespace {

// Lines go through "%s", so a percent sign in a text is printed as it stands. Callers take n with
// sizeof on the array itself, so a line can be added without changing a number.
void put_lines(const char* const* lines, size_t n) {
    for (size_t i = 0; i < n; i++) printf("%s\n", lines[i]);
}

const char* const hint_lines[] = {
    "\t-h            FULL help information",
    "\tInteractive-Mode:",
    "\tread startup banner and type: \"h\" once it is running",
    "\tFor Data-Collect-Mode (-f)",
    "\t-f            spreadsheet output format [note: default -s300 -c288]",
    "\toptional",
    "\t-s <seconds>  between refreshing the screen [default 2]",
    "\t-c <number>   of refreshes [default millions]",
    "\t-d <disks>    to increase the number of disks [default 256, at most 65536]",
    "\t-t            spreadsheet includes top processes",
    "\t-x            capacity planning (15 min for 1 day = -ft -s 900 -c 96)",
    "",
};

// Stops where help() prints an example with the program's name; help_capture opens with an empty
// string to leave a blank line after it.
const char* const help_interactive[] = {
    "For Interactive-Mode",
    "\t-s <seconds>  time between refreshing the screen [default 2]",
    "\t-c <number>   of refreshes [default millions]",
    "\t-g <filename> User Defined Disk Groups [hit g to show them]",
    "\t              - file = on each line: group_name <disks list> space separated",
    "\t              - like: database sdb sdc sdd sde",
    "\t              - upto 64 disk groups, 512 disks per line",
    "\t              - disks can appear more than once and in many groups",
    "\t              - a regular file of at most 1 MB",
    "\t-b            black and white [default is colour]",
    "\t-Z            raw CPU ticks instead of bars [key Z]",
    "\t-V            print the version and stop",
    "\t-i <filename> replay a capture file (sorted or not) in the same panels",
    "\t              - not with capture options",
    "\t              - Left/Right or < and > = one snapshot back or forward",
    "\t              - Home/End = the first or the last snapshot",
    "\t              - G hh:mm = the snapshot nearest that time (Enter when shorter)",
    "\t              - P = play or pause at the recorded pace",
    "\t              - + and - = double or halve the time between snapshots played",
};

// The last entry announces an example whose command is the line help() prints next, so new entries
// go above it.
const char* const help_capture[] = {
    "",
    "For Data-Collect-Mode = spreadsheet format (comma separated values)",
    "\tNote: use only one of f,F,z,x or X and make it the first argument",
    "\t-f            spreadsheet output format [note: default -s300 -c288]",
    "\t\t\t output file is <hostname>_YYMMDD_HHMM.vrix",
    "\t\t\t (its name is printed on standard error at the start)",
    "\t-F <filename> same as -f but user supplied filename",
    "\t-z            same as -x but no top processes, output file is",
    "\t\t\t /var/perf/tmp/<hostname>_DD.vrix (the directory is made if missing)",
    "\t-R            same as -f but \"rrdtool update\" lines instead of rows",
    "\t-r <runname>  used in the spreadsheet file [default hostname]",
    "\t-t            include top processes in the output",
    "\t-T            as -t plus saves command line arguments in UARG section",
    "\t-s <seconds>  between snap shots",
    "\t-c <number>   of snapshots before vrix stops",
    "\t-d <disks>    to increase the number of disks [default 256, at most 65536]",
    "\t-l <dpl>      disks/line default 150 to avoid spreadsheet issues. EMC=64.",
    "\t-g <filename> User Defined Disk Groups (see above) - see BBBG & DG lines",
    "\t-D            with -g: extended disk and disk group stats (DISKREADS, DGREADS...)",
    "\t-N            include NFS Network File System",
    "\t-I <percent>  Include process & disks busy threshold (default 0.1)",
    "\t              don't save or show proc/disk using less than this percent",
    "\t-m <directory> vrix changes to this directory before saving to file",
    "\t-p            print the process id of the background capture",
    "\texample: collect for 1 hour at 30 second intervals with top procs",
};

// Ends with the heading of the key list, because the sections' own key lines are printed directly
// after it.
const char* const help_rest[] = {
    "",
    "\tTo load into a spreadsheet:",
    "\tsort *vrix >stats.csv",
    "\ttransfer the stats.csv file to your PC",
    "\tStart spreadsheet & then Open type=comma-separated-value ASCII file",
    "\t vrix-report and vrix-export do not need the file sorted.",
    "",
    "Tools for capture files",
    "\tvrix-report [-o OUT] [-t TITLE] FILE",
    "\t              one HTML page of charts (vrix-report -h)",
    "\tvrix-export --format openmetrics|influx [--tz ZONE] [--host NAME] FILE...",
    "\t              OpenMetrics or InfluxDB lines; --follow FILE for a running",
    "\t              capture (vrix-export --help)",
    "",
    "Capacity planning mode - use cron to run each day",
    "\t-x            sensible spreadsheet output for CP =  one day",
    "\t              every 15 mins for 1 day ( i.e. -ft -s 900 -c 96)",
    "\t-X            sensible spreadsheet output for CP = busy hour",
    "\t              every 30 secs for 1 hour ( i.e. -ft -s 30 -c 120)",
    "",
    "Interactive Mode Commands",
    "\tkey --- Toggles to control what is displayed ---",
};

// After the sections' key lines.
const char* const help_after_sections[] = {
    "\tb   = black and white mode (or use -b option)",
    "\t.   = minimum mode i.e. only busy disks and processes",
    "",
    "\tkey --- Other Controls ---",
    "\t+   = double the screen refresh time",
    "\t-   = halves the screen refresh time",
    "\tq   = quit (also x or control-C)",
    "\t0   = reset peak counts to zero (peak = \">\")",
    "\tspace = refresh screen now",
    "",
    "Startup Control",
    "\tIf you find you always type the same toggles every time you start",
    "\tthen place them in the VRIX shell variable. For example:",
    "\t export VRIX=cmdrvtn",
    "",
    "Others:",
    "\ta) To you want to stop vrix - kill -USR2 <vrix-pid>",
    "\tb) Use -p and vrix outputs the background process pid",
    "\tc) To limit the processes vrix lists (online and to a file)",
    "\t   Either set VRIXCMD0 to VRIXCMD63 to the program names",
    "\t   or use -C cmd:cmd:cmd etc. example: -C ksh:vi:syncd",
    "\td) If you want to pipe vrix output to other commands use a FIFO:",
    "\t   mkfifo /tmp/mypipe",
    "\t   vrix -F /tmp/mypipe &",
    "\t   grep CPU_ALL /tmp/mypipe",
    "\te) If vrix fails please report it with:",
};

// Numbered from 2: item 1 carries the version and is printed by help() just before this list.
const char* const help_end[] = {
    "\t   2) the output of cat /proc/cpuinfo",
    "\t   3) some clue of what you were doing",
    "\t   4) the messages of the same run with VRIXDEBUG=1 (it stays in the foreground)",
    "",
    "\tFeedback welcome - on the current release only and state exactly the problem",
    "\tNo warranty given or implied.",
};

// The banner: each letter 6 by 6, two blank columns between letters.
const char* const banner[6] = {
    "#    #  #####   ######  #    #",
    "#    #  #    #    ##     #  # ",
    "#    #  #    #    ##      ##  ",
    " #  #   #####     ##      ##  ",
    " #  #   #   #     ##     #  # ",
    "  ##    #    #  ######  #    #",
};

// Six rows, the number welcome_screen() loops over. The keys are written out here and not taken
// from section_help, so a changed key has to be changed here too.
const char* const welcome_keys[] = {
    "   c = CPU        l = CPU Long-term   - = Faster screen updates",
    "   m = Memory     j = Filesystems     + = Slower screen updates",
    "   d = Disks      n = Network         V = Virtual Memory",
    "   r = Resource   N = NFS             v = Verbose hints",
    "   k = kernel     t = Top-processes   . = only busy disks/procs",
    "   h = more options                   q = Quit",
};

// The rows that are no section's; the others are the sections' words.
const char* const fixed_rows[18] = {
    "key  --- statistics which toggle on/off ---",
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr,
    "b = black & white mode",
    "--- controls ---",
    "+ and - = double or half the screen refresh time",
    "q = quit                     space = refresh screen now",
    ". = Minimum Mode =display only busy disks and processes",
    "0 = reset peak counts to zero (peak = \">\")",
};

// Under the HELP panel's rows in a replay: the keys of the replay.
const char* const replay_rows[] = {
    "--- replay ---  < > or Left/Right = one snapshot back/forward",
    "Home/End = first/last   G hh:mm = go to time   P = play/pause",
    "+ and - = double or half the time between snapshots played",
};

}  // namespace

void hint() {
    printf("\nHint: %s [-h] [-s <seconds>] [-c <count>] [-f -d <disks> -t -r <name>] [-x]\n\n",
           g.progname.c_str());
    put_lines(hint_lines, sizeof hint_lines / sizeof hint_lines[0]);
}

// The order of the calls makes the text read on: three of the lists end in a line that the next
// output completes, so moving a call or appending to such a list parts a heading from its content.
void help() {
    printf("Version - %s\n\n", SccsId);
    put_lines(help_interactive, sizeof help_interactive / sizeof help_interactive[0]);
    printf("\texample: %s -s 1 -c 100\n", g.progname.c_str());
    put_lines(help_capture, sizeof help_capture / sizeof help_capture[0]);
    printf("\t\t %s -f -t -r Test1 -s30 -c120\n", g.progname.c_str());
    put_lines(help_rest, sizeof help_rest / sizeof help_rest[0]);
    if (section_help)
        for (const char* line : section_help().lines) printf("%s\n", line);
    put_lines(help_after_sections, sizeof help_after_sections / sizeof help_after_sections[0]);
    printf("\t   1) vrix version like: %s\n", version);
    put_lines(help_end, sizeof help_end / sizeof help_end[0]);
}

// header_line() calls this after setting g.x to 1, while g.welcome is set and VRIX is not in the
// environment; apply_keys() clears the flag at the first burst of keys. On a narrow screen
// screen_text() cuts the right-hand texts rather than letting them wrap.
void welcome_screen() {
    static const char dashes[] = "------------------------------";
    // Pair 2 is green on black in init_pairs(). The attribute stays on the window, so it is put
    // back before the plain texts.
    colour_on(stdscr, 2);
    screen_text(2, 3, dashes);
    // The banner is 4 letters of 6 plus 3 gaps of 2, so 30 columns: from column 3 it ends at 32,
    // clear of the texts at column 40.
    for (int r = 0; r < 6; r++) screen_text(3 + r, 3, banner[r]);
    screen_text(9, 3, dashes);
    colour_off(stdscr);
    screen_text(2, 40, "For help type H or ...");
    screen_text(3, 40, " vrix -?  - hint");
    screen_text(4, 40, " vrix -h  - full");
    screen_text(6, 40, "To start the same way every time");
    screen_text(7, 40, " set the VRIX ksh variable");
    screen_text(11, 3, "Use these keys to toggle statistics on/off:");
    for (int r = 0; r < 6; r++) screen_text(12 + r, 3, welcome_keys[r]);
    // The key rows fill 12 to 17, so the first panel starts at row 18.
    g.x = 18;
}

// Builds one row of the HELP panel: its fixed text if it has one, otherwise the sections' words
// laid out by column. Rows 0 and 12 to 17 are fixed, so a section's word placed there would not
// appear; rows 1 to 11 are the sections'.
std::string help_panel_row(int r) {
    if (r < 0 || r >= 18) return "";
    if (fixed_rows[r]) return fixed_rows[r];
    std::string row;
    if (!section_help) return row;
    for (const panel_words& w : section_help().panel) {
        if (w.row != r) continue;
        size_t col = static_cast<size_t>(w.col);
        // Pads up to the word's column, then replaces everything from there on. A 7-letter word at
        // column 0 and another at column 30 get 23 blanks between them; an earlier text reaching
        // past the column is cut. Words of one row therefore have to come in rising column order,
        // since a later one further left wipes those to its right.
        if (row.size() < col) row.append(col - row.size(), ' ');
        row.replace(col, std::string::npos, w.text);
    }
    return row;
}

void help_step() {
    if (!padhelp) return;
    // This erases the pad, so it has to come before the rows are written.
    title_bar(padhelp, "HELP");
    for (int r = 0; r < 18; r++) mvwprintw(padhelp, 1 + r, 5, "%s", help_panel_row(r).c_str());
    if (g.replay_file.empty()) {
        // Title, 18 rows and one spare row make 20.
        place_pad(padhelp, 20);
        return;
    }
    int r = 19;
    for (const char* line : replay_rows) mvwprintw(padhelp, r++, 5, "%s", line);
    // The three replay rows at 19 to 21 leave r at 22, so 23 rows are claimed, again with one
    // spare.
    place_pad(padhelp, r + 1);
}

}  // namespace vrix
