// A main for benchmarks that measure the image pipelines on several runtime
// thread counts. The pipeline runtime keeps the worker threads it has started,
// and once its pool has grown, asking it for 1 thread no longer makes calls
// serial; so each count is measured in a fresh process of its own: this
// program started again with --threads=N, which sets the count before any
// pipeline runs and registers the benchmarks for that count only. Wall time
// is what the benchmarks report; the CPU column is the whole process's.
#ifndef BENCH_THREAD_COUNTS_H_
#define BENCH_THREAD_COUNTS_H_

#include <HalideRuntime.h>
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace bench {

// Registers the benchmarks of one thread count.
using RegisterForThreads = void (*)(int threads);

inline int RunPerThreadCount(int argc, char** argv, const std::vector<int>& counts,
                             RegisterForThreads register_for) {
  std::vector<char*> args;
  int threads = 0;
  for (int i = 0; i < argc; ++i) {
    if (strncmp(argv[i], "--threads=", 10) == 0) {
      threads = atoi(argv[i] + 10);
    } else {
      args.push_back(argv[i]);
    }
  }
  if (threads > 0) {
    halide_set_num_threads(threads);
    register_for(threads);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  }
  for (int count : counts) {
    std::string flag = "--threads=" + std::to_string(count);
    std::vector<char*> child = args;
    child.push_back(flag.data());
    child.push_back(nullptr);
    fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      execv("/proc/self/exe", child.data());
      _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "the run on %d threads failed\n", count);
      return 1;
    }
  }
  return 0;
}

}  // namespace bench

#endif  // BENCH_THREAD_COUNTS_H_
