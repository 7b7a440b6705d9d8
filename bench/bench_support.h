// Pieces the benchmark programs share.
#ifndef DBMS_BENCH_BENCH_SUPPORT_H_
#define DBMS_BENCH_BENCH_SUPPORT_H_

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <iostream>

#include "Output.h"

namespace dbms::bench {

// Points standard output at /dev/null for the life of the object, so that a
// benchmark pays for the engine's writes but its report stays readable. What
// was buffered before is flushed to the real standard output first, and what
// the engine buffered inside goes to /dev/null before the descriptor returns.
class Silence {
 public:
  Silence() {
    std::cout.flush();
    fflush(stdout);
    dbms::out().flush();
    saved_ = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~Silence() {
    dbms::out().flush();
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  Silence(const Silence&) = delete;
  Silence& operator=(const Silence&) = delete;

 private:
  int saved_;  // the real standard output, put back at the end
};

}  // namespace dbms::bench

#endif  // DBMS_BENCH_BENCH_SUPPORT_H_
