#pragma once
// Tests of the shared widgets run with the headless back end installed.

#include <gtest/gtest.h>

#include "platform/headless/HeadlessBackend.h"

namespace widgetstest {

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto b = std::make_unique<platform::ui::headless::HeadlessBackend>();
        backend = b.get();
        platform::ui::Backend::install(std::move(b));
    }
    void TearDown() override { platform::ui::Backend::install(nullptr); }

    platform::ui::headless::HeadlessBackend* backend = nullptr;
};

}  // namespace widgetstest
