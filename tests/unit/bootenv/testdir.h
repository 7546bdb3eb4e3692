// A scratch directory for one test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

class TestDir {
public:
    TestDir() {
        // mkdtemp replaces the X's in place, so the template must be a writable array.
        char tmpl[] = "/tmp/bootenv_testXXXXXX";
        const char* d = ::mkdtemp(tmpl);
        path_ = d ? d : "";
    }
    ~TestDir() {
        // With an error code remove_all reports failure without throwing, which a destructor must
        // not do.
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    std::string write(const std::string& name, const std::string& data, mode_t mode = 0644) const {
        std::string p = *this / name;
        // The temporary stream closes at the end of this statement, so the data is written before
        // the mode is set. Missing parent directories are not created.
        std::ofstream(p, std::ios::binary) << data;
        ::chmod(p.c_str(), mode);
        return p;
    }
    static std::string read(const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // A socket file: it exists, but open() refuses it even for root.
    std::string socketFile(const std::string& name) const {
        std::string p = *this / name;
        int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // The structure starts zeroed and its last byte is left alone, so the name stays
        // terminated. If bind fails, the caller gets an empty string.
        p.copy(a.sun_path, sizeof a.sun_path - 1);
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) p.clear();
        ::close(s);
        return p;
    }

private:
    std::string path_;
};
