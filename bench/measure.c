/* Runs one command and reports what the benchmark quotes of it: wall time,
 * peak resident memory and exit status.
 *
 *   rnmap_measure OUTFILE COMMAND [ARG...]
 *
 * writes "WALL_NS CPU_NS MAXRSS_KB STATUS\n" to OUTFILE (CPU is user + system
 * time); the command's own stdin,
 * stdout and stderr are this program's. The peak memory of a process counts
 * the memory of the process it was forked from, up to its exec; forking from
 * this small program rather than from the harness keeps that out of the
 * figure. STATUS is the exit status, or 128 + the signal that ended it. */
#define _GNU_SOURCE
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: rnmap_measure OUTFILE COMMAND [ARG...]\n", stderr);
    return 2;
  }
  FILE* out = fopen(argv[1], "w");
  if (out == NULL) {
    perror(argv[1]);
    return 2;
  }
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    return 2;
  }
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    perror(argv[2]);
    _exit(127);
  }
  int status;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) < 0) {
    perror("wait4");
    return 2;
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  long long ns = (t1.tv_sec - t0.tv_sec) * 1000000000LL + (t1.tv_nsec - t0.tv_nsec);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  long long cpu = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000000LL +
                  (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1000LL;
  fprintf(out, "%lld %lld %ld %d\n", ns, cpu, ru.ru_maxrss, code);
  return fclose(out) == 0 ? 0 : 2;
}
