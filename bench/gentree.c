/* The benchmark tree generator: N empty files spread over D directories two
 * levels deep, every name long and holding blanks so that every rule replaces
 * it. It makes the tree with the plain system calls (mkdirat, openat) so that
 * a fresh tree for each measured run costs little next to the run itself.
 *
 *   rnmap_gentree [-f FILES] [-d DIRS] [-c ascii|sjis|utf8] DIR
 *
 * DIR must not exist yet. One directory in ten (at least one) lies directly
 * in DIR; the others are spread over those, one level further down. File i
 * goes into directory i % DIRS (the top directories stay open while the
 * tree is made: DIRS / 10 must fit the descriptor limit). The Shift-JIS
 * names hold trail bytes 0x5C in file and directory names alike, the byte
 * that a path splitter ignorant of the code page takes for a separator. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum Charset { kAscii, kSjis, kUtf8 };

/* Name stems per charset: top directory, nested directory, file. Each is
 * followed by a blank and a number; files add ".txt". */
static const char* const kStems[3][3] = {
    {"Benchmark Folder", "Nested Folder", "Long File Name with blanks"},
    /* 表示フォルダ, 下位フォルダ, 長い名前のファイル ソフト (Shift-JIS) */
    {"\x95\x5c\x8e\xa6\x83\x74\x83\x48\x83\x8b\x83\x5f",
     "\x89\xba\x88\xca\x83\x74\x83\x48\x83\x8b\x83\x5f",
     "\x92\xb7\x82\xa2\x96\xbc\x91\x4f\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b "
     "\x83\x5c\x83\x74\x83\x67"},
    /* the same in UTF-8 */
    {"\xe8\xa1\xa8\xe7\xa4\xba\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80",
     "\xe4\xb8\x8b\xe4\xbd\x8d\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80",
     "\xe9\x95\xb7\xe3\x81\x84\xe5\x90\x8d\xe5\x89\x8d\xe3\x81\xae\xe3\x83\x95\xe3\x82\xa1"
     "\xe3\x82\xa4\xe3\x83\xab \xe3\x82\xbd\xe3\x83\x95\xe3\x83\x88"},
};

static void Die(const char* what, const char* name) {
  fprintf(stderr, "rnmap_gentree: %s %s: %s\n", what, name, strerror(errno));
  exit(1);
}

static void Usage(void) {
  fputs("usage: rnmap_gentree [-f FILES] [-d DIRS] [-c ascii|sjis|utf8] DIR\n", stderr);
  exit(2);
}

int main(int argc, char** argv) {
  long files = 1000, dirs = 10;
  enum Charset cs = kAscii;
  int opt;
  while ((opt = getopt(argc, argv, "f:d:c:")) != -1) {
    switch (opt) {
      case 'f':
        files = strtol(optarg, NULL, 10);
        break;
      case 'd':
        dirs = strtol(optarg, NULL, 10);
        break;
      case 'c':
        if (strcmp(optarg, "ascii") == 0)
          cs = kAscii;
        else if (strcmp(optarg, "sjis") == 0)
          cs = kSjis;
        else if (strcmp(optarg, "utf8") == 0)
          cs = kUtf8;
        else
          Usage();
        break;
      default:
        Usage();
    }
  }
  if (optind + 1 != argc || files < 0 || dirs < 1) Usage();
  const char* root = argv[optind];

  if (mkdir(root, 0755) != 0) Die("cannot create", root);
  int rootfd = open(root, O_RDONLY | O_DIRECTORY);
  if (rootfd < 0) Die("cannot open", root);

  long top = dirs / 10 > 0 ? dirs / 10 : 1;
  int* topfd = malloc(sizeof(int) * (size_t)top);
  if (topfd == NULL) Die("out of memory", "");
  char name[256];

  /* Each directory is made and filled before the next, so only the top
   * directories stay open and no file is created through a path. */
  for (long d = 0; d < dirs; ++d) {
    int parent = d < top ? rootfd : topfd[(d - top) % top];
    if (d < top) {
      snprintf(name, sizeof name, "%s %04ld", kStems[cs][0], d + 1);
    } else {
      snprintf(name, sizeof name, "%s %04ld", kStems[cs][1], d - top + 1);
    }
    if (mkdirat(parent, name, 0755) != 0) Die("cannot create", name);
    int dfd = openat(parent, name, O_RDONLY | O_DIRECTORY);
    if (dfd < 0) Die("cannot open", name);
    for (long i = d; i < files; i += dirs) {
      snprintf(name, sizeof name, "%s %06ld.txt", kStems[cs][2], i + 1);
      int fd = openat(dfd, name, O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0) Die("cannot create", name);
      close(fd);
    }
    if (d < top) {
      topfd[d] = dfd;
    } else {
      close(dfd);
    }
  }
  for (long d = 0; d < top && d < dirs; ++d) close(topfd[d]);
  free(topfd);
  close(rootfd);
  return 0;
}
