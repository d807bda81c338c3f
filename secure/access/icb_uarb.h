// The bus arbiter client interface: a driver asks for the route between a
// bus master and a bus slave, then votes bandwidth on it; every vote is added
// into the totals of the bus nodes along the route and each node's new total
// goes to the RPM as a resource request. The route table is the "info"
// property of device "/icb/uarb" (the device maker's blob 1 first, then the
// kernel's blob 0).
#ifndef SECURE_ACCESS_ICB_UARB_H_
#define SECURE_ACCESS_ICB_UARB_H_

#include <stdint.h>

// Table formats in memory (little-endian; addresses are physical).
struct uarb_info {
  uint32_t route_count;
  uint32_t reserved;
  uint64_t routes;  // address of route_count route addresses (0 entries skipped)
};
struct uarb_route {
  uint32_t master;
  uint32_t slave;
  uint32_t hop_count;
  uint32_t reserved;
  uint64_t hops;  // address of hop_count hop records
};
struct uarb_hop {
  uint64_t master_node;  // node addresses; either may be 0
  uint64_t slave_node;
};
struct uarb_node {
  uint32_t resource;
  uint32_t reserved;
  uint64_t total;  // bandwidth voted on the node, kept by the kernel
};
static_assert(sizeof(uarb_route) == 24, "route records are 24 bytes");
static_assert(sizeof(uarb_node) == 16, "node records are 16 bytes");

struct uarb_client {
  uint32_t master;
  uint32_t slave;
  uint64_t route;
  uint64_t bandwidth;
};
static_assert(sizeof(uarb_client) == 24, "client handles are 24 bytes");

// RPM resource types of the two node kinds.
constexpr uint32_t UARB_RESOURCE_MASTER = 0x73616d62;  // "bmas"
constexpr uint32_t UARB_RESOURCE_SLAVE = 0x766c7362;   // "bslv"
constexpr uint32_t UARB_KEY_BW = 0x00007762;           // "bw"

extern "C" {

// 1 when the route table was read now, 0 when it was already read or the
// lookup failed.
int tzbsp_icb_uarb_init(void);
uarb_client* icb_uarb_client_create(uint32_t master, uint32_t slave);
int icb_uarb_request(uarb_client* client, const uint64_t* bandwidth);
int icb_uarb_client_release(uarb_client* client);

// The kernel's bus-vote interface over the clients above, as drivers call
// it: a client for a master/slave route (null when the table has none), and
// a bandwidth request on it, true when it was sent.
struct tzbsp_icb_bw_request {
  uint64_t bandwidth;
};
uarb_client* tzbsp_icb_client_create(uint32_t master, uint32_t slave);
bool tzbsp_icb_request(uarb_client* client, const tzbsp_icb_bw_request* request);
// Back to power-on (host tests): the route table forgotten and the node
// totals of blob 0's table zero, as a freshly loaded image holds them.
void icb_uarb_reset(void);

}  // extern "C"

#endif  // SECURE_ACCESS_ICB_UARB_H_
