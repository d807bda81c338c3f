// Power cuts and failures injected into the normal world's storage back
// ends. The back ends that share one StepFaults count their changing steps
// together (for the kernel's files: truncating opens, writes, removes,
// renames and made directories; for the RPMB device: write exchanges; for
// the keystore's storage: saves), from
// 0 since the last Arm, and cut step k one of four ways:
//   kPowerLost   the step is done, then the power goes: its answer and
//                every later command fail with no effect;
//   kTorn        half of the step's bytes land (a reliable RPMB write lands
//                whole or not at all: not), then the power goes;
//   kFail        the step fails with no effect, later ones run;
//   kAnswerLost  the step is done but its answer is lost.
#ifndef PLATFORM_NORMAL_WORLD_STEP_FAULTS_H_
#define PLATFORM_NORMAL_WORLD_STEP_FAULTS_H_

namespace normal_world {

class StepFaults {
 public:
  enum class Kind { kPowerLost, kTorn, kFail, kAnswerLost };
  static constexpr Kind kKinds[] = {Kind::kPowerLost, Kind::kTorn, Kind::kFail, Kind::kAnswerLost};

  // What a back end does with one changing step.
  struct Step {
    bool run;     // change anything at all
    bool half;    // only half of the bytes
    bool answer;  // answer the command
  };

  void Arm(int step, Kind kind) {
    target_ = step;
    kind_ = kind;
    steps_ = 0;
    fired_ = off_ = false;
  }
  // Power back and no fault armed.
  void Disarm() {
    target_ = -1;
    off_ = false;
  }

  // False once the power is lost: nothing answers.
  bool powered() const { return !off_; }
  // Whether the armed step was reached.
  bool fired() const { return fired_; }
  int steps() const { return steps_; }

  // Called by a back end before each changing step.
  Step Next() {
    if (off_) return {false, false, false};
    if (steps_++ != target_) return {true, false, true};
    fired_ = true;
    switch (kind_) {
      case Kind::kPowerLost:
        off_ = true;
        return {true, false, false};
      case Kind::kTorn:
        off_ = true;
        return {true, true, false};
      case Kind::kFail:
        return {false, false, false};
      case Kind::kAnswerLost:
        return {true, false, false};
    }
    return {true, false, true};
  }

 private:
  int target_ = -1;
  Kind kind_ = Kind::kFail;
  int steps_ = 0;
  bool fired_ = false;
  bool off_ = false;
};

}  // namespace normal_world

#endif  // PLATFORM_NORMAL_WORLD_STEP_FAULTS_H_
