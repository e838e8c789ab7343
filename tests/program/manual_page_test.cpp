// The manual page is written by hand: its header must name the version the program reports,
// its OPTIONS section must give every option the program's usage names, each as an entry of
// its own, and it ends with SEE ALSO.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli/command_line.h"

namespace veldor {
namespace {

std::string manualText() {
    std::ifstream page(std::string(VELDOR_SOURCE_DIR) + "/doc/veldor.1");
    EXPECT_TRUE(page) << "doc/veldor.1 is missing";
    std::ostringstream text;
    text << page.rdbuf();
    return text.str();
}

// The lines of the section `name` (the ".SH name" line left out), up to the next section.
std::string sectionOf(const std::string& page, const std::string& heading) {
    const std::size_t start = page.find("\n.SH " + heading + "\n");
    if (start == std::string::npos) return {};
    const std::size_t body = page.find('\n', start + 1) + 1;
    const std::size_t end = page.find("\n.SH ", body);
    return page.substr(body, end == std::string::npos ? std::string::npos : end - body + 1);
}

TEST(ManualPage, HeaderNamesTheProjectVersion) {
    const std::string page = manualText();
    const std::string header = page.substr(0, page.find('\n'));
    ASSERT_EQ(header.rfind(".TH VELDOR 1 ", 0), 0u) << header;
    EXPECT_NE(header.find("\"veldor " VELDOR_PROJECT_VERSION "\""), std::string::npos)
        << header << "\nnames another version than " << VELDOR_PROJECT_VERSION;
}

TEST(ManualPage, OptionsGivesEveryOptionOfTheUsageAnEntryOfItsOwn) {
    const std::string options = sectionOf(manualText(), "OPTIONS");
    ASSERT_FALSE(options.empty()) << "the manual has no OPTIONS section";
    // The option an entry names: the line after each .TP, "\-\-name" written with the man
    // page's escaped dashes.
    std::set<std::string> entries;
    std::istringstream lines(options);
    const std::regex entryOption(R"(\\-\\-([a-z]+(\\-[a-z]+)*))");
    for (std::string line, previous; std::getline(lines, line); previous = line) {
        if (previous != ".TP") continue;
        for (std::sregex_iterator it(line.begin(), line.end(), entryOption), end; it != end; ++it) {
            entries.insert(std::regex_replace((*it)[1].str(), std::regex(R"(\\-)"), "-"));
        }
    }
    const std::string usage = usageText();
    const std::regex usageOption("--([a-z]+(-[a-z]+)*)");
    std::set<std::string> named;
    for (std::sregex_iterator it(usage.begin(), usage.end(), usageOption), end; it != end; ++it) {
        named.insert((*it)[1].str());
    }
    ASSERT_GE(named.size(), 10u) << usage;
    for (const std::string& option : named) {
        EXPECT_TRUE(entries.count(option)) << "OPTIONS has no entry for --" << option;
    }
}

TEST(ManualPage, EndsWithSeeAlsoNamingThePagesAndDocumentsBesideIt) {
    const std::string page = manualText();
    const std::size_t at = page.find("\n.SH \"SEE ALSO\"\n");
    ASSERT_NE(at, std::string::npos) << "the manual has no SEE ALSO section";
    EXPECT_EQ(page.find("\n.SH ", at + 1), std::string::npos) << "SEE ALSO is not the last section";
    const std::string seeAlso = sectionOf(page, "\"SEE ALSO\"");
    for (const char* reference : {".BR sudo (8)", ".BR runuser (1)", "README.md"}) {
        EXPECT_NE(seeAlso.find(reference), std::string::npos) << reference << "\n" << seeAlso;
    }
}

}  // namespace
}  // namespace veldor
