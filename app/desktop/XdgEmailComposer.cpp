/*
 * Hands a mail to xdg-email as a child process. `arguments` builds the option vector; `compose`
 * prefixes the program name, starts it without a shell and waits asynchronously. `exited` turns
 * the outcome into the handed-off flag and passes it to the completion, which travels there as a
 * heap copy in the callback data. `canSendMail` requires the program on PATH and a mailto handler.
 */
#include "app/desktop/XdgEmailComposer.h"

#include "app/base/AppLog.h"
#include "app/base/DeviceInfo.h"

#include <gio/gio.h>

#include <memory>

namespace orbelle::app {

namespace {
constexpr char kLogTag[] = "mail";

void exited(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes ownership of the Completion that `compose` allocated, so it is deleted whichever
    // branch runs.
    std::unique_ptr<MailComposer::Completion> completion(static_cast<MailComposer::Completion*>(data));
    GSubprocess* process = G_SUBPROCESS(source);
    GError* error = nullptr;
    bool handedOff = false;
    // Only a normal exit with status 0 counts as handed off. A wait error, a signal or a nonzero
    // status all report false.
    if (!g_subprocess_wait_finish(process, result, &error)) {
        APPLOGW("xdg-email could not be waited for: %s", error->message);
        g_error_free(error);
    } else if (!g_subprocess_get_if_exited(process)) {
        APPLOGW("xdg-email ended by signal %d", g_subprocess_get_term_sig(process));
    } else if (int status = g_subprocess_get_exit_status(process); status != 0) {
        APPLOGW("xdg-email failed: exit status %d", status);
    } else {
        APPLOGI("support mail handed to the mail program");
        handedOff = true;
    }
    // An empty completion is skipped.
    if (*completion)
        (*completion)(handedOff);
}
} // namespace

std::vector<std::string> XdgEmailComposer::arguments(const MailMessage& message) {
    // The texts are UTF-8 already: without --utf8 xdg-email converts them
    // from the locale's charset, which fails for non-ASCII under C.
    std::vector<std::string> arguments = {"--utf8", "--subject", message.subject, "--body", message.body};
    if (message.attachment) {
        arguments.push_back("--attach");
        arguments.push_back(*message.attachment);
    }
    // The recipient goes last, after all options.
    arguments.push_back(message.recipient);
    return arguments;
}

bool XdgEmailComposer::canSendMail() const {
    gchar* program = g_find_program_in_path(kProgram);
    const bool found = program != nullptr;
    g_free(program);
    return found && DeviceInfo::canOpenScheme("mailto");
}

void XdgEmailComposer::compose(const MailMessage& message, Completion completion) {
    std::vector<std::string> argv = arguments(message);
    argv.insert(argv.begin(), kProgram);
    std::vector<const char*> pointers;
    // The pointers borrow from the strings in `argv`, which outlive the spawn call. The trailing
    // nullptr ends the vector as `g_subprocess_newv` expects.
    for (const std::string& argument : argv)
        pointers.push_back(argument.c_str());
    pointers.push_back(nullptr);

    GError* error = nullptr;
    GSubprocess* process = g_subprocess_newv(pointers.data(), G_SUBPROCESS_FLAGS_NONE, &error);
    if (!process) {
        APPLOGW("xdg-email could not be started: %s", error->message);
        g_error_free(error);
        if (completion)
            completion(false);
        return;
    }
    // The wait holds its own reference to the process.
    g_subprocess_wait_async(process, nullptr, exited, new Completion(std::move(completion)));
    // Our reference is dropped right after the wait starts; the process lives on through the
    // wait's own reference.
    g_object_unref(process);
}

} // namespace orbelle::app
