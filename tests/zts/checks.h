/* What the scenarios look at: the client's recorded calls, the process's
 * standard error, and request output. */
#ifndef ZTS_CHECKS_H
#define ZTS_CHECKS_H

#include <cstdint>
#include <string>
#include <vector>

namespace zts {

struct ClientCall {
    std::string function;
    uint64_t thread = 0;
    uint32_t result = 0;
    uint64_t handle = 0; /* serial of the handle argument, 0 without one */
    std::string text;    /* the uri or alias argument, if any */
};

/* Calls recorded so far, oldest first; only those of `thread` unless 0. */
std::vector<ClientCall> client_calls(uint64_t thread = 0);
std::vector<ClientCall> calls_named(const std::vector<ClientCall> &calls, const std::string &name);
/* "fn fn fn", for messages. */
std::string call_names(const std::vector<ClientCall> &calls);

/*
 * The process's standard error, where the debug engine reports leaked request
 * memory and the test kit reports unreleased client buffers. When it is not a
 * regular file it is sent to one, and copied back when the watch ends.
 */
class StderrWatch {
  public:
    void start();
    /* Lines of the engine's leak report written since start(), and, when
     * `kit_lines`, the test kit's lines about unreleased client buffers. */
    std::vector<std::string> findings(bool kit_lines);
    /* Count of the test kit's unreleased-buffer lines since start(). */
    unsigned long kit_line_count();
    void finish();

  private:
    std::vector<std::string> lines();
    int file_ = -1;
    int original_ = -1;
    long long offset_ = 0;
};

std::vector<std::string> split_lines(const std::string &text);
/* A log bridge line: "vyn: MM/DD/YYYY-hh:mm:ss level: text". */
bool is_log_line(const std::string &line);
/* Lines of `output` that contain `needle`. */
unsigned count_containing(const std::string &output, const std::string &needle);
/* The output, shortened and on one line, for a message. */
std::string quote(const std::string &output);

} // namespace zts

#endif
