#pragma once
// The show log: one text file per run, written line by line from any thread.
// The process holds at most one open log, behind a mutex that is always the innermost lock.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace logfile {

// The new file's path, or the system's error text ("... (os error N)").
struct Started {
    std::optional<std::filesystem::path> path;
    std::string error;
};

// Creates the folder, a new file named by the local time ("%Y-%m-%d_%H-%M-%S.log", "_2", "_3", ...
// on a clash), writes the header line and installs it as the open log (closing an earlier one).
// Then keeps the newest `keep` ".log" files of the folder by name; the new file is never deleted.
Started start(const std::filesystem::path& folder, size_t keep, std::string_view header);
// The same with the clock reading given (the file name's stamp).
Started start_at(const std::filesystem::path& folder, size_t keep, std::string_view header,
                 std::chrono::system_clock::time_point now);

// One line: "HH:MM:SS.mmm", the tag padded to 4, the text with continuation lines indented by 20.
// Does nothing when no log is open; write errors are ignored.
void write(std::string_view tag, std::string_view text);

// Writes the closing line in the current language and closes the log.
void finish();

// "HH:MM:SS.mmm" in local time.
std::string clock_text(std::chrono::system_clock::time_point t);
// "%Y-%m-%d_%H-%M-%S" in local time.
std::string file_stamp(std::chrono::system_clock::time_point t);

}  // namespace logfile
