// The bus load monitor service (SMC 0x02000904): the normal world configures
// the two channels of the memory-controller load monitor, starts them with a
// bandwidth, polls for events and acknowledges them. The kernel owns the
// monitor's registers, turns the parameters into hardware thresholds by
// simulating the monitor's filter, and keeps a per-channel usage account.
#ifndef SECURE_ACCESS_BUSMON_H_
#define SECURE_ACCESS_BUSMON_H_

#include <stdint.h>

constexpr uint64_t BUSMON_BASE = 0x0004a000;
constexpr uint64_t BUSMON_PORT_ENABLE[2] = {0x00408278, 0x0040c278};
constexpr uint64_t BUSMON_PORT_CLOCK = 0x00400028;
constexpr uint64_t BUSMON_EVENT_SELECT = 0x007a701c;
constexpr uint32_t BUSMON_THRESHOLD_CACHE = 22;
constexpr uint32_t BUSMON_HISTORY_FIRST = 24;
constexpr uint32_t BUSMON_HISTORY_RING = 16;
constexpr uint64_t BUSMON_NO_RESULT = 0xddddddddddddddddull;

// Request block: command, arguments 1-5, results 0-2.
struct busmon_request {
  uint64_t command;
  uint64_t arg[5];
  uint64_t result[3];
};

// The channel's configuration, 27 words; a channel is configured when none
// of them is zero.
struct busmon_config {
  uint64_t step;
  uint64_t decrement;
  uint64_t multiplier;
  uint32_t counters;
  uint32_t rise_shift;
  uint32_t fall_shift;
  uint32_t period;
  uint64_t low_clock;        // x unit
  uint64_t high_clock;       // x unit
  uint64_t busy[6];          // hundredths of a percent
  uint64_t window_below[6];  // microseconds, bandwidth below the reference
  uint64_t window_above[6];  // microseconds, otherwise
  uint64_t reference;        // x unit
  uint64_t limit;
};
static_assert(sizeof(busmon_config) == 27 * 8, "the configuration is 27 words");

struct busmon_threshold_entry {
  uint64_t busy;
  uint64_t ticks;
  uint32_t result;
};

struct busmon_channel {
  uint32_t counter_mask;
  uint64_t usage;
  uint64_t limit;
  uint32_t events;
  uint64_t step;
  uint64_t decrement;
  uint32_t cached;
  busmon_threshold_entry cache[BUSMON_THRESHOLD_CACHE];
  uint32_t configured;
  uint32_t hw_setup;
  uint32_t irq_enabled;
  busmon_config config;
  uint32_t counter[2];
  uint64_t limit_reached;
};

struct busmon_state {
  uint32_t initialised;
  uint64_t unit;
  uint32_t threshold_set;
  uint32_t enabled;
  uint32_t failures;
  uint32_t requests;
  uint64_t base;
  busmon_channel channel[2];
  busmon_request first[BUSMON_HISTORY_FIRST];
  busmon_request ring[BUSMON_HISTORY_RING];
  uint32_t ring_index;
};

extern "C" {

extern busmon_state g_busmon;

// Back to the state before the first request (host tests).
void busmon_reset(void);

// SMC 0x02000904.
int tzbsp_busmon_smc(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5,
                     uint64_t* results);
// Runs one request: 0 success, 1 failure; every request is kept in the
// history and counted.
int busmon_command(busmon_request* request);

// The hardware threshold for selector s and scaled bandwidth v; the channel's
// cache answers repeated questions.
uint32_t busmon_threshold(busmon_channel* channel, uint32_t s, uint64_t v);
// The filter behind it, for a window of ticks of the 19.2 MHz clock: the
// value the monitor's sample-by-sample filter ends with, reached in time that
// does not grow with the window.
uint32_t busmon_simulate(uint64_t busy_threshold, uint64_t ticks, uint32_t rise_shift,
                         uint32_t fall_shift, uint32_t period);

}  // extern "C"

#endif  // SECURE_ACCESS_BUSMON_H_
