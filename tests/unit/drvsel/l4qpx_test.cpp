/*
 * Checks the log library through the files it leaves: a test typically opens a log in a ScratchDir
 * with l4qpx_initialize_in, writes through the returned handle and reads the file back as text. A
 * positive handle means an open log and 0 means that no directory could be used; logging through a
 * handle that is not open gives -1. Lines may be held in memory for a while, so a test finalizes
 * the handle, or logs a warning, before it relies on the last lines being in the file.
 */
#include "fixtures.h"
#include "l4qpx/l4qpx.h"
#include "l4qpx/l4qpx_dirs.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using drvsel_test::ScratchDir;

namespace {

// The numeric level picks the word in the line: 8000 gives ERROR, 6000 INFO and 4000 DEBUG. The
// bracketed tags such as [ERR] are part of the message and are passed in by the caller.
TEST(L4qpx, WritesStampedLevelledLines) {
    ScratchDir dir;
    const char* dirs[] = {dir.path().c_str()};
    int h = l4qpx_initialize_in(dirs, 1, "drvpick");
    ASSERT_GT(h, 0);
    EXPECT_EQ(L4qpx_log(h, 8000, "%s%s", "[ERR] ", "Error: broken"), 0);
    EXPECT_EQ(L4qpx_log(h, 6000, "count %d\n", 3), 0);
    EXPECT_EQ(L4qpx_log(h, 4000, "%s", "line\nforged 2026/01/01 entry"), 0);
    // Six bytes are given and the language zeroes the other 14, so the dump has one full row of 16
    // and a second row of 4.
    const unsigned char bytes[20] = {0x86, 0x80, 0x0e, 0x10, 'A', 'B'};
    EXPECT_EQ(L4qpx_HexDump(h, 6000, "[INF] ", bytes, 20), 0);
    EXPECT_EQ(L4qpx_Finalize(h), 0);
    EXPECT_EQ(L4qpx_log(h, 6000, "after"), -1) << "a finalized handle writes nothing";

    std::string text = dir.read("drvpick.log");
    const std::string pid = std::to_string(getpid());
    // "YYYY/mm/dd HH:MM:SS drvpick[pid] ERROR [ERR] Error: broken"
    const std::string stampShape = "dddd/dd/dd dd:dd:dd";
    // Has to be a fatal check, since the loop below indexes text up to the length of the shape.
    ASSERT_GT(text.size(), stampShape.size());
    for (std::size_t i = 0; i < stampShape.size(); ++i) {
        if (stampShape[i] == 'd')
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[i]))) << text;
        else
            EXPECT_EQ(text[i], stampShape[i]) << text;
    }
    // Takes what lies between the 19 characters of the stamp and the first newline, which is the
    // rest of the first line.
    EXPECT_EQ(text.substr(stampShape.size(), text.find('\n') - stampShape.size()),
              " drvpick[" + pid + "] ERROR [ERR] Error: broken");
    EXPECT_NE(text.find("] INFO  count 3\n"), std::string::npos) << "the trailing newline is not doubled";
    // A newline inside a message is written as the four characters \x0a, so one call cannot start
    // a second line that looks like an entry of its own.
    EXPECT_NE(text.find("] DEBUG line\\x0aforged 2026/01/01 entry\n"), std::string::npos) << "no forged line";
    EXPECT_NE(text.find("] INFO  [INF] 0000: 86 80 0e 10 41 42 00 00 00 00 00 00 00 00 00 00  |....AB..........|\n"),
              std::string::npos)
        << text;
    // The 12 absent cells of the short row are padded with blanks, three for each, which keeps its
    // text column under that of the full row.
    EXPECT_NE(text.find("[INF] 0010: 00 00 00 00                                      |....|\n"), std::string::npos)
        << text;
    struct stat st {};
    ASSERT_EQ(stat(dir.file("drvpick.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Lines are gathered before they are written: a warning or an error puts
// everything before it on disk at once, in order; a full buffer is written
// without losing or doubling a line; what is left reaches the file when the
// process ends without L4qpx_Finalize (in a forked child, under its own pid).
TEST(L4qpx, GatheredLinesReachTheFileInOrder) {
    ScratchDir dir;
    const char* dirs[] = {dir.path().c_str()};
    int h = l4qpx_initialize_in(dirs, 1, "gather");
    ASSERT_GT(h, 0);
    L4qpx_log(h, 4000, "debug one");
    L4qpx_log(h, 6000, "info two");
    L4qpx_log(h, 7000, "warning three");
    std::string text = dir.read("gather.log");
    std::size_t one = text.find("debug one"), two = text.find("info two"), three = text.find("warning three");
    ASSERT_NE(three, std::string::npos) << "a warning is written at once";
    EXPECT_TRUE(one < two && two < three) << text;

    // Well past the gathering size: every line once, in order.
    const int lines = static_cast<int>(3 * kL4qpxFlushSize / 40);
    // A line takes at least 48 bytes here (19 of stamp, the name and pid, the level, 11 of text),
    // while the count assumes 40. The total is thus about 3.6 times kL4qpxFlushSize, and two times
    // that size must be on disk even if a whole buffer is still in memory.
    for (int i = 0; i < lines; ++i) L4qpx_log(h, 4000, "line %06d", i);
    EXPECT_GE(dir.read("gather.log").size(), 2 * kL4qpxFlushSize) << "full buffers are written before the end";
    // The child starts with a copy of the parent's memory, including lines gathered but not yet
    // written. If both processes wrote those, the search for second copies below would find them.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        L4qpx_log(h, 4000, "from the child");
        // std::exit runs exit handlers and static destructors, which _exit would skip, so the
        // library still gets to write the child's line.
        std::exit(0);  // no L4qpx_Finalize
    }
    int status = 0;
    // Waiting first makes sure that the child's line is in the file before it is read below.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    L4qpx_Finalize(h);
    text = dir.read("gather.log");
    std::size_t at = 0;
    // Each search starts just after the previous hit, so a line out of order is not found;
    // repeating the search from there shows a second copy.
    for (int i = 0; i < lines; ++i) {
        char want[32];
        std::snprintf(want, sizeof want, "DEBUG line %06d\n", i);
        std::size_t next = text.find(want, at);
        ASSERT_NE(next, std::string::npos) << "line " << i;
        at = next + 1;
        EXPECT_EQ(text.find(want, at), std::string::npos) << "line " << i << " written twice";
    }
    EXPECT_NE(text.find("gather[" + std::to_string(child) + "] DEBUG from the child\n"), std::string::npos)
        << "the child's last line reaches the file at its exit, under its pid";
}

// The joined "%s%s" form and the general printf form give the same line,
// cut at the same length.
TEST(L4qpx, JoinedFormMatchesPrintfForm) {
    ScratchDir dir;
    const char* dirs[] = {dir.path().c_str()};
    int h = l4qpx_initialize_in(dirs, 1, "join");
    ASSERT_GT(h, 0);
    // Longer than the message limit of 4095 characters. As the second part it is cut after 4089 of
    // its own characters, behind the six of the tag; as the first part it fills the message alone
    // and "tail" is lost.
    const std::string longText(5000, 'y');
    struct Case {
        const char* a;
        const char* b;
    } cases[] = {{"[DBG] ", "short"}, {"[DBG] ", longText.c_str()}, {longText.c_str(), "tail"}, {"", ""}};
    for (const Case& c : cases) {
        L4qpx_log(h, 4000, "%s%s", c.a, c.b);
        // The empty third argument leaves the text unchanged but makes the format differ from
        // "%s%s", which selects the general form.
        L4qpx_log(h, 4000, "%s%s%s", c.a, c.b, "");
    }
    L4qpx_Finalize(h);
    std::string text = dir.read("join.log");
    std::vector<std::string> bodies;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        std::string line = text.substr(at, end - at);
        // The level with its blanks is 7 characters long, so this keeps the message alone and
        // drops stamp, name and pid, which may differ between lines.
        bodies.push_back(line.substr(line.find(" DEBUG ") + 7));
        at = end + 1;
    }
    // Four cases with two lines each: even positions hold the joined form, the odd position after
    // each holds the printf form of the same case.
    ASSERT_EQ(bodies.size(), 8u);
    for (std::size_t i = 0; i < bodies.size(); i += 2) EXPECT_EQ(bodies[i], bodies[i + 1]) << i;
    EXPECT_EQ(bodies[2].size(), 4095u) << "cut to the message limit";
}

// Control characters anywhere in a message (every position of the eight-byte
// steps the scan takes) are shown as "\xNN", tabs and bytes from 0x20 up are
// kept, trailing newlines and carriage returns are dropped; a hex dump shows
// its offsets with at least four digits.
TEST(L4qpx, CleaningAndHexDumpOffsets) {
    ScratchDir dir;
    const char* dirs[] = {dir.path().c_str()};
    int h = l4qpx_initialize_in(dirs, 1, "clean");
    ASSERT_GT(h, 0);
    // A plain model of the cleaning, one byte at a time, to compare the library's output with.
    // Line ends at the tail go first, so they are dropped and not escaped: "a\r\n" becomes "a",
    // while "a\nb" becomes "a\x0ab".
    auto reference = [](const std::string& text) {
        std::size_t n = text.size();
        while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
        std::string out;
        for (std::size_t i = 0; i < n; ++i) {
            // Where char is signed, a byte from 0x80 up would be negative and be taken for a
            // control character without this cast.
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 || c == '\t') {
                out.push_back(static_cast<char>(c));
            } else {
                char esc[5];
                std::snprintf(esc, sizeof esc, "\\x%02x", c);
                out += esc;
            }
        }
        return out;
    };
    std::vector<std::string> expected;
    // A fixed start value gives the same texts on each run, so the index printed on a failure
    // leads back to the same text.
    unsigned seed = 7;
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const std::size_t len = round < 40 ? static_cast<std::size_t>(round) : 1 + (seed >> 16) % 40;
        for (std::size_t i = 0; i < len; ++i) {
            seed = seed * 1103515245u + 12345u;
            // None of the choices below yields a zero byte, which would end the "%s" argument
            // early while the reference still saw the rest.
            unsigned pick = (seed >> 16) % 8;
            // mostly letters, with control characters, tabs, high bytes and line ends mixed in
            char c = pick < 4 ? static_cast<char>('a' + (seed >> 20) % 26)
                     : pick == 4 ? static_cast<char>(1 + (seed >> 20) % 31)
                     : pick == 5 ? '\t'
                     : pick == 6 ? static_cast<char>(0x7f + (seed >> 20) % 0x80)
                                 : (seed & 0x100000 ? '\n' : '\r');
            text.push_back(c);
        }
        // Behind the six characters of the tag the control byte lands at offsets 6 to 45 of the
        // message, which covers each position within an eight-byte step.
        if (round < 40) text = std::string(static_cast<std::size_t>(round), 'x') + "\x01";  // the control byte at every offset
        L4qpx_log(h, 4000, "%s%s", "[DBG] ", text.c_str());
        expected.push_back(reference("[DBG] " + text));
    }
    // 0x10010 bytes make 4097 rows of 16, the last one at 0x10000, the first offset that needs
    // five digits.
    std::vector<unsigned char> bytes(0x10010, 0x41);
    L4qpx_HexDump(h, 6000, "[INF] ", bytes.data(), static_cast<int>(bytes.size()));
    L4qpx_Finalize(h);
    std::string text = dir.read("clean.log");
    std::size_t at = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        std::string line = text.substr(at, end - at);
        EXPECT_EQ(line.substr(line.find(" DEBUG ") + 7), expected[i]) << i;
        at = end + 1;
    }
    // By now at stands behind the 300 message lines, so these searches cover just the hex dump.
    for (const char* cell : {"] INFO  [INF] 0000: 41", "] INFO  [INF] fff0: 41", "] INFO  [INF] 10000: 41 41",
                             "] INFO  [INF] 10000: 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41  |AAAAAAAAAAAAAAAA|\n"})
        EXPECT_NE(text.find(cell, at), std::string::npos) << cell;
    // 0x10010 is the end of the data, so no row may start there.
    EXPECT_EQ(text.find("10010:"), std::string::npos);
}

// The directories are tried in order: the first does not exist, the second holds a symbolic link
// under the log's name and is passed over, the third takes the log. The link's target must keep
// its content.
TEST(L4qpx, FallsBackToTheNextDirectoryAndNeverFollowsLinks) {
    ScratchDir dir;
    // The file itself is not used; writing it makes ScratchDir create the directory.
    dir.write("first/placeholder", "");
    dir.write("target", "precious\n");
    ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("first/tool.log").c_str()), 0);
    std::string missing = dir.file("missing"), first = dir.file("first"), second = dir.file("second");
    mkdir(second.c_str(), 0755);
    const char* dirs[] = {missing.c_str(), first.c_str(), second.c_str()};
    int h = l4qpx_initialize_in(dirs, 3, "tool");
    ASSERT_GT(h, 0);
    L4qpx_log(h, 6000, "hello");
    L4qpx_Finalize(h);
    EXPECT_EQ(dir.read("target"), "precious\n");
    EXPECT_NE(dir.read("second/tool.log").find("hello"), std::string::npos);
}

TEST(L4qpx, RefusesALogFileWithASecondHardLink) {
    // A name in a folder anyone writes, hard-linked onto a file of ours
    // elsewhere: appending would write into that file.
    ScratchDir dir;
    dir.write("first/placeholder", "");
    dir.write("precious", "root:secret\n");
    // A hard link is a regular file, unlike a symbolic link, so the link count, here 2, is what
    // tells it apart.
    ASSERT_EQ(link(dir.file("precious").c_str(), dir.file("first/tool.log").c_str()), 0);
    std::string first = dir.file("first"), second = dir.file("second");
    mkdir(second.c_str(), 0755);
    const char* dirs[] = {first.c_str(), second.c_str()};
    int h = l4qpx_initialize_in(dirs, 2, "tool");
    ASSERT_GT(h, 0);
    L4qpx_log(h, 6000, "hello");
    L4qpx_Finalize(h);
    EXPECT_EQ(dir.read("precious"), "root:secret\n");
    EXPECT_NE(dir.read("second/tool.log").find("hello"), std::string::npos);

    // Oversized and hard-linked: not moved aside either, and no log at all
    // when it is the only place.
    dir.write("big", std::string(1024 * 1024 + 1, 'x'));
    ASSERT_EQ(link(dir.file("big").c_str(), dir.file("first/big.log").c_str()), 0);
    const char* only[] = {first.c_str()};
    // One byte over 1 MiB is the size at which an ordinary log is moved aside, as
    // OversizedLogIsMovedAside shows; here the refusal has to come before the move.
    EXPECT_EQ(l4qpx_initialize_in(only, 1, "big"), 0);
    EXPECT_EQ(access(dir.file("first/big.log.old").c_str(), F_OK), -1);
    EXPECT_EQ(dir.read("big").size(), 1024u * 1024 + 1);
}

// A program whose log could not be opened may go on calling with the 0 it got and just receives
// -1. The same holds for a negative handle and for a number that was not handed out.
TEST(L4qpx, NoLogMeansHandleZeroAndHarmlessCalls) {
    const char* dirs[] = {"/nonexistent-dir-for-l4qpx"};
    int h = l4qpx_initialize_in(dirs, 1, "tool");
    EXPECT_EQ(h, 0);
    EXPECT_EQ(L4qpx_log(0, 8000, "x"), -1);
    EXPECT_EQ(L4qpx_HexDump(0, 8000, "p", "abc", 3), -1);
    EXPECT_EQ(L4qpx_Finalize(0), -1);
    EXPECT_EQ(L4qpx_log(-5, 8000, "x"), -1);
    EXPECT_EQ(L4qpx_Finalize(999), -1);
}

// The slash and the blank become underscores and l4qpx is put in front, so "../evil name" ends up
// as a file inside the given directory and not in its parent.
TEST(L4qpx, NameIsMadeSafeForAFileName) {
    ScratchDir dir;
    const char* dirs[] = {dir.path().c_str()};
    int h = l4qpx_initialize_in(dirs, 1, "../evil name");
    ASSERT_GT(h, 0);
    L4qpx_Finalize(h);
    EXPECT_EQ(access(dir.file("l4qpx.._evil_name.log").c_str(), F_OK), 0);
}

// The old content moves whole to big.log.old, and the new file holds a single stamped line, far
// below 200 bytes.
TEST(L4qpx, OversizedLogIsMovedAside) {
    ScratchDir dir;
    dir.write("big.log", std::string(1024 * 1024 + 1, 'x'));
    const char* dirs[] = {dir.path().c_str()};
    int h = l4qpx_initialize_in(dirs, 1, "big");
    ASSERT_GT(h, 0);
    L4qpx_log(h, 6000, "fresh");
    L4qpx_Finalize(h);
    EXPECT_EQ(dir.read("big.log.old").size(), 1024u * 1024 + 1);
    EXPECT_LT(dir.read("big.log").size(), 200u);
}

}  // namespace
