// Picture files named by file references are created by the class their
// extension names, through the registry. The image library is not part of
// these tests: small stand-ins registered under the image class names record
// the io type they are read with.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vision/ebs/ebs_file_search.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/esm/esm_file_stream.h"
#include "vision/esm/esm_test_files.h"

namespace {

constexpr int32 byteImageIndex = 0x05;
constexpr int32 rgbImageIndex = 0x13;
constexpr int32 standInCount = rgbImageIndex + 1;

// Static, because the class records keep pointers into these strings for the rest of the run.
std::vector<std::string>& slotNames() {
  static std::vector<std::string> names;
  return names;
}

ebs_ClassId standInIds[standInCount];

// Reading notes the io type of the stream and takes in all its bytes without decoding them, so a
// test can see which class was created and how its file was opened.
class StandInImage : public ebs_Object {
 public:
  explicit StandInImage(int32 indexA) : indexE(indexA) {}
  const ebs_ClassId& classId() const override { return standInIds[indexE]; }
  ebs_Object& operator=(const ebs_Object&) override { return *this; }
  esm_InStream& read(esm_InStream& inA) override {
    ioTypeE = inA.ioTypeE;
    while (!inA.eof()) bytesE += static_cast<char>(inA.get());
    return inA;
  }
  int32 indexE;
  esm_IOType ioTypeE = esm_IO_NONE;
  std::string bytesE;
};

ebs_Object* createStandIn(uint32 classIdA) { return new StandInImage(ebs_classIndexOf(classIdA)); }

// The fixture calls this before each test, but the library is registered only once per process.
void registerStandIns() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  for (int32 i = 0; i < standInCount; ++i) {
    slotNames().push_back(i == 0                ? "eim_NoClass"
                          : i == byteImageIndex ? "eim_ByteImage"
                          : i == rgbImageIndex  ? "eim_RGBByteImage"
                                                : "eim_Unused" + std::to_string(i));
    // The library number sits above the low 12 bits and the slot within them: slot 5 gives 0x4005.
    standInIds[i] = ebs_ClassId((4u << 12) | static_cast<uint32>(i), nullptr,
                                i == 0 ? "ebs_NoClass" : "ebs_Object");
  }
  // A loop of its own, because push_back can move the strings and would leave pointers taken
  // earlier dangling.
  for (int32 i = 0; i < standInCount; ++i) standInIds[i].name = slotNames()[i].c_str();
  ebs_registerLib(4, standInIds, standInCount, &createStandIn);
}

class EbsImageFilesTest : public EbsTest {
 protected:
  void SetUp() override {
    EbsTest::SetUp();
    registerStandIns();
  }
  TestDir dir_;
};

TEST_F(EbsImageFilesTest, PictureFilesAreReadByTheirExtensionClass) {
  dir_.write("face.pgm", "P5 1 1 255\n\x80");
  dir_.write("face.PNG", "\x89PNG");
  const struct {
    const char* name;
    const char* className;
    esm_IOType ioType;
  } cases[] = {
      {"./face.pgm", "eim_ByteImage", esm_IO_PGM},
      {"./face.PNG", "eim_RGBByteImage", esm_IO_PNG},
  };
  for (const auto& c : cases) {
    // The record is written beside the pictures, where its './' name has to lead.
    const std::string record = std::string("ebs_ObjectFRef to \"") + c.name + "\"";
    esm_InFStream in(dir_.write("ref.txt", record).c_str(), esm_IO_DETECT);
    ebs_ObjectFRef ref;
    ref.read(in);
    const auto* image = dynamic_cast<const StandInImage*>(ref.ptrE.get());
    // Stops the test on null, since the lines below dereference the pointer.
    ASSERT_NE(image, nullptr) << c.name;
    EXPECT_STREQ(image->classId().name, c.className);
    EXPECT_EQ(image->ioTypeE, c.ioType) << c.name;
    EXPECT_FALSE(image->bytesE.empty());
  }
}

}  // namespace
