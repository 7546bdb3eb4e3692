// The base directory rule: the newer directory when anything of its name
// exists, a link included, else the older one.
#include "common/basedir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

enum class Kind { Dir, LinkToDir, DanglingLink, File, Missing };

TEST(BaseDir, AnythingOfTheNewerNameChoosesIt) {
    const fs::path root = fs::temp_directory_path() / ("basedir_test." + std::to_string(::getpid()));
    fs::create_directories(root / "target");
    const std::string older = (root / "older").string();
    const struct {
        const char* name;
        Kind kind;
        bool newerChosen;
    } cases[] = {
        {"directory", Kind::Dir, true},
        {"link to a directory", Kind::LinkToDir, true},
        {"link that leads nowhere", Kind::DanglingLink, true},
        {"plain file", Kind::File, true},
        {"nothing", Kind::Missing, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path newer = root / "newer";
        fs::remove_all(newer);
        switch (c.kind) {
            case Kind::Dir: fs::create_directory(newer); break;
            case Kind::LinkToDir: fs::create_directory_symlink(root / "target", newer); break;
            case Kind::DanglingLink: fs::create_symlink(root / "gone", newer); break;
            case Kind::File: std::ofstream(newer) << "x"; break;
            case Kind::Missing: break;
        }
        const std::string newerName = newer.string();
        const char* chosen = chooseBaseDir(newerName.c_str(), older.c_str());
        EXPECT_EQ(chosen, c.newerChosen ? newerName.c_str() : older.c_str());
    }
    fs::remove_all(root);
}

TEST(BaseDir, DetermineFilepathFollowsTheRule) {
    determineFilepath();
    const bool newer = chooseBaseDir(kBaseDirNew, kBaseDirOld) == kBaseDirNew;
    EXPECT_STREQ(gbaseDir, newer ? kBaseDirNew : kBaseDirOld);
    EXPECT_EQ(define_version, newer ? 1 : 0);
}

}  // namespace
