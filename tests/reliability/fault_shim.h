/*
 * Fault injection for file calls, interposed inside the test executable: the library and
 * libstdc++ bind to these definitions, which forward to the real ones. Only calls on files
 * below the root directory are counted or failed, and only while armed.
 */
#ifndef KX_RELIABILITY_FAULT_SHIM_H
#define KX_RELIABILITY_FAULT_SHIM_H

#ifdef __cplusplus
extern "C" {
#endif

enum KxfClass {
    KXF_WRITE,  /* write, writev, pwrite, pwritev */
    KXF_READ,   /* read, readv, pread, preadv */
    KXF_LSEEK,  /* lseek, lseek64 */
    KXF_FSYNC,  /* fsync, fdatasync */
    KXF_CLOSE,  /* close, fclose */
    KXF_RENAME, /* rename, renameat, renameat2, link, linkat */
    KXF_UNLINK, /* unlink, unlinkat, remove */
    KXF_CLASSES
};

enum KxfMode {
    KXF_COUNT,       /* count only */
    KXF_FAIL_ONCE,   /* the Nth call fails */
    KXF_FAIL_FROM,   /* the Nth call and every later one fail */
    KXF_KILL_BEFORE, /* SIGKILL instead of performing the Nth call */
    KXF_KILL_AFTER   /* SIGKILL right after performing the Nth call */
};

/* Files below this absolute directory are the ones the shim watches. */
void kxf_set_root(const char* directory);
/* Counters are copied when the first write reaches a file opened under exactly this path. */
void kxf_set_watch(const char* path);
/* Resets the counters and starts counting; mode and n apply to calls of one class. A failed
 * call performs nothing and sets errno to error. */
void kxf_arm(enum KxfClass faultClass, enum KxfMode mode, long n, int error);
/* Stops counting and failing. Descriptors and streams whose close was failed are closed for
 * real now, so that a long sweep does not run out of descriptors. */
void kxf_disarm(void);

long kxf_count(enum KxfClass faultClass);
long kxf_injected(void);
/* Watched calls that were performed and failed, as on a really full disk. */
long kxf_real_failures(void);
/* Calls of the class made before the first write to the watched file; -1 if none. */
long kxf_before_watched_write(enum KxfClass faultClass);

#ifdef __cplusplus
}
#endif

#endif
