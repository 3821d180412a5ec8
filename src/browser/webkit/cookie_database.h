#pragma once
// The engine's cookie database, checked before the engine opens it.

#include <string>

namespace tavimor::browser::webkit {

// When the file at `path` is not an SQLite database (damaged, or something else written over it),
// the engine cannot open it and keeps cookies for the session only, run after run, without a
// word. So such a file is moved aside, with the journal files that belong to it, as
// "<name>.damaged-<date and time>", one line on standard error says so, and the engine makes a
// new database. A missing or empty file is left alone (the engine makes or fills it).
void setAsideDamagedCookieDatabase(const std::string& path);

}  // namespace tavimor::browser::webkit
