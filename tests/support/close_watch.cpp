#include "close_watch.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<int> failed_closes{0};

using CloseFunction = int (*)(int);

CloseFunction next_close() {
    static const auto next = reinterpret_cast<CloseFunction>(dlsym(RTLD_NEXT, "close"));
    return next;
}

// At the program's end: a test program that closed a descriptor twice
// fails, whichever of its tests did it.
struct Verdict {
    ~Verdict() {
        if (const int twice = failed_closes.load(); twice > 0) {
            std::fprintf(stderr, "FAIL: %d descriptor(s) closed twice in this program\n", twice);
            std::fflush(stderr);
            std::_Exit(1);
        }
    }
} verdict;

} // namespace

extern "C" int close(int fd) {
    const int rc = next_close()(fd);
    if (rc != 0 && errno == EBADF)
        failed_closes.fetch_add(1);
    return rc;
}

int close_watch::closes_of_closed_descriptors() { return failed_closes.load(); }
