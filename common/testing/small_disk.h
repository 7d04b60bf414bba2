// Test support: a test body run on a small file system of its own, so that a test can fill the
// disk or make a folder read-only without touching the machine's.
//
// The body runs in a child process that has a private mount namespace with a tmpfs of the
// given size mounted on an empty folder; the mount exists only in that namespace and goes with
// the child, however the child ends, so nothing is ever left mounted. Making the namespace
// needs the right to (root, or CAP_SYS_ADMIN); without it the body does not run and the caller
// skips with the reason given.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace sestral::test {

// What the body reported: its exit code and the lines it wrote through its `report` callback.
struct SmallDiskResult {
    int exitCode = -1;
    std::string report;
};

class SmallDisk {
public:
    // The body gets the mount point and a callback that sends a line back to the test; the
    // child exits with the body's result (99 when it throws).
    using Body = std::function<int(const std::string& mountPoint, const std::function<void(const std::string&)>& report)>;

    // Runs the body on a tmpfs of `kilobytes`; nullopt (with whyNot) when no private mount
    // namespace can be made here.
    static std::optional<SmallDiskResult> run(std::size_t kilobytes, const Body& body, std::string& whyNot);

    // Inside the body: makes the mounted file system read-only (or writable again), or gives it
    // another size.
    static bool setReadOnly(const std::string& mountPoint, bool readOnly);
    static bool resize(const std::string& mountPoint, std::size_t kilobytes);
    // Inside the body: fills the file system with the file kFiller in the mount point, so that
    // no further byte can be written; removing it makes the room again.
    static bool fill(const std::string& mountPoint);
    static constexpr const char* kFiller = "filler";
};

// Inside the body: checks whose failures go back through `report` (the test framework's own
// would be lost with the child); the body returns `exitCode()`.
class BodyChecks {
public:
    explicit BodyChecks(std::function<void(const std::string&)> report) : report_(std::move(report)) {}

    void operator()(bool passed, const std::string& what) {
        if (passed) return;
        report_(what);
        failed_ = true;
    }
    int exitCode() const { return failed_ ? 1 : 0; }

private:
    std::function<void(const std::string&)> report_;
    bool failed_ = false;
};

}  // namespace sestral::test
