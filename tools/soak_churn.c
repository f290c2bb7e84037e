/* The process churn of the soak: SLEEPERS processes that only wait, and
 * RATE short ones a second that exit at once, for SECONDS.
 *   soak_churn SLEEPERS RATE SECONDS
 * Prints how many short processes it started. */
#define _POSIX_C_SOURCE 200809L
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: soak_churn SLEEPERS RATE SECONDS\n");
        return 2;
    }
    int sleepers = atoi(argv[1]), rate = atoi(argv[2]);
    double seconds = atof(argv[3]);
    pid_t* kept = calloc((size_t)(sleepers > 0 ? sleepers : 1), sizeof *kept);
    if (!kept) return 1;
    setpgid(0, 0);
    for (int i = 0; i < sleepers; i++) {
        pid_t c = fork();
        if (c == 0) {
            for (;;) pause();
        }
        if (c < 0) {
            perror("soak_churn: fork");
            sleepers = i;
            break;
        }
        kept[i] = c;
    }
    long started = 0;
    double t0 = now(), end = t0 + seconds;
    while (now() < end) {
        /* As many as the rate asks for by now, so a slow fork catches up. */
        long due = (long)((now() - t0) * rate);
        while (started < due) {
            pid_t c = fork();
            if (c == 0) _exit(0);
            if (c > 0) started++;
            else break;
        }
        while (waitpid(-1, NULL, WNOHANG) > 0) {
        }
        struct timespec ms = {0, 1000000};
        nanosleep(&ms, NULL);
    }
    for (int i = 0; i < sleepers; i++) kill(kept[i], SIGKILL);
    while (wait(NULL) > 0) {
    }
    printf("%ld\n", started);
    return 0;
}
