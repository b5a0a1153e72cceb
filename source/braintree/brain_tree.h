// A minimal behaviour-tree kernel: nodes with a status and a tick protocol, a
// tree owning a root and a blackboard. Not thread-safe; one thread per tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace BrainTree {

enum class Status : std::int32_t {
    Invalid = 0, // not yet run
    Success = 1,
    Running = 3,
};

class Node {
public:
    virtual ~Node() = default;

    virtual Status update() = 0;
    virtual void initialize() {}
    virtual void terminate(Status /*s*/) {}

    // Initializes unless still running, updates, terminates unless running.
    Status tick();

    Status status = Status::Invalid;
};

// A string-keyed store of typed values, one map per type.
class Blackboard {
public:
    std::unordered_map<std::string, bool> bools;
    std::unordered_map<std::string, std::int32_t> ints;
    std::unordered_map<std::string, float> floats;
    std::unordered_map<std::string, double> doubles;
    std::unordered_map<std::string, std::string> strings;
};

class BehaviorTree : public Node {
public:
    BehaviorTree() : blackboard(std::make_shared<Blackboard>()) {}
    ~BehaviorTree() override;

    // Ticks the root and returns its status; Invalid when there is no root.
    Status update() override;

    std::shared_ptr<Node> root;
    std::shared_ptr<Blackboard> blackboard;
};

} // namespace BrainTree
