/* The yardstick for the scanner's speed: the least a program can do to make
 * the same decision. THREADS threads take the files of LIST (one path a line)
 * in turn and walk each with pread from the third byte on, by code and length
 * pairs through the scan data too, up to an end of image or the file's end;
 * APP13 and comment segments are read once and searched for "Photoshop".
 * It prints how many files hold the text, and nothing per file.
 *
 *   bench_reference_walk THREADS LIST
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char** paths;
static size_t count;
static atomic_size_t next_file;
static atomic_size_t found;

static int holds_trace(int fd, off_t size) {
  static const char needle[] = "Photoshop";
  unsigned char step[4];
  unsigned char segment[65536];
  off_t position = 2;
  while (size - position >= 2) {
    ssize_t got = pread(fd, step, 4, position);
    if (got < 2) return 0;
    unsigned code = step[0] << 8 | step[1];
    if (code == 0xFFD9 || got < 4) return 0;
    position += 2;
    size_t length = (size_t)(step[2] << 8 | step[3]);
    if (code == 0xFFED || code == 0xFFFE) {
      size_t wanted = length < (size_t)(size - position) ? length : (size_t)(size - position);
      if (pread(fd, segment, wanted, position) != (ssize_t)wanted) return 0;
      if (memmem(segment, wanted, needle, sizeof needle - 1) != NULL) return 1;
    }
    if ((off_t)length >= size - position) return 0;
    position += (off_t)length;
  }
  return 0;
}

static void* work(void* unused) {
  (void)unused;
  for (;;) {
    size_t i = atomic_fetch_add(&next_file, 1);
    if (i >= count) return NULL;
    int fd = open(paths[i], O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat info;
    unsigned char start[2];
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && pread(fd, start, 2, 0) == 2 &&
        start[0] == 0xFF && start[1] == 0xD8) {
      posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
      if (holds_trace(fd, info.st_size)) atomic_fetch_add(&found, 1);
    }
    close(fd);
  }
}

int main(int argc, char* argv[]) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s THREADS LIST\n", argv[0]);
    return 2;
  }
  int threads = atoi(argv[1]);
  FILE* list = fopen(argv[2], "r");
  if (threads < 1 || list == NULL) return 2;
  size_t room = 1024;
  paths = malloc(room * sizeof *paths);
  char* line = NULL;
  size_t line_room = 0;
  ssize_t length;
  while ((length = getline(&line, &line_room, list)) > 0) {
    if (line[length - 1] == '\n') line[length - 1] = '\0';
    if (count == room) paths = realloc(paths, (room *= 2) * sizeof *paths);
    paths[count++] = strdup(line);
  }
  fclose(list);
  pthread_t* ids = malloc((size_t)threads * sizeof *ids);
  for (int i = 0; i < threads; ++i) pthread_create(&ids[i], NULL, work, NULL);
  for (int i = 0; i < threads; ++i) pthread_join(ids[i], NULL);
  printf("%zu\n", (size_t)atomic_load(&found));
  return 0;
}
