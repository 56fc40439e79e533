#pragma once
// Another program saving a file over and over while the code under test reads
// it: a thread that rewrites the file with a list of versions in turn, in one
// of the ways players and editors save, until it is stopped. Unless told
// never to rest, it changes the file for 30 ms, then leaves it for 30 ms,
// so that a reader meets it both in the middle of a save and at rest.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestEnvironment.h"

namespace testsupport {

enum class SaveWay {
    OneWrite,           // truncated, then the version in one write
    Pieces,             // truncated, then the version in pieces of 4 KiB
    Append,             // what the version adds appended in pieces of 1 KiB (truncated first when it adds to nothing)
    TruncateThenPause,  // truncated, left empty a moment, then the version in one write
};

struct SaveCase {
    const char* name;
    SaveWay way;
};

inline std::vector<SaveCase> saveWays() {
    return {{"one write", SaveWay::OneWrite},
            {"pieces of 4 KiB", SaveWay::Pieces},
            {"append", SaveWay::Append},
            {"truncate then pause", SaveWay::TruncateThenPause}};
}

class FileRewriter {
public:
    // Starts rewriting PATH, which holds VERSIONS.front(), with the next
    // versions in turn, in WAY.
    FileRewriter(std::string path, std::vector<std::string> versions, SaveWay way, bool rests = true)
        : path_(std::move(path)), versions_(std::move(versions)), way_(way), rests_(rests), thread_([this] {
              run();
          }) {}
    ~FileRewriter() {
        stop_ = true;
        thread_.join();
    }
    FileRewriter(const FileRewriter&) = delete;
    FileRewriter& operator=(const FileRewriter&) = delete;

    std::size_t saves() const { return saves_; }

private:
    static void writeAll(int fd, const std::string& bytes, std::size_t from, std::size_t piece) {
        for (std::size_t at = from; at < bytes.size();) {
            const ssize_t wrote = ::write(fd, bytes.data() + at, std::min(piece, bytes.size() - at));
            if (wrote <= 0) return;
            at += static_cast<std::size_t>(wrote);
        }
    }

    void save(const std::string& from, const std::string& to) {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        switch (way_) {
            case SaveWay::OneWrite:
            case SaveWay::TruncateThenPause:
                if (::ftruncate(fd, 0) == 0) {
                    if (way_ == SaveWay::TruncateThenPause) std::this_thread::sleep_for(std::chrono::milliseconds(3));
                    writeAll(fd, to, 0, to.size());
                }
                break;
            case SaveWay::Pieces:
                if (::ftruncate(fd, 0) == 0) writeAll(fd, to, 0, 4096);
                break;
            case SaveWay::Append: {
                const std::size_t kept = to.starts_with(from) ? from.size() : 0;
                if ((kept > 0 || ::ftruncate(fd, 0) == 0) && ::lseek(fd, 0, SEEK_END) >= 0)
                    writeAll(fd, to, kept, 1024);
                break;
            }
        }
        ::close(fd);
        ++saves_;
    }

    void run() {
        using Clock = std::chrono::steady_clock;
        std::size_t current = 0;
        auto phase = Clock::now();
        while (!stop_) {
            if (rests_ && Clock::now() - phase > std::chrono::milliseconds(30)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                phase = Clock::now();
            }
            const std::size_t next = (current + 1) % versions_.size();
            save(versions_[current], versions_[next]);
            current = next;
        }
    }

    const std::string path_;
    const std::vector<std::string> versions_;
    const SaveWay way_;
    const bool rests_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> saves_{0};
    std::thread thread_;
};

// In each way of saving, 100 reads (READ answers what one read found; ten
// threads at once) of the file at PATH while it is saved with VERSIONS: a
// read that finds anything but what a read of one of the versions at rest
// finds (ATREST of its bytes) or CHANGED fails the test. Answers how many
// reads found a version whole (not an answer beginning with "error").
inline std::size_t expectVersionsWhileSaved(const std::string& path, const std::vector<std::string>& versions,
                                            const std::function<std::string()>& read,
                                            const std::function<std::string(const std::string&)>& atRest,
                                            const std::string& changed) {
    std::size_t whole = 0;
    for (const SaveCase& way : saveWays()) {
        SCOPED_TRACE(way.name);
        std::set<std::string> expected = {changed};
        for (const std::string& version : versions) expected.insert(atRest(version));
        writeFile(path, versions.front());
        std::map<std::string, std::size_t> answers;
        std::mutex mutex;
        {
            FileRewriter writer(path, versions, way.way);
            std::vector<std::thread> readers;
            for (int reader = 0; reader < 10; ++reader)
                readers.emplace_back([&] {
                    for (int i = 0; i < 10; ++i) {
                        const std::string answer = read();
                        std::lock_guard<std::mutex> lock(mutex);
                        ++answers[answer];
                    }
                });
            for (std::thread& reader : readers) reader.join();
        }
        for (const auto& [answer, count] : answers) {
            EXPECT_TRUE(expected.count(answer)) << count << " of 100 reads found: " << answer.substr(0, 300);
            if (answer != changed && !answer.starts_with("error")) whole += count;
        }
    }
    return whole;
}

}  // namespace testsupport
