#include "vision/vbf/vbf_local_detector.h"

#include <gtest/gtest.h>
