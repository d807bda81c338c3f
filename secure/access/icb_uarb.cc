// Bus arbiter clients (icb_uarb.h).
#include "secure/access/icb_uarb.h"

#include "secure/kernel/devcfg.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/rpm.h"

namespace {

// Filled by tzbsp_icb_uarb_init and cleared by icb_uarb_reset. g_read is set only once a table was
// found, so a failed lookup is tried again on the next init call.
uint64_t g_routes;  // address of the route address array; 0 when none
uint32_t g_route_count;
bool g_read;

// Address 0 stands for an absent record and gives null, so callers test the pointer and skip the
// entry.
template <typename T>
T* at(uint64_t pa) {
  return pa == 0 ? nullptr : static_cast<T*>(phys_ptr(pa, sizeof(T)));
}

// Moves the node's total from the client's old vote to the new one and
// posts it.
void vote(uint64_t node_pa, uint32_t type, uint64_t old_value, uint64_t value) {
  uarb_node* node = at<uarb_node>(node_pa);
  if (node == nullptr) return;
  // Replaces only this client's share and leaves the other clients' votes in the sum: with a total
  // of 150 of which 100 is this client's, a vote of 0 leaves 50.
  node->total = node->total - old_value + value;
  const uint64_t total = node->total;
  // The RPM is sent the node's new sum over its clients, not the single vote.
  const rpm_kvp kvp = {UARB_KEY_BW, sizeof(total), &total};
  rpm_post_request(type, node->resource, RPM_ACTIVE_SET, &kvp);
}

}  // namespace

extern "C" {

int tzbsp_icb_uarb_init(void) {
  if (g_read) return 0;
  const uarb_info* info = nullptr;
  // The first blob with a large enough "info" property wins; the two tables are never merged.
  static const uint32_t kBlobs[] = {1, 0};
  for (uint32_t blob : kBlobs) {
    tzbsp_devcfg_handle h;
    tzbsp_devcfg_prop p;
    if (tzbsp_devcfg_get_handle_from("/icb/uarb", &h, blob) == 0 &&
        tzbsp_devcfg_get_prop(&h, "info", 0, &p) == 0 && p.length >= sizeof(uarb_info)) {
      info = static_cast<const uarb_info*>(phys_ptr(p.value, p.length));
      break;
    }
  }
  if (info == nullptr) return 0;
  g_routes = info->routes;
  g_route_count = g_routes != 0 ? info->route_count : 0;
  g_read = true;
  return 1;
}

uarb_client* icb_uarb_client_create(uint32_t master, uint32_t slave) {
  if (g_routes == 0) return nullptr;
  const uint64_t* routes =
      static_cast<const uint64_t*>(phys_ptr(g_routes, uint64_t{g_route_count} * 8));
  if (routes == nullptr) return nullptr;
  for (uint32_t i = 0; i < g_route_count; ++i) {
    const uarb_route* r = at<uarb_route>(routes[i]);
    if (r == nullptr || r->master != master || r->slave != slave) continue;
    auto* c = static_cast<uarb_client*>(tzbsp_malloc(sizeof(uarb_client)));
    if (c == nullptr) continue;  // a later route may still be served
    *c = {master, slave, routes[i], 0};
    // The client keeps the route's physical address, which each request maps again, and starts at
    // bandwidth 0 so that its first vote subtracts nothing.
    return c;
  }
  return nullptr;
}

int icb_uarb_request(uarb_client* client, const uint64_t* bandwidth) {
  if (g_routes == 0 || client == nullptr || bandwidth == nullptr) return 0;
  const uarb_route* r = at<uarb_route>(client->route);
  if (r == nullptr) return 0;
  const uint64_t v = *bandwidth;
  // A route without hops posts nothing, yet the request still records the vote and returns 1.
  const uarb_hop* hops = r->hop_count == 0
                             ? nullptr
                             : static_cast<const uarb_hop*>(
                                   phys_ptr(r->hops, uint64_t{r->hop_count} * sizeof(uarb_hop)));
  for (uint32_t i = 0; hops != nullptr && i < r->hop_count; ++i) {
    vote(hops[i].master_node, UARB_RESOURCE_MASTER, client->bandwidth, v);
    vote(hops[i].slave_node, UARB_RESOURCE_SLAVE, client->bandwidth, v);
  }
  // Updated only after the loop, because every node on the route must have the same old vote taken
  // off.
  client->bandwidth = v;
  return 1;
}

int icb_uarb_client_release(uarb_client* client) {
  const uint64_t zero = 0;
  // Voting 0 first takes the client's share out of every node total, which could not be done once
  // its bandwidth is freed. If the request fails, the client is not freed and still belongs to the
  // caller.
  if (icb_uarb_request(client, &zero) != 1) return 0;
  tzbsp_free(client);
  return 1;
}

uarb_client* tzbsp_icb_client_create(uint32_t master, uint32_t slave) {
  return icb_uarb_client_create(master, slave);
}

bool tzbsp_icb_request(uarb_client* client, const tzbsp_icb_bw_request* request) {
  // The null test must come first, since the address of a member is taken from request.
  return request != nullptr && icb_uarb_request(client, &request->bandwidth) == 1;
}

void icb_uarb_reset(void) {
  g_routes = 0;
  g_route_count = 0;
  g_read = false;
  // Blob 0's node records are the image's own memory: a fresh image holds
  // no votes in them.
  tzbsp_devcfg_handle h;
  tzbsp_devcfg_prop p;
  if (tzbsp_devcfg_get_handle_from("/icb/uarb", &h, 0) != 0 ||
      tzbsp_devcfg_get_prop(&h, "info", 0, &p) != 0 || p.length < sizeof(uarb_info)) {
    return;
  }
  const uarb_info* info = static_cast<const uarb_info*>(phys_ptr(p.value, p.length));
  const uint64_t* routes =
      info == nullptr
          ? nullptr
          : static_cast<const uint64_t*>(phys_ptr(info->routes, uint64_t{info->route_count} * 8));
  for (uint32_t i = 0; routes != nullptr && i < info->route_count; ++i) {
    const uarb_route* r = at<uarb_route>(routes[i]);
    if (r == nullptr) continue;
    const uarb_hop* hops =
        static_cast<const uarb_hop*>(phys_ptr(r->hops, uint64_t{r->hop_count} * sizeof(uarb_hop)));
    for (uint32_t k = 0; hops != nullptr && k < r->hop_count; ++k) {
      const uint64_t nodes[2] = {hops[k].master_node, hops[k].slave_node};
      for (uint64_t node : nodes) {
        // A node shared by several routes is reached more than once; clearing it again changes
        // nothing.
        if (uarb_node* n = at<uarb_node>(node)) n->total = 0;
      }
    }
  }
}

}  // extern "C"
