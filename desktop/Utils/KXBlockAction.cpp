/*
 * Makes an action its own target, so that perform() arrives at performAction(), which runs the
 * stored block.
 */
#include "desktop/Utils/KXBlockAction.h"

#include "platform/base/MainThreadChecker.h"

std::shared_ptr<KXBlockAction> KXBlockAction::blockActionWithBlock(Block block) {
    VELMORA_ASSERT_MAIN_THREAD("KXBlockAction");
    std::shared_ptr<KXBlockAction> action(new KXBlockAction(std::move(block)));
    // Possible only once a shared_ptr owns the object, so the constructor passes an empty target.
    // The link is weak and forms no ownership cycle.
    action->setTarget(std::static_pointer_cast<KXActionTarget>(action));
    return action;
}

KXBlockAction::KXBlockAction(Block block)
    : KXAction({}, &KXBlockAction::performAction), block_(std::make_shared<const Block>(std::move(block))) {}

void KXBlockAction::performAction(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXBlockAction");
    const auto running = block_;
    if (running && *running) (*running)();
}
