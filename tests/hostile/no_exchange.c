/* Preloaded into penrift-invoke to make Linux behave like a system without an atomic
 * directory exchange (Windows, or a file system without RENAME_EXCHANGE): renameat2 with
 * RENAME_EXCHANGE fails with EINVAL, so the installer swaps with two plain renames.
 *
 * With PENRIFT_KILL_AFTER_ASIDE set, the process kills itself right after the first of
 * those renames (the previous copy moved aside, the new one not yet in place): the one
 * moment that order leaves the extension missing. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
              unsigned int flags) {
  (void)olddirfd, (void)oldpath, (void)newdirfd, (void)newpath, (void)flags;
  errno = EINVAL;
  return -1;
}

int rename(const char* oldpath, const char* newpath) {
  static int (*real_rename)(const char*, const char*);
  if (real_rename == NULL)
    real_rename = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  const int result = real_rename(oldpath, newpath);
  if (result == 0 && getenv("PENRIFT_KILL_AFTER_ASIDE") != NULL && strstr(newpath, ".old/") != NULL)
    raise(SIGKILL);
  return result;
}
