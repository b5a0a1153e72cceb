// A command line as main() receives it, made of the words a test names; argv() ends
// with a null pointer, as main()'s does.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace test_support {

class Arguments {
public:
    explicit Arguments(std::vector<std::string> words) : m_words(std::move(words)) {
        for (std::string& word : m_words)
            m_pointers.push_back(word.data());
        m_pointers.push_back(nullptr);
    }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    int argc() const { return static_cast<int>(m_words.size()); }
    char** argv() { return m_pointers.data(); }

private:
    std::vector<std::string> m_words;
    std::vector<char*> m_pointers;
};

} // namespace test_support
