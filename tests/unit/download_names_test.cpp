// Names for downloaded files, and saving a complete file without replacing anything.

#include "browser/download_names.h"
#include "support/temp_directory.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace browser = tavimor::browser;

namespace {

TEST(DownloadNamesTest, SuggestedNamesAreMadeSafe)
{
    struct Case {
        std::string suggested;
        std::string expected;
    };
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"..\\..\\boot.ini", "boot.ini"},
        {".bashrc", "bashrc"},
        {"...", "download"},
        {"", "download"},
        {"/", "download"},
        {"line\nbreak\t.txt", "linebreak.txt"},
        {"invoice\u202Efdp.exe", "invoicefdp.exe"},  // no right-to-left override to disguise the type
        {"bad\xff" "bytes.txt", "badbytes.txt"},
        {"trailing. . ", "trailing"},
        {"Röntgen befund.pdf", "Röntgen befund.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(browser::safeDownloadName(c.suggested), c.expected) << c.suggested;
}

TEST(DownloadNamesTest, LongNamesAreCutOnACharacterBoundaryKeepingTheExtension)
{
    std::string longName;
    for (int i = 0; i < 150; ++i)
        longName += "é";  // two bytes each
    const std::string safe = browser::safeDownloadName(longName + ".pdf");
    EXPECT_LE(safe.size(), browser::kMaxDownloadNameBytes);
    EXPECT_TRUE(safe.ends_with("é.pdf")) << safe;
    EXPECT_TRUE(g_utf8_validate(safe.c_str(), -1, nullptr));
}

TEST(DownloadNamesTest, NumbersGoBeforeTheExtension)
{
    EXPECT_EQ(browser::numberedName("report.pdf", 0), "report.pdf");
    EXPECT_EQ(browser::numberedName("report.pdf", 2), "report (2).pdf");
    EXPECT_EQ(browser::numberedName("notes", 1), "notes (1)");
    EXPECT_EQ(browser::numberedName("backup.tar.gz", 1), "backup (1).tar.gz");
    EXPECT_EQ(browser::numberedName("v1.2 final", 1), "v1.2 final (1)");
}

std::string contentOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(DownloadNamesTest, SavingTakesTheNextFreeNameAndNeverReplacesAFile)
{
    tavimor::testing::ScopedTempDirectory folder;
    std::ofstream(folder / "report.pdf") << "original";
    std::ofstream(folder / "report (1).pdf") << "first copy";
    std::ofstream(folder / ".part") << "new";

    const auto saved = browser::saveWithoutReplacing(folder / ".part", folder.path(), "report.pdf");

    EXPECT_EQ(saved, folder / "report (2).pdf");
    EXPECT_EQ(contentOf(folder / "report.pdf"), "original");
    EXPECT_EQ(contentOf(folder / "report (1).pdf"), "first copy");
    EXPECT_EQ(contentOf(saved), "new");
    EXPECT_FALSE(std::filesystem::exists(folder / ".part"));
}

TEST(DownloadNamesTest, SavingAMissingFileFailsAndTouchesNothing)
{
    tavimor::testing::ScopedTempDirectory folder;
    std::ofstream(folder / "report.pdf") << "original";
    EXPECT_THROW(browser::saveWithoutReplacing(folder / ".gone", folder.path(), "report.pdf"), std::system_error);
    EXPECT_EQ(contentOf(folder / "report.pdf"), "original");
}

}  // namespace
