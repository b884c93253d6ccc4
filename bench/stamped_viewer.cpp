// The program with one addition for the pacing benchmark: the pause takes a
// stamp of the monotonic clock as each wait ends, and at the exit the stamps
// go to the file that VARNOOK_PAUSE_STAMPS names, one line each: the pause's
// length in ms and the stamp in ns.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "terminal/monotonic_pause.h"
#include "program.h"

namespace {

using namespace varnook;

// Waits as the program's pause does, then notes when the wait ended.
class StampingPause final : public Pause {
public:
    explicit StampingPause(Pause& pause) : pause_(pause) { stamps_.reserve(1 << 16); }

    void pause_ms(unsigned milliseconds) override {
        pause_.pause_ms(milliseconds);
        if (stamps_.size() < stamps_.capacity()) stamps_.push_back({milliseconds, monotonic_now_ns()});
    }

    // Writes the stamps to the file VARNOOK_PAUSE_STAMPS names, if any.
    void save() const {
        const char* path = std::getenv("VARNOOK_PAUSE_STAMPS");
        if (path == nullptr) return;
        std::FILE* file = std::fopen(path, "w");
        if (file == nullptr) return;
        for (const Stamp& stamp : stamps_) std::fprintf(file, "%u %lld\n", stamp.milliseconds, stamp.end_ns);
        std::fclose(file);
    }

private:
    struct Stamp {
        unsigned milliseconds;
        long long end_ns;
    };
    Pause& pause_;
    std::vector<Stamp> stamps_;
};

}  // namespace

int main(int argc, char** argv) {
    std::optional<StampingPause> stamping;
    ProgramOptions options;
    options.pause = [&stamping](Pause& own) -> Pause& { return stamping.emplace(own); };
    options.before_end = [&stamping](int) {
        if (stamping) stamping->save();
    };
    run_program(argc, argv, options);
}
