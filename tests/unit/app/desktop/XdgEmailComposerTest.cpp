// The support mail through the real xdg-email, caught by an
// xdg-email-hook.sh on PATH, which receives the whole mailto: address.

#include "app/desktop/XdgEmailComposer.h"

#include "support/TempFolder.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace {

using orbelle::app::MailMessage;
using orbelle::app::XdgEmailComposer;

constexpr guint kWatchdogSeconds = 60;

std::string percentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// "mailto:ADDRESS?k=v&k=v" as its address and decoded fields; line breaks
// arrive as CRLF.
std::map<std::string, std::string> fieldsOf(const std::string& mailto) {
    std::map<std::string, std::string> fields;
    const auto query = mailto.find('?');
    fields["to"] = percentDecoded(mailto.substr(7, query - 7));
    std::stringstream pairs(query == std::string::npos ? "" : mailto.substr(query + 1));
    std::string pair;
    while (std::getline(pairs, pair, '&')) {
        const auto equals = pair.find('=');
        std::string value = percentDecoded(pair.substr(equals + 1));
        for (auto crlf = value.find("\r\n"); crlf != std::string::npos; crlf = value.find("\r\n"))
            value.replace(crlf, 2, "\n");
        fields[pair.substr(0, equals)] = value;
    }
    return fields;
}

class XdgEmailComposerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // No handler of the system's (or of the desktop running the tests)
        // may answer for "mailto": GIO reads this at its first use.
        static orbelletest::TempFolder systemData("orbelle-xdg-data");
        ::setenv("XDG_DATA_DIRS", systemData.path().c_str(), 1);
    }

    void SetUp() override {
        gchar* program = g_find_program_in_path(XdgEmailComposer::kProgram);
        if (!program) {
            if (std::getenv("CI"))
                FAIL() << "xdg-email is not installed (xdg-utils)";
            GTEST_SKIP() << "xdg-email is not installed (xdg-utils)";
        }
        g_free(program);
        std::filesystem::create_directory(folder.file("bin"));
        savedPath = std::getenv("PATH");
        ::setenv("PATH", (folder.file("bin") + ":" + savedPath).c_str(), 1);
        setHookExitStatus(0);
    }

    void TearDown() override {
        if (!savedPath.empty())
            ::setenv("PATH", savedPath.c_str(), 1);
    }

    void setHookExitStatus(int status) {
        const std::string hook = folder.file("bin/xdg-email-hook.sh");
        std::ofstream(hook) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << folder.file("mailto") << "'\nexit " << status
                            << "\n";
        ::chmod(hook.c_str(), 0755);
    }

    // Composes and runs the main loop until the completion (or the watchdog).
    std::optional<bool> compose(const MailMessage& message) {
        std::optional<bool> result;
        bool timedOut = false;
        const guint watchdog = g_timeout_add_seconds(
            kWatchdogSeconds, [](gpointer flag) -> gboolean {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &timedOut);
        composer.compose(message, [&](bool handedOff) { result = handedOff; });
        while (!result && !timedOut)
            g_main_context_iteration(nullptr, TRUE);
        if (!timedOut)
            g_source_remove(watchdog);
        return result;
    }

    std::string received() {
        std::ifstream in(folder.file("mailto"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    orbelletest::TempFolder folder{"orbelle-mail"};
    std::string savedPath;
    XdgEmailComposer composer;
};

TEST_F(XdgEmailComposerTest, ArgumentsAreAVectorNotAShellLine) {
    MailMessage message{"support@orbelle.org", "S", "B", std::string("/d/report.crash")};
    EXPECT_EQ(XdgEmailComposer::arguments(message),
              (std::vector<std::string>{"--utf8", "--subject", "S", "--body", "B", "--attach", "/d/report.crash",
                                        "support@orbelle.org"}));
    message.attachment.reset();
    EXPECT_EQ(XdgEmailComposer::arguments(message),
              (std::vector<std::string>{"--utf8", "--subject", "S", "--body", "B", "support@orbelle.org"}));
}

TEST_F(XdgEmailComposerTest, TheMailProgramGetsSubjectBodyAndAttachment) {
    const std::string report = folder.file("report.crash");
    std::ofstream(report) << "Exception Type: SIGSEGV\n";
    const std::string body = "\n\nMy iOS device and version is:\nMak\u00e9r Box (Debian GNU/Linux 12)\n\n"
                             "Attached is my last crash report:";
    MailMessage message{"support@orbelle.org", "Orbelle Pro for Razu TV 1.2.3", body, report};

    EXPECT_EQ(compose(message), true);
    auto fields = fieldsOf(received());
    EXPECT_EQ(fields["to"], "support@orbelle.org");
    EXPECT_EQ(fields["subject"], "Orbelle Pro for Razu TV 1.2.3");
    EXPECT_EQ(fields["body"], body);
    EXPECT_EQ(fields["attach"], std::filesystem::canonical(report).string());
}

TEST_F(XdgEmailComposerTest, TextsAreNeverRunByAShell) {
    const std::string marker = folder.file("ran");
    const std::string subject = "Help $(touch " + marker + ") `touch " + marker + "` ; touch " + marker;
    const std::string body = "a'b\"c $(touch " + marker + ")\n$HOME & | < > *";
    EXPECT_EQ(compose(MailMessage{"support@orbelle.org", subject, body, std::nullopt}), true);
    auto fields = fieldsOf(received());
    EXPECT_EQ(fields["subject"], subject);
    EXPECT_EQ(fields["body"], body);
    EXPECT_EQ(fields.count("attach"), 0u);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(XdgEmailComposerTest, AFailedHandOffIsReported) {
    setHookExitStatus(3);
    EXPECT_EQ(compose(MailMessage{"support@orbelle.org", "S", "B", std::nullopt}), false);

    ::setenv("PATH", folder.file("bin").c_str(), 1);
    EXPECT_FALSE(composer.canSendMail());
    EXPECT_EQ(compose(MailMessage{"support@orbelle.org", "S", "B", std::nullopt}), false);
}

TEST_F(XdgEmailComposerTest, NoMailtoHandlerMeansNoMail) {
    // xdg-email is on PATH, but nothing is registered for mailto here.
    EXPECT_FALSE(composer.canSendMail());
}

} // namespace
