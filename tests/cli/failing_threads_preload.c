/* Preloaded into the command: once the plug-in is loaded, the start of a
 * C++ thread (a std::thread, whose routine lies in the C++ library) numbered
 * PIXAMO_FAIL_THREAD (1 for the first) is refused with EAGAIN, as a limit on
 * processes would refuse it. Every other start goes through, the codecs'
 * own threads among them, however many this machine gives them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

static int findPlugin(struct dl_phdr_info *info, size_t size, void *found) {
    (void)size;
    if (info->dlpi_name != NULL && strstr(info->dlpi_name, "qv_pixamo") != NULL) *(int *)found = 1;
    return 0;
}

static int cxxThread(void *(*start)(void *)) {
    Dl_info info;
    void *routine;
    memcpy(&routine, &start, sizeof routine);
    return dladdr(routine, &info) != 0 && info.dli_fname != NULL && strstr(info.dli_fname, "libstdc++") != NULL;
}

static int pluginLoaded(void) {
    int found = 0;
    dl_iterate_phdr(findPlugin, &found);
    return found;
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *argument) {
    static int (*next)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *) = NULL;
    static int started = 0;
    if (next == NULL) {
        /* POSIX allows dlsym's object pointer to be taken as a function's. */
        void *found = dlsym(RTLD_NEXT, "pthread_create");
        memcpy(&next, &found, sizeof next);
    }
    const char *refused = getenv("PIXAMO_FAIL_THREAD");
    if (refused != NULL && cxxThread(start) && pluginLoaded() &&
        __atomic_add_fetch(&started, 1, __ATOMIC_SEQ_CST) == atoi(refused))
        return EAGAIN;
    return next(thread, attr, start, argument);
}
