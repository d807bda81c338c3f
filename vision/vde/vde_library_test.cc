#include "vision/vde/vde_library.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vde/vde_det_info.h"

namespace {

// Exactly the classes built so far among those the table marks creatable.
TEST(VdeLibrary, CreatesTheBuiltClassesAndRefusesTheRest) {
  vde_init();
  vde_init();
  const std::set<uint32> creatable = {0x41F002, 0x41F003, 0x41F006, 0x41F007, 0x41F008,
                                      0x41F00A, 0x41F00B, 0x41F00C, 0x41F00E, 0x41F010,
                                      0x41F012, 0x41F013, 0x41F014, 0x41F016, 0x41F018};
  for (int32 i = 0; i < vde_classCount; ++i) {
    const ebs_ClassId& cid = vde_classIdArr[i];
    SCOPED_TRACE(cid.name);
    ebs_Object* object = nullptr;
    const std::string error = ebs_errorText([&] { object = vde_create(cid.number); });
    if (creatable.count(cid.number) != 0) {
      ASSERT_EQ(error, "");
      EXPECT_STREQ(object->classId().name, cid.name);
      delete object;
    } else {
      EXPECT_EQ(
          error,
          std::string("ert_Error ebs_Object* vde_create( uint32 classIdA ): creation of class '") +
              cid.name + "' is disabled or not implemented");
    }
  }
  ebs_Object* info = vde_create(0x41F002);
  EXPECT_EQ(dynamic_cast<vde_DetInfo*>(info)->hit, 1);
  delete info;
  EXPECT_NE(ebs_errorText([] {
              vde_create(0x41F019);
            }).find("cannot create class of type number '4321305' class is not registred"),
            std::string::npos);
}

}  // namespace
