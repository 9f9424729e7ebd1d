/* The yardstick for the scanner's speed: the least a program can do to make
 * the same decision and tell the user about every file. It walks each FOLDER
 * as the scanner does (depth first, each folder's names in byte order, links
 * to folders not followed, names ending in .jpg or .jpeg in any case), and
 * THREADS threads take the files as the walk finds them. A file of at most
 * 128 KiB is read whole with one pread; a larger one, with the kernel told
 * not to read ahead, by pread at each code and length pair from the third
 * byte on, through the scan data too, up to an end of image or the file's
 * end, its APP13 and comment segments read once. Those segments are searched
 * for "Photoshop". At the end it writes, in the walk's order, one line for
 * every file: its path and 1 when it holds the text, 0 when not, - when it
 * is not a JPEG or cannot be read. A file's walk ends at the first segment
 * that holds the text; with --to-the-end it goes on to the file's end, as a
 * program must that lists every kept segment.
 *
 *   bench_reference_walk [--to-the-end] THREADS FOLDER...
 */
#define _GNU_SOURCE
#include <ctype.h>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define WHOLE_LIMIT (128 * 1024)
#define BLOCK 4096
#define MAX_BLOCKS 65536

/* The walk appends paths in blocks that never move, so the threads can read
 * the ones already published while it goes on. */
static char** blocks[MAX_BLOCKS];
static char* verdicts[MAX_BLOCKS];
static atomic_size_t published;
static atomic_int walk_done;
static atomic_size_t next_file;
static int to_the_end;

static void publish(char* path) {
  size_t i = atomic_load_explicit(&published, memory_order_relaxed);
  if (i / BLOCK >= MAX_BLOCKS)
    return;
  if (i % BLOCK == 0) {
    blocks[i / BLOCK] = malloc(BLOCK * sizeof(char*));
    verdicts[i / BLOCK] = malloc(BLOCK);
  }
  blocks[i / BLOCK][i % BLOCK] = path;
  atomic_store_explicit(&published, i + 1, memory_order_release);
}

static int jpeg_name(const char* name) {
  size_t n = strlen(name);
  return (n >= 4 && strcasecmp(name + n - 4, ".jpg") == 0) ||
         (n >= 5 && strcasecmp(name + n - 5, ".jpeg") == 0);
}

static int by_name(const void* a, const void* b) {
  return strcmp(*(char* const*)a, *(char* const*)b);
}

static void walk(const char* folder) {
  DIR* dir = opendir(folder);
  if (dir == NULL)
    return;
  size_t count = 0, room = 256;
  char** names = malloc(room * sizeof *names);
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
      continue;
    unsigned char type = entry->d_type;
    if (type == DT_LNK || type == DT_UNKNOWN) {
      struct stat info;
      if (fstatat(dirfd(dir), name, &info, type == DT_LNK ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISDIR(info.st_mode)) {
        if (type == DT_LNK)
          continue;
        type = DT_DIR;
      }
    }
    if (type != DT_DIR && !jpeg_name(name))
      continue;
    if (count == room) {
      room *= 2;
      names = realloc(names, room * sizeof *names);
    }
    /* The type rides behind the name's end, so the sort keeps them together. */
    size_t length = strlen(name);
    names[count] = malloc(length + 2);
    memcpy(names[count], name, length + 1);
    names[count][length + 1] = (char)(type == DT_DIR);
    ++count;
  }
  closedir(dir);
  qsort(names, count, sizeof *names, by_name);
  size_t prefix = strlen(folder);
  int slash = prefix > 0 && folder[prefix - 1] != '/';
  for (size_t i = 0; i < count; ++i) {
    size_t length = strlen(names[i]);
    char* path = malloc(prefix + slash + length + 1);
    memcpy(path, folder, prefix);
    if (slash)
      path[prefix] = '/';
    memcpy(path + prefix + slash, names[i], length + 1);
    if (names[i][length + 1]) {
      walk(path);
      free(path);
    } else {
      publish(path);
    }
    free(names[i]);
  }
  free(names);
}

static const char needle[] = "Photoshop";

static int search(const unsigned char* bytes, size_t length) {
  return memmem(bytes, length, needle, sizeof needle - 1) != NULL;
}

/* The walk over a whole file in memory. */
static int holds_trace_whole(const unsigned char* bytes, size_t size) {
  size_t position = 2;
  int found = 0;
  while (size - position >= 2) {
    unsigned code = bytes[position] << 8 | bytes[position + 1];
    if (code == 0xFFD9 || size - position < 4)
      return found;
    position += 2;
    size_t length = (size_t)(bytes[position] << 8 | bytes[position + 1]);
    size_t rest = size - position;
    if ((code == 0xFFED || code == 0xFFFE) &&
        search(bytes + position, length < rest ? length : rest)) {
      found = 1;
      if (!to_the_end)
        return 1;
    }
    if (length >= rest)
      return found;
    position += length;
  }
  return found;
}

/* The walk by pread over a large file. */
static int holds_trace(int fd, off_t size) {
  unsigned char step[4];
  static _Thread_local unsigned char segment[65536];
  off_t position = 2;
  int found = 0;
  while (size - position >= 2) {
    ssize_t got = pread(fd, step, 4, position);
    if (got < 2)
      return found;
    unsigned code = step[0] << 8 | step[1];
    if (code == 0xFFD9 || got < 4)
      return found;
    position += 2;
    size_t length = (size_t)(step[2] << 8 | step[3]);
    if (code == 0xFFED || code == 0xFFFE) {
      size_t wanted = length < (size_t)(size - position) ? length : (size_t)(size - position);
      if (pread(fd, segment, wanted, position) != (ssize_t)wanted)
        return found;
      if (search(segment, wanted)) {
        found = 1;
        if (!to_the_end)
          return 1;
      }
    }
    if ((off_t)length >= size - position)
      return found;
    position += (off_t)length;
  }
  return found;
}

static char verdict_of(const char* path) {
  static _Thread_local unsigned char whole[WHOLE_LIMIT];
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return '-';
  struct stat info;
  char verdict = '-';
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 2) {
    if (info.st_size <= WHOLE_LIMIT) {
      size_t size = (size_t)info.st_size;
      if (pread(fd, whole, size, 0) == (ssize_t)size && whole[0] == 0xFF && whole[1] == 0xD8)
        verdict = holds_trace_whole(whole, size) ? '1' : '0';
    } else {
      unsigned char start[2];
      if (pread(fd, start, 2, 0) == 2 && start[0] == 0xFF && start[1] == 0xD8) {
        posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
        verdict = holds_trace(fd, info.st_size) ? '1' : '0';
      }
    }
  }
  close(fd);
  return verdict;
}

static void* work(void* unused) {
  (void)unused;
  for (;;) {
    size_t i = atomic_fetch_add(&next_file, 1);
    while (i >= atomic_load_explicit(&published, memory_order_acquire)) {
      if (atomic_load(&walk_done) && i >= atomic_load(&published))
        return NULL;
      sched_yield();
    }
    verdicts[i / BLOCK][i % BLOCK] = verdict_of(blocks[i / BLOCK][i % BLOCK]);
  }
}

int main(int argc, char* argv[]) {
  if (argc > 1 && strcmp(argv[1], "--to-the-end") == 0) {
    to_the_end = 1;
    ++argv;
    --argc;
  }
  if (argc < 3) {
    fprintf(stderr, "usage: %s [--to-the-end] THREADS FOLDER...\n", argv[0]);
    return 2;
  }
  int threads = atoi(argv[1]);
  if (threads < 1)
    return 2;
  pthread_t* ids = malloc((size_t)threads * sizeof *ids);
  for (int i = 0; i < threads; ++i)
    pthread_create(&ids[i], NULL, work, NULL);
  for (int i = 2; i < argc; ++i)
    walk(argv[i]);
  atomic_store(&walk_done, 1);
  for (int i = 0; i < threads; ++i)
    pthread_join(ids[i], NULL);
  size_t count = atomic_load(&published);
  for (size_t i = 0; i < count; ++i) {
    fputs(blocks[i / BLOCK][i % BLOCK], stdout);
    putchar(' ');
    putchar(verdicts[i / BLOCK][i % BLOCK]);
    putchar('\n');
  }
  return fflush(stdout) == 0 ? 0 : 2;
}
