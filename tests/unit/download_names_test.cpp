// Names for downloaded files, and saving a complete file without replacing anything.

#include "browser/download_names.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace browser = tavimor::browser;

namespace {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool isValidUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto first = static_cast<unsigned char>(text[i]);
        const std::size_t length = first < 0x80 ? 1 : (first >> 5) == 0x6 ? 2 : (first >> 4) == 0xE ? 3 : (first >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        char32_t c = length == 1 ? first : first & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3F);
        }
        constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// The cases show the rules: everything up to the last slash or backslash goes, leading dots go,
// control and direction characters and bytes that are not UTF-8 are removed, trailing dots and
// spaces are trimmed, and "download" stands in when nothing is left.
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
    // 150 two-byte characters plus ".pdf" make 304 bytes. A cut that split a character would leave
    // a lone lead byte, which isValidUtf8 rejects.
    for (int i = 0; i < 150; ++i)
        longName += "é";  // two bytes each
    const std::string safe = browser::safeDownloadName(longName + ".pdf");
    EXPECT_LE(safe.size(), browser::kMaxDownloadNameBytes);
    EXPECT_TRUE(safe.ends_with("é.pdf")) << safe;
    EXPECT_TRUE(isValidUtf8(safe));
}

TEST(DownloadNamesTest, NumbersGoBeforeTheExtension)
{
    // Count 0 leaves the name as it is. For "backup.tar.gz" the number goes before ".tar.gz";
    // "v1.2 final" gets it at the end.
    EXPECT_EQ(browser::numberedName("report.pdf", 0), "report.pdf");
    EXPECT_EQ(browser::numberedName("report.pdf", 2), "report (2).pdf");
    EXPECT_EQ(browser::numberedName("notes", 1), "notes (1)");
    EXPECT_EQ(browser::numberedName("backup.tar.gz", 1), "backup (1).tar.gz");
    EXPECT_EQ(browser::numberedName("v1.2 final", 1), "v1.2 final (1)");
}

// Reads the whole file as raw bytes; a file that cannot be opened reads as empty.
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
    // ".part" plays the finished download. "report.pdf" and "report (1).pdf" are taken, so the
    // first free name is "report (2).pdf".
    std::ofstream(folder / ".part") << "new";

    const auto saved = browser::saveWithoutReplacing(folder / ".part", folder.path(), "report.pdf");

    EXPECT_EQ(saved, folder / "report (2).pdf");
    EXPECT_EQ(contentOf(folder / "report.pdf"), "original");
    EXPECT_EQ(contentOf(folder / "report (1).pdf"), "first copy");
    EXPECT_EQ(contentOf(saved), "new");
    // The finished file is moved into place, not copied, so its old name no longer exists.
    EXPECT_FALSE(std::filesystem::exists(folder / ".part"));
}

TEST(DownloadNamesTest, SavingAMissingFileFailsAndTouchesNothing)
{
    tavimor::testing::ScopedTempDirectory folder;
    std::ofstream(folder / "report.pdf") << "original";
    // A missing source throws std::system_error before any existing name is touched.
    EXPECT_THROW(browser::saveWithoutReplacing(folder / ".gone", folder.path(), "report.pdf"), std::system_error);
    EXPECT_EQ(contentOf(folder / "report.pdf"), "original");
}

}  // namespace
