// Test-only, preloaded into the tool (LD_PRELOAD): fdatasync fails with EIO when any thread but
// the process's first calls it, so that a test can fail the flush that the roll makes on a thread
// of its own, and no other. The program under test has no hook of its own.
#include <dlfcn.h>
#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int fdatasync(int descriptor) {
  if (static_cast<pid_t>(::syscall(SYS_gettid)) != ::getpid()) {
    errno = EIO;
    return -1;
  }
  using Real = int (*)(int);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fdatasync"));
  return real(descriptor);
}
