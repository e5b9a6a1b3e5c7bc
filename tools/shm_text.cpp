// A second and third process for the shared-memory text tests, holding and
// reading texts through the framework's own calls:
//   shmtext hold NAME SIZE TEXT  writes TEXT, prints "held", keeps the block
//                                until its standard input ends, then exits
//   shmtext read NAME SIZE       prints "[" + the block's text + "]"
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/shared_memory_text.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: shmtext hold NAME SIZE TEXT | read NAME SIZE\n");
        return 2;
    }
    const std::string mode = argv[1];
    const std::string name = argv[2];
    std::int32_t size = 0;
    std::from_chars(argv[3], argv[3] + std::strlen(argv[3]), size);
    if (mode == "hold" && argc >= 5) {
        foundation::WriteSharedMemoryText(name, argv[4], size);
        std::printf("held\n");
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        return 0;  // the block is given up on the way out
    }
    if (mode == "read") {
        std::printf("[%s]", foundation::ReadSharedMemoryText(name, size).c_str());
        return 0;
    }
    return 2;
}
