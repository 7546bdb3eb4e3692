// Reading <base>/morwick/etc/<name>: what reaches the parser and what ends
// the run, and the key tables of the settings.
#include "common/cfgsettings.h"
#include "common/settingsfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string gFault;
std::string gParsedBase;
std::string gParsedText;

void recordFault(const char* message) { gFault = message; }

const char* parseAll(std::FILE* stream, const char* baseDir) {
    gParsedBase = baseDir;
    char buf[256];
    std::size_t n = std::fread(buf, 1, sizeof buf, stream);
    gParsedText.assign(buf, n);
    return gParsedText.find("bad") != std::string::npos ? "morwick.cfg data length error" : nullptr;
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        base = fs::temp_directory_path() / ("settingsfile_test." + std::to_string(::getpid()));
        fs::create_directories(base / "morwick/etc");
        gFault.clear();
        gParsedBase.clear();
        gParsedText.clear();
    }
    void TearDown() override { fs::remove_all(base); }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(base / "morwick/etc" / name) << text;
    }
    fs::path base;
};

TEST_F(SettingsFile, PathIsUnderTheEtcFolderOfTheBase) {
    EXPECT_EQ(settingsFilePath("/opt/qpxclient", "morwick.cfg"), "/opt/qpxclient/morwick/etc/morwick.cfg");
}

TEST_F(SettingsFile, OpenAndParseOutcomes) {
    struct Case {
        const char* name;
        const char* file;     // written to the etc folder; nullptr: none
        const char* read;     // the name asked for
        bool ok;
        const char* fault;    // "" when none
    } cases[] = {
        {"readable and accepted", "logdir=/l\n", "morwick.cfg", true, ""},
        {"missing file", nullptr, "morwick.cfg", false, kSettingsOpenError},
        {"another name missing", "logdir=/l\n", "other.cfg", false, kSettingsOpenError},
        {"refused by the parser", "bad\n", "morwick.cfg", false, "morwick.cfg data length error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(base / "morwick/etc/morwick.cfg");
        if (c.file) write("morwick.cfg", c.file);
        gFault.clear();
        gParsedText.clear();
        EXPECT_EQ(readSettingsFile(base.c_str(), c.read, parseAll, recordFault), c.ok);
        EXPECT_EQ(gFault, c.fault);
        if (c.file && std::string(c.read) == "morwick.cfg") {
            EXPECT_EQ(gParsedText, c.file);
            EXPECT_EQ(gParsedBase, base.string());
        } else {
            EXPECT_EQ(gParsedText, "");
        }
    }
}

TEST(CfgSettings, SharedTableHoldsTheKeysBothProgramsRead) {
    clearCfgSettings(sharedSettings());
    const struct {
        const char* key;
        const char* field;
    } keys[] = {{"logdir", gLogDir}, {"etcdir", gEtcDir}, {"bindir", gBinDir},
                {"suse_if_dir", gSUSEIfDir}, {"ubuntu_net_cfg", gUbuntuNetCfg}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        EXPECT_TRUE(storeCfgSetting(sharedSettings(), k.key, std::string("v-") + k.key));
        EXPECT_EQ(std::string(k.field), std::string("v-") + k.key);
    }
    EXPECT_EQ(sharedSettings().size(), std::size(keys));
    EXPECT_FALSE(storeCfgSetting(sharedSettings(), "agentdir", "/a"));
    EXPECT_FALSE(storeCfgSetting(sharedSettings(), "logdir ", "/a"));
    clearCfgSettings(sharedSettings());
    for (const auto& k : keys) EXPECT_STREQ(k.field, "");
}

}  // namespace
