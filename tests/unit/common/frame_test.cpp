// The shared run frame: what a program's FrameConfig puts into the log, in
// which order, and the exit status of each way a run ends.
#include "common/basedir.h"
#include "common/cfgsettings.h"
#include "common/frame.h"
#include "common/msgtable.h"
#include "common/writelog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kTestLog = "/frame.log";
constexpr std::size_t kStampWidth = 20;  // "YYYY/MM/DD HH:MM:SS "

std::string logPath() { return std::string(gLogDir) + kTestLog; }

const char* start() { return "run start"; }
const char* end(int status) { return status == 0 ? "run ok" : "run failed"; }
void beforeEnd(int status) { writeLog(gLogFp, "before end %d", status); }
void beforeClose(int status) { writeLog(gLogFp, "before close %d", status); }
// The log is closed by now: the line goes to the file by its name.
void afterClose() { std::ofstream(logPath(), std::ios::app) << "after close, log " << (gLogFp ? "open" : "closed") << "\n"; }

const FrameConfig kFull {kTestLog, {start, end}, {beforeEnd, beforeClose, afterClose}, {}};
const FrameConfig kLinesOnly {.logName = kTestLog, .lines = {start, end}};
const FrameConfig kBare {.logName = kTestLog};

enum class End { Finalize0, Finalize3, Abort };

struct EndCase {
    const char* name;
    const FrameConfig* frame;
    End end;
    int exitStatus;
    std::vector<std::string> lines;   // without their timestamps
};

std::vector<std::string> logLines() {
    std::vector<std::string> out;
    std::ifstream in(logPath());
    for (std::string line; std::getline(in, line);)
        out.push_back(line.compare(0, 5, "after") == 0 ? line : line.substr(kStampWidth));
    return out;
}

class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("frame_test." + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::snprintf(gLogDir, sizeof gLogDir, "%s", dir.c_str());
    }
    void TearDown() override {
        fs::remove_all(dir);
        gLogDir[0] = '\0';
    }
    fs::path dir;
};

[[noreturn]] void runAndEnd(const FrameConfig& frame, End end) {
    useFrame(frame);
    openLog();
    writeLog(gLogFp, "%s", "working");
    switch (end) {
        case End::Finalize0: finalize(0);
        case End::Finalize3: finalize(3);
        case End::Abort: abortApp("stopped at step %d", 4);
    }
    std::abort();
}

TEST_F(Frame, EachEndWritesTheConfiguredLinesInOrder) {
    const EndCase cases[] = {
        {"full, success", &kFull, End::Finalize0, 0,
         {"run start", "working", "before end 0", "run ok", "before close 0", "after close, log closed"}},
        {"full, other status", &kFull, End::Finalize3, 3,
         {"run start", "working", "before end 3", "run failed", "before close 3", "after close, log closed"}},
        {"full, abort", &kFull, End::Abort, 255,
         {"run start", "working", "stopped at step 4", "before end -1", "run failed", "before close -1",
          "after close, log closed"}},
        {"lines only, abort", &kLinesOnly, End::Abort, 255,
         {"run start", "working", "stopped at step 4", "run failed"}},
        {"bare, success", &kBare, End::Finalize0, 0, {"working"}},
        {"bare, abort", &kBare, End::Abort, 255, {"working", "stopped at step 4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(logPath());
        EXPECT_EXIT(runAndEnd(*c.frame, c.end), ::testing::ExitedWithCode(c.exitStatus), "");
        EXPECT_EQ(logLines(), c.lines);
    }
}

// Runs the step with standard output going to the file; the step ends the
// process.
[[noreturn]] void withStdoutTo(const std::string& path, void (*step)()) {
    if (!std::freopen(path.c_str(), "w", stdout)) std::abort();
    step();
    std::abort();
}

std::string textOf(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Frame, ALogThatCannotBeOpenedAbortsWithErr1) {
    clearMessages({40, 50});
    ASSERT_TRUE(storeMessage("err1", "log open failed"));
    std::snprintf(gLogDir, sizeof gLogDir, "%s/missing", dir.c_str());
    // Without a log the lines go to standard output, bare; the hooks still run.
    const std::string out = (dir / "stdout").string();
    EXPECT_EXIT(withStdoutTo(out, [] {
                    useFrame(kFull);
                    openLog();
                }),
                ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(textOf(out), "log open failed\nbefore end -1\nrun failed\nbefore close -1\n");
    EXPECT_FALSE(fs::exists(logPath()));
    clearMessages({40, 50});
}

std::string gSettingsFault;
void recordSettingsFault(const char* message) { gSettingsFault = message; }
const char* acceptSettings(std::FILE*, const char*) { return nullptr; }

TEST_F(Frame, SettingsFileOfTheFrame) {
    std::snprintf(gbaseDir, sizeof gbaseDir, "%s", dir.c_str());
    fs::create_directories(dir / "morwick/etc");
    const FrameConfig recorded {.logName = kTestLog, .settings = {"present.cfg", acceptSettings, recordSettingsFault}};
    std::ofstream(dir / "morwick/etc/present.cfg") << "logdir=/l\n";
    useFrame(recorded);
    getProperties();
    EXPECT_EQ(gSettingsFault, "");
    const FrameConfig missing {.logName = kTestLog, .settings = {"missing.cfg", acceptSettings, recordSettingsFault}};
    useFrame(missing);
    getProperties();
    EXPECT_EQ(gSettingsFault, kSettingsOpenError);
    // Without a fault of its own the frame aborts the run.
    const std::string out = (dir / "stdout").string();
    EXPECT_EXIT(withStdoutTo(out, [] {
                    static const FrameConfig aborting {.logName = kTestLog,
                                                       .settings = {"missing.cfg", acceptSettings, nullptr}};
                    useFrame(aborting);
                    getProperties();
                }),
                ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(textOf(out), std::string(kSettingsOpenError) + "\n");
    // A frame without a parser reads nothing.
    gSettingsFault.clear();
    useFrame(kBare);
    getProperties();
    EXPECT_EQ(gSettingsFault, "");
    gbaseDir[0] = '\0';
}

TEST_F(Frame, ClosingTwiceIsHarmlessAndLaterLinesGoToStandardOutput) {
    useFrame(kBare);
    openLog();
    ASSERT_NE(gLogFp, nullptr);
    closeLog();
    closeLog();
    EXPECT_EQ(gLogFp, nullptr);
    testing::internal::CaptureStdout();
    writeLog(gLogFp, "%s", "after");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "after\n");
}

}  // namespace
