// Cue infos and cue models: the ascii line of a cue info and its older
// records, the symmetric model's mirrored cues and sizes, the window radius,
// and the records of the models in both forms.
#include "vision/vfv/vfv_cue_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/ets/ets_vec.h"
#include "vision/vfv/vfv_library.h"
#include "vision/vision_libraries.h"
#include "vision/vop/vop_scalar_ops.h"

namespace {

// SetUp runs before each test, so the libraries are initialised again every time.
class VfvCueModelTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

// The bits are copied out with memcpy, since reading a float through an integer pointer is
// undefined, and then written as a 32-bit word like the integer fields.
std::string f32(float valueA) {
  uint32 bits = 0;
  std::memcpy(&bits, &valueA, sizeof bits);
  return le32(bits);
}

// The fields set here are nonzero apart from the surface's y, so one that a read or a copy loses
// shows up against the default of zero. Both maps stay empty.
vfv_CueInfo cue(float xA, int32 levelsA, int32 spinA) {
  vfv_CueInfo info;
  info.positionE = ets_Float3DVec(xA, 2.0f, -3.0f);
  info.surfaceE = ets_Float3DVec(0.5f, 0.0f, -0.75f);
  info.kAbsE = 1.5f;
  info.factorE = 0.75f;
  info.sigmaE = 2.0f;
  info.radiusE = 6.5f;
  info.angE = 22.5f;
  info.axpE = 1.0f;
  info.levelsE = levelsA;
  info.spinE = spinA;
  info.precisionE = 50.0f;
  info.scoreE = 0.25f;
  return info;
}

std::string ascii(const ebs_Object& objectA) { return ebs_record(esm_IO_ASCII, objectA); }

TEST_F(VfvCueModelTest, DefaultCueInfoLine) {
  const vfv_CueInfo info;
  const std::string line = ascii(info);
  // The extra blanks come from the field widths: "+0.00" has five characters in a width of six,
  // and "0.0" three in a width of five.
  EXPECT_EQ(line,
            "vfv_CueInfo 1.03 score=0.000 pos=( +0.00, +0.00, +0.00) "
            "surface=(+0.000,+0.000,+0.000) k=0.000 factor=0.000 ang=  0.0 axp=0.000 prec=  0.0 "
            "levels=0 spin=0");
  vfv_CueInfo read;
  // A value other than the default shows that "levels=0" in the line is really read.
  read.levelsE = 4;
  ebs_readRecord(esm_IO_ASCII, line, read);
  EXPECT_EQ(ascii(read), line);
  // Sigma and radius are written only when set, so reading the line over a
  // cue that has them keeps them.
  read = cue(1.0f, 2, 3);
  // Levels drops from 2 to 0 because its label is always written, in contrast to sigma.
  ebs_readRecord(esm_IO_ASCII, line, read);
  EXPECT_FLOAT_EQ(read.sigmaE, 2.0f);
  EXPECT_EQ(read.levelsE, 0);
  ebs_expectRecordRoundTrip(info);
}

TEST_F(VfvCueModelTest, CueInfoWithMapsRoundTrips) {
  vfv_CueInfo info = cue(4.0f, 3, -4);
  vop_LinSclMap ivmap;
  ivmap.offsE = 0.5f;
  info.ivmapE = ivmap;
  info.mapE = ets_FloatVec();
  const std::string line = ascii(info);
  // Holds only if the line ends inside the map records are replaced, since each map writes a
  // record of its own.
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  EXPECT_NE(line.find(" sigma=2.000 radius=6.500 ang= 22.5 axp=1.000 prec= 50.0 levels=3 "
                      "spin=-4 ivmap= vop_LinSclMap"),
            std::string::npos)
      << line;
  ebs_expectRecordRoundTrip(info);
  // The copy holds clones of the maps.
  const vfv_CueInfo copy(info);
  EXPECT_NE(copy.ivmapE.objectPtr.get(), info.ivmapE.objectPtr.get());
  EXPECT_EQ(ascii(copy), line);
}

// Binary records of versions 101 to 103, built field by field.
TEST_F(VfvCueModelTest, OlderBinaryRecords) {
  const ebs_ObjectRef map{ets_FloatVec()};
  const std::string mapRecord = ebs_record(esm_IO_BINARY, map);
  // Follows the field order of the binary read, and has to be extended along with it when a
  // version is added. Versions 100 and 101 come out with the same layout.
  auto record = [&](int32 versionA) {
    std::string bytes = binaryClassId(0x428001) + le32(static_cast<uint32>(versionA));
    // Position, surface, then k abs, factor and sigma.
    for (float v : {7.0f, 8.0f, 9.0f, 0.0f, 0.0f, -1.0f, 1.25f, 0.5f, 3.0f}) bytes += f32(v);
    if (versionA >= 102) bytes += f32(5.0f) + f32(-30.0f) + f32(2.0f);
    // Levels 4 and spin -6, the latter as its two's complement word, then precision and score.
    bytes += le32(4) + le32(static_cast<uint32>(-6)) + f32(80.0f) + f32(0.75f);
    if (versionA >= 103) bytes += mapRecord;
    if (versionA >= 102) bytes += mapRecord;
    return bytes;
  };
  for (const int32 version : {100, 101, 102, 103}) {
    SCOPED_TRACE(version);
    // The cue starts with radius 6.5 and ang 22.5, so the checks below can tell a kept field from
    // one that was read.
    vfv_CueInfo info = cue(1.0f, 1, 1);
    const std::string bytes = record(version);
    // The returned count must equal the record length. A field read for the wrong version would
    // change it.
    EXPECT_EQ(ebs_readRecord(esm_IO_BINARY, bytes, info), static_cast<int64>(bytes.size()));
    EXPECT_FLOAT_EQ(info.positionE.z, 9.0f);
    EXPECT_FLOAT_EQ(info.surfaceE.z, -1.0f);
    EXPECT_FLOAT_EQ(info.sigmaE, 3.0f);
    EXPECT_EQ(info.levelsE, 4);
    EXPECT_EQ(info.spinE, -6);
    EXPECT_FLOAT_EQ(info.precisionE, 80.0f);
    EXPECT_FLOAT_EQ(info.scoreE, 0.75f);
    // Older records keep the fields and maps they do not hold.
    EXPECT_FLOAT_EQ(info.radiusE, version >= 102 ? 5.0f : 6.5f);
    EXPECT_FLOAT_EQ(info.angE, version >= 102 ? -30.0f : 22.5f);
    EXPECT_EQ(info.mapE.isEmpty(), version < 102);
    EXPECT_EQ(info.ivmapE.isEmpty(), version < 103);
  }
  vfv_CueInfo info;
  // 104 is one above the current version and must be refused. This number has to move when
  // cueInfoVersion is raised.
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_BINARY, binaryClassId(0x428001) + le32(104), info);
            }).find("newer"),
            std::string::npos);
}

TEST_F(VfvCueModelTest, AsciiVersion100ReadsOnlyItsLabels) {
  vfv_CueInfo info = cue(1.0f, 2, 3);
  // Only two of the version 100 labels are present, with the surface between them left out, so the
  // read has to step over missing labels.
  ebs_readRecord(esm_IO_ASCII, "vfv_CueInfo 1.00 position = ( 4, 5, 6 ) k abs = 0.25 ", info);
  EXPECT_FLOAT_EQ(info.positionE.x, 4.0f);
  EXPECT_FLOAT_EQ(info.positionE.z, 6.0f);
  EXPECT_FLOAT_EQ(info.kAbsE, 0.25f);
  const vfv_CueInfo untouched = cue(1.0f, 2, 3);
  EXPECT_FLOAT_EQ(info.factorE, untouched.factorE);
  EXPECT_FLOAT_EQ(info.surfaceE.x, untouched.surfaceE.x);
  EXPECT_EQ(info.levelsE, 2);
  EXPECT_EQ(info.spinE, 3);
  EXPECT_FLOAT_EQ(info.scoreE, untouched.scoreE);
  // The newer labels are not read in a version 100 record.
  info = cue(1.0f, 2, 3);
  // Version 100 looks for "spin =" with a blank, so "spin=9" does not match and the 3 stays.
  ebs_readRecord(esm_IO_ASCII, "vfv_CueInfo 1.00 spin=9", info);
  EXPECT_EQ(info.spinE, 3);
}

TEST_F(VfvCueModelTest, EffectiveRadius) {
  vfv_CueInfo info;
  info.sigmaE = 2.0f;
  info.kAbsE = 1.0f;
  // Three levels give k = 1 * 0.5^2 = 0.25. The precision is still 0 here and counts as 100.
  info.factorE = 0.5f;
  info.levelsE = 3;
  EXPECT_FLOAT_EQ(info.effRadius(), static_cast<float>(2 * std::sqrt(2 * std::log(100.0)) / 0.25));
  // The logarithm of e^2 is 2 and sqrt(2 * 2) is 2, so the radius is 2 * 2 / 0.25 = 16.
  info.precisionE = std::exp(2.0f);
  EXPECT_FLOAT_EQ(info.effRadius(), 2 * 2.0f / 0.25f);
  info.precisionE = 0.5f;
  EXPECT_EQ(ebs_errorText([&] { info.effRadius(); }),
            "ert_Error float vfv_CueInfo::effRadius() const:\nprecision < 1");
}

vfv_CueInfoList list(const std::vector<vfv_CueInfo>& infosA) {
  vfv_CueInfoList l;
  // The list gets its length first, because setElement fills places that must already exist.
  l.listE.size(static_cast<int32>(infosA.size()));
  for (size_t i = 0; i < infosA.size(); ++i) {
    l.listE.setElement(static_cast<int32>(i), infosA[i]);
  }
  return l;
}

TEST_F(VfvCueModelTest, SymmetricModelMirrorsEveryCue) {
  const vfv_CueInfoList base = list({cue(1.0f, 2, 3), cue(2.0f, 5, 8), cue(4.0f, 3, -4)});
  // 2 * 3, 5 * 8 and 3 * |-4|: the sign of spin does not count towards the size.
  EXPECT_EQ(base.vecSize(), 6 + 40 + 12);
  vfv_SymCueModel sym;
  sym.baseModelE = base;
  sym.xCenterE = 10.0f;
  EXPECT_EQ(sym.size(), 6);
  EXPECT_EQ(sym.vecSize(), 2 * base.vecSize());
  EXPECT_EQ(sym.cueSize(5), base.cueSize(2));
  // Indices 4 and 5 are the plain and the mirrored form of base cue 2, the one at x = 4 with spin
  // -4.
  const vfv_CueInfo even = sym.cueInfo(4);
  const vfv_CueInfo odd = sym.cueInfo(5);
  EXPECT_EQ(ascii(even), ascii(base.cueInfo(2)));
  // 2 * 10 - 4 = 16.
  EXPECT_FLOAT_EQ(odd.positionE.x, 16.0f);
  EXPECT_FLOAT_EQ(odd.positionE.y, even.positionE.y);
  EXPECT_FLOAT_EQ(odd.positionE.z, even.positionE.z);
  EXPECT_FLOAT_EQ(odd.surfaceE.x, -even.surfaceE.x);
  EXPECT_FLOAT_EQ(odd.surfaceE.z, even.surfaceE.z);
  EXPECT_FLOAT_EQ(odd.angE, -22.5f);
  EXPECT_EQ(odd.spinE, 4);
  EXPECT_FLOAT_EQ(odd.kAbsE, even.kAbsE);
  vfv_CueInfo twice = odd;
  twice.mirror(10.0f);
  EXPECT_EQ(ascii(twice), ascii(even));

  const egp_SpatialGraph graph = sym.graph();
  ASSERT_EQ(graph.nodeCount(), 6);
  // Node 5 is the mirrored base cue 2, while node 2 is base cue 1 in its place at x = 2.
  EXPECT_FLOAT_EQ(graph.node(5).pos.x, 16.0f);
  EXPECT_FLOAT_EQ(graph.node(2).pos.x, 2.0f);
  EXPECT_EQ(graph.node(3).id, -1);

  ebs_expectRecordRoundTrip(base);
  ebs_expectRecordRoundTrip(sym);
  const vfv_SymCueModel copy(sym);
  // Different pointers show that the copy owns a base model of its own.
  EXPECT_NE(copy.baseModelE.objectPtr.get(), sym.baseModelE.objectPtr.get());
  EXPECT_EQ(copy.vecSize(), sym.vecSize());
}

// Jet lengths that no vector can hold stop at the largest int32 instead of
// wrapping into a small or negative size when summed or doubled.
TEST_F(VfvCueModelTest, SizesSaturateInsteadOfWrapping) {
  constexpr int32 maxInt = 2147483647;
  // Each cue has 2^32 values, so each size already saturates on its own, and their sum has to stop
  // at the same limit.
  const vfv_CueInfoList base = list({cue(1.0f, 65536, 65536), cue(2.0f, 65536, -65536)});
  EXPECT_EQ(base.cueSize(1), maxInt);
  EXPECT_EQ(base.vecSize(), maxInt);
  const vfv_CueInfoList half = list({cue(1.0f, 1 << 15, 1 << 15)});
  // 2^15 * 2^15 = 2^30 still fits, but doubling it in the symmetric model gives 2^31, one too
  // many.
  EXPECT_EQ(half.vecSize(), 1 << 30);
  vfv_SymCueModel sym;
  sym.baseModelE = half;
  EXPECT_EQ(sym.vecSize(), maxInt);
  // Each symmetric model doubles the count of the model it holds.
  vfv_SymCueModel nested;
  nested.baseModelE = half;
  // The list has one cue, so nested starts at 2 and would reach 2^33 after 32 more doublings. The
  // count hits the limit on the way and must stay there.
  for (int32 i = 0; i < 32; ++i) {
    vfv_SymCueModel outer;
    outer.baseModelE = nested;
    nested = outer;
  }
  EXPECT_EQ(nested.size(), maxInt);
  EXPECT_EQ(nested.vecSize(), maxInt);
}

TEST_F(VfvCueModelTest, Errors) {
  vfv_CueInfoList l = list({cue(1.0f, 2, 3)});
  // Puts an object of another class into the list, which the list itself accepts. The error comes
  // only when the element is asked for as a cue info.
  l.listE[0] = ets_FloatVec();
  vfv_CueInfo info;
  EXPECT_EQ(ebs_errorText([&] { l.cueInfo(0, info); }),
            "ert_Error ebs_Object& vfv_CueInfo::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'ets_FloatVec&' into 'vfv_CueInfo&'");
  vfv_SymCueModel sym;
  // The cast selects the assignment from any object. A list is a cue model as well, yet it must
  // not convert to the sibling class.
  EXPECT_EQ(ebs_errorText([&] { static_cast<ebs_Object&>(sym) = l; }),
            "ert_Error ebs_Object& vfv_SymCueModel::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'vfv_CueInfoList&' into 'vfv_SymCueModel&'");
  // sym still has no base model, as the refused assignment above did not give it one.
  EXPECT_EQ(ebs_errorText([&] { sym.size(); }),
            "ert_Error int32 vfv_SymCueModel::size() const:\nno base model");
  // The strict ascii reads of the models want their labels.
  vfv_CueInfoList read;
  EXPECT_NE(ebs_errorText([&] {
              // The "list =" label is missing before the object list.
              ebs_readRecord(esm_IO_ASCII, "vfv_CueInfoList 1.00 ebs_ObjectList size = 0", read);
            }).find("parse error"),
            std::string::npos);
  EXPECT_NE(ebs_errorText([&] {
              // Here the base model has its label, but 3.5 stands where "x center =" is expected.
              ebs_readRecord(esm_IO_ASCII, "vfv_SymCueModel 1.00 base model = NULL 3.5", sym);
            }).find("parse error"),
            std::string::npos);
}

}  // namespace
