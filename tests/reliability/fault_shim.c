/*
 * The executable's own definitions of these calls take precedence over libc's for the
 * library and for libstdc++ (and over ASan's interceptors, which RTLD_NEXT then reaches).
 * glibc's stdio opens and closes descriptors internally, out of reach, so fopen and fclose
 * are interposed as well and descriptors are followed by number.
 */
#undef _FORTIFY_SOURCE /* its inline open() would clash with the definition here */
#define _GNU_SOURCE
#include "fault_shim.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

/* Stands in for libc's file calls and makes a chosen one fail, or kills the process around it.
   Opening calls mark descriptors of files under the root; later calls on marked descriptors, and
   path calls that touch the root, are counted by class and may be failed, while the rest go
   straight to libc. Set the root and the watched path before the files are opened, since marks are
   made at opening; then arm, run, read the counters and disarm. The counters are plain variables,
   so exact numbers need one thread at a time. */
enum { MAX_FD = 65536, MAX_KEPT = 4096 };
/* Killing before a call needs no value here, as beforeCall does it itself; KILL_AFTER lets the
   call run first. */
enum Action { PERFORM, FAIL, KILL_AFTER };

static char root[PATH_MAX];
/* Zero until a root is set, and then no path counts as under it. */
static size_t rootLength;
static char watch[PATH_MAX];
static unsigned char tracked[MAX_FD];
static unsigned char watched[MAX_FD];

static int armed;
static enum KxfClass faultClass;
static enum KxfMode faultMode;
static long faultN;
static int faultError;
static long counts[KXF_CLASSES];
static long injected;
/* Failures of calls that were really made while armed; injected ones are counted apart. */
static long realFailures;
static int watchSeen;
/* Copy of the counts at the first write to the watched file, valid only once watchSeen is 1. */
static long beforeWatched[KXF_CLASSES];

/* What a failed close left open, closed for real on disarm. */
static int keptFds[MAX_KEPT];
static int keptFdCount;
static FILE* keptFiles[MAX_KEPT];
static int keptFileCount;

/* Resolved on first use: dlsym may allocate, which is fine once the process runs. */
static void* resolve(void** slot, const char* name) {
    /* Two threads may both look the name up, which does no harm: both store the same address. */
    void* function = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (function == NULL) {
        /* RTLD_NEXT skips the executable's own definition; an ordinary lookup would find that one
           and recurse. */
        function = dlsym(RTLD_NEXT, name);
        __atomic_store_n(slot, function, __ATOMIC_RELEASE);
    }
    return function;
}

/* Gives each wrapper its own cached slot and a pointer of the right type. &name is the wrapper
   itself, but only its type is used. */
#define REAL(name)                   \
    static void* real_##name##_slot; \
    __typeof__(&name) real_##name = (__typeof__(&name))resolve(&real_##name##_slot, #name)

/* Compares text and resolves neither links nor "..", so the root must be absolute and spelled as
   the paths will be. With root /tmp/w, /tmp/w/a.kx and /tmp/w match, but /tmp/work/a does not,
   because the character after the prefix must be a slash or the end. */
static int underRoot(const char* path) {
    char joined[PATH_MAX];
    if (rootLength == 0 || path == NULL) return 0;
    if (path[0] != '/') {
        if (getcwd(joined, sizeof joined) == NULL) return 0;
        size_t used = strlen(joined);
        /* One extra byte is for the slash and one for the terminator. */
        if (used + 1 + strlen(path) + 1 > sizeof joined) return 0;
        joined[used] = '/';
        strcpy(joined + used + 1, path);
        path = joined;
    }
    return strncmp(path, root, rootLength) == 0 &&
           (path[rootLength] == '/' || path[rootLength] == '\0');
}

/* A path relative to a directory descriptor other than the working directory is not
 * followed; the library passes whole paths. */
static int atUnderRoot(int directory, const char* path) {
    return (path != NULL && path[0] == '/') || directory == AT_FDCWD ? underRoot(path) : 0;
}

/* Both marks are always rewritten, because descriptor numbers are reused and an old mark would
   otherwise pass to an unrelated file. The watched path must match exactly as the opener spelled
   it. */
static void track(int fd, const char* path) {
    if (fd < 0 || fd >= MAX_FD) return;
    tracked[fd] = (unsigned char)underRoot(path);
    watched[fd] = (unsigned char)(tracked[fd] && watch[0] != '\0' && strcmp(path, watch) == 0);
}

static int isTracked(int fd) {
    return fd >= 0 && fd < MAX_FD && tracked[fd];
}

static void untrack(int fd) {
    if (fd >= 0 && fd < MAX_FD) tracked[fd] = watched[fd] = 0;
}

static enum Action beforeCall(enum KxfClass cls) {
    /* Calls made while disarmed are not counted, so setup work does not shift the numbering. */
    if (!armed) return PERFORM;
    /* Numbers start at 1 and are kept for all classes, not just the one being failed. With n = 3,
       KXF_FAIL_ONCE fails the third call and lets the fourth through, while KXF_FAIL_FROM fails
       the third and those after it. */
    const long n = ++counts[cls];
    if (cls != faultClass) return PERFORM;
    switch (faultMode) {
        case KXF_COUNT:
            break;
        case KXF_FAIL_ONCE:
            if (n == faultN) {
                ++injected;
                return FAIL;
            }
            break;
        case KXF_FAIL_FROM:
            if (n >= faultN) {
                ++injected;
                return FAIL;
            }
            break;
        case KXF_KILL_BEFORE:
            /* SIGKILL cannot be caught, so no buffer is flushed and no destructor runs; the files
               stay as a sudden death leaves them. */
            if (n == faultN) raise(SIGKILL);
            break;
        case KXF_KILL_AFTER:
            if (n == faultN) return KILL_AFTER;
            break;
    }
    return PERFORM;
}

static int failWith(enum KxfClass cls) {
    /* Only writes take the error chosen at arming, for instance a full disk; the other classes
       report EIO. */
    errno = cls == KXF_WRITE ? faultError : EIO;
    return -1;
}

static void after(enum Action action, int failed) {
    if (armed && failed) ++realFailures;
    if (action == KILL_AFTER) raise(SIGKILL);
}

/* Runs before beforeCall, so the copied counts leave out the watched write itself and are taken
   even when that write is made to fail. The caller has already checked the range of fd. */
static void noteWrite(int fd) {
    if (!armed || watchSeen || !watched[fd]) return;
    watchSeen = 1;
    memcpy(beforeWatched, counts, sizeof counts);
}

/* Trailing slashes are cut because underRoot expects the separator right after the prefix:
   /tmp/w// is kept as /tmp/w, length 6. */
void kxf_set_root(const char* directory) {
    size_t length = strlen(directory);
    while (length > 1 && directory[length - 1] == '/') --length;
    if (length >= sizeof root) length = sizeof root - 1;
    memcpy(root, directory, length);
    root[length] = '\0';
    rootLength = length;
}

void kxf_set_watch(const char* path) {
    strncpy(watch, path, sizeof watch - 1);
    /* strncpy adds no terminator when the path fills the space. */
    watch[sizeof watch - 1] = '\0';
}

/* Clears the results of the last run but keeps the marks, so files opened before arming are
   followed too. armed is set last, after the new settings are in place. */
void kxf_arm(enum KxfClass cls, enum KxfMode mode, long n, int error) {
    memset(counts, 0, sizeof counts);
    injected = 0;
    realFailures = 0;
    watchSeen = 0;
    faultClass = cls;
    faultMode = mode;
    faultN = n;
    faultError = error;
    armed = 1;
}

void kxf_disarm(void) {
    REAL(close);
    REAL(fclose);
    /* Comes first, so that the closes below are neither counted nor failed. The counters keep
       their values and can still be read afterwards. */
    armed = 0;
    for (int i = 0; i < keptFileCount; ++i) {
        /* The number must be read before fclose, after which the stream is gone. */
        untrack(fileno(keptFiles[i]));
        real_fclose(keptFiles[i]);
    }
    keptFileCount = 0;
    for (int i = 0; i < keptFdCount; ++i) {
        untrack(keptFds[i]);
        real_close(keptFds[i]);
    }
    keptFdCount = 0;
}

long kxf_count(enum KxfClass cls) {
    return counts[cls];
}

long kxf_injected(void) {
    return injected;
}

long kxf_real_failures(void) {
    return realFailures;
}

long kxf_before_watched_write(enum KxfClass cls) {
    /* -1 means the watched file was not written, which 0 could not say: 0 means no call of this
       class came before it. */
    return watchSeen ? beforeWatched[cls] : -1;
}

/* Opening: followed, never failed. */

static mode_t modeArgument(int flags, va_list arguments) {
    /* The mode is present only with these flags, and reading an argument that was not passed is
       undefined. O_TMPFILE shares a bit with O_DIRECTORY, so all its bits are compared; otherwise
       opening a plain directory would look like it. */
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

int open(const char* path, int flags, ...) {
    REAL(open);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    const int fd = real_open(path, flags, mode);
    /* After a failed open, track returns at once on the negative number, so errno reaches the
       caller unchanged. */
    track(fd, path);
    return fd;
}

int open64(const char* path, int flags, ...) {
    REAL(open64);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    const int fd = real_open64(path, flags, mode);
    track(fd, path);
    return fd;
}

int openat(int directory, const char* path, int flags, ...) {
    REAL(openat);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    const int fd = real_openat(directory, path, flags, mode);
    if (fd >= 0 && fd < MAX_FD) {
        track(fd, path);
        /* track reads a relative path from the working directory, which is wrong for another
           directory descriptor, so the mark is taken back. */
        if (!atUnderRoot(directory, path)) untrack(fd);
    }
    return fd;
}

int openat64(int directory, const char* path, int flags, ...) {
    REAL(openat64);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    const int fd = real_openat64(directory, path, flags, mode);
    if (fd >= 0 && fd < MAX_FD) {
        track(fd, path);
        if (!atUnderRoot(directory, path)) untrack(fd);
    }
    return fd;
}

int creat(const char* path, mode_t mode) {
    REAL(creat);
    const int fd = real_creat(path, mode);
    track(fd, path);
    return fd;
}

int creat64(const char* path, mode_t mode) {
    REAL(creat64);
    const int fd = real_creat64(path, mode);
    track(fd, path);
    return fd;
}

FILE* fopen(const char* path, const char* mode) {
    REAL(fopen);
    FILE* file = real_fopen(path, mode);
    /* stdio opens the file out of reach of open above, so the mark is set from the stream's
       descriptor. */
    if (file != NULL) track(fileno(file), path);
    return file;
}

FILE* fopen64(const char* path, const char* mode) {
    REAL(fopen64);
    FILE* file = real_fopen64(path, mode);
    if (file != NULL) track(fileno(file), path);
    return file;
}

/* Writing */

#define FD_CALL(cls, fd, call)                      \
    do {                                            \
        if (!isTracked(fd)) return call;            \
        if (cls == KXF_WRITE) noteWrite(fd);        \
        const enum Action action = beforeCall(cls); \
        if (action == FAIL) return failWith(cls);   \
        const __typeof__(call) result = call;       \
        after(action, result < 0);                  \
        return result;                              \
    } while (0)

ssize_t write(int fd, const void* buffer, size_t count) {
    REAL(write);
    /* FD_CALL names the real call twice but runs it at most once: directly for unmarked
       descriptors, or after beforeCall has agreed. On an injected failure nothing is written and
       the result is -1. */
    FD_CALL(KXF_WRITE, fd, real_write(fd, buffer, count));
}

ssize_t writev(int fd, const struct iovec* vector, int count) {
    REAL(writev);
    /* Counts as one write, however many buffers it gathers. */
    FD_CALL(KXF_WRITE, fd, real_writev(fd, vector, count));
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    REAL(pwrite);
    FD_CALL(KXF_WRITE, fd, real_pwrite(fd, buffer, count, offset));
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
    REAL(pwrite64);
    /* The 64-bit names are separate symbols, so each needs its own wrapper; callers use one or the
       other, depending on how they were built. */
    FD_CALL(KXF_WRITE, fd, real_pwrite64(fd, buffer, count, offset));
}

ssize_t pwritev(int fd, const struct iovec* vector, int count, off_t offset) {
    REAL(pwritev);
    FD_CALL(KXF_WRITE, fd, real_pwritev(fd, vector, count, offset));
}

/* Reading */

ssize_t read(int fd, void* buffer, size_t count) {
    REAL(read);
    /* A failed read gives -1 and not 0, which would look like the end of the file. */
    FD_CALL(KXF_READ, fd, real_read(fd, buffer, count));
}

ssize_t readv(int fd, const struct iovec* vector, int count) {
    REAL(readv);
    FD_CALL(KXF_READ, fd, real_readv(fd, vector, count));
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    REAL(pread);
    FD_CALL(KXF_READ, fd, real_pread(fd, buffer, count, offset));
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    REAL(pread64);
    FD_CALL(KXF_READ, fd, real_pread64(fd, buffer, count, offset));
}

ssize_t preadv(int fd, const struct iovec* vector, int count, off_t offset) {
    REAL(preadv);
    FD_CALL(KXF_READ, fd, real_preadv(fd, vector, count, offset));
}

/* Seeking and syncing */

off_t lseek(int fd, off_t offset, int whence) {
    REAL(lseek);
    /* Asking for the current position is a seek too, so it is counted and can fail like the
       others. */
    FD_CALL(KXF_LSEEK, fd, real_lseek(fd, offset, whence));
}

off64_t lseek64(int fd, off64_t offset, int whence) {
    REAL(lseek64);
    FD_CALL(KXF_LSEEK, fd, real_lseek64(fd, offset, whence));
}

int fsync(int fd) {
    REAL(fsync);
    FD_CALL(KXF_FSYNC, fd, real_fsync(fd));
}

int fdatasync(int fd) {
    REAL(fdatasync);
    /* Shares the class of fsync, so one sweep covers both ways of syncing. */
    FD_CALL(KXF_FSYNC, fd, real_fdatasync(fd));
}

/* Closing: a failed close performs nothing, so the descriptor stays open until disarm. */

int close(int fd) {
    REAL(close);
    if (!isTracked(fd)) return real_close(fd);
    const enum Action action = beforeCall(KXF_CLOSE);
    if (action == FAIL) {
        /* The mark stays on, so later calls on this descriptor are still counted, and its number
           cannot be reused before disarm. */
        if (keptFdCount < MAX_KEPT) keptFds[keptFdCount++] = fd;
        return failWith(KXF_CLOSE);
    }
    /* Done before the real close: afterwards another thread could be given the number, and its new
       mark would be wiped. */
    untrack(fd);
    const int result = real_close(fd);
    after(action, result < 0);
    return result;
}

int fclose(FILE* file) {
    REAL(fclose);
    const int fd = fileno(file);
    if (!isTracked(fd)) return real_fclose(file);
    const enum Action action = beforeCall(KXF_CLOSE);
    if (action == FAIL) {
        /* The stream stays open with whatever it has buffered, which is written only when disarm
           closes it. */
        if (keptFileCount < MAX_KEPT) keptFiles[keptFileCount++] = file;
        return failWith(KXF_CLOSE);
    }
    untrack(fd);
    const int result = real_fclose(file);
    after(action, result < 0);
    return result;
}

/* Calls by path */

#define PATH_CALL(cls, watchedCall, call)           \
    do {                                            \
        if (!(watchedCall)) return call;            \
        const enum Action action = beforeCall(cls); \
        if (action == FAIL) return failWith(cls);   \
        const int result = call;                    \
        after(action, result < 0);                  \
        return result;                              \
    } while (0)

int rename(const char* from, const char* to) {
    REAL(rename);
    /* One end under the root is enough, so moves into it and out of it both count. */
    PATH_CALL(KXF_RENAME, underRoot(from) || underRoot(to), real_rename(from, to));
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
    REAL(renameat);
    PATH_CALL(KXF_RENAME, atUnderRoot(fromDirectory, from) || atUnderRoot(toDirectory, to),
              real_renameat(fromDirectory, from, toDirectory, to));
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to,
              unsigned int flags) {
    REAL(renameat2);
    PATH_CALL(KXF_RENAME, atUnderRoot(fromDirectory, from) || atUnderRoot(toDirectory, to),
              real_renameat2(fromDirectory, from, toDirectory, to, flags));
}

int link(const char* from, const char* to) {
    REAL(link);
    /* Counted with the renames, since a link also puts a file in place under a new name. */
    PATH_CALL(KXF_RENAME, underRoot(from) || underRoot(to), real_link(from, to));
}

int linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) {
    REAL(linkat);
    PATH_CALL(KXF_RENAME, atUnderRoot(fromDirectory, from) || atUnderRoot(toDirectory, to),
              real_linkat(fromDirectory, from, toDirectory, to, flags));
}

int unlink(const char* path) {
    REAL(unlink);
    PATH_CALL(KXF_UNLINK, underRoot(path), real_unlink(path));
}

int unlinkat(int directory, const char* path, int flags) {
    REAL(unlinkat);
    PATH_CALL(KXF_UNLINK, atUnderRoot(directory, path), real_unlinkat(directory, path, flags));
}

int remove(const char* path) {
    REAL(remove);
    /* Shares the class of unlink, and covers empty directories as well as files. */
    PATH_CALL(KXF_UNLINK, underRoot(path), real_remove(path));
}
