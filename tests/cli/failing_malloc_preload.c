/* Preloaded into the command: malloc fails for requests of exactly the size
 * in PIXAMO_FAIL_MALLOC_SIZE made from the plug-in's own code, as a heap
 * that has run out would, so that its frame pass cannot get its row tables
 * while the image libraries around it allocate as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

static size_t failingSize(void) {
    static size_t size = 0;
    static int known = 0;
    if (!known) {
        const char *text = getenv("PIXAMO_FAIL_MALLOC_SIZE");
        size = text != NULL ? (size_t)strtoull(text, NULL, 10) : 0;
        known = 1;
    }
    return size;
}

static int calledFromPlugin(void *caller) {
    Dl_info info;
    return dladdr(caller, &info) != 0 && info.dli_fname != NULL &&
           strstr(info.dli_fname, "qv_pixamo") != NULL;
}

void *malloc(size_t size) {
    static void *(*next)(size_t) = NULL;
    if (next == NULL) {
        /* POSIX allows dlsym's object pointer to be taken as a function's. */
        void *found = dlsym(RTLD_NEXT, "malloc");
        memcpy(&next, &found, sizeof next);
    }
    if (size != 0 && size == failingSize() && calledFromPlugin(__builtin_return_address(0)))
        return NULL;
    return next(size);
}
