// provisioning_app's storage layers with every answer of the normal world's
// storage listeners taken from the input: the partition client's device
// open, partition table, sector reads and writes (listener 0x2001), then the
// version table, index, meta record and segment reads of the object files
// (listener 0x7000). Each input starts from a fresh load of the app.
//
// Input: one byte naming the partition to open and the sectors to move,
// then the listener answers in order, each a 16-bit little-endian length
// and that many bytes copied to the start of the response (the rest zero).
// When the input runs out, every further request fails.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "apps/provisioning/gp_store.h"
#include "apps/provisioning/testing/storage_fixture.h"
#include "apps/provisioning/vesk_stor.h"
#include "fuzz/common/fuzz_fail.h"
#include "platform/soc/soc.h"

namespace {

struct Answers {
  const uint8_t* data;
  size_t size;
  size_t at;
  int64_t Next(uint8_t* buffer, size_t length) {
    if (size - at < 2) return -1;
    size_t n = data[at] | size_t{data[at + 1]} << 8;
    at += 2;
    if (n > size - at) n = size - at;
    memset(buffer, 0, length);
    memcpy(buffer, data + at, n < length ? n : length);
    at += n;
    return static_cast<int64_t>(length);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static prov_testing::StorageFixture* f = new prov_testing::StorageFixture();
  if (size < 1) return 0;
  const uint8_t settings = data[0];
  Answers answers = {data + 1, size - 1, 0};
  f->session.env.listener = [&answers](uint32_t, uint8_t* buffer, size_t length) {
    return answers.Next(buffer, length);
  };
  f->session.env.config["vortal_gppo_rpmb_enablement"] = {0, 0, 0, 0};
  vesk_stor_reset();
  gp_store_reset();
  // The models' records (bus accesses, engine commands and descriptors,
  // service fetches) would grow from input to input.
  soc::ClearRecords();
  f->session.env.fetched.clear();
  f->session.env.logs.clear();

  // The partition client.
  uint8_t id[16] = {};
  uint64_t device = 0, partition = 0;
  if (vesk_stor_open_device(1, id, &device) == 0) {
    vesk_stor_device_info info;
    if (vesk_stor_get_device_info(&device, &info) != 0) fuzz_fail("an open device has no info");
    if (info.free_sectors >= info.total_sectors) fuzz_fail("more free sectors than the device");
    if (vesk_stor_open_partition(&device, settings & 3, &partition) == 0) {
      uint8_t sectors[4 * 512];
      const uint32_t first = settings >> 2 & 3, count = (settings >> 4 & 3) + 1;
      vesk_stor_read_sectors(&partition, first, count, sectors);
      vesk_stor_write_sectors(&partition, first, count, sectors);
    }
  }

  // The object files.
  gpObjectContext& ctx = f->ctx;
  memset(&ctx, 0, sizeof(ctx));
  memcpy(ctx.app_name, "prov", 4);
  memcpy(ctx.app_identity, f->session.env.app_id, 8);
  ctx.object_id[0] = 'o';
  ctx.object_id_len = 1;
  gpObjectHandle h = {};
  h.context = &ctx;
  uint32_t version = 0;
  gpVersion_Get_Version(&ctx, nullptr, 0, &version);
  if (gpIndex_Get_Entry(&ctx, &h) == TEE_SUCCESS && gpData_Open_Object(&ctx, &h) == TEE_SUCCESS) {
    uint8_t out[64];
    uint32_t count = 0;
    gpData_Read_Data(&ctx, out, sizeof(out), &count, &h);
    if (count > sizeof(out)) fuzz_fail("read %u bytes into 64", count);
    if (h.attributes != nullptr) {
      for (uint32_t i = 0; i < h.attribute_count; ++i) {
        if ((h.attributes[i].id & GP_ATTR_VALUE) == 0)
          vesk_free(h.attributes[i].content.ref.buffer);
      }
      vesk_free(h.attributes);
    }
  }
  uint32_t objects = 0;
  gpIndex_Get_Index_Info(&ctx, &objects);
  if (objects > GP_INDEX_ENTRIES) fuzz_fail("%u objects in a 51-entry index", objects);
  return 0;
}
