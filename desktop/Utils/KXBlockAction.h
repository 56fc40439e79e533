#pragma once
// An action that runs a block: its target is the action itself and its
// selector performAction(), so a control bound to it runs the block. Whoever
// binds a control to it keeps the action alive (controls never retain their
// targets). Main thread only.

#include <functional>
#include <memory>

#include "desktop/Utils/KXAction.h"
#include "platform/base/MainThreadChecker.h"

class KXBlockAction : public KXAction {
public:
    using Block = std::function<void()>;

    static std::shared_ptr<KXBlockAction> blockActionWithBlock(Block block);

    const Block& block() const { return *block_; }
    void setBlock(Block block) {
        VELMORA_ASSERT_MAIN_THREAD("KXBlockAction");
        block_ = std::make_shared<const Block>(std::move(block));
    }

    // Runs the block (without arguments) when one is set. The block may
    // replace itself or drop this action: the running copy stays until it ends.
    void performAction(KXActionSender* sender);

private:
    explicit KXBlockAction(Block block);

    std::shared_ptr<const Block> block_;
};
