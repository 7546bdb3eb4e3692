// Replacing a file keeps what its inode carried, and trusted links keep
// standing: run on the real file system (needs root for chown and the
// security.* namespace).
#include "sysutil/atomicfile.h"
#include "sysutil/fileattrs.h"
#include "sysutil/linkwalk.h"
#include "sysutil/notice.h"
#include "sysutil/seclabel.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using namespace sysutil;
namespace fs = std::filesystem;

namespace {

// Each test rewrites or copies real files in a fresh directory under /tmp through writeFileAtomic,
// AtomicFile or copyFile, then reads content, inode data and extended attributes back from the
// disk. Scratch routes notices into gNotices, so a test can check that a success was silent or
// that a failure was reported. LabelsInPlace swaps in a recording label implementation; the moment
// it is created decides which calls a test sees, so files prepared before it leave no trace in the
// call list.
std::vector<std::string> gNotices;
void collect(const std::string& m) { gNotices.push_back(m); }

// gNotices is global and cleared by the constructor, so two of these must not overlap in time. A
// test that loops over cases creates one per case to start with an empty directory and no notices.
struct Scratch {
    fs::path dir;
    NoticeSink old;
    Scratch() {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/attrs_testXXXXXX";
        dir = mkdtemp(tmpl);  // 0700, owned by us: a folder only we can write
        gNotices.clear();
        old = setNoticeSink(collect);
    }
    ~Scratch() {
        setNoticeSink(old);
        fs::remove_all(dir);
    }
    std::string operator/(const std::string& n) const { return (dir / n).string(); }
};

// The write goes through the code under test, so a second put on the same path is the rewrite
// being examined. ASSERT_TRUE returns from this helper only: after a failure the calling test runs
// on.
void put(const std::string& path, const std::string& text) {
    ASSERT_TRUE(writeFileAtomic(path, text)) << path;
}

std::string content(const std::string& path) {
    std::string c;
    return readFile(path, c) ? c : "<unreadable>";
}

std::string xattr(const std::string& path, const char* name) {
    char buf[4096];
    ssize_t n = ::lgetxattr(path.c_str(), name, buf, sizeof buf);
    return n < 0 ? "<none>" : std::string(buf, static_cast<std::size_t>(n));
}

void setX(const std::string& path, const char* name, const std::string& value) {
    ASSERT_EQ(::lsetxattr(path.c_str(), name, value.data(), value.size(), 0), 0) << name << " " << errno;
}

int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

// A link is reported as a link, which the S_ISLNK checks depend on. If lstat fails, the test is
// marked failed and a zeroed struct comes back.
struct stat lstatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// SELinux as the tests see it: the context lives in security.selinux, as the
// kernel keeps it, and every call is recorded.
struct FakeLabels : SecurityLabels {
    bool on = true;
    // When nonzero, this is the errno value that setContext returns instead of writing the label.
    int failSet = 0;
    std::map<std::string, std::string> policy;  // path -> default context
    std::vector<std::string> calls;
    bool enabled() override { return on; }
    int contextOf(int fd, std::string& c) override {
        calls.push_back("of");
        char buf[256];
        ssize_t n = ::fgetxattr(fd, "security.selinux", buf, sizeof buf);
        if (n < 0) return errno;
        c.assign(buf, static_cast<std::size_t>(n));
        return 0;
    }
    int contextOfLink(const std::string& path, std::string& c) override {
        calls.push_back("link " + path);
        c = xattr(path, "security.selinux");
        return c == "<none>" ? ENODATA : 0;
    }
    // The mode is recorded in decimal with the file type bits: S_IFREG | 0600 appears as 33152. A
    // path without a policy entry yields ENOENT.
    int defaultContext(const std::string& path, mode_t mode, std::string& c) override {
        calls.push_back("default " + path + " " + std::to_string(mode));
        auto it = policy.find(path);
        if (it == policy.end()) return ENOENT;
        c = it->second;
        return 0;
    }
    // The call is recorded before failSet is looked at, so a refused attempt still shows in the
    // list.
    int setContext(int fd, const std::string& c) override {
        calls.push_back("set " + c);
        if (failSet) return failSet;
        return ::fsetxattr(fd, "security.selinux", c.data(), c.size(), 0) == 0 ? 0 : errno;
    }
};

// The installed pointer refers to the member fake. The destructor body runs before members are
// destroyed, so the old implementation is back before fake goes away.
struct LabelsInPlace {
    FakeLabels fake;
    SecurityLabels* old;
    LabelsInPlace() { old = setSecurityLabels(&fake); }
    ~LabelsInPlace() { setSecurityLabels(old); }
};

// Counts direct entries, links and subdirectories included, without descending. A temporary file
// left behind raises the number by one.
std::size_t filesIn(const fs::path& d) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(d), fs::directory_iterator()));
}

}  // namespace

TEST(KeepAttributes, AclUserAttributeOwnerGroupAndModeSurviveARewrite) {
    Scratch s;
    const std::string f = s / "network";
    put(f, "old\n");
    ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(f.c_str(), 02640), 0);
    ASSERT_EQ(sh("setfacl -m u:daemon:rw " + f), 0);
    setX(f, "user.origin", "installer");
    // Taken after setfacl because the ACL changes the mode: the mask becomes rw, so the group bits
    // go from 4 to 6 and 02640 reads as 02660. A comparison with the chmod value would fail.
    const struct stat before = lstatOf(f);
    const std::string acl = xattr(f, "system.posix_acl_access");
    ASSERT_NE(acl, "<none>");

    put(f, "new\n");

    EXPECT_EQ(content(f), "new\n");
    const struct stat after = lstatOf(f);
    EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written in place
    EXPECT_EQ(after.st_uid, 65534u);
    EXPECT_EQ(after.st_gid, 65534u);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);  // set-gid kept, ACL mask in the group bits
    EXPECT_EQ(xattr(f, "system.posix_acl_access"), acl);
    EXPECT_EQ(xattr(f, "user.origin"), "installer");
    EXPECT_TRUE(gNotices.empty()) << gNotices.front();
    EXPECT_EQ(filesIn(s.dir), 1u);
}

TEST(KeepAttributes, FileCapabilityIsNotHandedOn) {
    Scratch s;
    const std::string f = s / "tool";
    put(f, "old\n");
    // vfs_cap_data revision 2, effective, CAP_NET_BIND_SERVICE permitted
    const std::uint32_t cap[5] = {0x02000001u, 1u << 10, 0, 0, 0};
    ASSERT_EQ(::setxattr(f.c_str(), "security.capability", cap, sizeof cap, 0), 0);
    // This is the control: its survival shows that attributes were copied at all, so the missing
    // capability is a deliberate exclusion and not a copy that never ran.
    setX(f, "user.keep", "1");
    put(f, "new\n");
    EXPECT_EQ(xattr(f, "security.capability"), "<none>");
    EXPECT_EQ(xattr(f, "user.keep"), "1");
}

TEST(KeepAttributes, IntegrityLabelsAreNotHandedOn) {
    // A signature of the old content would make the new one unreadable on a
    // machine that appraises files.
    Scratch s;
    const std::string f = s / "interfaces";
    put(f, "old\n");
    setX(f, "security.ima", std::string("\x03\x02\x00\x00\x00\x00\x00\x00\x00\x00", 10));
    setX(f, "security.evm", std::string("\x03\x02\x00\x00\x00\x00\x00\x00", 8));
    setX(f, "user.keep", "1");
    put(f, "new\n");
    EXPECT_EQ(content(f), "new\n");
    EXPECT_EQ(xattr(f, "security.ima"), "<none>");
    EXPECT_EQ(xattr(f, "security.evm"), "<none>");
    EXPECT_EQ(xattr(f, "user.keep"), "1");
    EXPECT_TRUE(gNotices.empty()) << gNotices.front();
}

TEST(KeepAttributes, RawSelinuxLabelTravelsWhenTheSystemHasNoSelinux) {
    // An image prepared elsewhere keeps its labels for the machine it boots on.
    Scratch s;
    LabelsInPlace l;
    // Must come before the first put. With labels enabled, creating the file would already query
    // the interface and the empty call list below could not hold.
    l.fake.on = false;
    const std::string f = s / "hostname";
    put(f, "old\n");
    setX(f, "security.selinux", "system_u:object_r:hostname_etc_t:s0");
    put(f, "new\n");
    EXPECT_EQ(xattr(f, "security.selinux"), "system_u:object_r:hostname_etc_t:s0");
    EXPECT_TRUE(l.fake.calls.empty());
}

TEST(KeepAttributes, SelinuxContextOfTheOldFileGoesThroughTheLabelInterface) {
    Scratch s;
    const std::string f = s / "resolv.conf";
    put(f, "old\n");
    setX(f, "security.selinux", "system_u:object_r:net_conf_t:s0");
    // Installed after the file exists and is labelled, so the list holds just the rewrite: one
    // read of the old context, then one set on the new file.
    LabelsInPlace l;
    put(f, "new\n");
    EXPECT_EQ(l.fake.calls, (std::vector<std::string>{"of", "set system_u:object_r:net_conf_t:s0"}));
    EXPECT_EQ(xattr(f, "security.selinux"), "system_u:object_r:net_conf_t:s0");
}

TEST(KeepAttributes, NewFileGetsThePolicyDefaultContext) {
    Scratch s;
    LabelsInPlace l;
    const std::string f = s / "ifcfg-eth1";
    l.fake.policy[f] = "system_u:object_r:net_conf_t:s0";
    ASSERT_TRUE(writeFileAtomic(f, "x\n", 0600));
    EXPECT_EQ(l.fake.calls, (std::vector<std::string>{"default " + f + " " + std::to_string(S_IFREG | 0600),
                                                      "set system_u:object_r:net_conf_t:s0"}));
    EXPECT_EQ(xattr(f, "security.selinux"), "system_u:object_r:net_conf_t:s0");
    EXPECT_EQ(lstatOf(f).st_mode & 07777, 0600u);
    // no context in the policy: the file is written with the folder's default
    l.fake.calls.clear();
    const std::string g = s / "other";
    ASSERT_TRUE(writeFileAtomic(g, "y\n"));
    // The single call is the default lookup that ended in ENOENT; no set follows it, and the
    // missing policy entry is not worth a notice.
    EXPECT_EQ(l.fake.calls.size(), 1u);
    EXPECT_TRUE(gNotices.empty());
}

TEST(KeepAttributes, ALabelThatCannotBeSetIsLoggedAndTheFileStillWritten) {
    Scratch s;
    const std::string f = s / "shadow";
    put(f, "old\n");
    setX(f, "security.selinux", "system_u:object_r:shadow_t:s0");
    setX(f, "user.a", "1");
    LabelsInPlace l;
    // One attribute that cannot be carried over must not stop the rest: the write succeeds, user.a
    // is still copied, and exactly one notice names both context and path.
    l.fake.failSet = EPERM;
    ASSERT_TRUE(writeFileAtomic(f, "new\n"));
    EXPECT_EQ(content(f), "new\n");
    EXPECT_EQ(xattr(f, "user.a"), "1");
    ASSERT_EQ(gNotices.size(), 1u);
    EXPECT_NE(gNotices[0].find("SELinux context system_u:object_r:shadow_t:s0"), std::string::npos) << gNotices[0];
    EXPECT_NE(gNotices[0].find(f), std::string::npos);
}

TEST(KeepAttributes, BackupCopyKeepsTheAttributesOfItsOriginal) {
    Scratch s;
    const std::string f = s / "shadow";
    put(f, "root:x:1::::::\n");
    // With mode 0, reading the file relies on running as root. The copy has to end up with mode 0
    // as well.
    ASSERT_EQ(::chmod(f.c_str(), 0), 0);
    ASSERT_EQ(::chown(f.c_str(), 0, 42), 0);
    setX(f, "user.tag", "t");
    setX(f, "security.selinux", "system_u:object_r:shadow_t:s0");
    put(s / "shadow.bak", "stale\n");  // an older backup's attributes do not count
    setX(s / "shadow.bak", "user.stale", "1");
    ASSERT_TRUE(copyFile(f, s / "shadow.bak"));
    const std::string b = s / "shadow.bak";
    EXPECT_EQ(content(b), "root:x:1::::::\n");
    EXPECT_EQ(lstatOf(b).st_mode & 07777, 0u);
    EXPECT_EQ(lstatOf(b).st_gid, 42u);
    EXPECT_EQ(xattr(b, "user.tag"), "t");
    EXPECT_EQ(xattr(b, "user.stale"), "<none>");
    EXPECT_EQ(xattr(b, "security.selinux"), "system_u:object_r:shadow_t:s0");
    // and the file put back from it has them again
    put(f, "changed\n");
    // The rewrite above kept the tag, so it is removed by hand; its return after the copy can then
    // come only from the backup.
    ASSERT_EQ(::removexattr(f.c_str(), "user.tag"), 0);
    ASSERT_TRUE(copyFile(b, f));
    EXPECT_EQ(xattr(f, "user.tag"), "t");
    EXPECT_EQ(lstatOf(f).st_gid, 42u);
}

TEST(ReplaceThroughLinks, TrustedLinkStaysAndItsTargetGetsTheContent) {
    Scratch s;
    fs::create_directories(s.dir / "run/resolvconf");
    const std::string real = s / "run/resolvconf/resolv.conf";
    put(real, "nameserver 127.0.0.53\n");
    setX(real, "user.from", "resolver");
    struct Case {
        const char* name;
        std::string to;
    };
    for (const Case& c : {Case{"relative", "run/resolvconf/resolv.conf"}, Case{"absolute", real}}) {
        SCOPED_TRACE(c.name);
        const std::string link = s / "resolv.conf";
        // Removes the link itself, not its target. In the first round there is nothing to remove,
        // which is not an error.
        fs::remove(link);
        ASSERT_EQ(::symlink(c.to.c_str(), link.c_str()), 0);
        AtomicFile f(link);
        ASSERT_TRUE(f.ok());
        // path() names the resolved file and not the link. A relative target counts from the
        // folder holding the link, so both cases arrive at the same string.
        EXPECT_EQ(f.path(), c.to[0] == '/' ? real : s / c.to);
        // The case name is part of the text, so the second round cannot pass on content left by
        // the first.
        ASSERT_TRUE(f.write(std::string("nameserver 10.0.0.") + c.name + "\n") && f.commit());
        EXPECT_TRUE(S_ISLNK(lstatOf(link).st_mode));
        EXPECT_EQ(fs::read_symlink(link).string(), c.to);
        EXPECT_EQ(content(real), std::string("nameserver 10.0.0.") + c.name + "\n");
        EXPECT_EQ(xattr(real, "user.from"), "resolver");
        EXPECT_EQ(filesIn(s.dir / "run/resolvconf"), 1u);
    }
}

TEST(ReplaceThroughLinks, ChainOfTrustedLinksIsFollowedToItsEnd) {
    Scratch s;
    put(s / "final", "old\n");
    ASSERT_EQ(::symlink("final", (s / "middle").c_str()), 0);
    ASSERT_EQ(::symlink("middle", (s / "first").c_str()), 0);
    // Relative targets are resolved at each hop: first leads to middle, middle to final, and the
    // last one receives the text.
    put(s / "first", "new\n");
    EXPECT_EQ(content(s / "final"), "new\n");
    EXPECT_TRUE(S_ISLNK(lstatOf(s / "first").st_mode));
    EXPECT_TRUE(S_ISLNK(lstatOf(s / "middle").st_mode));
}

TEST(ReplaceThroughLinks, DanglingLinkAndLoopsAreRefused) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // name -> target
        int err;
        const char* says;
    };
    std::vector<Case> cases = {
        {"dangling", {{"f", "missing"}}, ENOENT, "leads to no file"},
        {"dangling folder", {{"f", "nodir/x"}}, ENOENT, "leads to no file"},
        {"self", {{"f", "f"}}, ELOOP, "loop"},
        {"pair", {{"f", "g"}, {"g", "f"}}, ELOOP, "loop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory per case keeps the link names apart and resets the notices, so the
        // count of one below belongs to this case.
        Scratch s;
        for (auto& [n, t] : c.links) ASSERT_EQ(::symlink(t.c_str(), (s / n).c_str()), 0);
        const std::size_t before = filesIn(s.dir);
        AtomicFile f(s / "f");
        EXPECT_FALSE(f.ok());
        EXPECT_EQ(f.error(), c.err);
        // commit is called only after write has returned false, so the check passes only if both
        // refuse.
        EXPECT_FALSE(f.write("x") || f.commit());
        // Opening, writing and committing all fail, yet the problem is reported once.
        ASSERT_EQ(gNotices.size(), 1u);
        EXPECT_NE(gNotices[0].find(c.says), std::string::npos) << gNotices[0];
        EXPECT_NE(gNotices[0].find(s / "f"), std::string::npos);
        EXPECT_EQ(filesIn(s.dir), before);
        EXPECT_TRUE(S_ISLNK(lstatOf(s / "f").st_mode));
    }
}

TEST(ReplaceThroughLinks, LongChainCountsAsLoop) {
    Scratch s;
    put(s / "l" + std::to_string(kMaxLinkHops + 1), "end\n");
    // Built from the end backwards. Were the limit 2, l3 would be the file with l2 -> l3, l1 -> l2
    // and l0 -> l1: starting at l1 takes two hops, at l0 three.
    for (int i = kMaxLinkHops; i >= 0; --i)
        ASSERT_EQ(::symlink(("l" + std::to_string(i + 1)).c_str(), (s / ("l" + std::to_string(i))).c_str()), 0);
    EXPECT_EQ(AtomicFile(s / "l1").error(), 0);  // kMaxLinkHops links: followed
    AtomicFile f(s / "l0");                      // one more: refused
    EXPECT_FALSE(f.ok());
    EXPECT_EQ(f.error(), ELOOP);
}

TEST(ReplaceThroughLinks, LinkInAFolderOthersCanWriteIsNeverFollowed) {
    Scratch s;
    const std::string victim = s / "shadow";
    put(victim, "root:secret\n");
    setX(victim, "user.victim", "1");
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    fs::create_directories(s.dir / "tmp");
    // Set with chmod because the umask would strip write bits from a mode given at creation. The
    // sticky bit does not make the folder count as private.
    ASSERT_EQ(::chmod((s / "tmp").c_str(), 01777), 0);
    const std::string planted = s / "tmp/qpx.lst";
    ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
    // also reached through a trusted link: the planted hop is still not followed
    ASSERT_EQ(::symlink(planted.c_str(), (s / "trusted").c_str()), 0);

    for (const std::string& name : {planted, s / "trusted"}) {
        SCOPED_TRACE(name);
        // The mode differs from the victim's 0600, so the 0640 found afterwards proves it came
        // from this argument and not from the link's end.
        ASSERT_TRUE(writeFileAtomic(name, "mine\n", 0640));
        EXPECT_EQ(content(victim), "root:secret\n");
        EXPECT_TRUE(S_ISREG(lstatOf(planted).st_mode));
        EXPECT_EQ(content(planted), "mine\n");
        // nothing of the link's end came along
        EXPECT_EQ(xattr(planted, "user.victim"), "<none>");
        EXPECT_EQ(lstatOf(planted).st_mode & 07777, 0640u);
        // The write turned the planted link into a regular file, so the link is set up again for
        // the next name.
        fs::remove(planted);
        ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
    }
    EXPECT_TRUE(S_ISLNK(lstatOf(s / "trusted").st_mode));
}

TEST(ReplaceThroughLinks, ReplacePolicyReplacesTheLinkNotTheFileItNames) {
    Scratch s;
    fs::create_directories(s.dir / "zoneinfo/Asia");
    const std::string zone = s / "zoneinfo/Asia/Tokyo";
    put(zone, "TZif-tokyo");
    const std::string lt = s / "localtime";
    ASSERT_EQ(::symlink(zone.c_str(), lt.c_str()), 0);
    // The label goes on the link itself, 8 being the length of "locale_t" without a terminator.
    // Linux refuses user.* attributes on symbolic links, hence a security.* one.
    ASSERT_EQ(::lsetxattr(lt.c_str(), "security.selinux", "locale_t", 8, 0), 0);
    LabelsInPlace l;
    ReplaceOptions o;
    o.links = LinkPolicy::Replace;
    ASSERT_TRUE(writeFileAtomic(lt, "TZif-utc", o));
    EXPECT_EQ(content(zone), "TZif-tokyo");
    EXPECT_TRUE(S_ISREG(lstatOf(lt).st_mode));
    EXPECT_EQ(content(lt), "TZif-utc");
    // The mode is the plain default; the permission bits of the replaced link are not taken over.
    EXPECT_EQ(lstatOf(lt).st_mode & 07777, 0644u);
    // The context is asked of the link by path, not of the zone file it names, and then set on the
    // new file.
    EXPECT_EQ(l.fake.calls, (std::vector<std::string>{"link " + lt, "set locale_t"}));
    EXPECT_EQ(xattr(lt, "security.selinux"), "locale_t");
    // without SELinux running the raw label travels all the same
    fs::remove(lt);
    ASSERT_EQ(::symlink(zone.c_str(), lt.c_str()), 0);
    ASSERT_EQ(::lsetxattr(lt.c_str(), "security.selinux", "locale_t", 8, 0), 0);
    l.fake.on = false;
    ASSERT_TRUE(writeFileAtomic(lt, "TZif-utc", o));
    EXPECT_EQ(xattr(lt, "security.selinux"), "locale_t");
}

TEST(ReplaceThroughLinks, FixedTemporaryNameNeverFollowsWhatStandsThere) {
    Scratch s;
    const std::string target = s / "server.inf";
    const std::string victim = s / "victim";
    put(target, "old\n");
    put(victim, "keep\n");
    ASSERT_EQ(::symlink(victim.c_str(), (s / "servertmp.inf").c_str()), 0);
    ReplaceOptions o;
    o.tempPath = s / "servertmp.inf";
    ASSERT_TRUE(writeFileAtomic(target, "new\n", o));
    EXPECT_EQ(content(target), "new\n");
    EXPECT_EQ(content(victim), "keep\n");
    // symlink_status looks at the name itself, so a link left standing there would be noticed too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(s / "servertmp.inf")));
}

TEST(LinkWalk, OnlyOwnerWritesTable) {
    Scratch s;
    struct Case {
        mode_t mode;
        uid_t owner;
        bool trusted;
    };
    fs::create_directories(s.dir / "d");
    // Group write, write for others and a foreign owner each break the trust alone. 0775 fails
    // although the group is 0, and 01777 fails despite its sticky bit.
    for (const Case& c : {Case{0755, 0, true}, Case{0700, 0, true}, Case{0775, 0, false}, Case{01777, 0, false},
                          Case{0757, 0, false}, Case{0755, 65534, false}}) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.owner));
        ASSERT_EQ(::chown((s / "d").c_str(), c.owner, 0), 0);
        ASSERT_EQ(::chmod((s / "d").c_str(), c.mode), 0);
        EXPECT_EQ(onlyOwnerWrites(s / "d"), c.trusted);
    }
    // A folder that cannot be examined counts as not trusted.
    EXPECT_FALSE(onlyOwnerWrites(s / "missing"));
}

TEST(ReplaceThroughLinks, FixedTemporaryNameMovesWithAFollowedLink) {
    Scratch s;
    fs::create_directories(s.dir / "etc");
    fs::create_directories(s.dir / "data");
    put(s / "data/server.inf", "old\n");
    ASSERT_EQ(::symlink("../data/server.inf", (s / "etc/server.inf").c_str()), 0);
    ReplaceOptions o;
    // The requested name lies beside the link in etc/, while the file being replaced lies in
    // data/.
    o.tempPath = s / "etc/servertmp.inf";
    AtomicFile f(s / "etc/server.inf", o);
    ASSERT_TRUE(f.ok());
    EXPECT_FALSE(fs::exists(s / "etc/servertmp.inf"));  // the rename could not cross into data/
    // The two entries are server.inf and the temporary file, which exists from the opening until
    // the commit renames it.
    EXPECT_EQ(filesIn(s.dir / "data"), 2u);
    ASSERT_TRUE(f.write("new\n") && f.commit());
    EXPECT_EQ(content(s / "data/server.inf"), "new\n");
    EXPECT_TRUE(S_ISLNK(lstatOf(s / "etc/server.inf").st_mode));
    // a name elsewhere than beside the target is taken as given
    o.tempPath = s / "no/such/dir/t.inf";
    // The folder does not exist and the name is not moved beside the target, so opening fails.
    EXPECT_FALSE(AtomicFile(s / "data/server.inf", o).ok());
}
