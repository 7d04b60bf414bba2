// The library as the engine uses it: loaded from its file with dlopen, each entry point
// found with dlsym. Only names the hosts file knows are looked up here, so no test sends a
// query to a name server; the failure of a real query is shown in a private, empty network
// namespace.
#include "pelvane/pelvane.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "testing/child_process.h"

namespace {

constexpr char kSentinel = '#';

struct Library {
    void* handle = nullptr;
    PelvaneLookupFn getHostAddr = nullptr;
    PelvaneLookupFn getHostName = nullptr;
    PelvaneStrRevFn strRev = nullptr;

    Library() {
        handle = ::dlopen(PELVANE_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        getHostAddr = reinterpret_cast<PelvaneLookupFn>(::dlsym(handle, PELVANE_SYMBOL_GET_HOST_ADDR));
        getHostName = reinterpret_cast<PelvaneLookupFn>(::dlsym(handle, PELVANE_SYMBOL_GET_HOST_NAME));
        strRev = reinterpret_cast<PelvaneStrRevFn>(::dlsym(handle, PELVANE_SYMBOL_STR_REV));
    }
    ~Library() {
        if (handle) ::dlclose(handle);
    }
};

class Pelvane : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(lib.handle, nullptr) << ::dlerror();
        ASSERT_NE(lib.getHostAddr, nullptr);
        ASSERT_NE(lib.getHostName, nullptr);
        ASSERT_NE(lib.strRev, nullptr);
    }
    Library lib;
};

// A buffer larger than any capacity under test, filled with a sentinel so that every byte
// the library wrote, and every byte it must not write, can be seen.
struct Buffer {
    std::array<char, 300> bytes;
    Buffer() { bytes.fill(kSentinel); }
    bool untouched() const {
        for (char c : bytes)
            if (c != kSentinel) return false;
        return true;
    }
};

TEST_F(Pelvane, AnswerFillsTheBufferUpToItsCapacityAndReportsItsFullLength) {
    struct Lookup {
        const char* what;
        PelvaneLookupFn Library::*fn;
        const char* text;
        std::string answer;
    };
    const Lookup lookups[] = {
        {"name of 127.0.0.1", &Library::getHostName, "127.0.0.1", "localhost"},
        {"address of localhost", &Library::getHostAddr, "localhost", "127.0.0.1"},
    };
    // Shorter than the answer, exactly as long, longer; 0 and negative only report the size.
    const int capacities[] = {5, 9, 10, 255, 0, -3};
    for (const Lookup& l : lookups) {
        for (int capacity : capacities) {
            SCOPED_TRACE(std::string(l.what) + ", capacity " + std::to_string(capacity));
            Buffer buf;
            auto length = static_cast<std::int16_t>(capacity);
            ASSERT_EQ((lib.*l.fn)(l.text, buf.bytes.data(), &length), PELVANE_OK);
            EXPECT_EQ(length, static_cast<std::int16_t>(l.answer.size()));

            const std::size_t c = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
            const std::size_t n = l.answer.size();
            const std::size_t copied = std::min(n, c);
            EXPECT_EQ(std::string(buf.bytes.data(), copied), l.answer.substr(0, copied));
            for (std::size_t i = copied; i < c; ++i) EXPECT_EQ(buf.bytes[i], '\0') << "byte " << i;
            for (std::size_t i = c; i < buf.bytes.size(); ++i) ASSERT_EQ(buf.bytes[i], kSentinel) << "byte " << i;
        }
    }
}

TEST_F(Pelvane, GetHostNameAcceptsEveryClassicAddressForm) {
    for (const char* address : {"127.0.0.1", "127.1", "0x7f.1", "0177.0.0.01", "127.0.1", "2130706433", "0x7F000001"}) {
        SCOPED_TRACE(address);
        Buffer buf;
        std::int16_t length = 255;
        ASSERT_EQ(lib.getHostName(address, buf.bytes.data(), &length), PELVANE_OK);
        EXPECT_STREQ(buf.bytes.data(), "localhost");
    }
}

TEST_F(Pelvane, GetHostNameRefusesWhatIsNotAnAddressTouchingNothing) {
    const char* const texts[] = {
        "", "localhost", "1.2.3.4.5", "256.0.0.1", "127.0.0.0x100", "1..2", "0x", "09.1.1.1", "-1",
        "255.255.255.255", "0xffffffff", "4294967295", "0377.0377.0377.0377", "4294967296", nullptr,
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text ? text : "(null)");
        Buffer buf;
        std::int16_t length = 255;
        EXPECT_EQ(lib.getHostName(text, buf.bytes.data(), &length), PELVANE_NOT_AN_ADDRESS);
        EXPECT_TRUE(buf.untouched());
        EXPECT_EQ(length, 255);
    }
}

TEST_F(Pelvane, FailuresOtherThanABadAddressArePositive) {
    Buffer buf;
    std::int16_t length = 255;
    // An empty name is refused by the resolver before any name server is asked.
    EXPECT_EQ(lib.getHostAddr("", buf.bytes.data(), &length), PELVANE_HOST_NOT_FOUND);
    EXPECT_EQ(lib.getHostAddr(nullptr, buf.bytes.data(), &length), PELVANE_INVALID_ARGUMENT);
    EXPECT_EQ(lib.getHostAddr("localhost", nullptr, &length), PELVANE_INVALID_ARGUMENT);
    EXPECT_EQ(lib.getHostAddr("localhost", buf.bytes.data(), nullptr), PELVANE_INVALID_ARGUMENT);
    EXPECT_EQ(lib.getHostName("127.0.0.1", nullptr, &length), PELVANE_INVALID_ARGUMENT);
    EXPECT_EQ(lib.getHostName("127.0.0.1", buf.bytes.data(), nullptr), PELVANE_INVALID_ARGUMENT);
    EXPECT_TRUE(buf.untouched());
    EXPECT_EQ(length, 255);
}

// Runs fn in a child process moved into a new network namespace, where no name server can
// be reached and nothing leaves the machine. Returns false when namespaces are not allowed.
template <typename Fn>
bool inIsolatedNetwork(Fn fn, std::vector<std::int32_t>& results) {
    sestral::test::Pipe out;
    const pid_t pid = sestral::test::spawn([&] {
        if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return 3;
        for (std::int32_t r : fn())
            if (::write(out.writeEnd(), &r, sizeof r) != static_cast<ssize_t>(sizeof r)) return 4;
        return 0;
    });
    out.closeWriteEnd();
    const std::string bytes = out.readToEnd();
    for (std::size_t at = 0; at + sizeof(std::int32_t) <= bytes.size(); at += sizeof(std::int32_t)) {
        std::int32_t r;
        std::memcpy(&r, bytes.data() + at, sizeof r);
        results.push_back(r);
    }
    return sestral::test::exitCode(pid) == 0;
}

TEST_F(Pelvane, UnansweredLookupsArePositiveAndTouchNothing) {
    std::vector<std::int32_t> results;
    const bool ran = inIsolatedNetwork(
        [&] {
            Buffer buf;
            std::int16_t length = 255;
            std::vector<std::int32_t> out;
            out.push_back(lib.getHostName("192.0.2.1", buf.bytes.data(), &length));
            out.push_back(lib.getHostAddr("no-such-host.invalid", buf.bytes.data(), &length));
            out.push_back(buf.untouched() && length == 255);
            return out;
        },
        results);
    if (!ran) GTEST_SKIP() << "no private network namespace here";
    ASSERT_EQ(results.size(), 3u);
    EXPECT_GT(results[0], 0) << "reverse look-up";
    EXPECT_GT(results[1], 0) << "forward look-up";
    EXPECT_EQ(results[2], 1) << "buffer or length changed";
}

TEST_F(Pelvane, StrRevReversesInPlaceAndReturnsItsArgument) {
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "cba"}, {"", ""}, {"a", "a"}, {"abcd", "dcba"}, {"a b\tc", "c\tb a"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        std::vector<char> text(in.begin(), in.end());
        text.push_back('\0');
        text.push_back(kSentinel);
        EXPECT_EQ(lib.strRev(text.data()), text.data());
        EXPECT_STREQ(text.data(), out.c_str());
        EXPECT_EQ(text.back(), kSentinel);
    }
    EXPECT_EQ(lib.strRev(nullptr), nullptr);
}

}  // namespace
