// Pieces the benchmark programs share.
#ifndef DBMS_BENCH_BENCH_SUPPORT_H_
#define DBMS_BENCH_BENCH_SUPPORT_H_

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <initializer_list>
#include <iostream>
#include <vector>

#include "Output.h"

namespace dbms::bench {

// Points standard output at /dev/null for the life of the object, so that a
// benchmark pays for the engine's writes but its report stays readable. What
// was buffered before is flushed to the real standard output first, and what
// the engines' outputs given buffered inside goes to /dev/null before the
// descriptor returns (an engine made and destroyed inside needs no mention).
class Silence {
 public:
  explicit Silence(std::initializer_list<dbms::Output*> outputs = {}) : outputs_(outputs) {
    std::cout.flush();
    fflush(stdout);
    for (dbms::Output* o : outputs_) o->flush();
    saved_ = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~Silence() {
    for (dbms::Output* o : outputs_) o->flush();
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  Silence(const Silence&) = delete;
  Silence& operator=(const Silence&) = delete;

 private:
  std::vector<dbms::Output*> outputs_;  // flushed on both ends
  int saved_;                           // the real standard output, put back at the end
};

}  // namespace dbms::bench

#endif  // DBMS_BENCH_BENCH_SUPPORT_H_
