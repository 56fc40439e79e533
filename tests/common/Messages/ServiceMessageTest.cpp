#include "common/Messages/ServiceMessage.pb.h"

#include <gtest/gtest.h>

namespace VM = VelmoraMessages;

// Schema rules the JavaScript-API session relies on.
TEST(ServiceMessage, AnEmptyMessageParsesWithoutAnAnswer) {
    VM::ServiceMessage empty;
    EXPECT_TRUE(empty.ParseFromString(""));
    EXPECT_FALSE(empty.has_jsapiresponse());
}
