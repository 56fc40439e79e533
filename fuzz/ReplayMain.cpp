// Replays inputs through a fuzz target built without libFuzzer: every file
// named on the command line, and every regular file below every folder named
// (in name order), is handed once to LLVMFuzzerTestOneInput. With --orders
// the inputs are handed over three times in one process: in name order,
// reversed, and shuffled (the shuffle's seed is printed; --seed N repeats
// it), as libFuzzer hands a target one input after another: what one input
// leaves behind meets the others before and after it. Each pass is printed
// before it starts. Each input has a time limit (--timeout SECONDS, 25
// unless given): an input that runs longer ends the program with its name.
// Exit status 0 when every input ran; 2 when a path named is neither a file
// nor a folder, or when no input was found at all (a corpus that is missing
// or empty tests nothing); a crash or a failed property ends the program as
// it would under libFuzzer.

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

char currentInput[4096];

void timedOut(int) {
    static const char text[] = "fuzz replay: time limit exceeded on ";
    (void)!write(STDERR_FILENO, text, sizeof text - 1);
    (void)!write(STDERR_FILENO, currentInput, strlen(currentInput));
    (void)!write(STDERR_FILENO, "\n", 1);
    _exit(70);
}

// The inputs at PLACE; none when it is neither a file nor a folder.
std::optional<std::vector<std::filesystem::path>> inputsOf(const std::filesystem::path& place) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    if (std::filesystem::is_regular_file(place, error)) return std::vector<std::filesystem::path>{place};
    if (!std::filesystem::is_directory(place, error)) return std::nullopt;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(place, error))
        if (entry.is_regular_file(error)) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

// Hands each of INPUTS to the target in turn, each within TIMEOUT seconds;
// false when one cannot be read.
bool replay(const std::vector<std::filesystem::path>& inputs, unsigned timeout) {
    for (const auto& input : inputs) {
        std::ifstream file(input, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (!file.good() && !file.eof()) {
            std::fprintf(stderr, "fuzz replay: cannot read %s\n", input.c_str());
            return false;
        }
        std::snprintf(currentInput, sizeof currentInput, "%s", input.c_str());
        alarm(timeout);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        alarm(0);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    unsigned timeout = 25;
    bool orders = false;
    std::optional<unsigned long> seed;
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--timeout" && i + 1 < argc) {
            timeout = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
            continue;
        }
        if (arg == "--orders") {
            orders = true;
            continue;
        }
        if (arg == "--seed" && i + 1 < argc) {
            seed = std::strtoul(argv[++i], nullptr, 10);
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            std::printf(
                "usage: %s [--timeout SECONDS] [--orders [--seed N]] FILE-OR-FOLDER...\n"
                "Hands every file (folders: every file below them) to the fuzz target once;\n"
                "with --orders in name order, reversed and shuffled, in one process.\n",
                argv[0]);
            return 0;
        }
        const auto found = inputsOf(arg);
        if (!found) {
            std::fprintf(stderr, "fuzz replay: %s is no file or folder\n", arg.c_str());
            return 2;
        }
        inputs.insert(inputs.end(), found->begin(), found->end());
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "fuzz replay: no inputs to replay\n");
        return 2;
    }
    std::signal(SIGALRM, timedOut);
    if (!orders) {
        if (!replay(inputs, timeout)) return 2;
        std::printf("%zu inputs replayed\n", inputs.size());
        return 0;
    }
    const unsigned long shuffleSeed = seed.value_or(std::random_device()());
    std::vector<std::filesystem::path> reversed(inputs.rbegin(), inputs.rend()), shuffled = inputs;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(shuffleSeed));
    const std::pair<std::string, const std::vector<std::filesystem::path>*> passes[] = {
        {"in name order", &inputs},
        {"reversed", &reversed},
        {"shuffled (--seed " + std::to_string(shuffleSeed) + ")", &shuffled}};
    for (const auto& [order, pass] : passes) {
        std::printf("fuzz replay: %zu inputs %s\n", pass->size(), order.c_str());
        std::fflush(stdout);
        if (!replay(*pass, timeout)) return 2;
    }
    std::printf("%zu inputs replayed in three orders\n", inputs.size());
    return 0;
}
