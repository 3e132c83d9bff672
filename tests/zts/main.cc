/*
 * vyn-zts-host: runs one scenario on a threaded engine and reports it.
 *
 *   vyn-zts-host --scenario NAME --vynbase SO --vyntest SO --scripts DIR
 *                [--threads N] [--requests N] [--cycles N] [--seed N]
 *                [--only SNIPPET,...]   (mixed load: run only these snippets)
 *
 * Prints what ran, then "ok" or "FAILED: why" as the last line; exits 0 only
 * when the scenario passed and the process's standard error holds no leak
 * report of the engine or the test kit.
 */
#include "checks.h"
#include "scenarios.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

int usage(const char *why) {
    fprintf(stderr, "vyn-zts-host: %s\n", why);
    fprintf(
        stderr,
        "usage: vyn-zts-host --scenario connections|settings|identities|log|load|restart|networked "
        "--vynbase SO --vyntest SO --scripts DIR [--threads N] [--requests N] "
        "[--cycles N] [--seed N] [--only SNIPPET,...]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    const std::map<std::string, zts::Scenario> scenarios = {
        {"connections", zts::scenario_connections}, {"settings", zts::scenario_settings},
        {"log", zts::scenario_log_bridge},          {"load", zts::scenario_mixed_load},
        {"restart", zts::scenario_restarts},        {"networked", zts::scenario_networked},
        {"identities", zts::scenario_identities},
    };
    zts::Options options;
    std::string name;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        std::string value = argv[i + 1];
        if (flag == "--scenario") {
            name = value;
        } else if (flag == "--vynbase") {
            options.vynbase = value;
        } else if (flag == "--vyntest") {
            options.vyntest = value;
        } else if (flag == "--scripts") {
            options.scripts = value;
        } else if (flag == "--threads") {
            options.threads = std::strtoul(value.c_str(), nullptr, 10);
        } else if (flag == "--requests") {
            options.requests = std::strtoul(value.c_str(), nullptr, 10);
        } else if (flag == "--cycles") {
            options.cycles = std::strtoul(value.c_str(), nullptr, 10);
        } else if (flag == "--only") {
            options.only = value;
        } else if (flag == "--seed") {
            options.seed = std::strtoul(value.c_str(), nullptr, 10);
        } else {
            return usage(("unknown option " + flag).c_str());
        }
    }
    if (argc % 2 == 0) {
        return usage("options come in pairs");
    }
    auto found = scenarios.find(name);
    if (found == scenarios.end()) {
        return usage("no such scenario");
    }
    if (options.vynbase.empty() || options.vyntest.empty() || options.scripts.empty()) {
        return usage("--vynbase, --vyntest and --scripts are required");
    }

    zts::StderrWatch watch;
    watch.start();
    zts::Outcome outcome = found->second(options);
    /* The test kit's own end-of-request check counts every thread's buffers,
     * so under concurrent requests it also sees other requests' live ones;
     * there the load's own end-of-run count is what decides. */
    bool exact_kit = name != "load";
    std::vector<std::string> findings = watch.findings(exact_kit);
    if (outcome.failure.empty() && !findings.empty()) {
        outcome.failure = "standard error has " + std::to_string(findings.size()) +
                          " leak report line(s), first: " + findings.front();
    }
    if (!exact_kit) {
        outcome.details.push_back("test kit end-of-request lines seen under concurrency: " +
                                  std::to_string(watch.kit_line_count()));
    }
    watch.finish();
    for (const std::string &line : outcome.details) {
        printf("%s\n", line.c_str());
    }
    if (outcome.failure.empty()) {
        printf("ok\n");
        return 0;
    }
    printf("FAILED: %s\n", outcome.failure.c_str());
    return 1;
}
