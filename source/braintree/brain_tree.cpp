/*
 * Runs the tick protocol: the status left by the previous tick decides whether initialize precedes
 * update, and a tree's update ticks its root.
 */
#include "braintree/brain_tree.h"

namespace BrainTree {

Status Node::tick() {
    if (status != Status::Running) {
        initialize();
    }
    status = update();
    if (status != Status::Running) {
        terminate(status);
    }
    return status;
}

BehaviorTree::~BehaviorTree() {
    // The blackboard goes before the root.
    blackboard.reset();
    root.reset();
}

Status BehaviorTree::update() {
    if (!root) {
        return Status::Invalid;
    }
    return root->tick();
}

} // namespace BrainTree
