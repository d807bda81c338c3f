// The RPM request driver: resource requests (type, id, set and key/value
// pairs) sent to the RPM power processor on the glink channel
// "rpm_requests", each numbered and waited for until acknowledged. Only
// changed values are sent; at most two active-set requests are in flight.
// Every failure of the driver is fatal (code 44).
#ifndef SECURE_KERNEL_RPM_H_
#define SECURE_KERNEL_RPM_H_

#include <stdint.h>

constexpr uint32_t RPM_ACTIVE_SET = 0;
constexpr uint32_t RPM_SLEEP_SET = 1;
constexpr uint32_t RPM_REQUEST_SERVICE = 0x716572;
constexpr uint32_t RPM_ACK_KEY = 0x2367736d;
constexpr uint32_t RPM_DRVR_ERR = 44;

// One key/value pair of a request.
struct rpm_kvp {
  uint32_t key;
  uint32_t length;
  const void* value;
};

extern "C" {

// Once per boot, after the glink transport is up.
void rpm_init(void);
// Posts the pair for the resource in the set; returns once the RPM has
// acknowledged it (at once when nothing had to be sent).
void rpm_post_request(uint32_t type, uint32_t id, uint32_t set, const rpm_kvp* kvp);
// Sends every resource dirty in the set; the last message id, or 0.
uint32_t rpm_flush_set(uint32_t set);
// A handler of an incoming service's payload (a key/value stream).
typedef void (*rpm_service_handler)(const uint8_t* payload, uint32_t length, void* data);
void rpm_register_service(uint32_t service, rpm_service_handler handler, void* data);

// Requests sent and not yet acknowledged.
uint32_t rpm_requests_in_flight(void);
// Forgets the driver (host tests).
void rpm_reset(void);

}  // extern "C"

#endif  // SECURE_KERNEL_RPM_H_
