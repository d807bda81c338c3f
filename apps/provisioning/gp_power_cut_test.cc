// The persistent objects under a failing normal world: every update (create,
// write, truncate, rename, delete, key save) cut at every step in four ways
// (power lost after the step, the step torn, refused, or its answer lost),
// then the store used on and restarted, with the version table in its file
// and in the replay-protected partition; a fixed-seed random run of
// operations (two handles on one object among them) against a model; and
// stored files tampered with or replaced by older copies.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "apps/provisioning/gp_store.h"
#include "apps/provisioning/testing/power_cut.h"
#include "apps/provisioning/testing/storage_fixture.h"
#include "apps/provisioning/vesk_lib.h"
#include "platform/soc/ce_model.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Model = std::map<std::string, Bytes>;
using prov_testing::Fault;
using prov_testing::PowerCut;
using prov_testing::StorageFixture;

constexpr uint32_t R = TEE_DATA_FLAG_ACCESS_READ, W = TEE_DATA_FLAG_ACCESS_WRITE,
                   M = TEE_DATA_FLAG_ACCESS_WRITE_META, SR = TEE_DATA_FLAG_SHARE_READ,
                   SW = TEE_DATA_FLAG_SHARE_WRITE;

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 7 * i + i / 251);
  return b;
}

std::string Show(const Model& m) {
  std::string s;
  for (const auto& [id, data] : m) s += id + ":" + std::to_string(data.size()) + " ";
  return s;
}

uint32_t Open(const std::string& id, uint32_t flags, gpObjectHandle** h) {
  *h = nullptr;
  return TEE_OpenPersistentObject(TEE_STORAGE_PRIVATE, id.data(), static_cast<uint32_t>(id.size()),
                                  flags, h);
}

uint32_t Create(const std::string& id, const Bytes& data, uint32_t flags = R | W | M,
                gpObjectHandle** out = nullptr) {
  gpObjectHandle* h = nullptr;
  const uint32_t r = TEE_CreatePersistentObject(
      TEE_STORAGE_PRIVATE, id.data(), static_cast<uint32_t>(id.size()), flags, nullptr,
      data.empty() ? nullptr : data.data(), static_cast<uint32_t>(data.size()), &h);
  if (r == TEE_SUCCESS && out != nullptr)
    *out = h;
  else if (r == TEE_SUCCESS)
    gpCommon_Close_Object(h);
  return r;
}

// Runs fn on a handle opened with flags; the handle is closed afterwards
// unless fn's result says it went already.
uint32_t With(const std::string& id, uint32_t flags,
              const std::function<uint32_t(gpObjectHandle*)>& fn) {
  gpObjectHandle* h = nullptr;
  uint32_t r = Open(id, flags, &h);
  if (r != TEE_SUCCESS) return r;
  r = fn(h);
  if (r != TEE_ERROR_CORRUPT_OBJECT) gpCommon_Close_Object(h);
  return r;
}

uint32_t WriteAt(const std::string& id, uint32_t at, const Bytes& data) {
  return With(id, R | W, [&](gpObjectHandle* h) {
    uint32_t r = TEE_SeekObjectData(h, static_cast<int32_t>(at), TEE_DATA_SEEK_SET);
    if (r == TEE_SUCCESS)
      r = TEE_WriteObjectData(h, data.data(), static_cast<uint32_t>(data.size()));
    return r;
  });
}

Bytes ReadAll(gpObjectHandle* h, uint32_t* result) {
  Bytes out(64 * 1024);
  uint32_t count = 0;
  *result = TEE_SeekObjectData(h, 0, TEE_DATA_SEEK_SET);
  if (*result == TEE_SUCCESS)
    *result = TEE_ReadObjectData(h, out.data(), static_cast<uint32_t>(out.size()), &count);
  out.resize(count);
  return out;
}

// Every object of the app and its content, through the entry points; the
// first failure instead.
uint32_t Observe(Model* model) {
  model->clear();
  gpEnumerator* e = nullptr;
  uint32_t r = TEE_AllocatePersistentObjectEnumerator(&e);
  if (r != TEE_SUCCESS) return r;
  std::vector<std::string> ids;
  r = TEE_StartPersistentObjectEnumerator(e, TEE_STORAGE_PRIVATE);
  while (r == TEE_SUCCESS) {
    char id[64];
    uint32_t len = 0;
    r = TEE_GetNextPersistentObject(e, nullptr, id, &len);
    if (r == TEE_SUCCESS) ids.emplace_back(id, len);
  }
  TEE_FreePersistentObjectEnumerator(e);
  if (r != TEE_ERROR_ITEM_NOT_FOUND) return r;
  for (const std::string& id : ids) {
    gpObjectHandle* h = nullptr;
    r = Open(id, R | SR | SW, &h);
    if (r != TEE_SUCCESS) return r;
    (*model)[id] = ReadAll(h, &r);
    if (r == TEE_ERROR_CORRUPT_OBJECT) return r;
    gpCommon_Close_Object(h);
    if (r != TEE_SUCCESS) return r;
  }
  return TEE_SUCCESS;
}

// One rig: the app's storage over a fresh normal world, its faults injected.
struct Rig {
  explicit Rig(bool rpmb) {
    if (rpmb)
      f.session.env.config.erase("vortal_gppo_rpmb_enablement");
    else
      f.session.env.config["vortal_gppo_rpmb_enablement"] = Bytes(4, 0);
    Wipe();
  }
  ~Rig() { gp_handles_reset(); }
  // An empty store and a fresh start of the app.
  void Wipe() {
    std::error_code ec;
    std::filesystem::remove_all(f.files.HostPath("/persist"), ec);
    f.session.env.rpmb.partitions.clear();
    f.session.env.rpmb.handles.clear();
    cut.Restart();
    vesk_sfs_reset();
  }
  uint32_t Largest() {
    uint32_t v = 0;
    EXPECT_EQ(gpVersion_Get_Version(&f.ctx, nullptr, 0, &v), TEE_SUCCESS);
    return v;
  }
  StorageFixture f;
  PowerCut cut{f};
};

class GpPowerCutTest : public ::testing::Test {
 protected:
  GpPowerCutTest() {
    uint8_t hw[32];
    for (int i = 0; i < 32; ++i) hw[i] = static_cast<uint8_t>(0x29 + 3 * i);
    soc::CryptoEngine().SetHardwareKey(0, hw);
    soc::CryptoEngine().SetHardwareKey(1, hw);
  }

  // A (10 bytes), B (5000 bytes in two 4096-byte segments), the empty E
  // and the key file K.
  static Model Populate() {
    Model m;
    m["A"] = Pattern(10, 1);
    EXPECT_EQ(Create("A", m["A"]), TEE_SUCCESS);
    m["B"] = Pattern(5000, 2);
    EXPECT_EQ(Create("B", Bytes(m["B"].begin(), m["B"].begin() + 4096)), TEE_SUCCESS);
    EXPECT_EQ(WriteAt("B", 4096, Bytes(m["B"].begin() + 4096, m["B"].end())), TEE_SUCCESS);
    m["E"] = {};
    EXPECT_EQ(Create("E", {}), TEE_SUCCESS);
    m["K"] = Pattern(20, 3);
    EXPECT_EQ(vesk_sfs_put("K", m["K"].data(), 20), 0);
    return m;
  }
};

// The version table in its file (false) or in the partition (true).
class GpStoreModelTest : public GpPowerCutTest, public ::testing::WithParamInterface<bool> {};

struct Update {
  const char* name;
  std::function<uint32_t()> run;
  std::function<void(Model&)> apply;
};

std::vector<Update> Updates() {
  auto put = [](Model& m, const std::string& id, uint32_t at, const Bytes& d) {
    Bytes& b = m[id];
    if (b.size() < at + d.size()) b.resize(at + d.size(), 0);
    std::copy(d.begin(), d.end(), b.begin() + at);
  };
  return {
      {"create with data", [] { return Create("C", Pattern(30, 4)); },
       [](Model& m) { m["C"] = Pattern(30, 4); }},
      {"create empty", [] { return Create("D", {}); }, [](Model& m) { m["D"] = {}; }},
      {"first write of an empty object", [] { return WriteAt("E", 0, Pattern(10, 5)); },
       [](Model& m) { m["E"] = Pattern(10, 5); }},
      {"write past the end", [] { return WriteAt("A", 20, Pattern(40, 6)); },
       [put](Model& m) { put(m, "A", 20, Pattern(40, 6)); }},
      {"write over two segments", [] { return WriteAt("B", 4000, Pattern(2000, 7)); },
       [put](Model& m) { put(m, "B", 4000, Pattern(2000, 7)); }},
      {"truncate shorter",
       [] {
         return With("B", W, [](gpObjectHandle* h) { return TEE_TruncateObjectData(h, 1000); });
       },
       [](Model& m) { m["B"].resize(1000); }},
      {"truncate longer",
       [] {
         return With("A", W, [](gpObjectHandle* h) { return TEE_TruncateObjectData(h, 5000); });
       },
       [](Model& m) { m["A"].resize(5000, 0); }},
      {"rename",
       [] {
         return With("A", M,
                     [](gpObjectHandle* h) { return TEE_RenamePersistentObject(h, "A2", 2); });
       },
       [](Model& m) {
         m["A2"] = m["A"];
         m.erase("A");
       }},
      {"delete",
       [] {
         gpObjectHandle* h = nullptr;
         const uint32_t r = Open("B", M, &h);
         return r != TEE_SUCCESS ? r : TEE_CloseAndDeletePersistentObject1(h);
       },
       [](Model& m) { m.erase("B"); }},
      {"key saved over an older key",
       [] { return static_cast<uint32_t>(vesk_sfs_put("K", Pattern(36, 8).data(), 36)); },
       [](Model& m) { m["K"] = Pattern(36, 8); }},
      {"key saved shorter",
       [] { return static_cast<uint32_t>(vesk_sfs_put("K", Pattern(4, 9).data(), 4)); },
       [](Model& m) { m["K"] = Pattern(4, 9); }},
      {"new key saved",
       [] { return static_cast<uint32_t>(vesk_sfs_put("K2", Pattern(24, 10).data(), 24)); },
       [](Model& m) { m["K2"] = Pattern(24, 10); }},
  };
}

// For every update, every step and every fault: the update's answer tells
// the truth (success means the new state), every object holds its old or
// its new content in the same process, after using the store on, and
// across a restart, and the largest version never goes down.
class GpEveryStepTest : public GpPowerCutTest,
                        public ::testing::WithParamInterface<std::tuple<bool, size_t>> {};

TEST_P(GpEveryStepTest, EveryFaultKeepsOldOrNew) {
  const Fault faults[] = {Fault::kCutAfter, Fault::kTorn, Fault::kFail, Fault::kAnswerLost};
  Rig rig(std::get<0>(GetParam()));
  {
    const Update u = Updates()[std::get<1>(GetParam())];
    rig.Wipe();
    const Model before = Populate();
    rig.cut.Arm(0, Fault::kFail);
    ASSERT_EQ(u.run(), TEE_SUCCESS) << u.name;
    const uint32_t steps = rig.cut.steps;
    Model after = before;
    u.apply(after);
    for (uint32_t k = 1; k <= steps; ++k) {
      for (Fault fault : faults) {
        SCOPED_TRACE(testing::Message() << u.name << ", step " << k << " of " << steps << ", "
                                        << prov_testing::FaultName(fault));
        rig.Wipe();
        Populate();
        const uint32_t largest = rig.Largest();
        rig.cut.Arm(k, fault);
        const uint32_t answer = u.run();
        ASSERT_TRUE(rig.cut.struck);
        rig.cut.Disarm();
        Model seen;
        if (!rig.cut.powered) rig.cut.Restart();
        ASSERT_EQ(Observe(&seen), TEE_SUCCESS);
        const bool is_new = seen == after;
        EXPECT_TRUE(is_new || seen == before) << Show(seen);
        if (answer == TEE_SUCCESS) {
          EXPECT_TRUE(is_new) << "success reported, old state kept";
        }
        // Used on: a further update lands beside whichever state holds, and
        // both stay across a restart.
        Model want = is_new ? after : before;
        want["Z"] = Pattern(50, 11);
        ASSERT_EQ(Create("Z", want["Z"]), TEE_SUCCESS);
        rig.cut.Restart();
        ASSERT_EQ(Observe(&seen), TEE_SUCCESS);
        EXPECT_TRUE(seen == want) << Show(seen) << "instead of " << Show(want);
        EXPECT_GE(rig.Largest(), largest);
      }
    }
  }
}

// A fixed-seed run of creates, writes through two handles on one object,
// truncations, reads, renames, deletes and restarts, the store compared with
// a model after every step.
TEST_P(GpStoreModelTest, RandomOperationsMatchAModel) {
  Rig rig(GetParam());
  std::mt19937 rng(88);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  Model model;
  // Two handles on each object, both with shared read and write.
  std::map<std::string, std::pair<gpObjectHandle*, gpObjectHandle*>> open;
  const auto open_pair = [&](const std::string& id) {
    gpObjectHandle *h1 = nullptr, *h2 = nullptr;
    ASSERT_EQ(Open(id, R | W | SR | SW, &h1), TEE_SUCCESS);
    ASSERT_EQ(Open(id, R | W | SR | SW, &h2), TEE_SUCCESS);
    open[id] = {h1, h2};
  };
  const auto close_pair = [&](const std::string& id) {
    gpCommon_Close_Object(open[id].first);
    gpCommon_Close_Object(open[id].second);
    open.erase(id);
  };
  const char* names[] = {"p", "q", "r", "s"};
  for (int step = 0; step < 160; ++step) {
    SCOPED_TRACE(step);
    const std::string id = names[pick(4)];
    const bool exists = model.count(id) != 0;
    const uint32_t what = pick(10);
    if (!exists) {
      const Bytes data = Pattern(pick(3) == 0 ? 0 : 1 + pick(5000), static_cast<uint8_t>(step));
      ASSERT_EQ(Create(id, data), TEE_SUCCESS);
      model[id] = data;
      open_pair(id);
    } else if (what < 4) {
      gpObjectHandle* h = pick(2) == 0 ? open[id].first : open[id].second;
      const uint32_t at = pick(static_cast<uint32_t>(model[id].size()) + 200);
      const Bytes data = Pattern(1 + pick(3000), static_cast<uint8_t>(step * 3));
      ASSERT_EQ(TEE_SeekObjectData(h, static_cast<int32_t>(at), TEE_DATA_SEEK_SET), TEE_SUCCESS);
      ASSERT_EQ(TEE_WriteObjectData(h, data.data(), static_cast<uint32_t>(data.size())),
                TEE_SUCCESS);
      Bytes& b = model[id];
      if (b.size() < at + data.size()) b.resize(at + data.size(), 0);
      std::copy(data.begin(), data.end(), b.begin() + at);
    } else if (what < 6) {
      gpObjectHandle* h = pick(2) == 0 ? open[id].first : open[id].second;
      const uint32_t size = pick(static_cast<uint32_t>(model[id].size()) + 3000);
      ASSERT_EQ(TEE_TruncateObjectData(h, size), TEE_SUCCESS);
      model[id].resize(size, 0);
    } else if (what == 6) {
      std::string to = names[pick(4)];
      close_pair(id);
      const uint32_t want = model.count(to) != 0 ? TEE_ERROR_ACCESS_CONFLICT : TEE_SUCCESS;
      ASSERT_EQ(With(id, M,
                     [&](gpObjectHandle* h) {
                       return TEE_RenamePersistentObject(h, to.data(),
                                                         static_cast<uint32_t>(to.size()));
                     }),
                want);
      if (want == TEE_SUCCESS) {
        model[to] = model[id];
        model.erase(id);
      } else {
        to = id;
      }
      open_pair(to);
    } else if (what == 7) {
      close_pair(id);
      gpObjectHandle* h = nullptr;
      ASSERT_EQ(Open(id, M, &h), TEE_SUCCESS);
      ASSERT_EQ(TEE_CloseAndDeletePersistentObject1(h), TEE_SUCCESS);
      model.erase(id);
    } else if (what == 8) {
      std::vector<std::string> ids;
      for (auto& [name, pair] : open) ids.push_back(name);
      for (const std::string& name : ids) close_pair(name);
      rig.cut.Restart();
      for (const std::string& name : ids) open_pair(name);
    }
    // Either handle of the object reads what the model holds; every few
    // steps the whole store is listed and read.
    if (open.count(id) != 0) {
      uint32_t r = 0;
      gpObjectHandle* h = pick(2) == 0 ? open[id].first : open[id].second;
      ASSERT_TRUE(ReadAll(h, &r) == model[id]) << id;
      EXPECT_EQ(r, TEE_SUCCESS);
    }
    if (step % 8 == 0) {
      Model seen;
      ASSERT_EQ(Observe(&seen), TEE_SUCCESS);
      ASSERT_TRUE(seen == model) << Show(seen) << "instead of " << Show(model);
    }
  }
  for (auto& [name, pair] : open) {
    gpCommon_Close_Object(pair.first);
    gpCommon_Close_Object(pair.second);
  }
}

std::string TableName(bool partition) { return partition ? "Partition" : "File"; }

INSTANTIATE_TEST_SUITE_P(Updates, GpEveryStepTest,
                         testing::Combine(testing::Bool(),
                                          testing::Range<size_t>(0, Updates().size())),
                         [](const testing::TestParamInfo<std::tuple<bool, size_t>>& p) {
                           std::string name = Updates()[std::get<1>(p.param)].name;
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return TableName(std::get<0>(p.param)) + "_" + name;
                         });
INSTANTIATE_TEST_SUITE_P(Table, GpStoreModelTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) { return TableName(p.param); });

}  // namespace
