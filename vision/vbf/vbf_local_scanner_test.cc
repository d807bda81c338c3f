#include "vision/vbf/vbf_local_scanner.h"

#include <gtest/gtest.h>
