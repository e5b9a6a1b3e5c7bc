/*
 * Tells where this process runs, the boot and the process-id namespace, writes that into a mark,
 * reads marks back and judges whether a mark's maker has ended. placeHere joins the boot id, cut
 * to 16 lowercase hex digits, with the namespace inode, which it reads again at every call.
 * makerMark builds a mark from it, makerNamed parses one, and makerEnded compares the parsed place
 * with placeHere and with bootSecond. It probes the process id only when both the boot and the
 * namespace match. setBootSecond swaps in a test's boot second through the atomic that bootSecond
 * reads first.
 */
#include "platform/files/process_place.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// When this boot began (seconds since 1970), 0 unknown; a test's own when
// it set one.
std::atomic<std::int64_t> g_bootSecondSet{0};

std::int64_t bootSecond() {
    // A test's value wins at every call; otherwise the "btime" line of /proc/stat is read once,
    // and the result is 0 when the line is missing.
    if (const std::int64_t set = g_bootSecondSet.load()) return set;
    static const std::int64_t second = [] {
        std::int64_t found = 0;
        if (std::FILE* f = std::fopen("/proc/stat", "re")) {
            char line[256];
            while (std::fgets(line, sizeof line, f))
                if (std::strncmp(line, "btime ", 6) == 0) found = std::atoll(line + 6);
            std::fclose(f);
        }
        return found;
    }();
    return second;
}

// The end of the digits (hexadecimal ones with `hex`) from `at`; null when
// there is none.
const char* digitsUpTo(const char* at, bool hex) {
    const char* c = at;
    while (*c && (hex ? std::isxdigit(static_cast<unsigned char>(*c)) != 0 : (*c >= '0' && *c <= '9'))) ++c;
    // For "123~4" this returns the pointer to '~'; for "~4" it returns null.
    return c == at ? nullptr : c;
}

// Whether no process of this id runs in this namespace (its id may have
// been taken since: then it counts as running).
bool noSuchProcess(pid_t pid) { return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

const std::string& bootIdText() {
    static const std::string text = [] {
        std::string read;
        const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return read;
        char bytes[64] = {};
        // At most 63 bytes; the zero-filled buffer keeps the text terminated.
        const ssize_t n = ::read(fd, bytes, sizeof bytes - 1);
        ::close(fd);
        if (n > 0) read.assign(bytes, static_cast<std::size_t>(n));
        return read;
    }();
    return text;
}

std::uint64_t pidNamespaceInode() {
    struct stat st {};
    if (::stat("/proc/self/ns/pid", &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_ino);
}

MakerPlace placeHere() {
    // Dashes and the newline are skipped and letters lowered; fewer than 16 hex digits gives "0".
    static const std::string boot = [] {
        std::string digits;
        for (const char c : bootIdText())
            if (digits.size() < 16 && std::isxdigit(static_cast<unsigned char>(c)))
                digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return digits.size() == 16 ? digits : std::string("0");
    }();
    MakerPlace place;
    place.boot = boot;
    place.pidNamespace = pidNamespaceInode();
    return place;
}

// For example, pid 1234 and number 7 give "1234~7~<namespace inode>-<16 hex digits>".
std::string makerMark(std::uint64_t number) {
    const MakerPlace here = placeHere();
    return std::to_string(::getpid()) + "~" + std::to_string(number) + "~" + std::to_string(here.pidNamespace) + "-" +
           here.boot;
}

NamedMaker makerNamed(const char* rest) {
    NamedMaker m;
    const char* pidEnd = digitsUpTo(rest, false);
    // At most 9 pid digits, so strtol's value always fits pid_t.
    if (!pidEnd || *pidEnd != '~' || pidEnd - rest > 9) return m;
    const long pid = std::strtol(rest, nullptr, 10);
    const char* numberEnd = digitsUpTo(pidEnd + 1, false);
    // A pid of 0, as in "0~5", is refused.
    if (pid <= 0 || !numberEnd) return m;
    // After the number, '~' starts the place, the string's end marks the older form, and anything
    // else is refused.
    if (*numberEnd == '~') {
        const char* nsEnd = digitsUpTo(numberEnd + 1, false);
        if (!nsEnd || *nsEnd != '-') return m;
        const char* bootEnd = digitsUpTo(nsEnd + 1, true);
        if (!bootEnd || *bootEnd != '\0') return m;
        m.placed = true;
        m.place.pidNamespace = std::strtoull(numberEnd + 1, nullptr, 10);
        m.place.boot.assign(nsEnd + 1, bootEnd);
    } else if (*numberEnd != '\0') {
        return m;
    }
    m.pid = static_cast<pid_t>(pid);
    return m;
}

bool makerEnded(const NamedMaker& maker, const struct stat& st) {
    const MakerPlace here = placeHere();
    const std::int64_t boot = bootSecond();
    // Only when the boot second is known: a name whose status last changed before it dates from an
    // earlier boot.
    const bool beforeThisBoot = boot > 0 && static_cast<std::int64_t>(st.st_ctim.tv_sec) < boot;
    if (!maker.placed) return beforeThisBoot || noSuchProcess(maker.pid);
    if (maker.place.boot != here.boot && beforeThisBoot) return true;
    // A boot that cannot be told ("0") is no proof of this machine either:
    // a maker elsewhere sharing the folder has the same first namespace.
    if (maker.place.boot != here.boot || maker.place.boot == "0") return false;
    if (maker.place.pidNamespace == 0 || maker.place.pidNamespace != here.pidNamespace) return false;
    return noSuchProcess(maker.pid);
}

// Returns the previous value; passing 0 goes back to the system's own boot second.
std::int64_t setBootSecond(std::int64_t second) { return g_bootSecondSet.exchange(second); }

}  // namespace platform
