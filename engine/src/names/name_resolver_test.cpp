/*
 * Checks three things. The built library resolves the loopback address in both directions. A
 * missing file, or a library without the entry points, makes each call throw instead of crashing.
 * A resolver set for one engine's services replaces it for that engine's runs only, and nested
 * scopes put the outer resolver back when they end.
 */
#include "names/name_resolver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/test_engine.h"
#include "testing/testing_dns.h"

namespace orvasta {
namespace {

TEST(LibraryNameResolver, LooksUpLocalhostBothWays) {
    LibraryNameResolver library(test::builtNameLibrary());
    const LookupResult name = library.hostName("127.0.0.1");
    EXPECT_EQ(name.status, kLookupOk);
    EXPECT_EQ(name.text, "localhost");
    const LookupResult address = library.hostAddress("localhost");
    EXPECT_EQ(address.status, kLookupOk);
    EXPECT_EQ(address.text, "127.0.0.1");

    EXPECT_EQ(library.hostName("not an address").status, kLookupNotAnAddress);
    // Well-formed text is expected to give kLookupNotAnAddress here too, so that status covers
    // more than text that fails to parse.
    EXPECT_EQ(library.hostName("255.255.255.255").status, kLookupNotAnAddress);
}

TEST(LibraryNameResolver, AMissingLibraryOrEntryPointIsAnErrorOfTheCall) {
    // The first file does not exist, which tests the failed open. libm.so.6 loads but has neither
    // GetHostName nor GetHostAddr, which tests the missing entry point.
    for (const char* file : {"libpelvane-missing.so", "libm.so.6"}) {
        SCOPED_TRACE(file);
        LibraryNameResolver library(file);
        EXPECT_THROW(library.hostName("127.0.0.1"), NameResolverUnavailable);
        EXPECT_THROW(library.hostAddress("localhost"), NameResolverUnavailable);
    }
}

TEST(EngineServices, ARunUsesTheResolverSetForItsEngineOnly) {
    test::TestEngine engine;
    test::TestEngine other;
    auto run = engine.newRun();
    auto otherRun = other.newRun();
    NameResolver& library = run->services().resolver();
    NameResolver& otherLibrary = otherRun->services().resolver();
    // A fresh engine's runs get the library resolver by default.
    EXPECT_NE(dynamic_cast<LibraryNameResolver*>(&library), nullptr);
    {
        auto fake = std::make_shared<test::FakeNameResolver>();
        test::ScopedNameResolver scope(engine.services(), fake);
        EXPECT_EQ(&run->services().resolver(), fake.get());
        // The other engine's runs keep their own resolver while this engine's is replaced.
        EXPECT_EQ(&otherRun->services().resolver(), &otherLibrary);
        {
            auto inner = std::make_shared<test::FakeNameResolver>();
            test::ScopedNameResolver nested(engine.services(), inner);
            EXPECT_EQ(&run->services().resolver(), inner.get());
        }
        EXPECT_EQ(&run->services().resolver(), fake.get()) << "the outer scope's resolver comes back";
    }
    // Once every scope has ended, the run sees the library resolver it started with again.
    EXPECT_EQ(&run->services().resolver(), &library);
}

}  // namespace
}  // namespace orvasta
