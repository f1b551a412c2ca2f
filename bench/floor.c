/* The floor: the least a replacement and a restore of a tree can cost on
 * Linux, the yardstick the benchmark holds rnmap against. It makes the same
 * system calls rnmap must make, and nothing else: a depth-first getdents64
 * walk, one write per record line, one renameat2(RENAME_NOREPLACE) per
 * replaced name (a directory after its contents), and for the restore one
 * read of each record file and one rename per line. It writes and reads the
 * record format that rnmap uses, so each restores what the other replaced.
 *
 *   rnmap_floor replace DIR         replaces every name that is not 8.3;
 *                                   one record, DIR/___RNMAP.INF
 *   rnmap_floor restore [-r] [-j] DIR
 *                                   restores DIR/___RNMAP.INF (and, with -r,
 *                                   the record of every subdirectory); -j
 *                                   reads the records as Shift-JIS, so that
 *                                   a trail byte 0x5C is no separator
 *   rnmap_floor walk DIR            the bare walk: lists every directory and
 *                                   prints the number of entries
 *
 * Exit status 0 when everything was done, 1 when an entry failed (reported
 * on stderr), 2 on a usage error or when the run could not start. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define INFO_NAME "___RNMAP.INF"
#define MAX_LEVELS 64
#define MAX_PATH 4096

struct Dirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

typedef struct {
  char* data;
  size_t len;
  size_t cap;
} Buf;

/* One listing buffer per level, kept from one directory to the next, so a
 * run allocates only while its largest directories grow them. */
static Buf g_levels[MAX_LEVELS];
static int g_failed;
static int g_sjis;
static unsigned long g_counter;
static unsigned long g_renamed;
static unsigned long g_entries;
static int g_info = -1;
static off_t g_info_len; /* bytes of the record so far */
/* The directory part of a record line: old names, each followed by '\'. */
static char g_prefix[MAX_PATH];
static size_t g_prefix_len;

static void Fail(const char* what, const char* a, const char* b, int err) {
  fprintf(stderr, "rnmap_floor: %s %s%s%s: %s\n", what, a, b ? " -> " : "", b ? b : "",
          strerror(err));
  g_failed = 1;
}

static void Grow(Buf* b, size_t need) {
  if (b->cap - b->len >= need) return;
  size_t cap = b->cap ? b->cap : 65536;
  while (cap - b->len < need) cap *= 2;
  char* p = realloc(b->data, cap);
  if (p == NULL) {
    fputs("rnmap_floor: out of memory\n", stderr);
    exit(2);
  }
  b->data = p;
  b->cap = cap;
}

/* The whole listing of `fd` into `b`: renaming while a listing is read may
 * show an entry twice, so every directory is read to its end first. */
static int ReadListing(int fd, Buf* b) {
  b->len = 0;
  for (;;) {
    Grow(b, 32768);
    ssize_t n = getdents64(fd, b->data + b->len, b->cap - b->len);
    if (n < 0) return -1;
    if (n == 0) return 0;
    b->len += (size_t)n;
  }
}

static int IsDot(const char* n) { return n[0] == '.' && (!n[1] || (n[1] == '.' && !n[2])); }

static int IsDir(int dfd, const struct Dirent64* e) {
  if (e->d_type != DT_UNKNOWN) return e->d_type == DT_DIR;
  struct stat st;
  return fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

static int BadByte(char c) {
  return c == ' ' || c == '+' || c == ',' || c == ';' || c == '=' || c == '[' || c == ']';
}

/* True unless `name` is a plain 8.3 name: a base of 1-8 bytes, at most one
 * dot, an extension of at most 3 bytes, no blank or separator punctuation. */
static int NeedsReplace(const char* name, size_t len) {
  const char* dot = memchr(name, '.', len);
  size_t base = dot ? (size_t)(dot - name) : len;
  size_t ext = dot ? len - base - 1 : 0;
  if (base == 0 || base > 8 || ext > 3) return 1;
  if (dot && memchr(dot + 1, '.', ext)) return 1;
  for (size_t i = 0; i < len; ++i) {
    if (BadByte(name[i])) return 1;
  }
  return 0;
}

/* "___%05lu" and the old extension when it is 1-3 plain bytes. */
static size_t MakeNewName(const char* name, size_t len, char* out) {
  unsigned long n = ++g_counter;
  char digits[24];
  size_t nd = 0;
  do {
    digits[nd++] = (char)('0' + n % 10);
    n /= 10;
  } while (n);
  while (nd < 5) digits[nd++] = '0';
  size_t o = 0;
  out[o++] = '_';
  out[o++] = '_';
  out[o++] = '_';
  while (nd) out[o++] = digits[--nd];
  const char* dot = memrchr(name, '.', len);
  if (dot && dot != name) {
    size_t ext = len - (size_t)(dot - name) - 1;
    int ok = ext >= 1 && ext <= 3;
    for (size_t i = 1; ok && i <= ext; ++i) ok = !BadByte(dot[i]);
    if (ok) {
      memcpy(out + o, dot, ext + 1);
      o += ext + 1;
    }
  }
  out[o] = 0;
  return o;
}

/* "prefix+old\tprefix+new\r\n", in one write, so that the line is on record
 * before its rename happens. */
static int WriteLine(const char* old, size_t old_len, const char* nw, size_t new_len,
                     size_t* line_len) {
  char line[2 * MAX_PATH + 8];
  size_t o = 0;
  if (2 * g_prefix_len + old_len + new_len + 3 > sizeof line) {
    errno = ENAMETOOLONG;
    return -1;
  }
  memcpy(line + o, g_prefix, g_prefix_len);
  o += g_prefix_len;
  memcpy(line + o, old, old_len);
  o += old_len;
  line[o++] = '\t';
  memcpy(line + o, g_prefix, g_prefix_len);
  o += g_prefix_len;
  memcpy(line + o, nw, new_len);
  o += new_len;
  line[o++] = '\r';
  line[o++] = '\n';
  ssize_t w = write(g_info, line, o);
  if (w != (ssize_t)o) {
    if (w >= 0) errno = ENOSPC;
    return -1;
  }
  *line_len = o;
  return 0;
}

/* A line whose rename did not happen must not stay: a restore would rename
 * whatever else carries that new name later. */
static void TakeLineBack(size_t line_len) {
  g_info_len -= (off_t)line_len;
  if (ftruncate(g_info, g_info_len) != 0 || lseek(g_info, g_info_len, SEEK_SET) < 0) {
    Fail("cannot take back a record line in", INFO_NAME, NULL, errno);
    exit(1);
  }
}

static void ReplaceDir(int dfd, int level) {
  if (level >= MAX_LEVELS) {
    Fail("too deep at", g_prefix, NULL, ELOOP);
    return;
  }
  Buf* b = &g_levels[level];
  if (ReadListing(dfd, b) != 0) {
    Fail("cannot list", g_prefix, NULL, errno);
    return;
  }
  for (size_t off = 0; off < b->len;) {
    struct Dirent64* e = (struct Dirent64*)(b->data + off);
    off += e->d_reclen;
    const char* name = e->d_name;
    if (IsDot(name) || (level == 0 && strcmp(name, INFO_NAME) == 0)) continue;
    size_t len = strlen(name);
    int dir = IsDir(dfd, e);
    char nw[40];
    size_t new_len = 0, line_len = 0;
    int replace = NeedsReplace(name, len);
    if (replace) {
      new_len = MakeNewName(name, len, nw);
      if (WriteLine(name, len, nw, new_len, &line_len) != 0) {
        Fail("cannot write a record line for", name, NULL, errno);
        exit(1);
      }
      g_info_len += (off_t)line_len;
    }
    if (dir) {
      int sub = openat(dfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 || g_prefix_len + len + 1 >= sizeof g_prefix) {
        Fail("cannot enter", name, NULL, sub < 0 ? errno : ENAMETOOLONG);
      } else {
        size_t saved = g_prefix_len;
        memcpy(g_prefix + g_prefix_len, name, len);
        g_prefix_len += len;
        g_prefix[g_prefix_len++] = '\\';
        g_prefix[g_prefix_len] = 0;
        ReplaceDir(sub, level + 1);
        g_prefix_len = saved;
        g_prefix[g_prefix_len] = 0;
      }
      if (sub >= 0) close(sub);
    }
    if (!replace) continue;
    if (renameat2(dfd, name, dfd, nw, RENAME_NOREPLACE) != 0) {
      Fail("cannot rename", name, nw, errno);
      /* A directory's line has the lines of its contents behind it; it
       * stays, harmless, as nothing carries its new name. */
      if (!dir) TakeLineBack(line_len);
    } else {
      ++g_renamed;
    }
  }
}

/* Turns a recorded name ('\' between directories) into a relative path. */
static void ToPath(char* s) {
  for (; *s; ++s) {
    unsigned char c = (unsigned char)*s;
    if (g_sjis && ((c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc)) && s[1]) {
      ++s;
    } else if (c == '\\') {
      *s = '/';
    }
  }
}

static void RestoreOne(int dfd, char* old, char* nw) {
  ToPath(old);
  ToPath(nw);
  if (renameat2(dfd, nw, dfd, old, RENAME_NOREPLACE) == 0) {
    ++g_renamed;
  } else if (errno != ENOENT) {
    Fail("cannot rename", nw, old, errno);
  }
}

/* Reads the record of directory `dfd` whole and renames each line back, in
 * file order: a directory's line comes before the lines inside it. */
static void RestoreRecord(int dfd, const char* where) {
  int fd = openat(dfd, INFO_NAME, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) Fail("cannot open the record in", where, NULL, errno);
    return;
  }
  struct stat st;
  Buf b = {0, 0, 0};
  if (fstat(fd, &st) != 0) {
    Fail("cannot read the record in", where, NULL, errno);
    close(fd);
    return;
  }
  Grow(&b, (size_t)st.st_size + 1);
  while (b.len < (size_t)st.st_size) {
    ssize_t n = read(fd, b.data + b.len, (size_t)st.st_size - b.len);
    if (n <= 0) break;
    b.len += (size_t)n;
  }
  close(fd);
  char* cols[2] = {b.data, NULL};
  size_t lens[2] = {0, 0};
  char col0[MAX_PATH], col1[MAX_PATH];
  int c = 0;
  for (size_t i = 0; i < b.len; ++i) {
    char ch = b.data[i];
    if (ch == '\r') {
      if (c == 1 && lens[0] && lens[1] && lens[0] < MAX_PATH && lens[1] < MAX_PATH) {
        memcpy(col0, cols[0], lens[0]);
        col0[lens[0]] = 0;
        memcpy(col1, cols[1], lens[1]);
        col1[lens[1]] = 0;
        RestoreOne(dfd, col0, col1);
      } else {
        Fail("bad record line in", where, NULL, EINVAL);
      }
      c = 0;
      cols[0] = b.data + i + 1;
      lens[0] = 0;
    } else if (ch == '\n' && c == 0 && lens[0] == 0) {
      cols[0] = b.data + i + 1;
    } else if (ch == '\t') {
      c = 1;
      cols[1] = b.data + i + 1;
      lens[1] = 0;
    } else {
      ++lens[c];
    }
  }
  free(b.data);
}

/* Depth first, each directory's record restored before its listing is read,
 * so its subdirectories are found under their old names. */
static void RestoreWalk(int dfd, int level) {
  if (level >= MAX_LEVELS) return;
  Buf* b = &g_levels[level];
  if (ReadListing(dfd, b) != 0) {
    Fail("cannot list a directory at level", level ? "below" : "top", NULL, errno);
    return;
  }
  for (size_t off = 0; off < b->len;) {
    struct Dirent64* e = (struct Dirent64*)(b->data + off);
    off += e->d_reclen;
    if (IsDot(e->d_name) || !IsDir(dfd, e)) continue;
    int sub = openat(dfd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      Fail("cannot enter", e->d_name, NULL, errno);
      continue;
    }
    RestoreRecord(sub, e->d_name);
    RestoreWalk(sub, level + 1);
    close(sub);
  }
}

static void Walk(int dfd, int level) {
  if (level >= MAX_LEVELS) return;
  Buf* b = &g_levels[level];
  if (ReadListing(dfd, b) != 0) {
    Fail("cannot list a directory at level", level ? "below" : "top", NULL, errno);
    return;
  }
  for (size_t off = 0; off < b->len;) {
    struct Dirent64* e = (struct Dirent64*)(b->data + off);
    off += e->d_reclen;
    if (IsDot(e->d_name)) continue;
    ++g_entries;
    if (!IsDir(dfd, e)) continue;
    int sub = openat(dfd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      Fail("cannot enter", e->d_name, NULL, errno);
      continue;
    }
    Walk(sub, level + 1);
    close(sub);
  }
}

static int Usage(void) {
  fputs(
      "usage: rnmap_floor replace DIR\n"
      "       rnmap_floor restore [-r] [-j] DIR\n"
      "       rnmap_floor walk DIR\n",
      stderr);
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const char* mode = argv[1];
  int subdirs = 0;
  int i = 2;
  for (; i < argc - 1; ++i) {
    if (strcmp(argv[i], "-r") == 0)
      subdirs = 1;
    else if (strcmp(argv[i], "-j") == 0)
      g_sjis = 1;
    else
      return Usage();
  }
  const char* dir = argv[i];
  int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) {
    fprintf(stderr, "rnmap_floor: cannot open %s: %s\n", dir, strerror(errno));
    return 2;
  }
  if (strcmp(mode, "replace") == 0) {
    g_info = openat(dfd, INFO_NAME, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (g_info < 0) {
      fprintf(stderr, "rnmap_floor: cannot create the record in %s: %s\n", dir, strerror(errno));
      return 2;
    }
    ReplaceDir(dfd, 0);
    if (close(g_info) != 0) Fail("cannot close the record in", dir, NULL, errno);
    printf("renamed %lu\n", g_renamed);
  } else if (strcmp(mode, "restore") == 0) {
    RestoreRecord(dfd, dir);
    if (subdirs) RestoreWalk(dfd, 0);
    printf("restored %lu\n", g_renamed);
  } else if (strcmp(mode, "walk") == 0) {
    Walk(dfd, 0);
    printf("entries %lu\n", g_entries);
  } else {
    return Usage();
  }
  return g_failed ? 1 : 0;
}
