/*
 * Checks the life cycle of behaviour tree nodes by letting a scripted node write its calls to a
 * log and comparing that log with the expected sequence. A tick initializes a node that isn't
 * running, updates it, and terminates it once the result is no longer Running. The tree tests then
 * cover the same path through a root node, the difference between update and tick, and the order
 * of destruction.
 */
#include "braintree/brain_tree.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

using BrainTree::Status;

// Answers with the scripted results in turn and logs every call.
class ScriptedNode : public BrainTree::Node {
public:
    // The log is held by reference and belongs to the test, so it must outlive the calls made on
    // the node. The answers are moved into the node and used up one by one.
    ScriptedNode(std::vector<std::string>& log, std::deque<Status> answers)
        : m_log(log), m_answers(std::move(answers)) {}

    Status update() override {
        m_log.push_back("update");
        // Taking the front of an empty deque is undefined, so a script needs at least one answer
        // for each update the test causes.
        const Status next = m_answers.front();
        m_answers.pop_front();
        return next;
    }
    void initialize() override { m_log.push_back("initialize"); }
    void terminate(Status s) override {
        m_log.push_back("terminate " + std::to_string(static_cast<int>(s)));
    }

private:
    std::vector<std::string>& m_log;
    std::deque<Status> m_answers;
};

using Log = std::vector<std::string>;

TEST(BrainTreeStatus, HasTheFixedValues) {
    // The log entries written by terminate contain these numbers, so "terminate 1" in the tests
    // below means Success.
    EXPECT_EQ(static_cast<int>(Status::Invalid), 0);
    EXPECT_EQ(static_cast<int>(Status::Success), 1);
    EXPECT_EQ(static_cast<int>(Status::Running), 3);
    static_assert(sizeof(Status) == 4, "a 32-bit enumeration");
}

TEST(BrainTreeNode, TickOfASuccessInitializesUpdatesAndTerminatesInOrder) {
    Log log;
    ScriptedNode node(log, {Status::Success});
    EXPECT_EQ(node.status, Status::Invalid);
    EXPECT_EQ(node.tick(), Status::Success);
    EXPECT_EQ(log, (Log{"initialize", "update", "terminate 1"}));
    EXPECT_EQ(node.status, Status::Success);
}

TEST(BrainTreeNode, RunningIsInitializedOnceAndTerminatedOnlyWhenItStops) {
    Log log;
    ScriptedNode node(log, {Status::Running, Status::Running, Status::Success, Status::Running});
    EXPECT_EQ(node.tick(), Status::Running);
    EXPECT_EQ(node.tick(), Status::Running);
    EXPECT_EQ(log, (Log{"initialize", "update", "update"}));
    EXPECT_EQ(node.status, Status::Running);

    EXPECT_EQ(node.tick(), Status::Success);
    EXPECT_EQ(node.tick(), Status::Running);
    // The fourth tick initializes again because the Success before it ended the run; a node can be
    // started anew after it has stopped.
    EXPECT_EQ(log, (Log{"initialize", "update", "update", "update", "terminate 1", "initialize",
                        "update"}));
}

TEST(BrainTreeTree, FreshTreeIsInvalidWithoutRootAndHasItsOwnEmptyBlackboard) {
    BrainTree::BehaviorTree a;
    BrainTree::BehaviorTree b;
    EXPECT_EQ(a.status, Status::Invalid);
    EXPECT_EQ(a.root, nullptr);
    ASSERT_NE(a.blackboard, nullptr);
    ASSERT_NE(b.blackboard, nullptr);
    EXPECT_NE(a.blackboard, b.blackboard);
    EXPECT_TRUE(a.blackboard->bools.empty());
    EXPECT_TRUE(a.blackboard->ints.empty());
    EXPECT_TRUE(a.blackboard->floats.empty());
    EXPECT_TRUE(a.blackboard->doubles.empty());
    EXPECT_TRUE(a.blackboard->strings.empty());
}

TEST(BrainTreeTree, UpdateWithoutRootIsInvalidAndTickKeepsIt) {
    BrainTree::BehaviorTree tree;
    EXPECT_EQ(tree.update(), Status::Invalid);
    EXPECT_EQ(tree.status, Status::Invalid) << "a direct update leaves the status alone";
    EXPECT_EQ(tree.tick(), Status::Invalid);
}

TEST(BrainTreeTree, UpdateTicksTheRootAndReturnsItsStatus) {
    Log log;
    BrainTree::BehaviorTree tree;
    tree.root =
        std::make_shared<ScriptedNode>(log, std::deque<Status>{Status::Running, Status::Success});
    // The direct update ticks the root, which is now Running, but leaves the tree's own status at
    // Invalid. The following tick continues the same root, so the log holds one initialize for two
    // updates.
    EXPECT_EQ(tree.update(), Status::Running);
    EXPECT_EQ(tree.status, Status::Invalid);
    EXPECT_EQ(tree.tick(), Status::Success);
    EXPECT_EQ(tree.status, Status::Success);
    EXPECT_EQ(tree.root->status, Status::Success);
    EXPECT_EQ(log, (Log{"initialize", "update", "update", "terminate 1"}));
}

TEST(BrainTreeTree, DestructionReleasesTheBlackboardBeforeTheRoot) {
    // The log lives outside the block because the deleters write to it when the tree is destroyed
    // at the closing brace.
    Log log;
    {
        BrainTree::BehaviorTree tree;
        // The reset frees the blackboard the tree was constructed with before the block ends; that
        // one has no logging deleter and leaves no entry.
        tree.blackboard.reset(new BrainTree::Blackboard, [&log](BrainTree::Blackboard* b) {
            log.push_back("blackboard");
            delete b;
        });
        Log unused;
        // The empty script is enough here, since the node is never ticked and only its deletion
        // matters.
        tree.root.reset(new ScriptedNode(unused, {}), [&log](BrainTree::Node* n) {
            log.push_back("root");
            delete n;
        });
    }
    EXPECT_EQ(log, (Log{"blackboard", "root"}));
}

} // namespace
