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

// Cases the store once got wrong, each in both table places.
TEST_P(GpStoreModelTest, TwoWritersShareOneDataStream) {
  Rig rig(GetParam());
  ASSERT_EQ(Create("o", Pattern(10, 1)), TEE_SUCCESS);
  gpObjectHandle *h1 = nullptr, *h2 = nullptr;
  ASSERT_EQ(Open("o", R | W | SR | SW, &h1), TEE_SUCCESS);
  ASSERT_EQ(Open("o", R | W | SR | SW, &h2), TEE_SUCCESS);
  const Bytes hundred = Pattern(100, 2), five = Pattern(5, 3);
  ASSERT_EQ(TEE_WriteObjectData(h1, hundred.data(), 100), TEE_SUCCESS);
  ASSERT_EQ(TEE_WriteObjectData(h2, five.data(), 5), TEE_SUCCESS);
  gpCommon_Close_Object(h1);
  gpCommon_Close_Object(h2);
  rig.cut.Restart();
  Bytes want = hundred;
  std::copy(five.begin(), five.end(), want.begin());
  Model seen;
  ASSERT_EQ(Observe(&seen), TEE_SUCCESS);
  EXPECT_TRUE(seen["o"] == want) << seen["o"].size();
}

TEST_P(GpStoreModelTest, RenameOntoTheIdOfTheCachedMetaRecord) {
  Rig rig(GetParam());
  ASSERT_EQ(Create("X", Pattern(10, 1)), TEE_SUCCESS);
  ASSERT_EQ(Create("Y", Pattern(20, 2)), TEE_SUCCESS);
  gpObjectHandle* y = nullptr;
  ASSERT_EQ(Open("Y", R | W | M, &y), TEE_SUCCESS);
  uint32_t r = 0;
  ASSERT_EQ(With("X", R, [&](gpObjectHandle* h) { return ReadAll(h, &r), r; }), TEE_SUCCESS);
  ASSERT_EQ(With("X", M, [](gpObjectHandle* h) { return TEE_RenamePersistentObject(h, "X2", 2); }),
            TEE_SUCCESS);
  ASSERT_EQ(TEE_RenamePersistentObject(y, "X", 1), TEE_SUCCESS);
  EXPECT_TRUE(ReadAll(y, &r) == Pattern(20, 2));
  EXPECT_EQ(r, TEE_SUCCESS);
  gpCommon_Close_Object(y);
  rig.cut.Restart();
  Model seen;
  ASSERT_EQ(Observe(&seen), TEE_SUCCESS);
  EXPECT_TRUE(seen == (Model{{"X", Pattern(20, 2)}, {"X2", Pattern(10, 1)}})) << Show(seen);
}

// Truncating 9100 bytes to 1000 with the index write or the table store
// refused: the same handle then reads the 9100 committed bytes, not the new
// meta record's mix of real bytes and zeros.
TEST_P(GpStoreModelTest, RefusedIndexUpdateLeavesNoMixedData) {
  Rig rig(GetParam());
  const Bytes data = Pattern(9100, 4);
  ASSERT_EQ(Create("t", data), TEE_SUCCESS);
  for (uint32_t step : {2u, 3u}) {  // the meta record, the index, the table
    SCOPED_TRACE(step);
    gpObjectHandle* h = nullptr;
    ASSERT_EQ(Open("t", R | W, &h), TEE_SUCCESS);
    rig.cut.Arm(step, Fault::kFail);
    EXPECT_NE(TEE_TruncateObjectData(h, 1000), TEE_SUCCESS);
    rig.cut.Disarm();
    uint32_t r = 0;
    EXPECT_TRUE(ReadAll(h, &r) == data);
    EXPECT_EQ(r, TEE_SUCCESS);
    gpCommon_Close_Object(h);
    rig.cut.Restart();
    Model seen;
    ASSERT_EQ(Observe(&seen), TEE_SUCCESS);
    EXPECT_TRUE(seen["t"] == data);
  }
}

// Read answers that come back empty or cut short, for a while: every read
// of a full listing struck in turn, alone and with the read after it (so
// that a backup is read), loses nothing, in the process and after a
// restart. An object read once reads again after the restart.
TEST_P(GpStoreModelTest, ShortReadAnswersLoseNothing) {
  Rig rig(GetParam());
  const Model model = Populate();
  // The backup of B is one update behind its main file.
  ASSERT_EQ(WriteAt("B", 0, Pattern(100, 9)), TEE_SUCCESS);
  Model want = model;
  std::copy_n(Pattern(100, 9).begin(), 100, want["B"].begin());
  rig.cut.Restart();
  Model seen;
  rig.cut.BadReads(0, 0);
  ASSERT_EQ(Observe(&seen), TEE_SUCCESS);
  const uint32_t reads = rig.cut.reads;
  for (uint32_t keep : {0u, 1u}) {
    {
      for (uint32_t first = 1; first <= reads; ++first) {
        SCOPED_TRACE(testing::Message() << "read " << first << (keep ? " halved" : " empty"));
        rig.cut.Restart();
        rig.cut.BadReads(first, 1, keep);
        Observe(&seen);  // may fail, must not lose anything
        rig.cut.BadReads(0, 0);
        ASSERT_EQ(Observe(&seen), TEE_SUCCESS);
        EXPECT_TRUE(seen == want) << Show(seen);
        rig.cut.Restart();
        ASSERT_EQ(Observe(&seen), TEE_SUCCESS);
        EXPECT_TRUE(seen == want) << Show(seen);
      }
    }
  }
}

// A segment read from the backup, because the main file answered badly
// twice, does not bring the backup's older meta record over the main file:
// the object still reads whole after a restart.
TEST_P(GpStoreModelTest, SegmentFromTheBackupKeepsTheNewerFile) {
  Rig rig(GetParam());
  Model want = Populate();
  ASSERT_EQ(WriteAt("B", 0, Pattern(100, 9)), TEE_SUCCESS);  // segment 0 only
  std::copy_n(Pattern(100, 9).begin(), 100, want["B"].begin());
  rig.cut.Restart();
  gpObjectHandle* h = nullptr;
  ASSERT_EQ(Open("B", R, &h), TEE_SUCCESS);
  ASSERT_EQ(TEE_SeekObjectData(h, 4096, TEE_DATA_SEEK_SET), TEE_SUCCESS);
  rig.cut.BadReads(1, 2);  // segment 1 of the main file, twice
  Bytes tail(904);
  uint32_t count = 0;
  ASSERT_EQ(TEE_ReadObjectData(h, tail.data(), 904, &count), TEE_SUCCESS);
  EXPECT_TRUE(tail == Bytes(want["B"].begin() + 4096, want["B"].end()));
  gpCommon_Close_Object(h);
  rig.cut.BadReads(0, 0);
  rig.cut.Restart();
  Model seen;
  ASSERT_EQ(Observe(&seen), TEE_SUCCESS);
  EXPECT_TRUE(seen == want) << Show(seen);
}

// Stored files damaged, cut short, swapped or put back older (their
// backups gone): each is refused with its code and never read as data.
TEST_P(GpStoreModelTest, TamperedAndOlderFilesAreRefused) {
  const std::string dir = StorageFixture::AppDir();
  struct Case {
    const char* what;
    std::function<void(Rig&, const std::string& a, const std::string& b)> tamper;
    bool open_fails;  // else the read fails
    uint32_t want;
  } cases[] = {
      {"meta record bit flip",
       [&](Rig& rig, const std::string& a, const std::string&) {
         Bytes f = rig.f.files.Read(dir + a);
         f[100] ^= 4;
         rig.f.files.Write(dir + a, f);
       },
       true, TEE_ERROR_CORRUPT_OBJECT},
      {"segment bit flip",
       [&](Rig& rig, const std::string& a, const std::string&) {
         Bytes f = rig.f.files.Read(dir + a);
         f[4096 + 7] ^= 1;
         rig.f.files.Write(dir + a, f);
       },
       false, TEE_ERROR_CORRUPT_OBJECT},
      {"data file cut short",
       [&](Rig& rig, const std::string& a, const std::string&) {
         Bytes f = rig.f.files.Read(dir + a);
         f.resize(4096 + 100);
         rig.f.files.Write(dir + a, f);
       },
       false, TEE_ERROR_CORRUPT_OBJECT},
      {"data files swapped",
       [&](Rig& rig, const std::string& a, const std::string& b) {
         const Bytes fa = rig.f.files.Read(dir + a), fb = rig.f.files.Read(dir + b);
         rig.f.files.Write(dir + a, fb);
         rig.f.files.Write(dir + b, fa);
       },
       true, TEE_ERROR_CORRUPT_OBJECT},
      {"older data file",
       [&](Rig& rig, const std::string& a, const std::string&) {
         rig.f.files.Write(dir + a, rig.f.files.Read(dir + a + ".old"));
       },
       true, TEE_ERROR_CORRUPT_OBJECT},
      {"index bit flip",
       [&](Rig& rig, const std::string&, const std::string&) {
         Bytes f = rig.f.files.Read(dir + "prov");
         f[200] ^= 0x80;
         rig.f.files.Write(dir + "prov", f);
       },
       true, TEE_ERROR_CORRUPT_OBJECT},
      {"index cut short",
       [&](Rig& rig, const std::string&, const std::string&) {
         Bytes f = rig.f.files.Read(dir + "prov");
         f.resize(8000);
         rig.f.files.Write(dir + "prov", f);
       },
       true, TEE_ERROR_CORRUPT_OBJECT},
      {"older index",
       [&](Rig& rig, const std::string&, const std::string&) {
         rig.f.files.Write(dir + "prov", rig.f.files.Read(dir + "prov.old"));
       },
       true, TEE_ERROR_CORRUPT_OBJECT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(GetParam());
    ASSERT_EQ(Create("a", Pattern(10, 1)), TEE_SUCCESS);
    ASSERT_EQ(Create("b", Pattern(10, 2)), TEE_SUCCESS);
    std::string a, b;
    ASSERT_EQ(With("a", R, [&](gpObjectHandle* h) { return a = h->context->file_name, 0u; }), 0u);
    ASSERT_EQ(With("b", R, [&](gpObjectHandle* h) { return b = h->context->file_name, 0u; }), 0u);
    // Older copies of a's data file and of the index, then a's update.
    rig.f.files.Write(dir + a + ".old", rig.f.files.Read(dir + a));
    rig.f.files.Write(dir + "prov.old", rig.f.files.Read(dir + "prov"));
    ASSERT_EQ(WriteAt("a", 0, Pattern(10, 3)), TEE_SUCCESS);
    for (const std::string& name : {a, b, std::string("prov"), std::string("vTable")})
      rig.f.files.Remove(dir + name + ".bak");
    c.tamper(rig, a, b);
    rig.cut.Restart();
    gpObjectHandle* h = nullptr;
    uint32_t r = Open("a", R, &h);
    if (c.open_fails) {
      EXPECT_EQ(r, c.want);
      continue;
    }
    ASSERT_EQ(r, TEE_SUCCESS);
    const Bytes got = ReadAll(h, &r);
    EXPECT_EQ(r, c.want);
    EXPECT_TRUE(got.empty());
    if (r != TEE_ERROR_CORRUPT_OBJECT) gpCommon_Close_Object(h);
  }
}

// The version table put back older: in the partition nothing the normal
// world holds can do it, so an older index alone is refused (above); the
// table file has no root of trust, and an older table with the index and
// data files of its time is taken, as the stored formats require. A
// damaged table file is refused.
TEST_F(GpPowerCutTest, OlderTableFileWithItsFilesIsTaken) {
  Rig rig(false);
  const std::string dir = StorageFixture::AppDir();
  ASSERT_EQ(Create("a", Pattern(10, 1)), TEE_SUCCESS);
  std::map<std::string, Bytes> old;
  for (const auto& e : std::filesystem::directory_iterator(rig.f.files.HostPath(dir))) {
    const std::string name = e.path().filename().string();
    if (name.size() < 4 || name.substr(name.size() - 4) != ".bak")
      old[name] = rig.f.files.Read(dir + name);
  }
  ASSERT_EQ(WriteAt("a", 0, Pattern(10, 2)), TEE_SUCCESS);
  for (const auto& [name, bytes] : old) {
    rig.f.files.Write(dir + name, bytes);
    rig.f.files.Remove(dir + name + ".bak");
  }
  rig.cut.Restart();
  Model seen;
  ASSERT_EQ(Observe(&seen), TEE_SUCCESS);
  EXPECT_TRUE(seen == (Model{{"a", Pattern(10, 1)}}));

  Bytes table = rig.f.files.Read(dir + "vTable");
  table[70] ^= 1;
  rig.f.files.Write(dir + "vTable", table);
  rig.cut.Restart();
  gpObjectHandle* h = nullptr;
  EXPECT_EQ(Open("a", R, &h), TEE_ERROR_GENERIC);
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
