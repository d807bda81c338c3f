// Timing of the auto-enhance render: a PipelineTimer for the whole chain and
// a ScopedStageTimer per stage, which records itself into its parent when it
// ends. Report logs one line per stage and a total, with the throughput.
#ifndef EDITOR_CORE_TIMER_UTIL_H_
#define EDITOR_CORE_TIMER_UTIL_H_

#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

namespace orrimo_editing_mobile {

class PipelineTimer {
 public:
  struct Stage {
    std::string category;
    std::string name;
    double seconds;
  };

  // Starts running.
  PipelineTimer(std::string name, uint64_t pixel_count);
  PipelineTimer(const PipelineTimer&) = delete;
  PipelineTimer& operator=(const PipelineTimer&) = delete;

  // Appends a stage record; records stay in the order they were added.
  void AddStage(const std::string& category, const std::string& name, double seconds);
  // The accumulated seconds plus, while running, the time since the start.
  double ElapsedSeconds() const;
  // Stops and logs, at info severity, "<name> <category> <stage> took <s>s,
  // <rate> MPix/s" per stage and "Total time for <name> is <s> s, <rate>
  // MPix/s", with megapixels = pixel count / 2^20.
  void Report();

  const std::vector<Stage>& stages() const { return stages_; }

 private:
  std::string name_;
  uint64_t pixel_count_;
  std::vector<Stage> stages_;
  timespec start_;
  double accumulated_ = 0.0;
  bool running_ = true;
};

// Times one stage of |parent| (nothing when the parent is null) from
// construction to the end of its scope.
class ScopedStageTimer {
 public:
  ScopedStageTimer(PipelineTimer* parent, std::string category, std::string name);
  ScopedStageTimer(const ScopedStageTimer&) = delete;
  ScopedStageTimer& operator=(const ScopedStageTimer&) = delete;
  ~ScopedStageTimer();

  double ElapsedSeconds() const;

 private:
  PipelineTimer* parent_;
  std::string category_;
  std::string name_;
  timespec start_;
  double accumulated_ = 0.0;
  bool running_ = false;
};

}  // namespace orrimo_editing_mobile

#endif  // EDITOR_CORE_TIMER_UTIL_H_
