// The fuzz targets' driver where libFuzzer is not at hand (the GCC build with the address and
// undefined-behaviour sanitizers that CI runs): every seed first, then mutations of the seeds
// (bytes changed, inserted, removed, runs copied within an input or from another seed) until
// the time is up. The random sequence is fixed by -seed, so a run can be repeated. When a
// sanitizer ends the process, the input that did it is written to the artifact prefix.
//
// Usage: fuzz_KIND [-max_total_time=SECONDS] [-seed=N] [-max_len=BYTES] [-artifact_prefix=PATH] SEED_DIR...
#include <sanitizer/common_interface_defs.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes* running = nullptr;
std::string artifactPrefix = "./";

void saveRunningInput()
{
    if (!running)
        return;
    const std::string path = artifactPrefix + "crash-input";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(running->data(), 1, running->size(), f);
        std::fclose(f);
        std::fprintf(stderr, "fuzz: the input that ended the run is in %s (%zu bytes)\n", path.c_str(), running->size());
    }
}

void run(const Bytes& input)
{
    running = &input;
    LLVMFuzzerTestOneInput(input.data(), input.size());
    running = nullptr;
}

Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes that often mean something to a parser: ends of ranges, signs, separators, quotes.
constexpr std::uint8_t kInteresting[] = {0x00, 0x01, 0x7f, 0x80, 0xff, '0', '9', '-', '"', ';', ',', '<', '>', '\n', '\r'};

Bytes mutate(Bytes b, const std::vector<Bytes>& seeds, std::mt19937_64& rng, std::size_t maxLen)
{
    const auto below = [&rng](std::size_t n) { return n == 0 ? 0 : std::size_t(rng() % n); };
    const int steps = 1 + int(below(8));
    for (int s = 0; s < steps; ++s) {
        switch (below(6)) {
        case 0: // one byte changed
            if (!b.empty())
                b[below(b.size())] = std::uint8_t(rng());
            break;
        case 1: // one bit flipped
            if (!b.empty())
                b[below(b.size())] ^= std::uint8_t(1u << below(8));
            break;
        case 2: // a meaningful byte inserted
            b.insert(b.begin() + std::ptrdiff_t(below(b.size() + 1)), kInteresting[below(std::size(kInteresting))]);
            break;
        case 3: { // a run removed
            if (b.empty())
                break;
            const std::size_t at = below(b.size());
            const std::size_t n = 1 + below(std::min<std::size_t>(b.size() - at, 64));
            b.erase(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + n));
            break;
        }
        case 4: { // a run of another seed (or of itself) copied in
            const Bytes& from = seeds[below(seeds.size())];
            if (from.empty())
                break;
            const std::size_t at = below(from.size());
            const std::size_t n = 1 + below(std::min<std::size_t>(from.size() - at, 256));
            b.insert(b.begin() + std::ptrdiff_t(below(b.size() + 1)), from.begin() + std::ptrdiff_t(at),
                     from.begin() + std::ptrdiff_t(at + n));
            break;
        }
        default: // a 32-bit field set to an edge value (lengths and offsets of binary formats)
            if (b.size() >= 4) {
                static constexpr std::uint32_t edges[] = {0, 1, 0x7fffffff, 0x80000000, 0xffffffff, 0xfffe};
                const std::uint32_t v = edges[below(std::size(edges))];
                std::memcpy(b.data() + below(b.size() - 3), &v, 4);
            }
            break;
        }
    }
    if (b.size() > maxLen)
        b.resize(maxLen);
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    double seconds = 10;
    std::uint64_t seed = 1;
    std::size_t maxLen = 65536;
    std::vector<Bytes> seeds;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto option = [&a](const char* name, std::string& value) {
            const std::string prefix = std::string("-") + name + "=";
            if (a.rfind(prefix, 0) != 0)
                return false;
            value = a.substr(prefix.size());
            return true;
        };
        std::string v;
        if (option("max_total_time", v))
            seconds = std::stod(v);
        else if (option("seed", v))
            seed = std::stoull(v);
        else if (option("max_len", v))
            maxLen = std::stoull(v);
        else if (option("artifact_prefix", v))
            artifactPrefix = v;
        else if (!a.empty() && a[0] == '-')
            continue; // a libFuzzer option this driver does not use
        else if (std::filesystem::is_directory(a)) {
            for (const auto& entry : std::filesystem::directory_iterator(a))
                if (entry.is_regular_file())
                    seeds.push_back(readFile(entry.path()));
        } else {
            seeds.push_back(readFile(a));
        }
    }
    if (seeds.empty())
        seeds.emplace_back();
    __sanitizer_set_death_callback(saveRunningInput);

    for (const Bytes& s : seeds)
        run(s);
    std::mt19937_64 rng(seed);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::uint64_t runs = seeds.size();
    while (std::chrono::steady_clock::now() < until) {
        for (int i = 0; i < 64; ++i, ++runs)
            run(mutate(seeds[rng() % seeds.size()], seeds, rng, maxLen));
    }
    std::printf("fuzz: %llu inputs from %zu seeds in %.0f s (seed %llu), no fault\n",
                static_cast<unsigned long long>(runs), seeds.size(), seconds, static_cast<unsigned long long>(seed));
    return 0;
}
