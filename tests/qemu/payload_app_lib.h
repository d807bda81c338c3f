// What the app payloads share: finding a signed image's length in RAM,
// loading an image through the app manager, client commands and the
// transcript line of an answer.
#ifndef TESTS_QEMU_PAYLOAD_APP_LIB_H_
#define TESTS_QEMU_PAYLOAD_APP_LIB_H_

#include <stdint.h>

namespace payload {

// Where the harness places the signed app image and the signed common
// library, the secure-app region the payloads declare (the board's whole
// secure-app window), the client command buffers and the apps' log ring.
constexpr uint64_t kImage = 0x48000000;
constexpr uint64_t kLibrary = 0x49000000;
constexpr uint64_t kRegion = 0x86600000;
constexpr uint64_t kRegionSize = 0x1000000;
constexpr uint64_t kRequest = 0x4a000000;
constexpr uint64_t kResponse = 0x4a001000;
constexpr uint64_t kAppLog = 0x4a010000;

uint64_t read64(uint64_t at);
uint32_t read32(uint64_t at);
uint16_t read16(uint64_t at);

// The file length of the 64-bit ELF image at `at`: the end of its last
// segment or of its section table, whichever is later; 0 when it is no
// 64-bit ELF file.
uint64_t elf_file_size(uint64_t at);

// SMC `id` (0x32000101 an app, 0x32000107 the common library) over the
// image of `size` bytes at `at`: x0..x3 of the answer in out.
void load_image(uint32_t id, uint64_t at, uint64_t size, uint64_t* out);

// A client command (SMC 0x30000001) to app `id` over the request and
// response buffers; the call's last two arguments go through the words at
// `rest`. x0..x3 of the answer in out.
void send_command(uint64_t id, uint64_t request, uint64_t request_len, uint64_t response,
                  uint64_t response_len, uint64_t rest, uint64_t* out);

// Declares kRegion as the secure-app region (SMC 0x32000105); whether the
// answer is right.
bool declare_app_region();

// Clears the first `size` bytes at kAppLog and registers them as the apps'
// log ring (SMC 0x32000106); whether the answer is right.
bool register_app_log(uint32_t size);

// Prints what, then x0..x3 of out, and a new line.
void put_answer(const char* what, const uint64_t* out);

}  // namespace payload

#endif  // TESTS_QEMU_PAYLOAD_APP_LIB_H_
