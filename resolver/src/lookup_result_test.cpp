/*
 * Checks that every resolver error reaches callers as a positive status, and that an answer too
 * long for a 16-bit length is refused before anything is written.
 */
#include "lookup_result.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <string>

#include "pelvane/pelvane.h"

namespace pelvane {
namespace {

TEST(StatusFromResolverError, EveryResolverErrorBecomesAPositiveStatus) {
    struct Case {
        int eai;
        std::int32_t status;
    };
    // -12345 is not a case in the switch, so it must fall to PELVANE_NO_RECOVERY.
    const Case cases[] = {
        {EAI_NONAME, PELVANE_HOST_NOT_FOUND},  {EAI_AGAIN, PELVANE_TRY_AGAIN},
        {EAI_NODATA, PELVANE_NO_DATA},         {EAI_ADDRFAMILY, PELVANE_NO_DATA},
        {EAI_FAIL, PELVANE_NO_RECOVERY},       {EAI_BADFLAGS, PELVANE_NO_RECOVERY},
        {EAI_FAMILY, PELVANE_NO_RECOVERY},     {EAI_SOCKTYPE, PELVANE_NO_RECOVERY},
        {EAI_SERVICE, PELVANE_NO_RECOVERY},    {EAI_MEMORY, PELVANE_NO_RECOVERY},
        {EAI_SYSTEM, PELVANE_NO_RECOVERY},     {EAI_OVERFLOW, PELVANE_NO_RECOVERY},
        {-12345, PELVANE_NO_RECOVERY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eai);
        EXPECT_EQ(statusFromResolverError(c.eai), c.status);
        // A positive status can never be mistaken for PELVANE_OK or for GetHostName's -1.
        EXPECT_GT(statusFromResolverError(c.eai), 0);
    }
}

TEST(StoreAnswer, AnswerLongerThanALengthCanSayIsRefusedUntouched) {
    // 40000 bytes is more than 32767, so the answer is refused and the buffer and length keep
    // their prior content.
    const std::string answer(40000, 'x');
    char buffer[8] = "keep";
    std::int16_t length = 8;
    EXPECT_EQ(storeAnswer(answer.data(), answer.size(), buffer, &length), PELVANE_NO_RECOVERY);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(length, 8);
}

}  // namespace
}  // namespace pelvane
