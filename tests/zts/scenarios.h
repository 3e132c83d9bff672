/* The checks the host runs, one per process. */
#ifndef ZTS_SCENARIOS_H
#define ZTS_SCENARIOS_H

#include <functional>
#include <string>
#include <vector>

namespace zts {

struct Options {
    std::string vynbase;               /* path of vynbase.so */
    std::string vyntest;               /* path of vyntest.so */
    std::string scripts;               /* tests/zts/php */
    std::string log_level = "warning"; /* vynbase.log_level given in the host's settings */
    unsigned threads = 8;              /* mixed load: threads running at once */
    unsigned requests = 2000;          /* mixed load: requests per thread slot */
    unsigned cycles = 3;               /* restarts: engine start-ups */
    unsigned seed = 1;
    std::string only; /* mixed load: comma-separated snippet names, empty for all */
};

/* What a scenario reports: empty `failure` when it passed, and lines
 * describing what ran. */
struct Outcome {
    std::string failure;
    std::vector<std::string> details;
};

using Scenario = Outcome (*)(const Options &);

Outcome scenario_connections(const Options &options);
Outcome scenario_settings(const Options &options);
/* Requests as a user and as nobody in turns: nothing of one reaches the next. */
Outcome scenario_identities(const Options &options);
Outcome scenario_log_bridge(const Options &options);
Outcome scenario_mixed_load(const Options &options);
Outcome scenario_restarts(const Options &options);
/* Runs requests on the networked cluster of VYN_ZTS_URI for `cycles` seconds. */
Outcome scenario_networked(const Options &options);

/* The host's settings: error display, leak reports, the two modules. */
std::string host_ini(const Options &options);

/* Starts the engine, runs `body`, shuts the modules down and checks that no
 * client handle or allocation is left and nothing was printed outside a
 * request. */
Outcome with_engine(const Options &options, const std::function<Outcome()> &body);
std::string after_module_shutdown();

} // namespace zts

#endif
