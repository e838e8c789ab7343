// The files the Debian package carries beside the program: the changelog must name the version
// the program reports, the copyright file, made from LICENSE by the build, must carry the
// licence's terms whole in Debian's machine-readable form, and the README installed is the one
// for the user of the package, every file it names among those installed.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "program/program_child.h"
#include "testing/board_builder.h"

namespace veldor {
namespace {

std::string textOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << path << " is missing";
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(PackageFiles, ChangelogTopEntryIsThePackageOfTheProjectVersion) {
    const std::string changelog =
        textOf(std::string(VELDOR_SOURCE_DIR) + "/packaging/changelog.Debian");
    const std::string top = changelog.substr(0, changelog.find('\n'));
    EXPECT_EQ(top.rfind("veldor (" VELDOR_PROJECT_VERSION "-", 0), 0u)
        << top << "\nnames another version than " << VELDOR_PROJECT_VERSION;
}

// A field's value as Debian's control syntax folds it: the text after "Name: " on its line, and
// each continuation line without its leading space, " ." standing for an empty line.
std::string fieldOf(const std::string& paragraphs, const std::string& name) {
    const std::string opening = "\n" + name + ": ";
    const std::size_t at = ("\n" + paragraphs).find(opening);
    if (at == std::string::npos) return "(no field " + name + ")";
    std::istringstream lines(paragraphs.substr(at + opening.size() - 1));
    std::string line;
    std::getline(lines, line);
    std::string value = line;
    while (std::getline(lines, line) && line.starts_with(" ")) {
        value += "\n";
        if (line != " .") value += line.substr(1);
    }
    return value;
}

TEST(PackageFiles, CopyrightCarriesTheLicenceOfLicenseWhole) {
    const std::string licence = textOf(std::string(VELDOR_SOURCE_DIR) + "/LICENSE");
    const std::string copyright = textOf(std::string(VELDOR_BUILD_DIR) + "/packaging/copyright");
    ASSERT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/"
                              "copyright-format/1.0/\n",
                              0),
              0u)
        << copyright;
    EXPECT_EQ(fieldOf(copyright, "Files"), "*");
    EXPECT_NE(licence.find("Copyright (c) " + fieldOf(copyright, "Copyright") + "\n"),
              std::string::npos)
        << fieldOf(copyright, "Copyright");
    const std::string terms = licence.substr(licence.find("Permission is hereby granted"));
    EXPECT_EQ(fieldOf(copyright, "License"), "Expat\n" + terms.substr(0, terms.size() - 1));
}

TEST(PackageFiles, TheInstalledReadmeIsForTheUserOfThePackageAndNamesOnlyWhatIsInstalled) {
    const testing::TempDir prefix;
    const testing::ChildRun install =
        testing::runToEnd({.program = "cmake",
                           .arguments = {"--install", VELDOR_BUILD_DIR, "--prefix", prefix.path()}},
                          std::chrono::seconds(120));
    ASSERT_EQ(install.status, 0) << install.errors;
    const std::string readme = textOf(prefix.path() + "/share/doc/veldor/README.md");
    EXPECT_EQ(readme, textOf(std::string(VELDOR_SOURCE_DIR) + "/packaging/README.md"));
    // Nothing of building from the source.
    for (const char* word : {"make ", "build/", "build-", "cmake", "clone", "tools/"}) {
        EXPECT_EQ(readme.find(word), std::string::npos) << "the README says '" << word << "'";
    }
    // Every file of the package it names is there, under the prefix instead of /usr.
    const std::regex installed("/usr/(share|bin)/[A-Za-z0-9_./-]*[A-Za-z0-9_]");
    int named = 0;
    for (std::sregex_iterator it(readme.begin(), readme.end(), installed), end; it != end; ++it) {
        const std::string path = prefix.path() + it->str().substr(4);
        EXPECT_TRUE(std::filesystem::exists(path)) << it->str() << " is not installed";
        ++named;
    }
    EXPECT_GE(named, 4);
}

}  // namespace
}  // namespace veldor
