// Printing at a person's pace: the page's print() opens the print dialog, and the doctor takes half
// a minute over it. The page goes on meanwhile and is never taken for stuck; the note survives
// Cancel and Print alike, printing to a file writes the page, and neither leaves a GTK warning nor
// anything in the desktop's recent files.

#include "browser/webkit/testing_access.h"
#include "doctor_at_work.h"
#include "support/screenshot.h"
#include "toolkit/gobject_ref.h"


#include <filesystem>
#include <fstream>
#include <iterator>

using namespace tavimor::testing;
using namespace std::chrono_literals;

namespace {

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The user's list of recent files as another program left it.
const char* kOtherProgramsRecentFiles = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info">
  <bookmark href="file:///home/doctor/holiday-plan.odt" added="2026-12-01T09:00:00Z" modified="2026-12-01T09:00:00Z" visited="2026-12-01T09:00:00Z">
    <info><metadata owner="http://freedesktop.org">
      <mime:mime-type type="application/vnd.oasis.opendocument.text"/>
      <bookmark:applications>
        <bookmark:application name="Writer" exec="&apos;writer %u&apos;" modified="2026-12-01T09:00:00Z" count="1"/>
      </bookmark:applications>
    </metadata></info>
  </bookmark>
</xbel>
)";

struct PrintCase {
    const char* name;
    bool print;  // Print to a file, or Cancel
};

class PrintAtAPersonsPace : public DoctorAtWork, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(PrintAtAPersonsPace, TheNoteSurvivesAPrintDialogLeftOpenForHalfAMinute)
{
    const std::string text = "patient reports dizziness";
    const std::filesystem::path recentFiles = std::filesystem::path(g_get_user_data_dir()) / "recently-used.xbel";
    std::ofstream(recentFiles) << kOtherProgramsRecentFiles;
    ASSERT_NO_FATAL_FAILURE(startWithNote(text));
    ASSERT_NO_FATAL_FAILURE(press("alt+p"));
    ASSERT_TRUE(runLoopUntil([] { return shownPrintDialog() != nullptr; }, 20s)) << "no print dialog appeared";
    // The page's print() has returned: the page goes on while the doctor chooses.
    EXPECT_TRUE(runLoopUntil([&] { return reported("printReturned").has_value(); }, 20s))
        << "the page waits inside print() for the dialog";
    GtkPrintUnixDialog* dialog = shownPrintDialog();
    auto* dialogWindow = Glib::wrap(GTK_WINDOW(dialog));
    captureScreen(*dialogWindow, std::string("print-dialog-") + GetParam().name);

    const std::filesystem::path output = storage.path() / "note.pdf";
    if (GetParam().print) {
        // The doctor picks the file printer and a file name; the list of printers fills meanwhile.
        GtkPrintSettings* settings = gtk_print_settings_new();
        gtk_print_settings_set_printer(settings, "Print to File");
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        gchar* uri = g_filename_to_uri(output.c_str(), nullptr, nullptr);
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
        g_free(uri);
        gtk_print_unix_dialog_set_settings(dialog, settings);
        g_object_unref(settings);
    }
    ASSERT_NO_FATAL_FAILURE(doctorTakes(30s));
    ASSERT_EQ(shownPrintDialog(), dialog) << "the print dialog went while the doctor took their time";

    if (GetParam().print) {
        ASSERT_TRUE(runLoopUntil([&] {
            GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
            return printer && gtk_printer_is_virtual(printer);
        }, 20s)) << "the file printer was not chosen";
        Gtk::Button* print = buttonLabelled(*dialogWindow, "_Print");
        ASSERT_TRUE(print);
        ASSERT_TRUE(runLoopUntil([&] { return print->is_sensitive(); }, 20s));
        // GTK's file printer hands what it wrote to the recent-files list once it is written.
        bool recentFilesTold = false;
        tavimor::tk::ScopedSignal recentWatch(gtk_recent_manager_get_default(),
                                     g_signal_connect(gtk_recent_manager_get_default(), "changed",
                                                      G_CALLBACK(+[](GtkRecentManager*, gpointer told) {
                                                          *static_cast<bool*>(told) = true;
                                                      }),
                                                      &recentFilesTold));
        ASSERT_TRUE(clickAt(*print));
        EXPECT_TRUE(runLoopUntil([&] {
            const std::string pdf = fileText(output);
            return pdf.rfind("%PDF", 0) == 0 && pdf.find("%%EOF") != std::string::npos;
        }, 60s)) << "nothing was printed to " << output;
        EXPECT_TRUE(runLoopUntil([&] { return recentFilesTold; }, 20s)) << "GTK did not offer the printed file";
        // Neither the letter's name in the list, nor the other program's entries lost.
        const std::string recent = fileText(recentFiles);
        EXPECT_EQ(recent.find("note.pdf"), std::string::npos) << recent;
        EXPECT_NE(recent.find("holiday-plan.odt"), std::string::npos) << recent;
    } else {
        Gtk::Button* cancel = buttonLabelled(*dialogWindow, "_Cancel");
        ASSERT_TRUE(cancel);
        ASSERT_TRUE(clickAt(*cancel));
    }
    ASSERT_TRUE(runLoopUntil([] { return shownPrintDialog() == nullptr; }, 20s)) << "the print dialog stayed";
    EXPECT_EQ(note(), text);
    EXPECT_TRUE(showsThePage());
    drainLoop();
    EXPECT_EQ(criticalMessages(), criticalsBefore) << "GTK complained on standard error";
    if (!GetParam().print) {
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, PrintAtAPersonsPace,
                         ::testing::Values(PrintCase{"cancelled", false}, PrintCase{"printed", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
