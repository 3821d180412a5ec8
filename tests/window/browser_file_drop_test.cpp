// Dragging from another program onto the page, as a doctor drags a letter from the file manager
// onto the front end's upload zone: the drag source is a second process (this suite run again as
// a small GTK program offering a file list, as a file manager does, or text), moved with real
// pointer input through the X server.

#include "browser/webkit/dropped_files.h"
#include "support/browser_harness.h"
#include "support/child_process.h"
#include "support/screenshot.h"
#include "support/x_input.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace support = tavimor::testing;
using devserver::Request;
using devserver::Response;

namespace {

constexpr const char* kSourceTitle = "drag-source";

// The whole page is one upload zone that reports what its drag events carry.
constexpr const char* kUploadZone = R"(<!doctype html><html><head><meta charset="utf-8"><title>upload</title>
<style>html,body{margin:0;height:100%}#zone{position:fixed;inset:0;background:#e8f0fa}</style></head>
<body><div id="zone">Drop the letter here</div><script>
const zone = document.getElementById('zone');
const send = (path, fields) => fetch(path + '?' + new URLSearchParams(fields), {cache: 'no-store'});
let overs = 0;
zone.addEventListener('dragenter', event => {
  event.preventDefault();
  send('/entered', {types: [...event.dataTransfer.types].join('|'), items: event.dataTransfer.items.length});
});
zone.addEventListener('dragover', event => {
  event.preventDefault();
  if (overs++ === 0)
    send('/over', {});
});
zone.addEventListener('drop', async event => {
  event.preventDefault();
  const files = [...event.dataTransfer.files];
  const first = files[0];
  zone.textContent = first ? 'Received ' + first.name + ' (' + first.size + ' bytes)' : 'Received text';
  send('/dropped', {
    files: files.length, name: first ? first.name : '', size: first ? first.size : -1,
    type: first ? first.type : '', content: first ? await first.text() : '',
    text: event.dataTransfer.getData('text/plain'), uris: event.dataTransfer.getData('text/uri-list')});
});
</script></body></html>)";

// The page's own drag: a note in the top half dragged onto the zone in the bottom half.
constexpr const char* kInPageDrag = R"(<!doctype html><html><head><meta charset="utf-8"><title>sort</title>
<style>html,body{margin:0;height:100%}#note{position:fixed;left:0;top:0;width:100%;height:50%;background:#fdf3c8}
#zone{position:fixed;left:0;top:50%;width:100%;height:50%;background:#e8f0fa}</style></head>
<body><div id="note" draggable="true">Note for Dr Weber</div><div id="zone">Drop the note here</div><script>
const send = (path, fields) => fetch(path + '?' + new URLSearchParams(fields), {cache: 'no-store'});
const zone = document.getElementById('zone');
let overs = 0;
document.getElementById('note').addEventListener('dragstart', event => event.dataTransfer.setData('text/plain', 'note 17'));
zone.addEventListener('dragover', event => {
  event.preventDefault();
  if (overs++ === 0)
    send('/over', {});
});
zone.addEventListener('drop', event => {
  event.preventDefault();
  send('/dropped', {files: event.dataTransfer.files.length, text: event.dataTransfer.getData('text/plain')});
});
</script></body></html>)";

// Criticals and warnings GDK logs while a test runs.
class GdkMessages {
public:
    GdkMessages()
    {
        handler_ = g_log_set_handler(
            "Gdk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
            +[](const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
                static_cast<GdkMessages*>(self)->messages_.push_back(message ? message : "");
                g_printerr("Gdk: %s\n", message ? message : "");
            },
            this);
    }
    ~GdkMessages() { g_log_remove_handler("Gdk", handler_); }
    GdkMessages(const GdkMessages&) = delete;
    GdkMessages& operator=(const GdkMessages&) = delete;
    const std::vector<std::string>& messages() const { return messages_; }

private:
    guint handler_ = 0;
    std::vector<std::string> messages_;
};

class BrowserFileDropTest : public ::testing::Test {
protected:
    bool start()
    {
        harness.server.route("/", [](const Request&) { return Response::html(kUploadZone); });
        for (const char* path : {"/entered", "/over", "/dropped"})
            harness.server.route(path, [](const Request&) { return Response::html("ok"); });
        return harness.start() && harness.loadAndWait(harness.server.url("/"));
    }

    // Starts the drag source with `environment` and waits until its window is on screen, to the
    // right of the test window. Returns its X window (0 if it never came).
    unsigned long startSource(const std::map<std::string, std::string>& environment)
    {
        source_ = support::ChildProcess::self("DragSource.DISABLED_OffersWhatItIsGiven", environment);
        if (!source_->started())
            return 0;
        const std::vector<std::string> search{"xdotool", "search", "--onlyvisible", "--name", kSourceTitle};
        std::vector<std::string> waitForIt = search;
        waitForIt.insert(waitForIt.begin() + 2, "--sync");
        std::string found;
        if (!support::runCommandWhileLooping(waitForIt, std::chrono::seconds(60)) || !support::runCommand(search, &found) ||
            found.empty())
            return 0;
        const unsigned long window = std::stoul(found);
        // No window manager: both windows start at the top left. The source moves out of the way.
        if (!support::runCommand({"xdotool", "windowmove", std::to_string(window), "1000", "100"}))
            return 0;
        std::string geometry;
        if (!support::runLoopPollingUntil(
                [&] {
                    geometry.clear();
                    return support::runCommand({"xdotool", "getwindowgeometry", "--shell", std::to_string(window)},
                                               &geometry) &&
                           geometry.find("X=1000\n") != std::string::npos;
                },
                std::chrono::seconds(20), std::chrono::milliseconds(100)))
            return 0;
        return window;
    }

    // Presses on the source, drags onto the middle of the page until the page has seen the drag
    // (moving a little each time, as a hand does) and lets go. Returns whether the page saw it.
    bool dragOntoPage(unsigned long source)
    {
        const std::string from = std::to_string(source);
        if (!support::runCommand({"xdotool", "mousemove", "--window", from, "150", "100", "mousedown", "1"}))
            return false;
        // Past GTK's drag threshold inside the source, then over to the test window.
        for (const char* x : {"160", "175", "200", "260"})
            if (!support::runCommandWhileLooping({"xdotool", "mousemove", "--window", from, x, "100"}))
                return false;
        int x = 0, y = 0;
        if (!support::centreInSurface(*harness.view, x, y))
            return false;
        const std::string window = std::to_string(support::xidOf(harness.window));
        bool seen = false;
        for (int step = 0; step < 40 && !seen; ++step) {
            if (!support::runCommandWhileLooping({"xdotool", "mousemove", "--window", window,
                                                  std::to_string(x + step % 2), std::to_string(y)}))
                return false;
            seen = support::runLoopUntil([&] { return harness.server.received("/over"); }, std::chrono::seconds(1));
        }
        support::captureScreen(harness.window, "file-drop-over");
        return support::runCommandWhileLooping({"xdotool", "mouseup", "1"}) && seen;
    }

    bool waitForDrop() { return harness.waitForRequest("/dropped", 1, std::chrono::seconds(60)); }

    support::BrowserHarness harness;
    std::unique_ptr<support::ChildProcess> source_;
};

TEST_F(BrowserFileDropTest, AFileFromAnotherProgramReachesThePagesDropAsAFile)
{
    GdkMessages gdk;
    const auto letter = harness.storage.path() / "letter to Dr Weber.txt";
    {
        std::ofstream out(letter);
        out << "Dear colleague,\nplease find the findings attached.\n";
    }
    const std::string content = "Dear colleague,\nplease find the findings attached.\n";
    ASSERT_TRUE(start());
    const std::size_t completions = harness.completions();

    const unsigned long source = startSource({{"TAVIMOR_DRAG_FILE", letter.string()}});
    ASSERT_NE(source, 0u);
    ASSERT_TRUE(dragOntoPage(source));
    // While the file is over the page, the page learns that files come, not what they hold.
    const auto entered = harness.server.lastQuery("/entered");
    EXPECT_EQ(entered.at("types"), "Files");
    EXPECT_EQ(entered.at("items"), "1");

    ASSERT_TRUE(waitForDrop());
    const auto dropped = harness.server.lastQuery("/dropped");
    EXPECT_EQ(dropped.at("files"), "1");
    EXPECT_EQ(dropped.at("name"), "letter to Dr Weber.txt");
    EXPECT_EQ(dropped.at("size"), std::to_string(content.size()));
    EXPECT_EQ(dropped.at("type"), "text/plain");
    EXPECT_EQ(dropped.at("content"), content);
    support::captureScreen(harness.window, "file-drop-dropped");
    // The page handled it; nothing navigated to the file.
    EXPECT_EQ(harness.completions(), completions);
    for (const auto& message : gdk.messages())
        EXPECT_EQ(message.find("gdk_drop_set_actions"), std::string::npos) << message;
}

TEST_F(BrowserFileDropTest, TextFromAnotherProgramStaysText)
{
    GdkMessages gdk;
    ASSERT_TRUE(start());
    const unsigned long source = startSource({{"TAVIMOR_DRAG_TEXT", "Blood pressure 120/80"}});
    ASSERT_NE(source, 0u);
    ASSERT_TRUE(dragOntoPage(source));
    ASSERT_TRUE(waitForDrop());
    const auto dropped = harness.server.lastQuery("/dropped");
    EXPECT_EQ(dropped.at("files"), "0");
    EXPECT_EQ(dropped.at("text"), "Blood pressure 120/80");
    for (const auto& message : gdk.messages())
        EXPECT_EQ(message.find("gdk_drop_set_actions"), std::string::npos) << message;
}

// A file list may name a place that is no file of this computer (a file manager's remote folder):
// the page gets its address as a link, as a browser gives it.
TEST_F(BrowserFileDropTest, ARemoteAddressInAFileListComesAsALink)
{
    ASSERT_TRUE(start());
    const unsigned long source = startSource({{"TAVIMOR_DRAG_URI", "https://records.example/letters/17"}});
    ASSERT_NE(source, 0u);
    ASSERT_TRUE(dragOntoPage(source));
    ASSERT_TRUE(waitForDrop());
    const auto dropped = harness.server.lastQuery("/dropped");
    EXPECT_EQ(dropped.at("files"), "0");
    EXPECT_EQ(dropped.at("uris"), "https://records.example/letters/17");
}

TEST_F(BrowserFileDropTest, ThePagesOwnDragStaysTheEngines)
{
    harness.server.route("/", [](const Request&) { return Response::html(kInPageDrag); });
    for (const char* path : {"/over", "/dropped"})
        harness.server.route(path, [](const Request&) { return Response::html("ok"); });
    ASSERT_TRUE(harness.start() && harness.loadAndWait(harness.server.url("/")));
    int x = 0, top = 0, bottom = 0;
    ASSERT_TRUE(support::pointInSurface(*harness.view, harness.view->get_width() / 2.0, harness.view->get_height() * 0.25,
                                        x, top));
    ASSERT_TRUE(support::pointInSurface(*harness.view, harness.view->get_width() / 2.0, harness.view->get_height() * 0.75,
                                        x, bottom));
    const std::string window = std::to_string(support::xidOf(harness.window));
    ASSERT_TRUE(support::runCommand({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(top),
                                     "mousedown", "1"}));
    bool seen = false;
    for (int step = 1; step <= 60 && !seen; ++step) {
        const int y = top + (bottom - top) * std::min(step, 10) / 10 + step % 2;
        ASSERT_TRUE(support::runCommandWhileLooping(
            {"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y)}));
        seen = support::runLoopUntil([&] { return harness.server.received("/over"); }, std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(support::runCommandWhileLooping({"xdotool", "mouseup", "1"}));
    ASSERT_TRUE(seen);
    ASSERT_TRUE(waitForDrop());
    const auto dropped = harness.server.lastQuery("/dropped");
    EXPECT_EQ(dropped.at("files"), "0");
    EXPECT_EQ(dropped.at("text"), "note 17");
}

// What the program reads of a drop before the page gets it: regular files (through a link the user
// dropped too), nothing that is not a file, nothing that would wait, and nothing past the limit.
TEST(DroppedFiles, OnlyRegularFilesAreReadAndNothingPastTheLimit)
{
    support::ScopedTempDirectory folder{"tavimor-drops"};
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder.path() / name) << text;
        return (folder.path() / name).string();
    };
    const std::string note = write("note.txt", "hello");
    const std::string other = write("other.txt", "world!");
    std::filesystem::create_symlink(note, folder.path() / "link.txt");
    std::filesystem::create_directory(folder.path() / "scans");
    ASSERT_EQ(mkfifo((folder.path() / "pipe").c_str(), 0600), 0);

    using tavimor::browser::webkit::readDroppedFiles;
    const auto read = readDroppedFiles({note, (folder.path() / "link.txt").string(), (folder.path() / "scans").string(),
                                        (folder.path() / "pipe").string(), (folder.path() / "gone.txt").string()});
    ASSERT_EQ(read.files.size(), 2u);
    EXPECT_EQ(read.files[0].name, "note.txt");
    EXPECT_EQ(read.files[0].type, "text/plain");
    EXPECT_EQ(read.files[0].base64, "aGVsbG8=");
    EXPECT_GT(read.files[0].modified, 1.0e12);
    EXPECT_EQ(read.files[1].name, "link.txt");
    EXPECT_EQ(read.files[1].base64, "aGVsbG8=");
    EXPECT_EQ(read.leftOut, (std::vector<std::string>{"scans", "pipe", "gone.txt"}));
    EXPECT_FALSE(read.tooLarge);

    // 5 + 6 bytes against a limit of 10: the drop as a whole is too large, and nothing is read.
    const auto tooLarge = readDroppedFiles({note, other}, 10);
    EXPECT_TRUE(tooLarge.tooLarge);
    EXPECT_TRUE(tooLarge.files.empty());
    EXPECT_EQ(readDroppedFiles({note, other}, 11).files.size(), 2u);
}

// The drag source, run by the tests above as a process of its own: a window whose label can be
// dragged, offering the file named by TAVIMOR_DRAG_FILE or the address TAVIMOR_DRAG_URI (as a file
// list, as a file manager does) or the text of TAVIMOR_DRAG_TEXT. It runs until the test ends it.
TEST(DragSource, DISABLED_OffersWhatItIsGiven)
{
    GdkContentProvider* content = nullptr;
    const char* path = g_getenv("TAVIMOR_DRAG_FILE");
    const char* address = g_getenv("TAVIMOR_DRAG_URI");
    if (path || address) {
        GFile* file = path ? g_file_new_for_path(path) : g_file_new_for_uri(address);
        GdkFileList* files = gdk_file_list_new_from_array(&file, 1);
        content = gdk_content_provider_new_typed(GDK_TYPE_FILE_LIST, files);
        g_boxed_free(GDK_TYPE_FILE_LIST, files);
        g_object_unref(file);
    } else {
        content = gdk_content_provider_new_typed(G_TYPE_STRING, g_getenv("TAVIMOR_DRAG_TEXT"));
    }
    GtkWidget* window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), kSourceTitle);
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
    GtkWidget* label = gtk_label_new("Drag me");
    GtkDragSource* drag = gtk_drag_source_new();
    gtk_drag_source_set_content(drag, content);
    gtk_drag_source_set_actions(drag, GDK_ACTION_COPY);
    g_object_unref(content);
    gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(drag));
    gtk_window_set_child(GTK_WINDOW(window), label);
    gtk_window_present(GTK_WINDOW(window));
    support::runLoopUntil([] { return false; }, std::chrono::hours(1));
}

}  // namespace
