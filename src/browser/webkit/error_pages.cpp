/*
 * Builds the HTML of the browser's error pages. wordingFor gives a heading and an explanation for
 * each kind, and errorPageHtml copies a template read once from the program's compiled-in
 * resources, then replaces its {{heading}}, {{explanation}}, {{address}}, {{reloadHidden}} and
 * {{retrySeconds}} placeholders. retriesBySelf sorts the kinds for callers and plays no part in
 * the page; offersReload decides only whether the Reload button is hidden. The first call that
 * needs the template throws std::logic_error if the resource cannot be found.
 */
#include "browser/webkit/error_pages.h"

// Written by glib-compile-resources, for C.
extern "C" {
#include "error_pages_resource.h"
}

#include <gio/gio.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace tavimor::browser::webkit {

namespace {

constexpr const char* kTemplatePath = "/org/tavimor/doctor/browser/error_page.html";

// g_markup_escape_text turns &, <, > and both quote characters into entities, so one result fits
// element text and quoted attribute values alike. The length is passed explicitly, so the view
// need not end in a NUL.
std::string escaped(std::string_view text)
{
    gchar* markup = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
    std::string result = markup;
    g_free(markup);
    return result;
}

const std::string& pageTemplate()
{
    // A function-local static is built on the first call and kept for the program's life. If the
    // lambda throws, the static stays unbuilt and the next call tries again.
    static const std::string text = [] {
        GError* error = nullptr;
        // The returned GBytes belongs to the caller: it is copied into the string and then
        // unreferenced.
        GBytes* bytes = g_resource_lookup_data(tavimor_error_pages_get_resource(), kTemplatePath,
                                               G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
        // On failure GLib sets `error`, which is cleared after its message is copied, so nothing
        // leaks when the exception is thrown.
        if (!bytes) {
            // Built into the program: missing only if the build is broken.
            const std::string message = error ? error->message : "unknown error";
            g_clear_error(&error);
            throw std::logic_error("the error page template is missing: " + message);
        }
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        std::string result(data, size);
        g_bytes_unref(bytes);
        return result;
    }();
    return text;
}

// Replaces every {{name}} in `page` by `value`, which is already escaped.
void fill(std::string& page, std::string_view name, const std::string& value)
{
    const std::string placeholder = "{{" + std::string(name) + "}}";
    // The next search starts after the inserted value, so a value that itself contains the
    // placeholder is not replaced again. For example, "{{address}}" replaced by "a{{address}}"
    // resumes past the copy, and the loop ends.
    for (auto at = page.find(placeholder); at != std::string::npos; at = page.find(placeholder, at + value.size()))
        page.replace(at, placeholder.size(), value);
}

}  // namespace

ErrorPageWording wordingFor(ErrorPageKind kind)
{
    // The switch has no default, so a compiler warning on unhandled enumerators can point out a
    // new kind that has no wording.
    switch (kind) {
    case ErrorPageKind::unreachable:
        return {"The service cannot be reached",
                "The connection to the service was refused or could not be made. The service may be down or "
                "restarting, or the network may be unavailable."};
    case ErrorPageKind::unknownHost:
        return {"The service's address was not found",
                "The name of the service's server could not be looked up. Check the network connection."};
    case ErrorPageKind::blockedPort:
        return {"This address is blocked",
                "The address uses a network port that is reserved for other kinds of service, so the browser "
                "does not connect to it."};
    case ErrorPageKind::untrustedCertificate:
        return {"The service's identity could not be verified",
                "The service presented a certificate that is not trusted. The connection was closed so that "
                "nothing is sent to a server that may not be the service."};
    case ErrorPageKind::noAnswer:
        return {"The service did not answer",
                "The service did not answer in time. It may be busy or unreachable at the moment."};
    case ErrorPageKind::networkFailed:
        return {"The connection to the service failed",
                "The connection was interrupted before the page arrived. The network may be unavailable."};
    case ErrorPageKind::loadFailed:
        return {"The page could not be loaded", "The browser could not load this address."};
    case ErrorPageKind::webProcessEnded:
        return {"The page stopped working",
                "The part of the program that shows the service stopped unexpectedly. What the service has "
                "already saved is kept."};
    case ErrorPageKind::noCertificate:
        return {"No certificate was given",
                "The service asks for the certificate that identifies you, and none was given, or the PIN that "
                "unlocks it did not reach the service. Reload to try again."};
    case ErrorPageKind::cardLocked:
        return {"The card is locked",
                "The card that holds your certificate is locked: the wrong PIN was entered too many times. The "
                "card's administrator can unlock it. Reload once it is unlocked."};
    case ErrorPageKind::openElsewhere:
        return {"The service is open in another session",
                "The service is already open in another session of your account on this computer, such as a "
                "remote desktop. Only one session at a time can keep what the service stores, so it was not "
                "opened here. Close it in the other session, then close this window and open the program "
                "again."};
    case ErrorPageKind::diskFull:
        return {"The computer's disk is full",
                "There is no room left on the disk for what the service stores, so the service was not opened: "
                "what you entered would not be kept. Free some space or ask your administrator, then close this "
                "window and open the program again."};
    case ErrorPageKind::folderNotWritable:
        return {"The program's folder cannot be written",
                "The folder below, where the service's data is kept on this computer, cannot be written, so the "
                "service was not opened: what you entered would not be kept. Ask your administrator to make it "
                "writable, then close this window and open the program again."};
    }
    // Reached only for a value outside the enumerators, such as a cast integer: a generic heading
    // with an empty explanation.
    return {"The page could not be shown", ""};
}

bool retriesBySelf(ErrorPageKind kind)
{
    switch (kind) {
    case ErrorPageKind::unreachable:
    case ErrorPageKind::unknownHost:
    case ErrorPageKind::noAnswer:
    case ErrorPageKind::networkFailed:
        return true;
    case ErrorPageKind::loadFailed:
    case ErrorPageKind::blockedPort:
    case ErrorPageKind::untrustedCertificate:
    case ErrorPageKind::webProcessEnded:
    case ErrorPageKind::noCertificate:
    case ErrorPageKind::cardLocked:
    case ErrorPageKind::openElsewhere:
    case ErrorPageKind::diskFull:
    case ErrorPageKind::folderNotWritable:
        return false;
    }
    // As in wordingFor, only an out-of-range value reaches this, and it is treated as a failure
    // that will not clear by itself.
    return false;
}

bool offersReload(ErrorPageKind kind)
{
    // These are the three kinds where the front end was never loaded for want of storage: only a
    // restart of the program helps there.
    return kind != ErrorPageKind::openElsewhere && kind != ErrorPageKind::diskFull &&
           kind != ErrorPageKind::folderNotWritable;
}

std::string errorPageHtml(ErrorPageKind kind, const std::string& address, std::chrono::seconds retryIn)
{
    const auto wording = wordingFor(kind);
    // A copy of the cached template is filled, so the shared text stays untouched for later pages.
    std::string page = pageTemplate();
    // Every value is escaped for text and attributes alike: the address comes from outside.
    fill(page, "heading", escaped(wording.heading));
    fill(page, "explanation", escaped(wording.explanation));
    fill(page, "address", escaped(address));
    // The placeholder receives either the word hidden or nothing at all; no escaping is needed,
    // since both are fixed text.
    fill(page, "reloadHidden", offersReload(kind) ? "" : "hidden");
    // A negative pause is clamped to zero, which means no retry. For example, -5 s gives "0" and
    // 30 s gives "30".
    fill(page, "retrySeconds", std::to_string(std::max<std::chrono::seconds::rep>(retryIn.count(), 0)));
    return page;
}

}  // namespace tavimor::browser::webkit
