// startDownloadTask: callbacks' thread, count and order, chaining, and exceptions.
#include "http/download_task.h"

#include "transfer_fixture.h"

#include "support/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

using test_support::patternBytes;
using test_support::read_file;
using test_support::write_file;
namespace fs = boost::filesystem;
using test_support::threadCount;

namespace {

struct Record {
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<std::thread::id> threads;

    void add(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
        threads.push_back(std::this_thread::get_id());
    }
    long count(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::count(events.begin(), events.end(), event);
    }
};

// Set when the last copy of a task's callbacks is released, i.e. when its worker let go
// of the job: the task has ended.
struct EndSignal {
    std::promise<void> promise;
    ~EndSignal() { promise.set_value(); }
};

// Callbacks that record what they see, with a way to wait for the task's end.
class Probe {
public:
    TaskCallbacks callbacks() {
        auto token = std::make_shared<EndSignal>();
        m_ended = token->promise.get_future();
        std::shared_ptr<Record> record = m_record;
        TaskCallbacks callbacks;
        callbacks.done = [record, token](const boost::filesystem::path& path) {
            record->add("done " + path.generic_string()); // "/" on every system
        };
        callbacks.error = [record, token](const TransferResult&) { record->add("error"); };
        callbacks.progress = [record, token](std::uint64_t, std::uint64_t) {
            record->add("progress");
        };
        return callbacks;
    }
    // A guard against a hang, not a timing: a task ends long before this.
    [[nodiscard]] bool waitForEnd() {
        return m_ended.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
    }
    Record& record() { return *m_record; }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(m_record->mutex);
        return m_record->events;
    }

private:
    std::shared_ptr<Record> m_record = std::make_shared<Record>();
    std::future<void> m_ended;
};

class DownloadTaskTest : public TransferTest {
protected:
    const std::string content = patternBytes(200000);
    void SetUp() override {
        write_file(site / "pkg/first.bin", content);
        write_file(site / "pkg/second.bin", "second");
        start();
    }
    // What a download of a missing file on the site prints.
    std::string notFoundLines(const std::string& path) {
        return "Error[asHttpDownload]: curl_easy_perform failed.\n"
               "Error[asHttpDownload]: <" +
               url(path) +
               "> attempt 11 of 11: The requested URL returned error: 404 (HTTP status 404).\n";
    }
};

TEST_F(DownloadTaskTest, SuccessCallsDoneOnceLastOnTheWorker) {
    Probe probe;
    {
        const std::string address = url("pkg/first.bin"); // gone right after the call
        startDownloadTask(request(address), probe.callbacks());
    }
    ASSERT_TRUE(probe.waitForEnd());
    const std::vector<std::string> events = probe.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "done .temp/first.bin");
    EXPECT_EQ(probe.record().count("done .temp/first.bin"), 1);
    EXPECT_EQ(probe.record().count("error"), 0);
    EXPECT_EQ(probe.record().count("progress"), static_cast<long>(events.size()) - 1);
    for (std::thread::id id : probe.record().threads)
        EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(read_file(".temp/first.bin"), content);
}

TEST_F(DownloadTaskTest, FailureCallsErrorOnceAndNeverDone) {
    Probe probe;
    testing::internal::CaptureStderr();
    startDownloadTask(request(url("pkg/missing.bin")), probe.callbacks());
    ASSERT_TRUE(probe.waitForEnd());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), notFoundLines("pkg/missing.bin"));
    const std::vector<std::string> events = probe.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "error"); // progress may come before it, nothing after it
    EXPECT_EQ(probe.record().count("error"), 1);
    EXPECT_EQ(probe.record().count("progress"), static_cast<long>(events.size()) - 1);
    for (std::thread::id id : probe.record().threads)
        EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(requestsFor("pkg/missing.bin").size(), 11u);
}

TEST_F(DownloadTaskTest, TaskStartedFromDoneRunsToItsOwnEnd) {
    Probe first;
    Probe second;
    TaskCallbacks callbacks = first.callbacks();
    // Only the tasks may hold the callbacks, or their ends would never be seen.
    callbacks.done = [recordDone = std::move(callbacks.done), next = second.callbacks(),
                      nextRequest =
                          request(url("pkg/second.bin"))](const boost::filesystem::path& path) {
        recordDone(path);
        startDownloadTask(nextRequest, next);
    };
    startDownloadTask(request(url("pkg/first.bin")), callbacks);
    callbacks = {};
    ASSERT_TRUE(first.waitForEnd());
    ASSERT_TRUE(second.waitForEnd());
    EXPECT_EQ(first.events().back(), "done .temp/first.bin");
    EXPECT_EQ(first.record().count("error"), 0);
    EXPECT_EQ(second.events().back(), "done .temp/second.bin");
    EXPECT_EQ(second.record().count("done .temp/second.bin"), 1);
    EXPECT_NE(first.record().threads.back(), second.record().threads.back());
    EXPECT_EQ(read_file(".temp/second.bin"), "second");
}

TEST_F(DownloadTaskTest, EmptyCallbacksStillDownloadAndEndSilently) {
    // A first thread lets a sanitizer start its own helper thread before the count.
    std::thread([] {}).join();
    const int before = threadCount();
    ASSERT_GT(before, 0);
    testing::internal::CaptureStderr();
    startDownloadTask(request(url("pkg/first.bin")), TaskCallbacks{});
    // Nothing reports the end, so watch for it: the whole file, and the worker gone.
    boost::system::error_code ec;
    for (int i = 0; i < 12000; ++i) {
        if (fs::file_size(".temp/first.bin", ec) == content.size() && threadCount() == before)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(threadCount(), before);
    EXPECT_EQ(read_file(".temp/first.bin"), content);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// An exception from any callback is reported and never ends the process; exactly one of
// done or error is still called.
TEST_F(DownloadTaskTest, ExceptionsInCallbacksAreReportedNotFatal) {
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> lastEvents; // the tail of what the callbacks saw
        std::string errors;
    };
    const Case cases[] = {
        {"progress",
         "pkg/first.bin",
         {"progress", "error"},
         "Error[startDownloadTask]: download <progress broke> failed.\n"},
        {"done",
         "pkg/first.bin",
         {"progress", "done .temp/first.bin"},
         "Error[startDownloadTask]: done callback <done broke> failed.\n"},
        {"error",
         "pkg/missing.bin",
         {"error"},
         notFoundLines("pkg/missing.bin") +
             "Error[startDownloadTask]: error callback <error broke> failed.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe probe;
        TaskCallbacks callbacks = probe.callbacks();
        const std::string which = c.name;
        if (which == "progress") {
            auto inner = callbacks.progress;
            callbacks.progress = [inner](std::uint64_t now, std::uint64_t total) {
                inner(now, total);
                throw std::runtime_error("progress broke");
            };
        } else if (which == "done") {
            auto inner = callbacks.done;
            callbacks.done = [inner](const boost::filesystem::path& path) {
                inner(path);
                throw std::runtime_error("done broke");
            };
        } else {
            auto inner = callbacks.error;
            callbacks.error = [inner](const TransferResult& failure) {
                inner(failure);
                throw std::runtime_error("error broke");
            };
        }
        testing::internal::CaptureStderr();
        startDownloadTask(request(url(c.path)), std::move(callbacks));
        callbacks = {};
        ASSERT_TRUE(probe.waitForEnd());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.errors);
        const std::vector<std::string> events = probe.events();
        ASSERT_GE(events.size(), c.lastEvents.size());
        EXPECT_EQ(std::vector<std::string>(events.end() - c.lastEvents.size(), events.end()),
                  c.lastEvents);
        EXPECT_EQ(probe.record().count("error") + probe.record().count("done .temp/first.bin"), 1);
    }
}

} // namespace
