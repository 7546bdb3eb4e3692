#include "sysutil/atomicfile.h"
#include "sysutil/linereader.h"
#include "sysutil/notice.h"
#include "sysutil/tempfile.h"
#include "scratch_dir.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sysutil;
namespace fs = std::filesystem;

namespace {
using sysutil_test::ScratchDir;

std::vector<std::string> pieces(const std::string& text, std::size_t limit) {
    std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    std::vector<std::string> out;
    if (!f) return out;
    LineReader rd(f, limit);
    std::string p;
    while (rd.next(p)) out.push_back(p);
    std::fclose(f);
    return out;
}
}  // namespace

TEST(LineReader, PieceRule) {
    using V = std::vector<std::string>;
    EXPECT_EQ(pieces("a\nbb\n", 5), (V{"a\n", "bb\n"}));
    EXPECT_EQ(pieces("abcdefg\n", 3), (V{"abc", "def", "g\n"}));
    // exactly the limit: the newline comes as a piece of its own
    EXPECT_EQ(pieces("abc\n", 3), (V{"abc", "\n"}));
    EXPECT_EQ(pieces("last", 10), (V{"last"}));
    EXPECT_EQ(pieces("", 10), V{});
    EXPECT_EQ(pieces("\n\n", 10), (V{"\n", "\n"}));
}

// Rows for the edges of the piece rule: NUL bytes are data, the smallest
// limits, a line at the limit with and without its newline, the end of the
// file without a newline, and lines after longer ones.
TEST(LineReader, PieceRuleEdges) {
    using V = std::vector<std::string>;
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::size_t limit;
        V expected;
    } cases[] = {
        {"a\0b\n"s, 10, {"a\0b\n"s}},
        {"\0\n\0"s, 10, {"\0\n"s, "\0"s}},                       // a lone NUL at the end of the file
        {"ab\0\n"s, 3, {"ab\0"s, "\n"}},                          // NUL as the last character of a full piece
        {"\0\0\0\0\0"s, 2, {"\0\0"s, "\0\0"s, "\0"s}},
        {"abc\n", 1, {"a", "b", "c", "\n"}},
        {"\n\n", 1, {"\n", "\n"}},
        {"ab\n", 2, {"ab", "\n"}},
        {"abc", 3, {"abc"}},                                      // at the limit, end of file without newline
        {"abcd", 3, {"abc", "d"}},
        {"ab\n", 3, {"ab\n"}},                                    // newline just fits
        {"abcdefgh\nxy\n\nz", 10, {"abcdefgh\n", "xy\n", "\n", "z"}},  // shorter lines after a longer one
        {"a\0\0\0\0\0\0\n\nb"s, 10, {"a\0\0\0\0\0\0\n"s, "\n", "b"}},
        {"\r\n", 10, {"\r\n"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pieces(c.text, c.limit), c.expected) << ::testing::PrintToString(c.text) << " limit " << c.limit;
        // Beyond the block-read limit the reader takes another path: the same pieces.
        if (c.limit == 10) {
            EXPECT_EQ(pieces(c.text, kLineBlockReadMax + 1), c.expected);
        }
    }
}

// Random texts of newlines, NUL bytes and letters against the rule written out
// a character at a time, for small limits, the block-read limit and one above.
TEST(LineReader, PiecesMatchTheCharacterRule) {
    auto reference = [](const std::string& text, std::size_t limit) {
        std::vector<std::string> out;
        std::string piece;
        for (char c : text) {
            piece.push_back(c);
            if (c == '\n' || piece.size() == limit) {
                out.push_back(piece);
                piece.clear();
            }
        }
        if (!piece.empty()) out.push_back(piece);
        return out;
    };
    unsigned seed = 12345;
    auto rnd = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    const char alphabet[] = {'a', 'b', '\n', '\0', '\r', '#'};
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const std::size_t len = rnd() % 80;
        for (std::size_t i = 0; i < len; ++i) text.push_back(alphabet[rnd() % sizeof alphabet]);
        for (std::size_t limit : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64}}) {
            EXPECT_EQ(pieces(text, limit), reference(text, limit)) << ::testing::PrintToString(text) << " " << limit;
        }
    }
    std::string big(3 * kLineBlockReadMax, 'x');
    big[kLineBlockReadMax] = '\n';
    big[kLineBlockReadMax + 5] = '\0';
    for (std::size_t limit : {kLineBlockReadMax - 1, kLineBlockReadMax, kLineBlockReadMax + 1})
        EXPECT_EQ(pieces(big, limit), reference(big, limit)) << limit;
}

// A read error ends the reading; what was read before it comes as a piece.
TEST(LineReader, ReadErrorAfterSomeCharacters) {
    struct Source {
        std::string text;
        std::size_t at = 0;
    };
    cookie_io_functions_t io{};
    io.read = [](void* cookie, char* buf, std::size_t size) -> ssize_t {
        auto* src = static_cast<Source*>(cookie);
        if (src->at >= src->text.size()) {
            errno = EIO;
            return -1;
        }
        std::size_t n = std::min(size, src->text.size() - src->at);
        std::memcpy(buf, src->text.data() + src->at, n);
        src->at += n;
        return static_cast<ssize_t>(n);
    };
    for (std::size_t limit : {std::size_t{8}, kLineBlockReadMax + 1}) {
        Source src{std::string("ok\nab\0c", 7)};
        std::FILE* f = fopencookie(&src, "r", io);
        ASSERT_NE(f, nullptr);
        LineReader rd(f, limit);
        std::string p;
        ASSERT_TRUE(rd.next(p));
        EXPECT_EQ(p, "ok\n");
        ASSERT_TRUE(rd.next(p)) << limit;
        EXPECT_EQ(p, std::string("ab\0c", 4)) << limit;
        EXPECT_FALSE(rd.next(p));
        EXPECT_TRUE(std::ferror(f));
        std::fclose(f);
    }
}

TEST(BoundedLineReader, LongLinesAreRefusedWholeNeverInPieces) {
    // "<result><line number>:<text>" for every line read with a limit of 3.
    auto lines = [](const std::string& text) {
        std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        std::vector<std::string> out;
        BoundedLineReader rd(f, 3);
        std::string line;
        for (;;) {
            auto r = rd.next(line);
            if (r == BoundedLineReader::Result::End) break;
            out.push_back((r == BoundedLineReader::Result::TooLong ? "long " : "line ") +
                          std::to_string(rd.lineNumber()) + ":" + line);
        }
        std::fclose(f);
        return out;
    };
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        V expected;
    } cases[] = {
        {"a\nbb\n", {"line 1:a", "line 2:bb"}},
        {"abc\nd\n", {"line 1:abc", "line 2:d"}},              // exactly the limit fits
        {"abcd\nx\n", {"long 1:abc", "line 2:x"}},             // one over
        {"abcdefghij\nx\n", {"long 1:abc", "line 2:x"}},       // several pieces passed over
        {"abcdef\nabcdefg\nok", {"long 1:abc", "long 2:abc", "line 3:ok"}},  // exact piece multiples
        {"abc", {"line 1:abc"}},                                  // last line without newline
        {"abcd", {"long 1:abc"}},
        {"\n\n", {"line 1:", "line 2:"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(lines(c.text), c.expected) << c.text;
}

TEST(LineReader, Chomp) {
    std::string a = "x\r\n", b = "x\r\n", c = "x";
    chomp(a);
    chomp(b, true);
    chomp(c);
    EXPECT_EQ(a, "x\r");
    EXPECT_EQ(b, "x");
    EXPECT_EQ(c, "x");
}

TEST(TempFile, ExclusiveModeAndRemoval) {
    ScratchDir d;
    std::string path;
    {
        umask(0);
        auto t = TempFile::create(d / "probe", ".ini");
        umask(022);
        ASSERT_TRUE(t.ok());
        path = t.path();
        EXPECT_EQ(path.rfind(d / "probe", 0), 0u);
        EXPECT_EQ(path.substr(path.size() - 4), ".ini");
        struct stat st {};
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_TRUE(t.write("hello"));
        EXPECT_EQ(t.readAll(), "hello");
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST(TempFile, PlantedSymlinkIsNeverFollowed) {
    ScratchDir d;
    std::string victim = d / "victim";
    { std::FILE* f = std::fopen(victim.c_str(), "w"); std::fputs("keep", f); std::fclose(f); }
    // Every name the prefix can produce with a fixed number is taken by a link:
    // creation must pick another number instead of writing through the link.
    auto t = TempFile::create(d / "x", "");
    ASSERT_TRUE(t.ok());
    std::string taken = t.path();
    t.remove();
    ASSERT_EQ(symlink(victim.c_str(), taken.c_str()), 0);
    std::string linkedPath = taken;
    for (int i = 0; i < 50; ++i) {
        auto u = TempFile::create(d / "x", "");
        ASSERT_TRUE(u.ok());
        EXPECT_NE(u.path(), linkedPath);
        u.write("overwritten");
    }
    std::string content;
    ASSERT_TRUE(readFile(victim, content));
    EXPECT_EQ(content, "keep");
}

TEST(AtomicFile, ReplacesKeepingModeAndLeavesNoTemporary) {
    ScratchDir d;
    std::string target = d / "ifcfg-eth0";
    ASSERT_TRUE(writeFileAtomic(target, "old\n", 0600));
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(writeFileAtomic(target, "new\n"));
    std::string c;
    ASSERT_TRUE(readFile(target, c));
    EXPECT_EQ(c, "new\n");
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(d.dir), fs::directory_iterator()), 1);
}

TEST(AtomicFile, AbandonedWriteLeavesTargetIntact) {
    ScratchDir d;
    std::string target = d / "resolv.conf";
    ASSERT_TRUE(writeFileAtomic(target, "nameserver 10.0.0.1\n"));
    {
        AtomicFile f(target);
        ASSERT_TRUE(f.write("partial"));
        // no commit: as if the writer failed half-way
    }
    std::string c;
    ASSERT_TRUE(readFile(target, c));
    EXPECT_EQ(c, "nameserver 10.0.0.1\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(d.dir), fs::directory_iterator()), 1);
}

TEST(AtomicFile, MissingDirectoryFailsCleanly) {
    AtomicFile f("/nonexistent-dir/file");
    EXPECT_FALSE(f.ok());
    EXPECT_FALSE(f.write("x"));
    EXPECT_FALSE(f.commit());
}

// A file that cannot be put in place is told to the program's log (through
// the notice sink), with the step and the reason, and the old file stays.
TEST(AtomicFile, FailuresAreNoticedAndLeaveTheOldFile) {
    static std::vector<std::string> heard;
    NoticeSink old = setNoticeSink([](const std::string& m) { heard.push_back(m); });
    struct Case {
        const char* name;
        bool limitSize;  // the process may not grow a file past a few bytes
        const char* said;
    };
    const Case cases[] = {
        {"missing-dir/file", false, "missing-dir/file cannot be written (new file: No such file or directory); "
                                    "it is left as it was."},
        {"ifcfg-eth0", true, "ifcfg-eth0 cannot be written (write: File too large); it is left as it was."},
    };
    for (const Case& c : cases) {
        ScratchDir d;
        heard.clear();
        const std::string target = d / c.name;
        if (fs::exists(fs::path(target).parent_path())) {
            ASSERT_TRUE(writeFileAtomic(target, "old\n"));
        }
        struct rlimit was {};
        getrlimit(RLIMIT_FSIZE, &was);
        void (*sig)(int) = std::signal(SIGXFSZ, SIG_IGN);
        if (c.limitSize) {
            struct rlimit small = was;
            small.rlim_cur = 4;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        bool done = writeFileAtomic(target, "a much longer new content\n");
        setrlimit(RLIMIT_FSIZE, &was);
        std::signal(SIGXFSZ, sig);
        EXPECT_FALSE(done) << c.name;
        ASSERT_EQ(heard.size(), 1u) << c.name;
        EXPECT_EQ(heard[0], target.substr(0, target.size() - std::strlen(c.name)) + c.said);
        std::string content;
        if (c.limitSize) {
            ASSERT_TRUE(readFile(target, content));
            EXPECT_EQ(content, "old\n");
            EXPECT_EQ(std::distance(fs::directory_iterator(d.dir), fs::directory_iterator()), 1);
        }
    }
    setNoticeSink(old);
}

TEST(CopyFile, CopiesContent) {
    ScratchDir d;
    ASSERT_TRUE(writeFileAtomic(d / "a", "data\n"));
    ASSERT_TRUE(copyFile(d / "a", d / "a.bak"));
    std::string c;
    ASSERT_TRUE(readFile(d / "a.bak", c));
    EXPECT_EQ(c, "data\n");
    EXPECT_FALSE(copyFile(d / "missing", d / "b"));
    EXPECT_FALSE(fs::exists(d / "b"));
}

TEST(CopyFile, ReplacePolicyPutsTheCopyInPlaceOfALink) {
    ScratchDir d;
    ASSERT_TRUE(writeFileAtomic(d / "a", "data\n"));
    ASSERT_TRUE(writeFileAtomic(d / "elsewhere", "kept\n"));
    ASSERT_EQ(::symlink((d / "elsewhere").c_str(), (d / "a.org").c_str()), 0);
    ASSERT_TRUE(copyFile(d / "a", d / "a.org", LinkPolicy::Replace));
    struct stat st {};
    ASSERT_EQ(::lstat((d / "a.org").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    std::string c;
    ASSERT_TRUE(readFile(d / "a.org", c));
    EXPECT_EQ(c, "data\n");
    ASSERT_TRUE(readFile(d / "elsewhere", c));
    EXPECT_EQ(c, "kept\n");
    // a copy that cannot be made leaves the earlier one as it was
    EXPECT_FALSE(copyFile(d / "missing", d / "a.org", LinkPolicy::Replace));
    ASSERT_TRUE(readFile(d / "a.org", c));
    EXPECT_EQ(c, "data\n");
}
