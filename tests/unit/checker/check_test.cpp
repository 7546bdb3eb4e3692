#include "checker/check.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A rep file in a temporary folder, removed at the end of the test.
class RepFile {
public:
    explicit RepFile(const std::string& text) {
        char dir[] = "/tmp/checktestXXXXXX";
        dir_ = ::mkdtemp(dir);
        path_ = dir_ + "/525400123456.rep";
        std::FILE* f = std::fopen(path_.c_str(), "we");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    ~RepFile() {
        ::unlink(path_.c_str());
        ::rmdir(dir_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string dir_, path_;
};

struct Checked {
    int status;
    CheckResult result;
};

Checked check(const std::string& text, std::vector<std::string> extra = {}) {
    RepFile f(text);
    std::vector<std::string> args {f.path()};
    args.insert(args.end(), extra.begin(), extra.end());
    CheckOptions o;
    std::string error;
    EXPECT_TRUE(parseCheckOptions(args, o, error)) << error;
    Checked c {};
    EXPECT_TRUE(checkRepFile(o, c.result, error)) << error;
    c.status = c.result.status;
    return c;
}

}  // namespace

TEST(CheckOptions, Table) {
    struct {
        std::vector<std::string> args;
        bool ok;
    } cases[] = {
        {{"a.rep"}, true},
        {{"a.rep", "--os", "rhel7", "--json"}, true},
        {{"a.rep", "--os", "rhel5"}, false},
        {{"a.rep", "--os"}, false},
        {{}, false},
        {{"a.rep", "b.rep"}, false},
        {{"a.rep", "--nic", "eth0=52:54:00:12:34:56"}, false},   // --nic without --os
        {{"a.rep", "--os", "rhel9", "--nic", "ens3=52:54:00:12:34:56"}, true},
        {{"a.rep", "--os", "rhel9", "--nic", "ens3=525400123456"}, true},
        {{"a.rep", "--os", "rhel9", "--nic", "ens3=52:54:00:12:34"}, false},
        {{"a.rep", "--os", "rhel9", "--nic", "ens3=52:54:00:12:34:5g"}, false},
        {{"a.rep", "--os", "rhel9", "--nic", "=525400123456"}, false},
        {{"a.rep", "--os", "rhel9", "--nic", "averyveryverylongname=525400123456"}, false},
        {{"a.rep", "--os", "rhel9", "--nic", "e0=525400123456", "--nic", "e0=525400123457"}, false},
        {{"a.rep", "--os", "rhel7", "--bond", "bond0=eth0,eth1"}, true},
        {{"a.rep", "--os", "rhel7", "--bond", "bond0=eth0,,eth1"}, false},
        {{"a.rep", "--os", "rhel7", "--bond", "bond0="}, false},
        {{"a.rep", "--frobnicate"}, false},
    };
    for (auto& c : cases) {
        CheckOptions o;
        std::string error;
        std::string shown;
        for (auto& a : c.args) shown += a + " ";
        EXPECT_EQ(parseCheckOptions(c.args, o, error), c.ok) << shown << error;
    }
}
