#include "common/Messages/ServiceStatusMessage.pb.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace VM = VelmoraMessages;

// Schema rules the status session relies on.
TEST(ServiceStatusMessage, RequiredFieldsAndUnknownEnumValuesFailToParse) {
    VM::ServiceStatusMessage status;
    status.set_dongleconnected(true);
    auto* dongle = status.add_dongles();
    dongle->set_dongletype(VM::ServiceStatusMessage_DongleType_USB_TAMRIX);
    const std::string good = status.SerializeAsString();
    VM::ServiceStatusMessage parsed;
    EXPECT_TRUE(parsed.ParseFromString(good));
    EXPECT_EQ(parsed.dongles(0).majorversion(), 0);

    struct Case {
        const char* name;
        std::string bytes;
        bool parses;
    };
    const std::vector<Case> cases = {
        {"no dongleConnected", std::string("\x0a\x02\x08\x01", 4), false},
        {"dongle type 0", std::string("\x20\x01\x0a\x02\x08\x00", 6), false},
        {"dongle type 4", std::string("\x20\x01\x0a\x02\x08\x04", 6), false},
        {"transport 4", std::string("\x20\x01\x12\x04\x08\x01\x10\x04", 8), true},
        {"tracker without productName", std::string("\x20\x01\x12\x06\x08\x01\x1a\x02\x0a\x00", 10), false},
        {"unknown field skipped", std::string("\x20\x01\x78\x05", 4), true},
    };
    for (const auto& c : cases) {
        VM::ServiceStatusMessage m;
        EXPECT_EQ(m.ParseFromString(c.bytes), c.parses) << c.name;
        if (c.parses && m.has_syncstatus()) {
            EXPECT_FALSE(m.syncstatus().has_transport()) << c.name;
        }
    }
}
