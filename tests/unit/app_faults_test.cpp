// The app layer against failures it once had: the signal handler, the user's
// commands, the detach, the command variables, capture writes and the wait.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/background.h"
#include "app/loop.h"
#include "app/options.h"
#include "capture/capture.h"
#include "model/state.h"
#include "helpers.h"

using namespace vrix;

namespace {

std::vector<pid_t> killed;
int record_kill(pid_t pid, int) {
    killed.push_back(pid);
    return 0;
}

// An unbuffered stream whose every write delivers SIGCHLD first, as if the
// previous command ended while its ERROR row was being written.
ssize_t chld_on_write(void*, const char*, size_t size) {
    raise(SIGCHLD);
    return static_cast<ssize_t>(size);
}

pid_t failing_fork() {
    errno = EAGAIN;
    return -1;
}

// A capture run of vrix_main with these arguments; its status ends the process.
[[noreturn]] void run_main(std::vector<std::string> words) {
    setenv("VRIX_ROOT", vrix_test::fixture("basic").c_str(), 1);
    words.insert(words.begin(), "vrix");
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    exit(vrix_main(static_cast<int>(words.size()), argv.data()));
}

// A capture file on a disk that fills up and frees again.
struct Disk {
    bool full = false;
    std::string data;
};
ssize_t disk_write(void* cookie, const char* buf, size_t size) {
    auto* d = static_cast<Disk*>(cookie);
    if (d->full) {
        errno = ENOSPC;
        return -1;
    }
    d->data.append(buf, size);
    return static_cast<ssize_t>(size);
}
int disk_seek(void* cookie, off64_t* at, int) {
    *at = static_cast<off64_t>(static_cast<Disk*>(cookie)->data.size());
    return 0;
}

// A child that has ended but is not reaped yet.
pid_t zombie() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    siginfo_t si {};
    waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOWAIT);
    return pid;
}

}  // namespace

TEST(ChildStart, PreviousCommandReapedDuringItsErrorRowIsStillTheOneKilled) {
    reset_state();
    g.cursed = 0;
    pid_t previous = zombie();
    install_signals();
    vrix_children[CHLD_SNAP] = previous;
    fp = fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, chld_on_write, nullptr, nullptr});
    setvbuf(fp, nullptr, _IONBF, 0);
    killed.clear();
    kill_call = record_kill;
    child_start(CHLD_SNAP, "true", 0, 2, 0);
    kill_call = kill;
    fclose(fp);
    fp = nullptr;
    EXPECT_EQ(killed, std::vector<pid_t>{previous});
    // The killed command is reaped all the same.
    EXPECT_EQ(waitpid(previous, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(SignalHandler, LeavesPipeCommandsToPclose) {
    reset_state();
    install_signals();
    // SIGCHLD held until the command has surely ended, then let in.
    sigset_t chld, old;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &old);
    FILE* pipe = popen("exit 3", "r");
    ASSERT_NE(pipe, nullptr);
    sigset_t wait_mask = old;
    sigdelset(&wait_mask, SIGCHLD);
    sigsuspend(&wait_mask);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    int status = pclose(pipe);
    ASSERT_NE(status, -1) << strerror(errno);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(Detach, ForkFailureIsReportedAndEndsTheRun) {
    std::string file = vrix_test::temp_dir() + "/out";
    EXPECT_EXIT(
        {
            fork_call = failing_fork;
            run_main({"-F", file, "-p", "-s", "1", "-c", "1"});
        },
        testing::ExitedWithCode(1), "vrix: .*fork failed: Resource temporarily unavailable");
    EXPECT_EQ(vrix_test::read_file(file), "");
}

// The user's commands run with the environment they were given.
TEST(Environment, CommandsAreReadFromCopies) {
    const std::string args = "/opt/snap -i 30 " + std::string(200, 'x') + " &";
    struct Case {
        const char* name;
        std::string value;
        char* Settings::*field;
        const char* command;
    } cases[] = {
        {"VRIX_SNAP", args, &Settings::vrix_snap, "/opt/snap"},
        {"VRIX_START", args, &Settings::vrix_start, "/opt/snap"},
        {"VRIX_END", "/opt/end&x", &Settings::vrix_end, "/opt/end"},
        {"VRIX_SNAP", " /opt/snap", &Settings::vrix_snap, nullptr},
    };
    for (const auto& c : cases) {
        reset_state();
        setenv(c.name, c.value.c_str(), 1);
        read_environment();
        EXPECT_EQ(std::string(getenv(c.name)), c.value) << c.name;
        if (c.command)
            EXPECT_STREQ(g.*c.field, c.command) << c.name;
        else
            EXPECT_EQ(g.*c.field, nullptr) << c.name;
        unsetenv(c.name);
    }
}

TEST(CaptureWrites, FailuresSaidOncePerRunOfThemAndRowsResume) {
    reset_state();
    Disk disk;
    fp = fopencookie(&disk, "w", cookie_io_functions_t{nullptr, disk_write, disk_seek, nullptr});
    setvbuf(fp, nullptr, _IOFBF, 4096);
    struct Step {
        bool full;
        const char* row;
        int result;
        const char* said;  // on standard error, null for nothing
    } steps[] = {
        {true, "a\n", -1, "failed: No space left on device"},
        {true, "b\n", -1, nullptr},
        {false, "c\n", 0, "works again"},
        {false, "d\n", 0, nullptr},
        {true, "e\n", -1, "failed: No space left on device"},
        {true, "", 0, nullptr},  // nothing written is no news
    };
    for (const auto& s : steps) {
        disk.full = s.full;
        testing::internal::CaptureStderr();  // flushes every stream: before the row
        fputs(s.row, fp);
        EXPECT_EQ(flush_capture(), s.result) << s.row;
        std::string err = testing::internal::GetCapturedStderr();
        if (s.said)
            EXPECT_NE(err.find(s.said), std::string::npos) << s.row << err;
        else
            EXPECT_EQ(err, "") << s.row;
    }
    fclose(fp);
    fp = nullptr;
    EXPECT_EQ(disk.data, "c\nd\n");
    EXPECT_EQ(end_status(), 3);
}

// A stop asked for after the loop's end check, before the next pass's wait:
// that wait (an hour here, so a miss ends in the test's timeout) is not slept.
TEST(CaptureWait, StopAskedBeforeTheWaitEndsTheRunAtThatWait) {
    for (int sig : {SIGUSR1, SIGUSR2}) {
        reset_state();
        g.cursed = 0;
        g.seconds = 3600;
        g.maxloops = 100;
        vrix_test::CaptureBuffer out;
        install_signals();
        g.loop = 1;
        raise(sig);
        g.loop = 2;
        wait_capture();
        EXPECT_TRUE(last_pass()) << sig;
        EXPECT_TRUE(vrix_test::rows_with(out.text(), "ERROR").empty()) << sig;
    }
}
