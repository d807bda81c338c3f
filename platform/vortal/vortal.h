// A stand-in of our own for the common trusted-app library image `vortal`,
// which lies outside this system. Loaded by the kernel (SMC 0x32000107), it
// registers its kernel table: sub-table 1 holds its registration routine
// (word 1), the cache operations (words 3, 9, 11) and the platform callbacks
// of the privileged service image (words 13, 15, 17, 19). An app opened with
// the library's entry reaches `vesk_service_table` through that entry: heap,
// log sink and mask, key derivation, big numbers and RSA.
//
// On the host the library's image is a signed image the kernel's ELF loader
// loads: its entry holds the name vortal_entry is registered under, and its
// first data segment starts with the kernel table's address. The board
// loads an AArch64 image of the library instead (image/), which shares the
// app side of vortal_app.h.
#ifndef PLATFORM_VORTAL_VORTAL_H_
#define PLATFORM_VORTAL_VORTAL_H_

#include <stddef.h>
#include <stdint.h>

#include "platform/vortal/vortal_app.h"
#include "secure/apps/app_object.h"

// vortal_entry's request: a1 receives the address of the service table.
constexpr uint64_t VORTAL_GET_SERVICE_TABLE = 1;

extern "C" {

// The image entry: VORTAL_GET_SERVICE_TABLE stores the table's address at
// a1 (answers 0). Any other request is an app's hand-shake: request is the
// address of the app's service-table pointer, a1 its vortal_lib_config;
// 0 when the library is up for the app.
int32_t vortal_entry(uint64_t request, uint64_t a1);

// The name the library's host images carry at their entry (zero-padded).
extern const char kVortalEntryName[16];
// Registers vortal_entry as the host entry of the library's images (under
// kVortalEntryName) and answers what the first word of an image's first
// data segment holds: the address of the library's kernel table.
uint64_t vortal_host_register(void);

// What the library saw: the platform callbacks' calls and the last line
// logged through its sink.
struct vortal_record {
  uint32_t registrations;
  uint32_t notify_states[4];
  uint32_t notifies;
  uint32_t unloads;
  uint32_t cache_ops;
  char last_log[128];
  uint32_t log_mask;
  uint64_t desc[7];        // the launch descriptor buffer
  uint32_t lib_inits;      // app hand-shakes
  int32_t init_result;     // what a hand-shake answers (0: the library comes up)
  uint32_t teardowns;      // heap teardowns
  uint64_t app_callbacks;  // the last app's callback table
};
extern vortal_record g_vortal;
void vortal_reset(void);

// The credentials the library's key derivation presents for the app it
// serves (a null object: those of the app running). Host harnesses that
// run an app without the kernel's manager set them.
void vortal_set_credentials(tzbsp_app_obj credentials);

}  // extern "C"

#endif  // PLATFORM_VORTAL_VORTAL_H_
