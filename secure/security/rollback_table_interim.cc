// Interim body of the replay-protected version table until the RPMB
// partition calls are in this tree: ids -2 and 12 have no readable table.
#include <string.h>

#include "secure/security/rollback.h"
#include "secure/security/rollback_internal.h"

namespace {
uint8_t g_current_id[8];
}

extern "C" {
uint8_t* tzbsp_rollback_current_id(void) { return g_current_id; }
int tzbsp_rollback_table_open(void) { return -1; }
}

void tzbsp_rollback_table_reset(void) {}
int tzbsp_rollback_table_get(int32_t id, uint32_t* version) {
  (void)id;
  (void)version;
  return -1;
}
int tzbsp_rollback_table_record(int32_t id, uint32_t version) {
  (void)id;
  (void)version;
  return -1;
}
