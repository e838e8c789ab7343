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
#include "program/tmux_session.h"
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

// What the package says of the board beside which veldor runs is what the README says: Debian's
// dosbox passes no record locks, so edit users who are not online, or stop the board. Read from
// a package that CPack makes of this build, its description and its README alike.
TEST(PackageFiles, ThePackageSaysWhatTheReadmeSaysOfDosboxAndItsLocks) {
    if (!testing::canRun({"dpkg-deb", "--version"})) GTEST_SKIP() << "no dpkg-deb here";
    const testing::TempDir packages;
    // The build's own files, packed as make deb packs them; dependencies and stripping, which
    // need tools the tests do not, play no part in what the package says.
    const testing::ChildRun packed = testing::runToEnd(
        {.program = "cpack",
         .arguments = {"-G", "DEB", "--config",
                       std::string(VELDOR_BUILD_DIR) + "/CPackConfig.cmake", "-B", packages.path(),
                       "-D", "CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF", "-D", "CPACK_STRIP_FILES=OFF"}},
        std::chrono::seconds(300));
    ASSERT_EQ(packed.status, 0) << packed.output << packed.errors;
    std::string deb;
    for (const auto& entry : std::filesystem::directory_iterator(packages.path())) {
        if (entry.path().extension() == ".deb") deb = entry.path().string();
    }
    ASSERT_FALSE(deb.empty()) << packed.output;
    const testing::ChildRun description =
        testing::runToEnd({.program = "dpkg-deb", .arguments = {"--field", deb, "Description"}});
    ASSERT_EQ(description.status, 0) << description.errors;
    const testing::ChildRun readme = testing::runToEnd(
        {.program = "sh",
         .arguments = {
             "-c", "dpkg-deb --fsys-tarfile \"$0\" | tar -xOf - ./usr/share/doc/veldor/README.md",
             deb}});
    ASSERT_EQ(readme.status, 0) << readme.errors;
    // Each text with its lines joined, as the words run on over line ends (the description's
    // continuation lines begin with a blank).
    const auto joined = [](const std::string& text) {
        return std::regex_replace(text, std::regex("[ ]*\n[ ]*"), " ");
    };
    const struct {
        const char* where;
        std::string text;
    } texts[] = {
        {"the package's description", joined(description.output)},
        {"the package's README", joined(readme.output)},
        {"the README", joined(textOf(std::string(VELDOR_SOURCE_DIR) + "/README.md"))},
    };
    for (const auto& text : texts) {
        for (const char* words :
             {"dosbox", "passes no record locks", "not online", "stop the board"}) {
            EXPECT_NE(text.text.find(words), std::string::npos)
                << text.where << " does not say '" << words << "':\n"
                << text.text;
        }
        for (const char* claim :
             {"so that it can be used while the board runs", "beside the running board"}) {
            EXPECT_EQ(text.text.find(claim), std::string::npos)
                << text.where << " says '" << claim << "'";
        }
    }
}

}  // namespace
}  // namespace veldor
