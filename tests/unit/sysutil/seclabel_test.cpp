// The running system's labels: the "security.selinux" attribute read and
// written raw, and a new file's context asked of the machine's matchpathcon
// (a stand-in script here). Needs root for the security.* namespace.
#include "sysutil/seclabel.h"
#include "scratch_dir.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace sysutil;
namespace fs = std::filesystem;

namespace {

struct Scratch : sysutil_test::ScratchDir {
    Scratch() : ScratchDir("seclabel_test") {}
    std::string file(const std::string& n, const std::string& text = "x") const {
        std::ofstream(dir / n) << text;
        return (dir / n).string();
    }
    // A stand-in matchpathcon that records its arguments and prints `out`.
    std::string tool(const std::string& out, int status = 0) const {
        std::string p = (dir / "matchpathcon").string();
        std::ofstream(p) << "#!/bin/sh\nfor a; do printf '%s\\n' \"$a\"; done > " << (dir / "args").string()
                         << "\nprintf '%s' '" << out << "'\nexit " << status << "\n";
        fs::permissions(p, fs::perms::owner_all);
        return p;
    }
};

std::string rawAttr(const std::string& path) {
    char buf[256];
    ssize_t n = ::lgetxattr(path.c_str(), "security.selinux", buf, sizeof buf);
    return n < 0 ? "<none>" : std::string(buf, static_cast<std::size_t>(n));
}

struct Fd {
    int fd;
    explicit Fd(const std::string& p) : fd(::open(p.c_str(), O_RDWR | O_CLOEXEC)) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

TEST(SystemLabels, ContextIsTheRawAttributeWithItsClosingNul) {
    Scratch s;
    std::string f = s.file("hosts");
    auto labels = makeSystemLabels();
    Fd fd(f);
    ASSERT_GE(fd.fd, 0);
    std::string c;
    EXPECT_EQ(ENODATA, labels->contextOf(fd.fd, c));
    ASSERT_EQ(0, labels->setContext(fd.fd, "system_u:object_r:net_conf_t:s0"));
    EXPECT_EQ(std::string("system_u:object_r:net_conf_t:s0\0", 32), rawAttr(f));
    ASSERT_EQ(0, labels->contextOf(fd.fd, c));
    EXPECT_EQ("system_u:object_r:net_conf_t:s0", c);
    // One written without the NUL reads the same.
    ASSERT_EQ(0, ::fsetxattr(fd.fd, "security.selinux", "a_u:r:t:s0", 10, 0));
    ASSERT_EQ(0, labels->contextOf(fd.fd, c));
    EXPECT_EQ("a_u:r:t:s0", c);
}

TEST(SystemLabels, LinkContextIsTheLinksOwn) {
    Scratch s;
    std::string f = s.file("target");
    std::string l = s / "link";
    ASSERT_EQ(0, ::symlink(f.c_str(), l.c_str()));
    ASSERT_EQ(0, ::lsetxattr(l.c_str(), "security.selinux", "u:r:link_t:s0", 14, 0));
    ASSERT_EQ(0, ::setxattr(f.c_str(), "security.selinux", "u:r:file_t:s0", 14, 0));
    auto labels = makeSystemLabels();
    std::string c;
    ASSERT_EQ(0, labels->contextOfLink(l, c));
    EXPECT_EQ("u:r:link_t:s0", c);
    EXPECT_EQ(ENOENT, labels->contextOfLink(s / "missing", c));
}

TEST(SystemLabels, DefaultContextComesFromMatchpathcon) {
    struct Case {
        const char* out;
        int status;
        int err;
        const char* context;
    } cases[] = {
        {"system_u:object_r:etc_t:s0\n", 0, 0, "system_u:object_r:etc_t:s0"},
        {"system_u:object_r:etc_t:s0", 0, 0, "system_u:object_r:etc_t:s0"},
        {"<<none>>\n", 0, ENOENT, ""},           // the policy names none
        {"", 1, EIO, ""},                        // the tool failed
        {"", 0, EIO, ""},                        // said nothing
        {"/etc/hosts\tsystem_u:object_r:etc_t:s0\n", 0, EIO, ""},  // not a bare context
    };
    for (const auto& c : cases) {
        Scratch s;
        SystemLabelPlaces places;
        places.matchpathcon = {s / "absent", s.tool(c.out, c.status)};
        auto labels = makeSystemLabels(places);
        std::string got = "";
        const std::string path = "/etc/my hosts;$(x)";
        EXPECT_EQ(c.err, labels->defaultContext(path, S_IFREG | 0644, got)) << c.out;
        EXPECT_EQ(c.context, got) << c.out;
        std::ifstream args(s / "args");
        std::string a1, a2, extra;
        std::getline(args, a1);
        std::getline(args, a2);
        EXPECT_EQ("-n", a1);
        EXPECT_EQ(path, a2);  // one argument, no shell
        EXPECT_FALSE(std::getline(args, extra));
    }
    Scratch s;
    SystemLabelPlaces none;
    none.matchpathcon = {s / "absent"};
    std::string got;
    EXPECT_EQ(ENOTSUP, makeSystemLabels(none)->defaultContext("/etc/hosts", S_IFREG | 0644, got));
}

TEST(SystemLabels, EnabledOnlyWithASelinuxfsAndItsConfiguration) {
    Scratch s;
    SystemLabelPlaces places;
    places.selinuxfs = {s.dir.string(), "/proc", "/sys"};  // folders, but no selinuxfs
    places.config = s.file("config");
    EXPECT_FALSE(makeSystemLabels(places)->enabled());
    // This machine: whatever it runs, the answer follows its selinuxfs.
    struct stat st {};
    bool fsThere = ::stat("/sys/fs/selinux/enforce", &st) == 0 && ::access("/etc/selinux/config", F_OK) == 0;
    if (!fsThere) {
        EXPECT_FALSE(makeSystemLabels()->enabled());
    }
}
