#pragma once
// Seeded damage for the malformed-input tests: valid bytes with a few random
// edits, or plain random bytes. The same seed gives the same cases.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

namespace testing_support {

inline std::string randomBytes(std::mt19937& gen, std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// Up to `maxEdits` edits of `bytes`: a byte replaced (often by one of the
// characters that steer the reader, `steering`), a bit flipped, a byte put in,
// a run cut out, or the end cut off.
inline std::string damageBytes(std::mt19937& gen, std::string bytes, std::string_view steering, int maxEdits = 6) {
    const int edits = 1 + static_cast<int>(gen() % static_cast<unsigned>(maxEdits));
    for (int e = 0; e < edits; ++e) {
        const std::size_t at = bytes.empty() ? 0 : gen() % bytes.size();
        const char pick = steering.empty() || gen() % 3 == 0 ? static_cast<char>(gen() & 0xFF)
                                                               : steering[gen() % steering.size()];
        switch (gen() % 5) {
            case 0:
                if (!bytes.empty()) bytes[at] = pick;
                break;
            case 1:
                if (!bytes.empty()) bytes[at] = static_cast<char>(bytes[at] ^ (1 << (gen() % 8)));
                break;
            case 2: bytes.insert(at, 1, pick); break;
            case 3: bytes.erase(at, 1 + gen() % 8); break;
            default: bytes.resize(at); break;
        }
    }
    return bytes;
}

// Seeded choices for building damaged inputs: a number up to n, an item of a
// table, a run of random bytes. Tests add their own input builders on top.
struct RandomChoices {
    std::mt19937 rng;
    explicit RandomChoices(unsigned seed) : rng(seed) {}
    int upTo(int n) { return std::uniform_int_distribution<int>(0, n)(rng); }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[static_cast<std::size_t>(upTo(static_cast<int>(N) - 1))];
    }
    // Up to `maxLength` bytes of any value.
    std::string bytes(int maxLength) {
        std::string s(static_cast<std::size_t>(upTo(maxLength)), '\0');
        for (char& c : s) c = static_cast<char>(upTo(255));
        return s;
    }
};

// `rounds` times BB_FUZZ_SCALE when that is set: a longer local campaign
// without a change to the tests.
inline int fuzzRounds(int rounds) {
    const char* text = std::getenv("BB_FUZZ_SCALE");
    const int scale = text ? std::atoi(text) : 0;
    return scale > 1 ? rounds * scale : rounds;
}

}  // namespace testing_support
