/*
 * Checks the text that what() returns for Exception and its subclasses: empty stays empty,
 * SyscallException appends its number in parentheses, and SectionNotFound reads the same through
 * every base.
 */
#include "sdk/cpp/base/Exception.h"

#include <gtest/gtest.h>

using tidelink::base::Exception;
using tidelink::base::SyscallException;

TEST(ExceptionTest, EmptyTextGivesEmptyWhat) {
    EXPECT_STREQ(Exception("").what(), "");
}

TEST(ExceptionTest, SyscallExceptionAppendsTheErrorNumber) {
    struct Case { int number; const char* expected; };
    // A negative number is kept as given, sign included, both in the text and in errorNumber().
    for (const Case& c : {Case{32, "pipe (32)"}, Case{-4, "pipe (-4)"}}) {
        SyscallException e(c.number, "pipe");
        EXPECT_STREQ(e.what(), c.expected);
        EXPECT_EQ(e.errorNumber(), c.number);
    }
}

TEST(ExceptionTest, SectionNotFoundReadsTheSameThroughEveryBase) {
    try {
        throw tidelink::base::SectionNotFound("OTHER");
    } catch (const tidelink::base::ConfigurationException& e) {
        EXPECT_STREQ(e.what(), "OTHER");
        // Reading through each base reference shows that what() gives the same text whichever type
        // it is called through.
        const Exception& asBase = e;
        const std::exception& asStd = e;
        EXPECT_STREQ(asBase.what(), "OTHER");
        EXPECT_STREQ(asStd.what(), "OTHER");
    }
}

TEST(ExceptionTest, AuthenticationExceptionPrefixesItsText) {
    EXPECT_STREQ(tidelink::service::AuthenticationException("bad nonce").what(), "AuthenticationException: bad nonce");
}
