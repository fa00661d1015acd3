#pragma once
// External programs: run one for its exit status or a captured output stream, or start one detached
// so that it outlives this process. Programs are always given as an argument vector with an
// absolute path first; no shell reads the arguments. Tests use RecordingProcesses, or the system
// layer with small scripts standing in for the tools.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "result.h"

namespace platform {

// The external programs the program runs, by absolute path, in one place.
struct Tools {
    std::string ditto;     // unpacks an update archive
    std::string codesign;  // checks a bundle's signature and reads its signing team
    std::string plutil;    // reads a bundle's version
    std::string sh;        // runs the update's swap program
    std::string open;      // opens an address in the browser, a folder in the file manager (or an
                           // application, on macOS)
    friend bool operator==(const Tools&, const Tools&) = default;
};

// The system's tools: macOS's own paths there; elsewhere the same paths except the browser opener
// (xdg-open). The macOS tools are missing elsewhere: running them fails as "cannot be started".
const Tools& system_tools();

// Which of the program's output streams comes back; the others go to the null device.
enum class Capture : uint8_t { None, Stdout, Stderr };

struct RunResult {
    int status = -1;     // the exit status; -1 when a signal ended the program
    std::string output;  // the captured stream (at most CAPTURE_LIMIT bytes of it)
    friend bool operator==(const RunResult&, const RunResult&) = default;
};

inline constexpr size_t CAPTURE_LIMIT = 1 << 20;

template <class T>
using Result = result::Result<T, std::string>;

class Processes {
public:
    virtual ~Processes() = default;
    // Runs `argv` (argv[0] is the program's path) with the null device as standard input, waits
    // for it and gives its exit status and the captured stream; the system's error text when it
    // cannot be started.
    virtual Result<RunResult> run(const std::vector<std::string>& argv, Capture capture) = 0;
    // Starts `argv` with null standard streams in a process group of its own and does not wait for
    // it (its exit status is taken in the background whenever it ends, so it leaves no zombie);
    // none when it started, else the system's error text.
    virtual std::optional<std::string> start_detached(const std::vector<std::string>& argv) = 0;
};

// Processes of the operating system (posix_spawn).
std::shared_ptr<Processes> system_processes();

// Asks the system to open a web address in the browser (a new tab where the browser does so).
// None when the opener started; else its error text.
std::optional<std::string> open_url(Processes& processes, const std::string& url);

// A stand-in that runs nothing: every call is kept, and `run` takes the next scripted answer
// (none left: exit status 0 with no output).
class RecordingProcesses final : public Processes {
public:
    struct Call {
        std::vector<std::string> argv;
        bool detached = false;
        Capture capture = Capture::None;
        friend bool operator==(const Call&, const Call&) = default;
    };

    std::vector<Call> calls;
    std::deque<Result<RunResult>> answers;
    std::optional<std::string> detached_error;

    Result<RunResult> run(const std::vector<std::string>& argv, Capture capture) override;
    std::optional<std::string> start_detached(const std::vector<std::string>& argv) override;
};

}  // namespace platform
