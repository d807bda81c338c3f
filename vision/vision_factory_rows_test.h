#ifndef VISION_VISION_FACTORY_ROWS_TEST_H_
#define VISION_VISION_FACTORY_ROWS_TEST_H_

// One row per call of a library's class factory: the class it makes, or the
// exact text of its refusal. The library set-up tests check their factories
// through it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_test_streams.h"

namespace vision_testing {

struct FactoryRow {
  const char* prefix;
  ebs_CreateFPtr create;
  uint32 number;
  const char* made;     // class name of the new object, or null
  const char* refused;  // the message's text after the signature
};

// A made object carries the class name and number it was asked for and one
// reference; a refusal is the factory's error with exactly that text.
inline void expectFactoryRows(const std::vector<FactoryRow>& rowsA) {
  for (const FactoryRow& row : rowsA) {
    SCOPED_TRACE(row.number);
    ebs_Object* object = nullptr;
    const std::string error = ebs_errorText([&] { object = row.create(row.number); });
    if (row.made != nullptr) {
      ASSERT_EQ(error, "");
      EXPECT_STREQ(object->classId().name, row.made);
      EXPECT_EQ(object->classId().number, row.number);
      EXPECT_EQ(object->refCount(), 1);
      delete object;
    } else {
      EXPECT_EQ(error, std::string("ert_Error ebs_Object* ") + row.prefix +
                           "_create( uint32 classIdA ): " + row.refused);
    }
  }
}

}  // namespace vision_testing

#endif  // VISION_VISION_FACTORY_ROWS_TEST_H_
