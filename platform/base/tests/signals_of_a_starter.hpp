// For tests of the programs a process starts: for the object's life this process ignores SIGPIPE
// (as the product's programs do) and the calling thread blocks SIGUSR1; both as before after.
#pragma once

#include <pthread.h>
#include <signal.h>

#include "platform/base/child_signals.hpp"

class signals_of_a_starter {
 public:
  signals_of_a_starter() {
    ::sigaction(SIGPIPE, nullptr, &broken_pipe_);
    tess::ignore_broken_pipes();
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &mask_);
  }
  ~signals_of_a_starter() {
    ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    ::sigaction(SIGPIPE, &broken_pipe_, nullptr);
  }
  signals_of_a_starter(const signals_of_a_starter&) = delete;
  signals_of_a_starter& operator=(const signals_of_a_starter&) = delete;

 private:
  struct sigaction broken_pipe_ {};
  sigset_t mask_{};
};
