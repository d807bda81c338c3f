// The enumerations' names, parses and stream forms; binary bytes are
// compared with little-endian images built independently of the streams.

#include "vision/vfr/vfr_enums.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/esm/esm_mem_stream.h"

namespace {

template <class T>
std::string writtenEnum(esm_IOType ioTypeA, T valueA) {
  return ebs_written(ioTypeA, [&](esm_OutStream& outA) { outA << valueA; });
}

template <class T>
T readEnum(esm_IOType ioTypeA, const std::string& bytesA, int64* endA = nullptr) {
  esm_InMemStream in(bytesA.data(), static_cast<int64>(bytesA.size()), ioTypeA);
  T value{};
  in >> value;
  if (endA) *endA = in.tellg();
  return value;
}

TEST(VfrEnumsTest, SimNormFormsRoundTrip) {
  const vfr_SimNorm all[] = {vfr_SIM_NORM_MAX, vfr_SIM_NORM_AVG, vfr_SIM_NORM_RMS};
  const char* names[] = {"vfr_SIM_NORM_MAX", "vfr_SIM_NORM_AVG", "vfr_SIM_NORM_RMS"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_STREQ(vfr_name(all[i]), names[i]);
    EXPECT_EQ(writtenEnum(esm_IO_ASCII, all[i]), names[i]);
    EXPECT_EQ(writtenEnum(esm_IO_BINARY, all[i]), le32(static_cast<uint32>(i)));
    EXPECT_EQ(readEnum<vfr_SimNorm>(esm_IO_ASCII, writtenEnum(esm_IO_ASCII, all[i])), all[i]);
    EXPECT_EQ(readEnum<vfr_SimNorm>(esm_IO_BINARY, le32(static_cast<uint32>(i))), all[i]);
  }
  EXPECT_EQ(writtenEnum(esm_IO_BINARY, vfr_SIM_NORM_RMS), std::string("\x02\0\0\0", 4));
}

TEST(VfrEnumsTest, CmplVecDataTypeFormsRoundTrip) {
  const char* names[] = {"vfr_ABS_ONLY", "vfr_PHS_ONLY", "vfr_ABS_PHS_CONCAT",
                         "vfr_ABS_PHS_INTERL"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    const auto value = static_cast<vfr_CmplVecDataType>(i);
    EXPECT_STREQ(vfr_name(value), names[i]);
    EXPECT_EQ(vfr_cmplVecDataType(names[i]), value);
    EXPECT_EQ(writtenEnum(esm_IO_BINARY, value), le32(static_cast<uint32>(i)));
    EXPECT_EQ(readEnum<vfr_CmplVecDataType>(esm_IO_BINARY, le32(static_cast<uint32>(i))), value);
  }
}

TEST(VfrEnumsTest, GroupSimTypeFormsRoundTrip) {
  const char* names[] = {"vfr_GS_AVG", "vfr_GS_RMS", "vfr_GS_RMC", "vfr_GS_MAX", "vfr_GS_MED"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(names[i]);
    const auto value = static_cast<vfr_GroupSimType>(i);
    EXPECT_STREQ(vfr_name(value), names[i]);
    EXPECT_EQ(vfr_groupSimType(names[i]), value);
    EXPECT_EQ(readEnum<vfr_GroupSimType>(esm_IO_ASCII, writtenEnum(esm_IO_ASCII, value)), value);
    EXPECT_EQ(writtenEnum(esm_IO_BINARY, value), le32(static_cast<uint32>(i)));
    EXPECT_EQ(readEnum<vfr_GroupSimType>(esm_IO_BINARY, le32(static_cast<uint32>(i))), value);
  }
}

// The ascii read takes one word after blanks and leaves its delimiter.
TEST(VfrEnumsTest, AsciiReadStopsAtTheDelimiter) {
  for (const char* delimiter : {" ", "\t", "\r", "\n"}) {
    const std::string text = std::string("  vfr_ABS_PHS_INTERL") + delimiter + "x";
    int64 end = 0;
    EXPECT_EQ(readEnum<vfr_CmplVecDataType>(esm_IO_ASCII, text, &end), vfr_ABS_PHS_INTERL);
    EXPECT_EQ(end, static_cast<int64>(text.size()) - 2);
  }
}

TEST(VfrEnumsTest, ParseAndNameErrors) {
  struct Case {
    std::function<void()> action;
    const char* text;
  };
  const Case cases[] = {
      {[] { vfr_simNorm("vfr_sim_norm_max"); },
       "vfr_SimNorm vfr_simNorm( const char* nameA ): could not parse 'vfr_sim_norm_max'"},
      {[] { vfr_simNorm("vfr_SIM_NORM_MAXX"); },
       "vfr_SimNorm vfr_simNorm( const char* nameA ): could not parse 'vfr_SIM_NORM_MAXX'"},
      {[] { vfr_cmplVecDataType("vfr_abs_only"); },
       "vfr_CmplVecDataType vfr_cmplVecDataType( const char* nameA ): could not parse "
       "'vfr_abs_only'"},
      {[] { vfr_name(static_cast<vfr_CmplVecDataType>(4)); },
       "const char* vfr_name( vfr_CmplVecDataType cmplVecDataTypeA ): unhandled type value '4'"},
      {[] { vfr_name(static_cast<vfr_SimNorm>(3)); },
       "const char* vfr_name( vfr_SimNorm simNormA ): unhandled type value '3'"},
      {[] { vfr_groupSimType("vfr_GS_med"); },
       "vfr_GroupSimType vfr_groupSimType( const char* nameA ): could not parse 'vfr_GS_med'"},
      {[] { vfr_name(static_cast<vfr_GroupSimType>(5)); },
       "const char* vfr_name( vfr_GroupSimType typeA ): unhandled type value '5'"},
      {[] { readEnum<vfr_SimNorm>(esm_IO_ASCII, "Vfr_SIM_NORM_AVG\n"); },
       "vfr_SimNorm vfr_simNorm( const char* nameA ): could not parse 'Vfr_SIM_NORM_AVG'"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ebs_errorText(c.action), std::string("ert_Error ") + c.text);
  // A value without a name cannot be written in ascii, and a short binary
  // value is refused.
  EXPECT_NE(ebs_errorText([] { writtenEnum(esm_IO_ASCII, static_cast<vfr_SimNorm>(7)); }), "");
  EXPECT_NE(ebs_errorText([] { readEnum<vfr_SimNorm>(esm_IO_BINARY, std::string("\2\0", 2)); }),
            "");
}

TEST(VfrEnumsTest, Int32EnumForm) {
  EXPECT_EQ(ebs_written(esm_IO_ASCII, [](esm_OutStream& o) { vfr_writeInt32Enum(o, -3); }), "-3");
  EXPECT_EQ(ebs_written(esm_IO_BINARY, [](esm_OutStream& o) { vfr_writeInt32Enum(o, 258); }),
            le32(258));
  for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytes =
        ebs_written(type, [](esm_OutStream& o) { vfr_writeInt32Enum(o, 77); });
    esm_InMemStream in(bytes.data(), static_cast<int64>(bytes.size()), type);
    int32 value = 0;
    vfr_readInt32Enum(in, value);
    EXPECT_EQ(value, 77);
  }
}

}  // namespace
