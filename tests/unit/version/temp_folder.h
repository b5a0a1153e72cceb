// A private, empty folder per test, removed with everything in it afterwards.
#pragma once

#include <boost/filesystem.hpp>

#include <fstream>
#include <iterator>
#include <string>

class TempFolder {
public:
    // unique_path turns each % into a random hex digit, which keeps parallel runs apart. A folder
    // that cannot be created throws, so the test stops there.
    TempFolder()
        : m_path(boost::filesystem::temp_directory_path() /
                 boost::filesystem::unique_path("version-test-%%%%-%%%%-%%%%")) {
        boost::filesystem::create_directories(m_path);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~TempFolder() {
        boost::system::error_code ec;
        boost::filesystem::remove_all(m_path, ec);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const boost::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

    // Binary mode keeps line ends as given. The stream closes before the caller receives the path.
    std::string write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(file(name), std::ios::binary);
        out << bytes;
        return file(name);
    }

    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::size_t entryCount() const {
        return static_cast<std::size_t>(std::distance(boost::filesystem::directory_iterator(m_path),
                                                      boost::filesystem::directory_iterator()));
    }

private:
    boost::filesystem::path m_path;
};
