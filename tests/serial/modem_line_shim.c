// Preloaded into a program under test: gives pseudo-terminal slaves the
// RTS and DTR lines they lack, and writes every event on them, one a line,
// to the file named by MORVANE_MODEM_LOG:
//   open                       the port opened; like a serial port, both lines go high
//   RTS 1, RTS 0, DTR 1, DTR 0 a line raised or dropped (TIOCMBIS/TIOCMBIC/TIOCMSET)
//   get-settings               tcgetattr
//   set-settings [hupcl] [crtscts]   tcsetattr, with the flags it leaves set
//   close [hupcl]              closed; with hupcl both lines dropped
// Everything it calls is async-signal-safe, as the program may change the
// lines from a signal handler.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

// Descriptors index both arrays directly, so each use checks this bound first; a number of 4096 or
// more goes to the real calls untracked and unlogged.
#define MAX_FDS 4096

// Set only in Opened and cleared in close. State belongs to the descriptor number, so a duplicate
// made with dup is not tracked.
static unsigned char tracked[MAX_FDS];
// Holds TIOCM_RTS and TIOCM_DTR bits in the form TIOCMGET hands back.
static int lines[MAX_FDS];

static int (*real_open)(const char*, int, ...);
static int (*real_open64)(const char*, int, ...);
static int (*real_openat)(int, const char*, int, ...);
static int (*real_openat64)(int, const char*, int, ...);
static int (*real___open_2)(const char*, int);
static int (*real___open64_2)(const char*, int);
static int (*real_close)(int);
static int (*real_ioctl)(int, unsigned long, ...);
static int (*real_tcgetattr)(int, struct termios*);
static int (*real_tcsetattr)(int, int, const struct termios*);

static void Resolve(void) {
  // real_close is looked up last, so once it is set all the other pointers are too; keep it last.
  // The wrappers call this themselves because another library's constructor may open a file before
  // Init has run.
  if (real_close) return;
  real_open = dlsym(RTLD_NEXT, "open");
  real_open64 = dlsym(RTLD_NEXT, "open64");
  real_openat = dlsym(RTLD_NEXT, "openat");
  real_openat64 = dlsym(RTLD_NEXT, "openat64");
  real___open_2 = dlsym(RTLD_NEXT, "__open_2");
  real___open64_2 = dlsym(RTLD_NEXT, "__open64_2");
  real_ioctl = dlsym(RTLD_NEXT, "ioctl");
  real_tcgetattr = dlsym(RTLD_NEXT, "tcgetattr");
  real_tcsetattr = dlsym(RTLD_NEXT, "tcsetattr");
  real_close = dlsym(RTLD_NEXT, "close");
}

// Looking the symbols up at load time keeps dlsym, which is not async-signal-safe, out of a later
// signal handler.
__attribute__((constructor)) static void Init(void) { Resolve(); }

static void Log(const char* text) {
  const char* path = getenv("MORVANE_MODEM_LOG");
  // Without a log path the lines are still simulated, just not recorded.
  if (!path || !*path) return;
  int saved = errno;
  // Raw system calls go round the wrappers here, so writing the log never re-enters them. O_APPEND
  // puts each event at the end even when several processes share the log.
  int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd >= 0) {
    char line[128];
    size_t n = strlen(text);
    // Text is cut to 126 of the 128 bytes, which leaves room for the newline.
    if (n > sizeof line - 2) n = sizeof line - 2;
    memcpy(line, text, n);
    line[n++] = '\n';
    (void)!syscall(SYS_write, fd, line, n);
    syscall(SYS_close, fd);
  }
  // The caller must see the errno of its own call, not one left by logging.
  errno = saved;
}

static int IsPtySlave(int fd) {
  struct stat st;
  // A failed open arrives as -1 and is turned away before fstat, which would overwrite its errno.
  if (fd < 0 || fd >= MAX_FDS || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
  // Linux gives Unix 98 pseudo-terminal slaves the major numbers 136 to 143.
  return major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

static int Opened(int fd) {
  if (IsPtySlave(fd)) {
    tracked[fd] = 1;
    lines[fd] = TIOCM_RTS | TIOCM_DTR;
    Log("open");
  }
  return fd;
}

// O_TMPFILE includes the O_DIRECTORY bit, so all its bits are compared; a plain O_DIRECTORY open
// would otherwise seem to carry a mode.
static int NeedsMode(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

// A macro because va_start works only inside the variadic function itself. The mode is read only
// when the flags promise one, since reading an absent argument is undefined.
#define MODE_ARG(flags, mode)            \
  mode_t mode = 0;                       \
  if (NeedsMode(flags)) {                \
    va_list ap;                          \
    va_start(ap, flags);                 \
    mode = (mode_t)va_arg(ap, int);      \
    va_end(ap);                          \
  }

int open(const char* path, int flags, ...) {
  Resolve();
  MODE_ARG(flags, mode);
  return Opened(real_open(path, flags, mode));
}
int open64(const char* path, int flags, ...) {
  Resolve();
  MODE_ARG(flags, mode);
  return Opened(real_open64(path, flags, mode));
}
int openat(int dir, const char* path, int flags, ...) {
  Resolve();
  MODE_ARG(flags, mode);
  return Opened(real_openat(dir, path, flags, mode));
}
int openat64(int dir, const char* path, int flags, ...) {
  Resolve();
  MODE_ARG(flags, mode);
  return Opened(real_openat64(dir, path, flags, mode));
}
// Fortified glibc headers turn some open calls without a mode into this one, so it has to be
// caught as well.
int __open_2(const char* path, int flags) {
  Resolve();
  return Opened(real___open_2(path, flags));
}
int __open64_2(const char* path, int flags) {
  Resolve();
  return Opened(real___open64_2(path, flags));
}

int close(int fd) {
  Resolve();
  if (fd >= 0 && fd < MAX_FDS && tracked[fd]) {
    struct termios t;
    // HUPCL must be read while the descriptor is still open, and through the real function so that
    // no get-settings event appears.
    int hupcl = real_tcgetattr(fd, &t) == 0 && (t.c_cflag & HUPCL);
    Log(hupcl ? "close hupcl" : "close");
    // Cleared before the real close, after which another thread may be given the same number.
    tracked[fd] = 0;
    lines[fd] = 0;
  }
  return real_close(fd);
}

// Logs each line named in the mask, RTS before DTR, even if it already had that level: the log
// shows requests, not only changes.
static void Change(int fd, int mask, int high) {
  static const struct {
    int bit;
    const char* up;
    const char* down;
  } names[] = {{TIOCM_RTS, "RTS 1", "RTS 0"}, {TIOCM_DTR, "DTR 1", "DTR 0"}};
  for (unsigned i = 0; i < sizeof names / sizeof names[0]; ++i) {
    if (!(mask & names[i].bit)) continue;
    if (high)
      lines[fd] |= names[i].bit;
    else
      lines[fd] &= ~names[i].bit;
    Log(high ? names[i].up : names[i].down);
  }
}

int ioctl(int fd, unsigned long request, ...) {
  Resolve();
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (fd < 0 || fd >= MAX_FDS || !tracked[fd]) return real_ioctl(fd, request, arg);
  int* bits = arg;
  switch (request) {
    case TIOCMGET:
      *bits = lines[fd];
      return 0;
    case TIOCMSET: {
      int both = TIOCM_RTS | TIOCM_DTR;
      // TIOCMSET states both lines, so both are logged, raised ones first: with only TIOCM_RTS in
      // *bits, "RTS 1" is followed by "DTR 0".
      Change(fd, *bits & both, 1);
      Change(fd, ~*bits & both, 0);
      return 0;
    }
    case TIOCMBIS:
      Change(fd, *bits, 1);
      return 0;
    case TIOCMBIC:
      Change(fd, *bits, 0);
      return 0;
    default:
      return real_ioctl(fd, request, arg);
  }
}

int tcgetattr(int fd, struct termios* t) {
  Resolve();
  if (fd >= 0 && fd < MAX_FDS && tracked[fd]) Log("get-settings");
  return real_tcgetattr(fd, t);
}

int tcsetattr(int fd, int when, const struct termios* t) {
  Resolve();
  if (fd >= 0 && fd < MAX_FDS && tracked[fd]) {
    char text[64] = "set-settings";
    if (t->c_cflag & HUPCL) strcat(text, " hupcl");
    if (t->c_cflag & CRTSCTS) strcat(text, " crtscts");
    // Logged before the real call, so a request that then fails is in the log too.
    Log(text);
  }
  return real_tcsetattr(fd, when, t);
}
