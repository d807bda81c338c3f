#include "platform/soc/ice_model.h"

namespace soc {

IceModel& Ice(int which) {
  static IceModel blocks[2];
  return blocks[which & 1];
}

}  // namespace soc
