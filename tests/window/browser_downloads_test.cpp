// Downloads through the engine's real network session: links clicked in a real window, files
// served by the loopback server, saved into a Downloads folder of the test's own. What the notice
// under the page says is read from the widgets a doctor sees.

#include "browser/webkit/testing_access.h"
#include "support/browser_harness.h"
#include "support/desktop_handler.h"
#include "support/permission_dialog_driver.h"
#include "support/screenshot.h"
#include "support/widget_search.h"

#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <fstream>
#include <set>
#include <sys/stat.h>

namespace browser = tavimor::browser;
namespace support = tavimor::testing;
using devserver::Request;
using devserver::Response;

namespace {

// A page whose whole area is a link to `href`.
std::string linkPage(const std::string& href)
{
    // The anchor is fixed with inset 0, so it covers the whole viewport and a click anywhere on
    // the page lands on it. The title "front end" is what expectFrontEndStayed checks. The href is
    // pasted into the attribute as given.
    return R"(<!doctype html><html><head><meta charset="utf-8"><title>front end</title>
<style>html,body{margin:0;height:100%}a{position:fixed;inset:0;display:block}</style></head>
<body><a id="link" href=")" +
           href + R"(">download</a></body></html>)";
}

// Builds a 200 response that carries the given Content-Disposition header, so the engine treats it
// as a download. The content type defaults to application/octet-stream unless a test passes
// another, such as application/pdf.
Response attachment(const std::string& body, const std::string& disposition,
                    const std::string& type = "application/octet-stream")
{
    Response response{200, type, body, {{"Content-Disposition", disposition}}, {}};
    return response;
}

// Reads the whole file in binary mode, so NUL bytes and line endings compare byte for byte with
// the body the server sent.
std::string contentOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every entry of a folder, hidden ones included.
std::set<std::string> entriesOf(const std::filesystem::path& folder)
{
    // A sorted set lets a test compare the folder with an expected set, whatever order the
    // directory lists its entries in.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Each test gets a fresh harness and its own temporary home with a Downloads folder under it. The
// "/" route reads linkTarget when it is requested, so a test can change linkTarget before start()
// and the front end links there.
class BrowserDownloadsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder must exist before start(), because the browser is told to save into it.
        std::filesystem::create_directories(downloads);
        // The lambda captures this and reads linkTarget per request, not at SetUp. Tests that need
        // another front end page route "/" again after SetUp.
        harness.server.route("/", [this](const Request&) { return Response::html(linkPage(linkTarget)); });
    }

    // Points the browser's front end at the server's "/" and its downloads at the test's own
    // folder. It returns false if either the launch or the first load fails, and every test
    // asserts on that.
    bool start()
    {
        auto options = support::trustingTestServer(harness.storage.path());
        options.frontendAddress = harness.server.url("/");
        options.downloadDirectory = downloads;
        return harness.start({}, options) && harness.loadAndWait(harness.server.url("/"));
    }

    // Clicks the page's link and waits until the notice has a row that starts with `text`.
    Gtk::Label* clickAndWaitForNotice(const std::string& text)
    {
        // If the click fails, returning nullptr makes the caller's assertion fail and print the
        // notice texts.
        if (!harness.clickPage())
            return nullptr;
        return waitForNotice(text);
    }

    // Polls the main loop until some label in the notice is mapped and its text starts with
    // `text`. Hidden labels never count. If several match, the last one found is kept. It returns
    // nullptr on timeout, which is 20 s by default; the PDF test passes 2 s for each try.
    Gtk::Label* waitForNotice(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        Gtk::Label* found = nullptr;
        support::runLoopUntil(
            [&] {
                for (auto* label : support::findAll<Gtk::Label>(harness.view->downloadNotice()))
                    if (label->get_mapped() && label->get_text().raw().starts_with(text))
                        found = label;
                return found != nullptr;
            },
            timeout);
        return found;
    }

    // A download is a navigation that ends without replacing the page.
    void expectFrontEndStayed()
    {
        // The address and the title are still the front end's, and "/" was requested exactly once.
        // A second request would mean the download had reloaded or replaced the page.
        EXPECT_EQ(browser::webkit::testing::shownAddress(*harness.controller), harness.server.url("/"));
        EXPECT_EQ(browser::webkit::testing::shownTitle(*harness.controller), "front end");
        EXPECT_EQ(harness.server.requestCount("/"), 1u);
    }

    // Waits until the button is laid out where a click reaches it.
    static bool waitUntilClickable(Gtk::Widget& widget)
    {
        // A widget counts as clickable only when it is mapped, has a root, has bounds relative to
        // that root, has a positive width and sits right of the root's left edge. The tests then
        // click at (5, 5) inside it, so a zero-sized or unplaced button would miss.
        return support::runLoopUntil([&] {
            graphene_rect_t bounds{};
            return widget.get_mapped() && widget.get_root() &&
                   gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(widget.get_root()->gobj()), &bounds) &&
                   bounds.size.width > 0 && bounds.origin.x > 0;
        });
    }

    // Collects every label's text, unmapped ones included, for failure messages only.
    std::vector<std::string> noticeTexts()
    {
        std::vector<std::string> texts;
        for (auto* label : support::findAll<Gtk::Label>(harness.view->downloadNotice()))
            texts.push_back(label->get_text().raw());
        return texts;
    }

    support::BrowserHarness harness;
    // Removed with the fixture, so no test sees another's files.
    support::ScopedTempDirectory home{"tavimor-home"};
    // Initialised from home, so it must stay declared after home.
    std::filesystem::path downloads = home / "Downloads";
    // The default link target. A test that serves a download at another path sets this before
    // start().
    std::string linkTarget = "/file";
};

TEST_F(BrowserDownloadsTest, SameAttachmentTwiceKeepsTheExistingFileAndNumbersTheNewOnes)
{
    const std::string original = "the doctor's own letter, not to be lost";
    // A file of the user's own already holds the suggested name; the download must not overwrite
    // it.
    std::ofstream(downloads / "report.pdf", std::ios::binary) << original;
    // 100000 bytes, so the body is not a single small write.
    const std::string served(100000, 'x');
    harness.server.route("/file", [&](const Request&) {
        return attachment(served, "attachment; filename=\"report.pdf\"", "application/pdf");
    });
    ASSERT_TRUE(start());

    // The first download takes "(1)" because report.pdf is taken. The second click must skip that
    // too and take "(2)".
    ASSERT_TRUE(clickAndWaitForNotice("Saved report (1).pdf")) << ::testing::PrintToString(noticeTexts());
    ASSERT_TRUE(clickAndWaitForNotice("Saved report (2).pdf")) << ::testing::PrintToString(noticeTexts());

    support::captureScreen(harness.window, "download-saved-twice");
    // Exactly three files. No temporary or partial file is left behind.
    EXPECT_EQ(entriesOf(downloads), (std::set<std::string>{"report.pdf", "report (1).pdf", "report (2).pdf"}));
    EXPECT_EQ(contentOf(downloads / "report.pdf"), original);
    EXPECT_EQ(contentOf(downloads / "report (1).pdf"), served);
    EXPECT_EQ(contentOf(downloads / "report (2).pdf"), served);
    // The saved file is the user's alone, whatever the process's mask (this test's lets others read).
    struct stat info {};
    ASSERT_EQ(stat((downloads / "report (1).pdf").c_str(), &info), 0);
    // umask can only be read by setting it, so the old mask is put straight back.
    const mode_t mask = umask(022);
    umask(mask);
    // With a mask that clears neither group nor other read, a plain 0666 create would give 0644.
    // The expected 0600 can then come only from the program itself.
    ASSERT_EQ(mask & 044, 0u) << "this test's mask hides what the program does";
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    expectFrontEndStayed();
}

TEST_F(BrowserDownloadsTest, SuggestedNamesNeverLeaveTheFolderNorHideTheFile)
{
    struct Case {
        const char* disposition;
        const char* saved;
    };
    // Each case pairs a suggested name with the file that must appear. Path parts are dropped from
    // the plain filename and from the percent-encoded filename* alike. A leading dot is removed so
    // the file is not hidden.
    const Case cases[] = {
        {"attachment; filename=\"../../escaped.txt\"", "escaped.txt"},
        {"attachment; filename*=UTF-8''..%2F..%2Fencoded.txt", "encoded.txt"},
        {"attachment; filename=\".bashrc\"", "bashrc"},
    };
    // The route captures next by reference, so each request serves the case of the loop's current
    // turn.
    std::size_t next = 0;
    harness.server.route("/file", [&](const Request&) { return attachment("content", cases[next].disposition); });
    ASSERT_TRUE(start());
    // Each click waits for its own "Saved" row before next moves on to the following case.
    for (; next < std::size(cases); ++next) {
        SCOPED_TRACE(cases[next].disposition);
        EXPECT_TRUE(clickAndWaitForNotice(std::string("Saved ") + cases[next].saved))
            << ::testing::PrintToString(noticeTexts());
    }
    support::captureScreen(harness.window, "download-unsafe-names");
    EXPECT_EQ(entriesOf(downloads), (std::set<std::string>{"escaped.txt", "encoded.txt", "bashrc"}));
    // The home folder holds only Downloads, so nothing was written beside it.
    EXPECT_EQ(entriesOf(home.path()), (std::set<std::string>{"Downloads"}));
}

TEST_F(BrowserDownloadsTest, TransferCutOffLeavesNothingButTheMessage)
{
    // An older file already has the name the cut-off download suggests.
    std::ofstream(downloads / "results.csv") << "an older file of the same name";
    harness.server.route("/file", [](const Request&) {
        Response response = attachment(std::string(400000, 'r'), "attachment; filename=\"results.csv\"");
        // The route cuts the 400000-byte body off after 100000 bytes.
        response.cutAfter = 100000;
        return response;
    });
    ASSERT_TRUE(start());

    // The failure row starts with the file's name and "was not saved: ", followed by a reason the
    // test does not pin down.
    Gtk::Label* message = clickAndWaitForNotice("results.csv was not saved: ");
    ASSERT_TRUE(message) << ::testing::PrintToString(noticeTexts());
    support::captureScreen(harness.window, "download-cut-off");
    // The older file is untouched, and no numbered copy or partial file is left, unlike a download
    // that finishes.
    EXPECT_EQ(entriesOf(downloads), (std::set<std::string>{"results.csv"}));
    EXPECT_EQ(contentOf(downloads / "results.csv"), "an older file of the same name");
    expectFrontEndStayed();
}

TEST_F(BrowserDownloadsTest, TypeTheViewCannotShowIsDownloaded)
{
    // Set before start(), so the front end's link points at the zip path. With no
    // Content-Disposition, the name comes from that path.
    linkTarget = "/files/archive.zip";
    // The explicit length and the count constructor keep every byte, the 5000 NUL bytes included,
    // so the comparison covers binary content.
    const std::string zip = std::string("PK\x03\x04", 4) + std::string(5000, '\0');
    harness.server.route("/files/archive.zip", [&](const Request&) {
        // No Content-Disposition header: the download is chosen only because the view cannot show
        // this content type.
        return Response{200, "application/zip", zip, {}, {}};
    });
    ASSERT_TRUE(start());

    ASSERT_TRUE(clickAndWaitForNotice("Saved archive.zip")) << ::testing::PrintToString(noticeTexts());
    support::captureScreen(harness.window, "download-unknown-type");
    EXPECT_EQ(contentOf(downloads / "archive.zip"), zip);
    EXPECT_EQ(entriesOf(downloads), (std::set<std::string>{"archive.zip"}));
}

TEST_F(BrowserDownloadsTest, ClosingTheBrowserMidDownloadRemovesWhatItWrote)
{
    harness.server.route("/file", [](const Request&) {
        Response response = attachment(std::string(1000000, 's'), "attachment; filename=\"scan.tiff\"");
        response.cutAfter = 200000;
        // The transfer sends 200000 of its 1000000 bytes, then stalls, so the download is still
        // running when the browser is stopped.
        response.stallAfterCut = true;
        return response;
    });
    ASSERT_TRUE(start());
    // The "Downloading" row shows the transfer has started, before anything may be on disk.
    ASSERT_TRUE(clickAndWaitForNotice("Downloading scan.tiff")) << ::testing::PrintToString(noticeTexts());
    support::captureScreen(harness.window, "download-running");
    // The engine is writing its temporary file now.
    ASSERT_TRUE(support::runLoopUntilFolderHas(downloads, [&] { return !entriesOf(downloads).empty(); }));

    // The browser is closed while the transfer is still stalled.
    harness.stopBrowser();
    // The folder must empty again: whatever the engine had written is removed when the browser
    // stops.
    EXPECT_TRUE(support::runLoopUntilFolderHas(downloads, [&] { return entriesOf(downloads).empty(); }))
        << ::testing::PrintToString(entriesOf(downloads));
}

TEST_F(BrowserDownloadsTest, SavedFileOpensInTheDesktopsProgram)
{
    // Records what the desktop hands it for the two types it is registered for: the PDF itself and
    // folders.
    support::RecordingDesktopHandler handler({"application/pdf", "inode/directory"});
    harness.server.route("/file", [](const Request&) {
        return attachment("%PDF-1.4 a lab report", "attachment; filename=\"lab.pdf\"", "application/pdf");
    });
    ASSERT_TRUE(start());
    ASSERT_TRUE(clickAndWaitForNotice("Saved lab.pdf")) << ::testing::PrintToString(noticeTexts());

    // Buttons are looked up by label within the notice; the lambda returns the first match, or
    // nullptr if none has that label.
    auto buttons = support::findAll<Gtk::Button>(harness.view->downloadNotice());
    auto button = [&](const std::string& label) -> Gtk::Button* {
        for (auto* b : buttons)
            if (b->get_label().raw() == label)
                return b;
        return nullptr;
    };
    ASSERT_TRUE(button("Open") && button("Show in folder"));
    ASSERT_TRUE(waitUntilClickable(*button("Open")) && waitUntilClickable(*button("Show in folder")));
    ASSERT_TRUE(harness.window.click(*button("Open"), 5, 5));
    // The handler must have received the PDF before the second button is clicked, so the order of
    // received entries is known.
    ASSERT_TRUE(handler.waitForReceived(1));
    // No file manager on the test's session bus: its folder opens instead.
    ASSERT_TRUE(harness.window.click(*button("Show in folder"), 5, 5));
    ASSERT_TRUE(handler.waitForReceived(2));
    const auto received = handler.received();
    // GIO gives a program local files by their path.
    EXPECT_EQ(received.at(0), (downloads / "lab.pdf").string());
    // The second entry is the Downloads folder itself, not the file inside it.
    EXPECT_EQ(received.at(1), downloads.string());
}

TEST_F(BrowserDownloadsTest, CancelStopsARunningDownloadAndLeavesNothing)
{
    // The transfer stalls after its first part, as a slow server's does: it runs until cancelled.
    harness.server.route("/file", [](const Request&) {
        Response response = attachment(std::string(1000000, 'e'), "attachment; filename=\"export.bin\"");
        response.cutAfter = 200000;
        response.stallAfterCut = true;
        return response;
    });
    ASSERT_TRUE(start());
    ASSERT_TRUE(clickAndWaitForNotice("Downloading export.bin")) << ::testing::PrintToString(noticeTexts());
    // Waits for the engine's file in the folder, so the cancel is known to have something on disk
    // to remove.
    ASSERT_TRUE(support::runLoopUntilFolderHas(downloads, [&] { return !entriesOf(downloads).empty(); }));

    Gtk::Button* cancel = nullptr;
    // Only a mapped Cancel button counts. If several are mapped, the last one found is used.
    for (auto* button : support::findAll<Gtk::Button>(harness.view->downloadNotice()))
        if (button->get_mapped() && button->get_label().raw() == "Cancel")
            cancel = button;
    ASSERT_TRUE(cancel);
    ASSERT_TRUE(waitUntilClickable(*cancel));
    ASSERT_TRUE(harness.window.click(*cancel, 5, 5));
    // The row changes to "Cancelled", and then the folder must empty, so the partial file was
    // removed.
    ASSERT_TRUE(waitForNotice("Cancelled export.bin")) << ::testing::PrintToString(noticeTexts());
    support::captureScreen(harness.window, "download-cancelled");
    EXPECT_TRUE(support::runLoopUntilFolderHas(downloads, [&] { return entriesOf(downloads).empty(); }))
        << ::testing::PrintToString(entriesOf(downloads));
    expectFrontEndStayed();
}

// One click that starts forty downloads, 300 ms apart, asks once; the strip holds all their rows
// without growing the window. (The engine drops a download that starts while the one before is
// still waiting for its server, as it replaces a navigation; the rows are those it made.)
TEST_F(BrowserDownloadsTest, ABurstAsksOnceAndTheStripNeverGrowsTheWindow)
{
    // The script clicks 40 download anchors, 300 ms apart, and reports done=1 after 40 × 300 + 300
    // = 12300 ms, once every click has fired.
    constexpr int kFiles = 40;
    harness.server.route("/", [](const Request&) {
        return Response::html(support::buttonPage(
            "for (let i = 0; i < " + std::to_string(kFiles) +
                "; ++i) setTimeout(() => { const a = document.createElement('a'); a.href = '/part?n=' + i;"
                " a.download = ''; document.body.append(a); a.click(); }, i * 300);"
                "setTimeout(() => report('done=1'), " + std::to_string(kFiles * 300 + 300) + ");",
            ""));
    });
    harness.server.route("/report", [](const Request&) { return Response::text("ok"); });
    // Each request's n names both body and file: n=7 serves "part 7" as part-7.txt.
    harness.server.route("/part", [](const Request& request) {
        return attachment("part " + request.query.at("n"), "attachment; filename=\"part-" + request.query.at("n") + ".txt\"");
    });
    ASSERT_TRUE(start());
    // The window's height before any rows appear, to compare with at the end.
    const int height = harness.window.get_height();

    ASSERT_TRUE(harness.clickPage());
    // The first file saves before any question; the question comes as more downloads follow.
    ASSERT_TRUE(waitForNotice("Saved part-0.txt")) << ::testing::PrintToString(noticeTexts());
    std::set<Gtk::Window*> questionsSeen;
    // Every visible question window found is added to questionsSeen, so a second dialog at any
    // later time is counted.
    auto question = [&]() -> Gtk::Window* {
        for (Gtk::Window* window : Gtk::Window::list_toplevels())
            if (window->get_visible() && window->get_mapped() && window->get_title() == "Download several files?") {
                questionsSeen.insert(window);
                return window;
            }
        return nullptr;
    };
    ASSERT_TRUE(support::runLoopUntil([&] { return question() != nullptr; }));
    support::captureScreen(*question(), "download-burst-question");
    ASSERT_TRUE(support::clickButton(*question(), "Download all"));

    // Every file the engine asked for is saved, each with its row.
    ASSERT_TRUE(harness.waitForRequest("/report", 1, std::chrono::seconds(60)));
    ASSERT_TRUE(support::runLoopUntil(
        [&] {
            // Called only to record any new question window while waiting.
            question();
            // The engine may drop some downloads, so the expected count is what the server was
            // asked for, not 40. Files and rows must both reach that count.
            const std::size_t asked = harness.server.requestCount("/part");
            return entriesOf(downloads).size() == asked && harness.view->downloadNotice().rows() == asked;
        },
        std::chrono::seconds(30)))
        << harness.server.requestCount("/part") << " asked for; " << ::testing::PrintToString(entriesOf(downloads))
        << ::testing::PrintToString(noticeTexts());
    // Enough rows to be far taller than the window.
    EXPECT_GE(harness.view->downloadNotice().rows(), 20u);
    support::captureScreen(harness.window, "download-burst-strip");
    EXPECT_EQ(questionsSeen.size(), 1u);
    EXPECT_EQ(harness.window.get_height(), height);
    // The strip's height stays capped near browser::DownloadNotice::kMostHeight (plus 16) even
    // with 20 or more rows.
    EXPECT_LE(harness.view->downloadNotice().get_height(), browser::DownloadNotice::kMostHeight + 16);
}

// A frame of another site that downloads by itself saves nothing; the front end's own click still does.
TEST_F(BrowserDownloadsTest, AFramesDownloadWithoutAClickSavesNothing)
{
    // A second HTTPS server, so the frame comes from another site than the front end.
    devserver::HttpsServer other{TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY};
    other.start(0);
    other.route("/frame", [](const Request&) {
        // The frame clicks a download link to a script blob with no user click, then fetches
        // /report so the test knows the attempt has run.
        return Response::html(R"(<!doctype html><body><script>
const a = document.createElement('a');
a.href = URL.createObjectURL(new Blob(['echo owned'], {type: 'text/x-sh'}));
a.download = 'run.sh';
document.body.append(a);
a.click();
fetch('/report?tried=1');
</script></body>)");
    });
    other.route("/report", [](const Request&) { return Response::text("ok"); });
    harness.server.route("/", [&](const Request&) {
        return Response::html(R"(<!doctype html><html><head><meta charset="utf-8"><title>front end</title>
<style>html,body{margin:0;height:100%}a{position:fixed;inset:0 0 30% 0;display:block}
iframe{position:fixed;left:0;bottom:0;width:100%;height:30%;border:0}</style></head>
<body><a href="/file">download</a><iframe src=")" + other.url("/frame") + R"("></iframe></body></html>)");
    });
    harness.server.route("/file", [](const Request&) {
        return attachment("%PDF-1.4 letter", "attachment; filename=\"letter.pdf\"", "application/pdf");
    });
    ASSERT_TRUE(start());
    // Waits until the frame's attempt has run before the front end's own click.
    ASSERT_TRUE(support::runLoopUntil([&] { return other.received("/report"); }));

    ASSERT_TRUE(clickAndWaitForNotice("Saved letter.pdf")) << ::testing::PrintToString(noticeTexts());
    support::captureScreen(harness.window, "download-frame-without-click");
    EXPECT_EQ(entriesOf(downloads), (std::set<std::string>{"letter.pdf"}));
    // One row only: the frame's attempt left neither a file nor a row.
    EXPECT_EQ(harness.view->downloadNotice().rows(), 1u) << ::testing::PrintToString(noticeTexts());
}

// A front end with a button (top), its own download link (middle) and a frame of another site,
// `frame`, along the bottom. The button tells the frame ("clicked").
std::string pageWithFrame(const std::string& frame)
{
    // Button at 0–35 % of the height, link at 35–70 %, frame at 70–100 %. Tests click at 15 %, 50
    // % and 85 % to hit each.
    return R"(<!doctype html><html><head><meta charset="utf-8"><title>front end</title>
<style>html,body{margin:0;height:100%}button,a,iframe{position:fixed;left:0;width:100%;border:0;margin:0;display:block}
button{top:0;height:35%}a{top:35%;height:35%}iframe{bottom:0;height:30%}</style></head>
<body><button>tell</button><a href="/file">download</a><iframe src=")" +
           frame + R"("></iframe><script>
document.querySelector('button').addEventListener('click', () => document.querySelector('iframe').contentWindow.postMessage('clicked', '*'));
</script></body></html>)";
}

// A frame of another site that downloads as soon as the doctor has clicked in the front end gets
// nothing from that click; the front end's own download, clicked next, goes.
TEST_F(BrowserDownloadsTest, AClickInTheFrontEndLetsNoOtherSitesFrameDownload)
{
    devserver::HttpsServer other{TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY};
    other.start(0);
    other.route("/frame", [](const Request&) {
        // On the front end's message the frame navigates to /auto, which answers with an
        // attachment. It reports ready first.
        return Response::html(R"(<!doctype html><body><script>
addEventListener('message', () => { location.href = '/auto'; });
fetch('/report?ready=1');
</script></body>)");
    });
    other.route("/auto", [](const Request&) { return attachment("echo owned", "attachment; filename=\"auto.sh\""); });
    other.route("/report", [](const Request&) { return Response::text("ok"); });
    harness.server.route("/", [&](const Request&) { return Response::html(pageWithFrame(other.url("/frame"))); });
    harness.server.route("/file", [](const Request&) {
        return attachment("%PDF-1.4 letter", "attachment; filename=\"letter.pdf\"", "application/pdf");
    });
    ASSERT_TRUE(start());
    // The frame's listener is installed before the button is clicked.
    ASSERT_TRUE(support::runLoopUntil([&] { return other.received("/report"); }, std::chrono::seconds(30)));

    const double x = harness.view->get_width() / 2.0;
    // Clicks the button, whose handler posts "clicked" into the frame.
    ASSERT_TRUE(harness.window.click(*harness.view, x, harness.view->get_height() * 0.15));
    // The frame's request has reached the other server, so the engine has its answer before the
    // next click.
    ASSERT_TRUE(support::runLoopUntil([&] { return other.received("/auto"); }, std::chrono::seconds(30)));
    // The frame's download was decided when the engine had its answer, before the front end's own
    // download, asked for only now, is saved.
    ASSERT_TRUE(harness.window.click(*harness.view, x, harness.view->get_height() * 0.5));
    ASSERT_TRUE(waitForNotice("Saved letter.pdf")) << ::testing::PrintToString(noticeTexts());
    EXPECT_EQ(entriesOf(downloads), (std::set<std::string>{"letter.pdf"}));
    // Only the front end's letter was saved. The frame's auto.sh has neither a file nor a row.
    EXPECT_EQ(harness.view->downloadNotice().rows(), 1u) << ::testing::PrintToString(noticeTexts());
}

TEST_F(BrowserDownloadsTest, AClickInAnotherSitesFrameLetsThatFrameDownload)
{
    devserver::HttpsServer other{TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY};
    other.start(0);
    // The frame's own page navigates to /lab when its button is clicked.
    other.route("/frame", [](const Request&) { return Response::html(support::buttonPage("location.href = '/lab';")); });
    other.route("/lab", [](const Request&) { return attachment("lab values", "attachment; filename=\"lab.txt\""); });
    other.route("/report", [](const Request&) { return Response::text("ok"); });
    harness.server.route("/", [&](const Request&) { return Response::html(pageWithFrame(other.url("/frame"))); });
    ASSERT_TRUE(start());
    // The frame's /report request shows its page is loaded before the click.
    ASSERT_TRUE(support::runLoopUntil([&] { return other.received("/report"); }, std::chrono::seconds(30)));

    // At 85 % of the height the click lands inside the frame, a user click in that site's own
    // page.
    ASSERT_TRUE(harness.window.click(*harness.view, harness.view->get_width() / 2.0, harness.view->get_height() * 0.85));
    ASSERT_TRUE(waitForNotice("Saved lab.txt")) << ::testing::PrintToString(noticeTexts());
    EXPECT_EQ(entriesOf(downloads), (std::set<std::string>{"lab.txt"}));
}

// The engine's own PDF viewer: its Save (here Ctrl+S, which the viewer takes as its Save button)
// saves the document into Downloads like any download, with its row in the strip.
TEST_F(BrowserDownloadsTest, ThePdfViewersSaveSavesIntoDownloads)
{
    // A minimal one-page PDF that the engine's viewer can open.
    const std::string pdf =
        "%PDF-1.4\n1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n2 0 obj <</Type/Pages/Kids[3 0 R]/Count 1>> endobj\n"
        "3 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>> endobj\nxref\n0 4\n0000000000 65535 f \n"
        "0000000009 00000 n \n0000000054 00000 n \n0000000105 00000 n \ntrailer <</Size 4/Root 1 0 R>>\n"
        "startxref\n170\n%%EOF\n";
    // The front end's link opens the PDF in the view instead of downloading it, since no
    // Content-Disposition is sent.
    linkTarget = "/report.pdf";
    harness.server.route("/report.pdf", [&](const Request&) { return Response{200, "application/pdf", pdf, {}, {}}; });
    ASSERT_TRUE(start());
    ASSERT_TRUE(harness.clickPage());
    // Waits for a second completion, after the click has led the view to the PDF.
    ASSERT_TRUE(harness.waitForCompletions(2));
    // The viewer takes keys once it has read the document: the doctor presses again until it saves.
    Gtk::Label* saved = nullptr;
    // At most 15 tries. Each clicks to focus the viewer, presses Ctrl+S and waits 2 s for a
    // "Saved" row.
    for (int tries = 0; tries < 15 && !saved; ++tries) {
        ASSERT_TRUE(harness.clickPage());
        ASSERT_TRUE(harness.window.pressKeys({"ctrl+s"}));
        saved = waitForNotice("Saved ", std::chrono::seconds(2));
    }
    ASSERT_TRUE(saved) << ::testing::PrintToString(noticeTexts());
    support::captureScreen(harness.window, "download-pdf-viewer-save");
    // The viewer names the file itself.
    const auto files = entriesOf(downloads);
    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
    // The row names exactly the file that was written.
    EXPECT_EQ(saved->get_text().raw(), "Saved " + *files.begin());
    EXPECT_TRUE(files.begin()->ends_with(".pdf")) << *files.begin();
    // The saved bytes are the served document unchanged.
    EXPECT_EQ(contentOf(downloads / *files.begin()), pdf);
}

}  // namespace

