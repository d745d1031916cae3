// The install client against a scripted peer on loopback
// (support/ScriptedPeer.h) that answers the connection head as a TV does,
// reached through the real client factory: how each reply becomes the
// task's result or error, and which ones write the error line.

#include "tideplay/client/RemoteInstallServiceImpl.h"
#include "tideplay/client/RemotePlayerImpl.h"
#include "tests/unit/sdk/cpp/core/StackFixture.h"
#include "support/LogCapture.h"
#include "support/ScriptedPeer.h"
#include "support/SigpipeIgnored.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <thrift/TApplicationException.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using apache::thrift::TApplicationException;
using apache::thrift::protocol::T_CALL;
using apache::thrift::protocol::T_EXCEPTION;
using apache::thrift::protocol::T_REPLY;
using apache::thrift::protocol::TProtocol;
using orbelletest::emptyResult;
using orbelletest::replyBytes;
using orbelletest::resultRecord;
using orbelletest::ReplyWriter;
using orbelletest::ScriptedPeer;
using orbelletest::unknownFields;
using tideplay::RemoteInstallServiceImpl;
using tideplay::RemotePlayerImpl;
using tideplay::ServiceEndpoint;
using tideplay::Task;
using tidelink::service::makeInetRoute;

// Writes the result record's field 0, the success slot, as a string.
ReplyWriter version(const std::string& text) {
    return [text](TProtocol& out) {
        out.writeFieldBegin("success", apache::thrift::protocol::T_STRING, 0);
        out.writeString(text);
        out.writeFieldEnd();
    };
}

// Writes field 1 as a struct with string code and message. The client reports it only as "Default
// TException.", not by the struct's message.
void installException(TProtocol& out) {
    out.writeFieldBegin("exc", apache::thrift::protocol::T_STRUCT, 1);
    out.writeStructBegin("InstallException");
    out.writeFieldBegin("code", apache::thrift::protocol::T_STRING, 1);
    out.writeString("PRODUCT_NOT_FOUND");
    out.writeFieldEnd();
    out.writeFieldBegin("message", apache::thrift::protocol::T_STRING, 2);
    out.writeString("no such product");
    out.writeFieldEnd();
    out.writeFieldStop();
    out.writeStructEnd();
    out.writeFieldEnd();
}

// Writes a TApplicationException body, the payload of a T_EXCEPTION message.
ReplyWriter applicationException(TApplicationException::TApplicationExceptionType type, const std::string& text) {
    return [type, text](TProtocol& out) { TApplicationException(type, text).write(&out); };
}

// Waits up to 60 s. A void task yields "ok", any other task "ok <result>", and a failure "error
// <code> <domain>".
template <typename T>
std::string outcomeOf(const Task<T>& task) {
    if (!task.waitFor(60s)) {
        return "not completed";
    }
    if (task.hasError()) {
        return "error " + std::to_string(task.error().code) + " " + task.error().domain;
    }
    if constexpr (std::is_void_v<T>) {
        return "ok";
    } else {
        return "ok " + task.result();
    }
}

struct ReplyCase {
    const char* what;
    const char* method;
    std::string reply;
    std::string expected;
};

// For getInstalledPackageVersion, an empty or non-UTF-8 version, a record with neither field, and
// a type 5 (MISSING_RESULT) exception reply all become the PACKAGE_NOT_INSTALLED result. Type 5 on
// installByProductId is still an error, and type 6 is an error carrying its text.
std::vector<ReplyCase> replyCases() {
    const char* get = "getInstalledPackageVersion";
    const char* install = "installByProductId";
    return {
        {"a version", get, replyBytes(get, T_REPLY, 0, resultRecord(version("1.4.0"))), "ok 1.4.0"},
        {"a version among unknown fields, any sequence id", get,
         replyBytes(get, T_REPLY, 41, resultRecord([](TProtocol& out) {
                        // Unknown fields come before the success field, so the client has to skip
                        // them to reach it.
                        unknownFields(out);
                        version("3.2.1")(out);
                    })),
         "ok 3.2.1"},
        {"an empty version", get, replyBytes(get, T_REPLY, 0, resultRecord(version(""))), "ok PACKAGE_NOT_INSTALLED"},
        {"a version that is not UTF-8", get, replyBytes(get, T_REPLY, 0, resultRecord(version("1.\xff\xfe"))),
         "ok PACKAGE_NOT_INSTALLED"},
        {"neither field", get, replyBytes(get, T_REPLY, 0, emptyResult()), "ok PACKAGE_NOT_INSTALLED"},
        {"an exception reply of type 5", get,
         replyBytes(get, T_EXCEPTION, 0, applicationException(TApplicationException::MISSING_RESULT, "lost it")),
         "ok PACKAGE_NOT_INSTALLED"},
        {"the declared exception", get, replyBytes(get, T_REPLY, 0, resultRecord(installException)),
         "error 126 Default TException."},
        {"an exception reply of type 6", get,
         replyBytes(get, T_EXCEPTION, 0, applicationException(TApplicationException::INTERNAL_ERROR, "boom")),
         "error 126 boom"},
        {"a reply under another name fails at once", get,
         replyBytes(install, T_REPLY, 0, resultRecord(version("9.9.9"))),
         "error 126 getInstalledPackageVersion failed: wrong method name"},
        {"a reply of another message type fails at once", get,
         replyBytes(get, T_CALL, 0, resultRecord(version("9.9.9"))),
         "error 126 getInstalledPackageVersion failed: invalid message type"},
        {"install answered with an empty result", install, replyBytes(install, T_REPLY, 0, emptyResult()), "ok"},
        {"install refused with the declared exception", install,
         replyBytes(install, T_REPLY, 0, resultRecord(installException)), "error 126 Default TException."},
        {"install answered with an exception reply of type 5", install,
         replyBytes(install, T_EXCEPTION, 0, applicationException(TApplicationException::MISSING_RESULT, "lost it")),
         "error 126 lost it"},
    };
}

// The registrar is started before any client is made. The long limits make a client that reads
// past a stray reply block until the watchdog ends the test.
class InstallClientReplyTest : public clientfactorytest::StackFixture {
protected:
    InstallClientReplyTest() {
        startRegistrar();
        // A client that read on past a stray reply would wait for this,
        // and the watchdog would end the test first.
        RemotePlayerImpl::setLimits({5000, 600000, 15000});
    }
    ~InstallClientReplyTest() override { RemotePlayerImpl::setLimits(defaultLimits); }

    // Members are built before the constructor body, so this holds the limits from before
    // setLimits.
    const RemotePlayerImpl::Limits defaultLimits = RemotePlayerImpl::limits();
    orbelletest::Watchdog watchdog{std::chrono::seconds(100), "install client replies"};
};

TEST_F(InstallClientReplyTest, RepliesBecomeResultsOrErrors) {
    int n = 0;
    for (const auto& c : replyCases()) {
        SCOPED_TRACE(std::string(c.method) + ": " + c.what);
        // Each case gets a fresh peer and its own uuid, so no case reuses a service object made by
        // an earlier one.
        ScriptedPeer peer(c.reply, ScriptedPeer::Head::answered);
        const std::string uuid = "reply-tv-" + std::to_string(++n);
        const ServiceEndpoint endpoint(
            clientfactorytest::makeDevice(uuid, {{"inet", makeInetRoute("127.0.0.1", "", peer.port, peer.port)}}),
            clientfactorytest::makeService("zove.tp.install", 0));
        auto service = RemoteInstallServiceImpl::initWith(endpoint);
        orbelletest::LogCapture log;
        // Every case calls one of the two methods with fixed arguments, chosen by the case's
        // method name.
        const std::string outcome = std::string(c.method) == "installByProductId"
                                        ? outcomeOf(service->installByProductId("B00GAMES01"))
                                        : outcomeOf(service->getInstalledPackageVersion("tv.razu.browser"));
        EXPECT_EQ(c.expected, outcome);
        // Failures write one error line; results none.
        const bool failed = outcome.rfind("error", 0) == 0;
        EXPECT_EQ(failed ? 1u : 0u, log.count("Exception calling service: "));

        // One call with sequence id 0, under its own name, after a head that
        // names the install service.
        const ScriptedPeer::Request request = peer.request();
        EXPECT_TRUE(request.seen);
        EXPECT_EQ(c.method, request.name);
        EXPECT_EQ(T_CALL, request.type);
        EXPECT_EQ(0, request.seqid);
        EXPECT_NE(std::string::npos, request.head.find("zove.tp.install")) << request.head;
    }
}

TEST(InstallVersionRuleTest, EmptyOrBrokenUtf8MeansNotInstalled) {
    const struct {
        std::string wire;
        bool kept;
    } cases[] = {
        {"1.4.0", true},
        {"2.0-\xce\xb2", true},            // two-byte sequence
        {"\xe2\x82\xac 1", true},          // three-byte sequence
        {"\xf0\x9f\x93\xba", true},        // four-byte sequence
        {"", false},
        {"1.0\xff", false},                // never a UTF-8 byte
        {"\xc0\xaf", false},               // overlong
        {"\xed\xa0\x80", false},           // surrogate
        {"\xf4\x90\x80\x80", false},       // past U+10FFFF
        {"1.\xe2\x82", false},             // cut short
        {"\x80", false},                   // lone continuation byte
    };
    // installedVersionOf keeps a non-empty, well-formed UTF-8 string exactly as it arrived.
    // Anything else becomes PACKAGE_NOT_INSTALLED.
    for (const auto& c : cases) {
        // The trace shows the bytes in hex because several cases are not printable.
        SCOPED_TRACE(orbelletest::hex(c.wire));
        EXPECT_EQ(c.kept ? c.wire : std::string("PACKAGE_NOT_INSTALLED"),
                  RemoteInstallServiceImpl::installedVersionOf(c.wire));
    }
}

} // namespace
