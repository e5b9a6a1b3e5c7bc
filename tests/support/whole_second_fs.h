#pragma once
// A file system that keeps whole seconds (a real ext4 made with 128-byte
// inodes in an image file, loop-mounted while the object lives; FAT, exFAT
// and some network file systems keep times as coarse), for the tests of what
// a change in the same second as the last one leaves unseen.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/test_paths.h"

namespace testing_support {

// A 16 MiB ext4 of 128-byte inodes (whole-second times) made in an image
// file and loop-mounted while the object lives.
class WholeSecondFileSystem {
public:
    // Empty when mounted; else why it could not be.
    std::string mount() {
        if (::geteuid() != 0) return "mounting a file system needs root";
        if (::access("/dev/loop-control", F_OK) != 0) return "no loop devices here (/dev/loop-control)";
        std::string out;
        if (!runCommand("command -v mkfs.ext4 || test -x /sbin/mkfs.ext4 || test -x /usr/sbin/mkfs.ext4", out))
            return "mkfs.ext4 is not installed";
        const std::string base = makeTempFolder("whole_second_fs");
        ::chmod(base.c_str(), 0755);  // other users of a test reach the mount
        image_ = base + "fs.img";
        root = base + "mnt/";
        std::filesystem::create_directory(root);
        { std::ofstream(image_).flush(); }
        std::filesystem::resize_file(image_, 16 << 20);
        if (!runCommand("PATH=$PATH:/sbin:/usr/sbin mkfs.ext4 -q -F -I 128 " + shellQuoted(image_), out))
            return "mkfs.ext4 -I 128 failed: " + out;
        if (!runCommand("mount -o loop " + shellQuoted(image_) + " " + shellQuoted(root), out))
            return "the loop mount was refused: " + out;
        mounted_ = true;
        return {};
    }
    void unmount() {
        if (!mounted_) return;
        std::string out;
        if (!runCommand("umount " + shellQuoted(root), out))
            (void)runCommand("umount -l " + shellQuoted(root), out);
        mounted_ = false;
    }
    ~WholeSecondFileSystem() {
        unmount();
        if (!image_.empty()) std::filesystem::remove(image_);
    }
    std::string root;

private:
    // A command's output and whether it ended with status 0.
    static bool runCommand(const std::string& command, std::string& output) {
        int exitCode = -1;
        output = outputOf(command + " 2>&1", &exitCode);
        return exitCode == 0;
    }
    static std::string shellQuoted(const std::string& s) { return "'" + s + "'"; }

    std::string image_;
    bool mounted_ = false;
};

}  // namespace testing_support
