#pragma once
// Where an address the page wants to open goes. One rule table decides every main-frame
// navigation and every new window: the front end and what it leads to load in the window; what the
// user chooses to open elsewhere goes to the desktop (their browser, mail or phone program); what
// the page opens by itself gets the pop-up policy. The tests read the same table.
//
// Free of engine headers: the backend classifies what the engine asks, then looks the answer up here.

#include "browser/address.h"

#include <span>
#include <string>

namespace tavimor::browser {

// How the address is to be opened.
enum class Opening {
    sameWindow,  // the main frame navigates
    newWindow,   // a new window: target=_blank, middle or Ctrl+click, "Open Link in New Window", window.open
};

// What the address is, relative to the front end.
enum class Destination {
    frontEnd,       // the front end's own origin (a blob: address counts by the origin that made it)
    otherWeb,       // https anywhere else, or http on this computer (loopback)
    plainHttp,      // http to another computer: unencrypted, where the front end is served over HTTPS
    desktopScheme,  // mailto:, tel: and any other scheme a desktop program handles
    local,          // file:, data:, javascript: and other addresses that only mean something here
    blank,          // about:blank and about:srcdoc, an empty document
};

enum class LinkOutcome {
    load,           // the view loads it
    refuse,         // nothing happens
    openInDesktop,  // the desktop's default program for it opens it; the view stays where it is
    popupPolicy,    // the pop-up window policy decides (code 1, deny: no window opens)
};

struct LinkRule {
    Opening opening;
    Destination destination;
    bool byUser;  // follows the user's click or key
    LinkOutcome outcome;
};

// Every combination, once.
std::span<const LinkRule> linkRules();

LinkOutcome decideLink(Opening opening, Destination destination, bool byUser);

// "https://host[:port]" of an absolute http(s) address (the port only when it is not the scheme's
// default; the host in lower case); empty for anything else.
std::string webOrigin(const std::string& address);

// The host of an absolute http(s) address as webOrigin() has it (in lower case; a literal IPv6
// address without its brackets); empty for anything else.
std::string webHost(const std::string& address);

// The origin of the site that the main frame shows once it has committed `address`, when that
// site is not the front end at `frontendOrigin` (a webOrigin() value; empty: every site is
// another's); empty for the front end and for anything that is no http(s) address (data:,
// file:). A blob: address is its maker's. An empty document (about:blank) there was put there
// by the page before it and is that page's: it keeps `shownBefore`, what was named for that
// page (so that another site's blank page still offers the way back).
std::string foreignOriginAfter(const std::string& shownBefore, const std::string& address,
                               const std::string& frontendOrigin);

// What `address` is for a front end at `frontendOrigin` (an webOrigin() value; empty: no address
// belongs to the front end).
Destination classifyAddress(const std::string& address, const std::string& frontendOrigin);

// How an address that the rules send to the desktop may be handed over.
enum class HandOff {
    direct,   // mail, phone and calls, and https for the user's browser: at once
    confirm,  // any other scheme: only once the user has confirmed it, naming the program
    never,    // the computer's or the network's files, and desktop launchers: never
};

// How `address` may be handed to the desktop (see HandOff).
HandOff handOffFor(const std::string& address);

// The address up to its query or fragment, for showing to the user: what follows '?' or '#' may
// carry patient data or a token.
std::string addressWithoutQuery(const std::string& address);

// The part of an address that may be written to a log: the scheme, and the origin of a web
// address. Never the path, query or fragment, which may carry patient data.
std::string redactedAddress(const std::string& address);

}  // namespace tavimor::browser
