/*
 * Forks a child to do the work under an alarm, and takes a normal exit with status 0 as survival.
 */
#include "image/child_process_probe.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace image {

bool SurvivesInChildProcess(const std::function<void()>& work, unsigned seconds) {
  const pid_t child = fork();
  if (child == 0) {
    alarm(seconds);
    work();
    // _exit runs none of the exit handlers and flushes none of the stdio buffers copied from the
    // parent.
    _exit(0);
  }
  if (child < 0) return true;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace image
