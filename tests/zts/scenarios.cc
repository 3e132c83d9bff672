/* Connections, settings, the log bridge and restarts, each driven step by
 * step over a few engine threads so that every check is exact. */
#include "scenarios.h"
#include "checks.h"
#include "engine.h"

#include <vyn_test.h>

#include <dlfcn.h>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>

namespace zts {

// Builds the ini text both with_engine and scenario_restarts start the engine with. Errors go to
// the output as plain text, with no HTML, log or buffering in between, so a stray warning breaks a
// check that compares a request's output exactly. No time limit applies, which leaves requests
// free to sit in a pause. vynbase.persistent is not set here, so the "1" that the settings checks
// expect is the module's own default. Paths and level are inserted as they are and must not
// contain a newline.
std::string host_ini(const Options &options) {
    return "html_errors=0\n"
           "display_errors=1\n"
           "display_startup_errors=1\n"
           "log_errors=0\n"
           "error_reporting=-1\n"
           "report_memleaks=1\n"
           "output_buffering=0\n"
           "implicit_flush=0\n"
           "max_execution_time=0\n"
           "memory_limit=256M\n"
           "extension=" +
           options.vynbase + "\nextension=" + options.vyntest +
           "\nvynbase.log_level=" + options.log_level + "\n";
}

// Returns the first problem found, or an empty string when there is none. Both callers run it
// after engine_module_shutdown and before engine_finish: an idle thread's persistent connection
// may stay open until the module's shutdown, so an earlier call would count it as a leak.
std::string after_module_shutdown() {
    if (uint64_t open = vyn_test_open_handles()) {
        return std::to_string(open) + " client handle(s) still open after module shutdown";
    }
    if (uint64_t live = vyn_test_live_allocations()) {
        return std::to_string(live) + " client allocation(s) still live after module shutdown";
    }
    std::vector<std::string> stray = engine_stray_output();
    if (!stray.empty()) {
        return "the engine printed outside any request: " + quote(stray.front());
    }
    return "";
}

// A failed start returns at once, with neither the body nor any shutdown run. The bodies given to
// it keep their workers as locals, so those are destroyed before the modules shut down.
Outcome with_engine(const Options &options, const std::function<Outcome()> &body) {
    Outcome outcome;
    std::string why;
    if (!engine_start(host_ini(options), why)) {
        outcome.failure = "engine start-up: " + why;
        return outcome;
    }
    outcome = body();
    // connections and settings switch call recording on and leave it on, also on their early
    // returns, so it is switched off here for every body, together with any injections.
    vyn_test_record(0);
    vyn_test_clear_injections();
    engine_module_shutdown();
    // The body's own failure wins. The leak checks run only after a body that passed, since one
    // that stopped half-way would add follow-up errors that hide the first cause.
    if (outcome.failure.empty()) {
        outcome.failure = after_module_shutdown();
    }
    // Runs on the failure path too, so every successful engine_start is paired with a module
    // shutdown and a finish.
    engine_finish();
    return outcome;
}

namespace {

// Quotes without escaping: the text must hold no single quote and no backslash, or the PHP code
// built from it changes meaning. The URIs passed in this file meet that.
std::string php_text(const std::string &text) {
    return "'" + text + "'";
}

/* One connection per thread and URI, reused by later requests, closed when
 * the thread ends. */
Outcome connections() {
    Outcome outcome;
    const std::string uri = "vyn+embedded://scenario-2901";
    const std::string other = "vyn+embedded://scenario-2902";
    // Both clusters name the same URI, so they should share one connection. Setting a key on each
    // makes a client call per object, which shows on later requests which handle each object uses
    // even though no connect happens.
    const std::string two_clusters =
        "$c = new VynCluster(" + php_text(uri) + "); $d = new VynCluster(" + php_text(uri) +
        "); $c->setClusterPublicKey('k'); $d->setClusterPublicKey('k'); echo 'ok';";
    // Handles are counted relative to this value, so ones already open before the first request do
    // not upset the later sums. Recording has to be on before that request, because the handles
    // are learned from its recorded vyn_connect calls.
    const uint64_t base = vyn_test_open_handles();
    vyn_test_record(1);

    Worker a, b;
    uint64_t handle_a = 0, handle_b = 0;
    for (Worker *worker : {&a, &b}) {
        vyn_test_clear_calls();
        std::string output = worker->request(two_clusters);
        if (output != "ok") {
            outcome.failure = "first request printed " + quote(output);
            return outcome;
        }
        std::vector<ClientCall> calls = client_calls(worker->client_thread());
        std::vector<ClientCall> connects = calls_named(calls, "vyn_connect");
        if (connects.size() != 1 || calls_named(calls, "vyn_open_tcp").size() != 1) {
            outcome.failure = "two VynClusters on one URI in a thread's first request made " +
                              call_names(calls) + ", not one connection";
            return outcome;
        }
        // The first list is limited to the worker's own client thread, the second has no such
        // limit. Equal sizes mean that no other thread made a call during this request; the calls
        // were cleared just before it.
        if (client_calls().size() != calls.size()) {
            outcome.failure =
                "a request made client calls on another thread: " + call_names(client_calls());
            return outcome;
        }
        (worker == &a ? handle_a : handle_b) = connects[0].handle;
    }
    if (handle_a == handle_b) {
        outcome.failure = "two threads got the same handle for one URI";
        return outcome;
    }
    // One connection per thread: two workers and one URI give base + 2, although four VynCluster
    // objects were made.
    if (vyn_test_open_handles() != base + 2) {
        outcome.failure = "the same URI on two threads left " +
                          std::to_string(vyn_test_open_handles() - base) + " handles open, not 2";
        return outcome;
    }

    for (int round = 0; round < 5; ++round) {
        for (Worker *worker : {&a, &b}) {
            vyn_test_clear_calls();
            std::string output = worker->request(two_clusters);
            std::vector<ClientCall> calls = client_calls(worker->client_thread());
            // A reused connection shows exactly three calls, all on the handle learned in the
            // first round: one key call for each of the two clusters and one session reset. A new
            // vyn_connect or a vyn_close would push the count past three.
            uint64_t own = worker == &a ? handle_a : handle_b;
            /* The request's end puts the connection back to a fresh state. */
            bool reused = output == "ok" && calls.size() == 3 &&
                          calls_named(calls, "vyn_option_set_cluster_public_key").size() == 2 &&
                          calls_named(calls, "vyn_reset_session").size() == 1 &&
                          calls[0].handle == own && calls[1].handle == own &&
                          calls[2].handle == own;
            if (!reused) {
                outcome.failure = "a later request on the thread printed " + quote(output) +
                                  " and made " + call_names(calls) +
                                  " instead of reusing the thread's connection";
                return outcome;
            }
        }
    }

    /* A second URI on the first thread, so that its end has two to close. */
    vyn_test_clear_calls();
    // Thread a now holds two connections and b one, so base + 3 handles are open. The handle is
    // kept to recognise the second close when a stops.
    std::string output = a.request("$c = new VynCluster(" + php_text(other) + "); echo 'ok';");
    uint64_t handle_other = 0;
    std::vector<ClientCall> connects = calls_named(client_calls(a.client_thread()), "vyn_connect");
    if (output != "ok" || connects.size() != 1) {
        outcome.failure = "a second URI did not get its own connection";
        return outcome;
    }
    handle_other = connects[0].handle;

    /* A thread started later does not see the others' connections. */
    auto c = std::make_unique<Worker>();
    // Cleared after the worker is constructed and before its request, so that the vyn_connect
    // found below belongs to this request. Its handle must differ from those of a and b for the
    // same URI.
    vyn_test_clear_calls();
    output = c->request(two_clusters);
    connects = calls_named(client_calls(c->client_thread()), "vyn_connect");
    if (output != "ok" || connects.size() != 1 || connects[0].handle == handle_a ||
        connects[0].handle == handle_b) {
        outcome.failure = "a new thread did not make its own connection";
        return outcome;
    }
    const uint64_t handle_c = connects[0].handle;

    vyn_test_clear_calls();
    b.stop();
    // Filtering by b's client thread checks where the close happens as well as that it happens: a
    // close made from another thread would leave this list empty.
    std::vector<ClientCall> closes = calls_named(client_calls(b.client_thread()), "vyn_close");
    if (closes.size() != 1 || closes[0].handle != handle_b) {
        outcome.failure = "ending a thread made " + call_names(client_calls()) +
                          " instead of closing its one connection on that thread";
        return outcome;
    }
    // Before b stopped there were four handles: two of a, one of b and one of c. Closing b's
    // leaves base + 3.
    if (vyn_test_open_handles() != base + 3) {
        outcome.failure = "after a thread ended " + std::to_string(vyn_test_open_handles() - base) +
                          " handles are open, not 3";
        return outcome;
    }

    vyn_test_clear_calls();
    output = a.request(two_clusters);
    // Four calls are expected: two key calls on the first URI's connection, then one reset for
    // each of a's two connections. The second URI is not used in this request, yet its connection
    // is reset as well.
    std::vector<ClientCall> calls = client_calls(a.client_thread());
    /* Two connections in the thread's table: both are reset. */
    if (output != "ok" || calls.size() != 4 || calls[0].handle != handle_a ||
        calls_named(calls, "vyn_reset_session").size() != 2) {
        outcome.failure =
            "another thread's end disturbed a thread's connection: " + call_names(calls);
        return outcome;
    }

    vyn_test_clear_calls();
    a.stop();
    closes = calls_named(client_calls(a.client_thread()), "vyn_close");
    // The order in which a thread closes its connections is not part of the rule, so both orders
    // pass. What counts is that each handle is closed exactly once.
    bool both =
        closes.size() == 2 && ((closes[0].handle == handle_a && closes[1].handle == handle_other) ||
                               (closes[1].handle == handle_a && closes[0].handle == handle_other));
    if (!both) {
        outcome.failure = "a thread with two URIs closed " + call_names(closes) + " at its end";
        return outcome;
    }
    c->stop();
    closes = calls_named(client_calls(c->client_thread()), "vyn_close");
    if (closes.size() != 1 || closes[0].handle != handle_c) {
        outcome.failure = "the third thread's end did not close its connection";
        return outcome;
    }
    // With a, b and c all stopped, the count must be back at the starting value. This is checked
    // before the module shutdown, so it shows that the threads' ends did the closing.
    if (vyn_test_open_handles() != base) {
        outcome.failure = std::to_string(vyn_test_open_handles() - base) +
                          " handles are open after every thread ended";
        return outcome;
    }
    outcome.details.push_back(
        "3 threads, 2 URIs, 14 requests; reuse and closing checked per thread");
    return outcome;
}

/* Requests on two threads in turns, as alice and as nobody, on each
 * thread's one persistent connection: no request finds the credentials, the
 * key or the last error an earlier one left on it. */
Outcome identities() {
    Outcome outcome;
    const std::string uri = php_text("vyn+embedded://scenario-2903");
    // This runs at the start of every request, before any credentials are set, so it sees only
    // what an earlier request left. The expected text is "clean none": no last error and alice's
    // credentials not held.
    const std::string look = "$c = new VynCluster(" + uri +
                             "); echo $c->lastError() === '' ? 'clean' : 'left: ' . "
                             "$c->lastError(), vyntest_credentials_held('alice', "
                             "'alice-secret') ? ' held' : ' none';";
    Worker a, b;
    unsigned requests = 0;
    for (int round = 0; round < 6; ++round) {
        for (Worker *worker : {&a, &b}) {
            // Alternates both along the threads and along the rounds. In round 0 thread a is alice
            // and b is nobody; in round 1 (1 + 0) % 2 is 1, so a is nobody, and (1 + 1) % 2 is 0,
            // so b is alice. Each thread thus runs a nobody request after each alice request,
            // except after b's last one in round 5.
            bool as_alice = (round + (worker == &b ? 1 : 0)) % 2 == 0;
            std::string code = look;
            if (as_alice) {
                // The read comes after the credentials and key are set, so the connection is used
                // with them. A VynException is caught to let the request end normally; what
                // matters is the state it leaves, not its result.
                code += "$c->setUserCredentials('alice', 'alice-secret');"
                        "$c->setClusterPublicKey('alice-key');"
                        "try { $c->blob('alice.private." +
                        std::to_string(round) + "')->get(); } catch (VynException $e) {}";
            }
            std::string output = worker->request(code);
            ++requests;
            if (output != "clean none") {
                outcome.failure = "request " + std::to_string(requests) + " found " +
                                  quote(output) + " left by an earlier request";
                return outcome;
            }
            // The script's own look only happens at the next request. This asks from the host as
            // soon as the request has returned, so it also covers the last request, which runs as
            // alice and has no successor.
            if (vyn_test_credentials_held("alice", "alice-secret")) {
                outcome.failure = "the credentials outlived request " + std::to_string(requests);
                return outcome;
            }
        }
    }
    outcome.details.push_back("2 threads, " + std::to_string(requests) +
                              " requests as alice and as nobody in turns");
    return outcome;
}

/* Reads the settings and shows what they do: the log threshold through two
 * lines, persistence through the connects two clusters make. */
std::string settings_probe(const std::string &uri, const std::string &tag) {
    /* The first connection registers the bridge: the clusters come first. */
    return "echo ini_get('vynbase.log_level'), ' ', ini_get('vynbase.persistent'), \"\\n\";"
           "$one = new VynCluster(" +
           php_text(uri) + "); $two = new VynCluster(" + php_text(uri) +
           "); unset($one, $two);"
           "vyntest_log(300, '" +
           tag + " info', [2026, 1, 2, 3, 4, 5]); vyntest_log(400, '" + tag +
           " warning', [2026, 1, 2, 3, 4, 5]);";
}

/* What a probe must show for the host's settings. */
std::string check_configured(const Options &options, Worker &worker, const std::string &output,
                             const std::string &tag, unsigned expected_connects,
                             const std::string &who) {
    std::vector<std::string> lines = split_lines(output);
    // The first line of a probe is "level persistent", so the default options give "warning 1".
    std::string expected = options.log_level + " 1";
    if (lines.empty() || lines[0] != expected) {
        return who + " read " + quote(output) + " instead of \"" + expected + "\"";
    }
    // The probe logs one line at 300 and one at 400. Only the second may appear, which fits a
    // configured threshold between the two, such as the default "warning"; a host level of "info"
    // or "panic" would fail here.
    if (count_containing(output, tag + " info") != 0 ||
        count_containing(output, "warning: " + tag + " warning") != 1) {
        return who + " did not print at the configured threshold: " + quote(output);
    }
    std::vector<ClientCall> calls = client_calls(worker.client_thread());
    // With persistence on, the probe's two clusters make one connect on a thread's first use of
    // the URI and none later, and unsetting them closes nothing. With it off, each cluster would
    // connect and close for itself, giving two of both.
    unsigned connects = calls_named(calls, "vyn_connect").size();
    if (connects != expected_connects || !calls_named(calls, "vyn_close").empty()) {
        return who + " made " + call_names(calls) + ": persistence is not on";
    }
    return "";
}

Outcome settings(const Options &options) {
    Outcome outcome;
    const std::string uri = "vyn+embedded://scenario-2911";
    // Clears the recorded calls first, so the connect count covers this one request. The caller
    // passes how many connects it expects: 1 if the thread has no persistent connection to the URI
    // yet, 0 if it has.
    auto probe = [&](Worker &worker, const std::string &tag, unsigned connects,
                     const std::string &who) {
        vyn_test_clear_calls();
        std::string output = worker.request(settings_probe(uri, tag));
        return check_configured(options, worker, output, tag, connects, who);
    };
    vyn_test_record(1);
    Worker a, b;
    // Besides checking the defaults, this gives b its persistent connection, which is why the next
    // probe of b expects 0 connects.
    outcome.failure = probe(b, "B0", 1, "a thread's first request");
    if (!outcome.failure.empty()) {
        return outcome;
    }

    /* One thread changes both settings and stays inside its request. */
    a.begin("ini_set('vynbase.log_level', 'detailed'); ini_set('vynbase.persistent', '0');"
            "zts_pause('changed');" +
            settings_probe(uri, "A"));
    // From here until a.resume(), a stays inside its request with both settings changed. The
    // probes of b and of the new thread c run in that window; without the wait they could run
    // before the change and prove nothing.
    if (a.wait_pause() != "changed") {
        outcome.failure = "the changing request did not reach its pause: " + quote(a.finish());
        return outcome;
    }
    outcome.failure = probe(b, "B1", 0, "a running thread, while another changed both");
    if (!outcome.failure.empty()) {
        return outcome;
    }
    // Constructed only now, so the thread takes its settings while a's differ from the host's. It
    // must start from the host's values and make its own connection.
    auto c = std::make_unique<Worker>();
    outcome.failure = probe(*c, "C", 1, "a thread started while another changed both");
    if (!outcome.failure.empty()) {
        return outcome;
    }

    /* The changed thread still has its own values, and they act. */
    vyn_test_clear_calls();
    // The probe part of a's script runs after the pause, so it reads the settings after b and c
    // have worked with theirs. It must show "detailed 0", print the info line that the others
    // suppress, and make two connects and two closes, one pair for each cluster.
    a.resume();
    std::string output = a.finish();
    std::vector<ClientCall> calls = client_calls(a.client_thread());
    if (split_lines(output).empty() || split_lines(output)[0] != "detailed 0" ||
        count_containing(output, "info: A info") != 1 ||
        calls_named(calls, "vyn_connect").size() != 2 ||
        calls_named(calls, "vyn_close").size() != 2) {
        outcome.failure = "the changing thread lost its own settings: " + quote(output) + ", " +
                          call_names(calls);
        return outcome;
    }

    /* The other way round, with the reading thread inside a request while the
     * other one changes both. */
    c->begin("echo ini_get('vynbase.log_level'), ' ', ini_get('vynbase.persistent'), \"\\n\";"
             "zts_pause('read');" +
             settings_probe(uri, "C2"));
    // The thread c has echoed its settings once and now waits in its request, so the changes b
    // makes next fall between its two readings.
    c->wait_pause();
    output = b.request("ini_set('vynbase.log_level', 'panic'); ini_set('vynbase.persistent', "
                       "'off'); echo ini_get('vynbase.log_level'), ini_get('vynbase.persistent');");
    // The two values are echoed without a separator, and ini_get gives back the string as it was
    // set, hence "panicoff" and not "panic0".
    if (output != "panicoff") {
        outcome.failure = "ini_set in a request did not take: " + quote(output);
        return outcome;
    }
    vyn_test_clear_calls();
    c->resume();
    output = c->finish();
    std::vector<std::string> lines = split_lines(output);
    std::string expected = options.log_level + " 1";
    if (lines.size() < 2 || lines[0] != expected || lines[1] != expected ||
        count_containing(output, "warning: C2 warning") != 1 ||
        !calls_named(client_calls(c->client_thread()), "vyn_connect").empty()) {
        outcome.failure =
            "another thread's ini_set reached a thread inside a request: " + quote(output);
        return outcome;
    }

    /* Settings changed in a request end with it. */
    outcome.failure = probe(a, "A2", 1, "the next request of the changing thread");
    // One connect was expected there even though a had used this URI before: its earlier
    // connections were made with persistence off and closed within that request, so none was kept.
    if (!outcome.failure.empty()) {
        return outcome;
    }
    outcome.details.push_back("3 threads, 7 requests; both settings read and acted on per thread");
    return outcome;
}

/* Lines of `output` that are log bridge lines. */
unsigned log_lines(const std::string &output) {
    unsigned count = 0;
    for (const std::string &line : split_lines(output)) {
        // is_log_line counts as 1 or 0 here, so comparing the sum with the number of lines tells
        // whether an output holds nothing but log lines.
        count += is_log_line(line);
    }
    return count;
}

Outcome log_bridge(const Options &) {
    Outcome outcome;
    const std::string uri_a = "vyn+embedded://scenario-2921";
    const std::string uri_b = "vyn+embedded://scenario-2922";
    const std::string time = "[2026, 1, 2, 3, 4, 5]";
    Worker a, b;

    /* A line goes to the request of the thread whose call produced it, also
     * while another thread is inside a request. */
    a.begin("ini_set('vynbase.log_level', 'info'); $c = new VynCluster(" + php_text(uri_a) +
            "); vyntest_log(600, 'A before', " + time +
            "); zts_pause('mid'); vyntest_log(600, 'A after', " + time + ");");
    // Once this returns, a has logged its first line and is held inside its request. The whole
    // request of b then runs before a logs its second line, so a bridge that sent lines to the
    // most recently started request would be noticed.
    a.wait_pause();
    std::string out_b = b.request("vyntest_log(600, 'B line', " + time +
                                  "); ini_set('vynbase.log_level', 'info'); $c = new VynCluster(" +
                                  php_text(uri_b) + ");");
    a.resume();
    std::string out_a = a.finish();
    const std::string own_a = "info: connected to " + uri_a;
    const std::string own_b = "info: connected to " + uri_b;
    if (count_containing(out_a, "panic: A before") != 1 ||
        count_containing(out_a, "panic: A after") != 1 || count_containing(out_a, own_a) != 1) {
        outcome.failure = "a thread's own lines are missing from its output: " + quote(out_a);
        return outcome;
    }
    if (count_containing(out_b, "panic: B line") != 1 || count_containing(out_b, own_b) != 1) {
        outcome.failure = "a thread's own lines are missing from its output: " + quote(out_b);
        return outcome;
    }
    // Both the tags and the URIs are looked for, since the script's own lines and the client's
    // connect lines could go astray separately.
    if (count_containing(out_a, "B line") || count_containing(out_a, uri_b) ||
        count_containing(out_b, "A before") || count_containing(out_b, "A after") ||
        count_containing(out_b, uri_a)) {
        outcome.failure =
            "a line reached another thread's output: A " + quote(out_a) + ", B " + quote(out_b);
        return outcome;
    }
    // Rules out PHP warnings or other text between the log lines, which the checks for particular
    // lines would not notice.
    for (const std::string &output : {out_a, out_b}) {
        if (log_lines(output) != split_lines(output).size()) {
            outcome.failure = "output holds something other than log lines: " + quote(output);
            return outcome;
        }
    }

    /* Both threads at once, with the client's own lines at the lowest level. */
    const int lines = 300;
    // Each script pauses after its settings are changed, so both threads can be released together.
    // Persistence is off, so the cluster made at every tenth step connects anew and logs it: 300
    // steps give 30 connect lines among the 300 numbered ones. The tag and $i stand in a
    // double-quoted PHP string, so each line carries its step number.
    auto flood = [&](const std::string &tag, const std::string &uri) {
        return "ini_set('vynbase.log_level', 'detailed'); ini_set('vynbase.persistent', '0');"
               "zts_pause('ready');"
               "for ($i = 0; $i < " +
               std::to_string(lines) + "; $i++) { vyntest_log(600, \"" + tag + " $i\", " + time +
               "); if ($i % 10 == 0) { $c = new VynCluster(" + php_text(uri) +
               "); $c->purgeAll(); unset($c); } }";
    };
    a.begin(flood("A", uri_a));
    b.begin(flood("B", uri_b));
    // Both threads must have reached their pause before either is resumed; otherwise one flood
    // could be over before the other begins and the lines would not compete.
    a.wait_pause();
    b.wait_pause();
    a.resume();
    b.resume();
    out_a = a.finish();
    out_b = b.finish();
    for (auto [output, tag, uri, foreign_tag, foreign_uri] :
         {std::make_tuple(out_a, "A", uri_a, "B", uri_b),
          std::make_tuple(out_b, "B", uri_b, "A", uri_a)}) {
        std::vector<std::string> seen;
        for (const std::string &line : split_lines(output)) {
            if (!is_log_line(line)) {
                outcome.failure = "not a log line in a flooded output: " + quote(line);
                return outcome;
            }
            if (line.find(std::string("panic: ") + foreign_tag + " ") != std::string::npos ||
                line.find(foreign_uri) != std::string::npos) {
                outcome.failure = std::string("thread ") + tag +
                                  " printed a line of the other thread: " + quote(line);
                return outcome;
            }
            // "panic: " is 7 characters long, so at + 7 keeps the tag and the number: a line with
            // "panic: A 12" is stored as "A 12". Connect and other client lines lack this text and
            // are left out of the sequence.
            size_t at = line.find(std::string("panic: ") + tag + " ");
            if (at != std::string::npos) {
                seen.push_back(line.substr(at + 7));
            }
        }
        // The size is compared first, and the loop runs only while complete holds, so seen[i]
        // cannot go out of range. Comparing entry i with number i then finds lost, repeated and
        // reordered lines alike.
        bool complete = seen.size() == static_cast<size_t>(lines);
        for (int i = 0; complete && i < lines; ++i) {
            complete = seen[i] == std::string(tag) + " " + std::to_string(i);
        }
        // One connect line is expected for every tenth step, 300 / 10 = 30, so the client's own
        // lines must be complete too.
        if (!complete || count_containing(output, "connected to " + uri) != lines / 10) {
            outcome.failure =
                std::string("thread ") + tag + " lost or reordered its own lines: " + quote(output);
            return outcome;
        }
    }

    /* A line from a thread of the client's own is dropped: it reaches no
     * output and the engine makes no context for that thread. */
    unsigned long contexts = engine_contexts();
    std::string output =
        a.request("vyntest_log(600, 'from a library thread', null, true); echo 'done';");
    if (output != "done") {
        outcome.failure = "a line from a library thread reached the output: " + quote(output);
        return outcome;
    }
    // Joined before the contexts are counted, so the log call has finished by then. The thread is
    // a bare std::thread and not a Worker.
    std::thread plain([] { vyn_test_log(600, nullptr, "from a host thread", 0); });
    plain.join();
    if (engine_contexts() != contexts) {
        outcome.failure = "a line from a thread the engine does not know made " +
                          std::to_string(engine_contexts() - contexts) + " engine context(s)";
        return outcome;
    }

    /* Between requests, on an engine thread and on the engine's own thread,
     * there is no request to print to. */
    a.call([] { vyn_test_log(600, nullptr, "between requests", 0); });
    // The same call from the thread that runs the scenario, which is in no request either.
    vyn_test_log(600, nullptr, "on the engine's own thread", 0);
    // This request shows whether one of those lines was held back and printed late, and the stray
    // output shows whether one was printed at once. Both have to be clear.
    output = a.request("echo 'next';");
    if (output != "next" || !engine_stray_output().empty()) {
        outcome.failure =
            "a line outside a request was printed: " + quote(output) +
            (engine_stray_output().empty() ? "" : " " + quote(engine_stray_output()[0]));
        return outcome;
    }
    outcome.details.push_back("2 threads, " + std::to_string(2 * lines) +
                              " concurrent lines routed; library, host and between-request "
                              "lines dropped");
    return outcome;
}

} // namespace

// Passed on directly, as connections and identities take no options; settings and log_bridge do,
// and need a lambda to bind them.
Outcome scenario_connections(const Options &options) {
    return with_engine(options, connections);
}

Outcome scenario_identities(const Options &options) {
    return with_engine(options, identities);
}

Outcome scenario_settings(const Options &options) {
    return with_engine(options, [&] { return settings(options); });
}

Outcome scenario_log_bridge(const Options &options) {
    return with_engine(options, [&] { return log_bridge(options); });
}

// Does its own start-up and shutdown instead of using with_engine, because it must look at the
// module's library and the client's callbacks between the module shutdown and engine_finish.
// Everything runs in one process, and a failure in any cycle ends the scenario.
Outcome scenario_restarts(const Options &options) {
    Outcome outcome;
    const std::string uri = "vyn+embedded://scenario-2931";
    bool data_checked = false;
    for (unsigned cycle = 1; cycle <= options.cycles; ++cycle) {
        std::string why;
        if (!engine_start(host_ini(options), why)) {
            outcome.failure = "start-up " + std::to_string(cycle) + ": " + why;
            return outcome;
        }
        /* Each thread stores under this cycle's name and reads what every
         * earlier cycle stored: the client and its cluster outlive the
         * module. */
        auto work = [&](unsigned thread) {
            // In cycle 3, thread 1 stores "v3" as restart.3.1 and then reads restart.1.1, 1.2, 2.1
            // and 2.2, expecting v1, v1, v2 and v2. In cycle 1 the loop has nothing to read.
            // Without a blob method the data part is skipped and "data" is not printed, but the
            // log line and the callback count still are.
            return "$c = new VynCluster(" + php_text(uri) +
                   "); if (method_exists($c, 'blob')) { echo \"data\\n\"; $c->blob('restart." +
                   std::to_string(cycle) + "." + std::to_string(thread) + "')->update('v" +
                   std::to_string(cycle) +
                   "');"
                   "for ($k = 1; $k < " +
                   std::to_string(cycle) +
                   "; $k++) { foreach ([1, 2] as $t) {"
                   " $got = $c->blob(\"restart.$k.$t\")->get();"
                   " if ($got !== \"v$k\") { echo \"lost restart.$k.$t\\n\"; } } } }"
                   "vyntest_log(600, 'cycle line', [2026, 1, 2, 3, 4, 5]);"
                   "echo 'callbacks ', vyntest_log_callbacks(), \"\\n\";";
        };
        std::string failure;
        uint64_t callbacks = 0;
        bool unloaded = false;
        {
            Worker one, two;
            // The elements of a braced list are evaluated in order, so the first request is
            // complete before the second starts.
            std::string output[2] = {one.request(work(1)), two.request(work(2))};
            for (const std::string &out : output) {
                data_checked = data_checked || count_containing(out, "data") == 1;
                // The callback count must be 1 in every cycle. A callback left registered by an
                // earlier module would raise it.
                if (count_containing(out, "panic: cycle line") != 1 ||
                    count_containing(out, "lost ") != 0 ||
                    count_containing(out, "callbacks 1") != 1) {
                    failure = "after start-up " + std::to_string(cycle) + ": " + quote(out);
                }
            }
            // Odd steps go to the first worker with number 1, even ones to the second with number
            // 2, so each thread keeps updating its own entry. With the two requests above, that
            // makes 22 for each cycle.
            for (int i = 0; i < 20 && failure.empty(); ++i) {
                std::string out = (i % 2 ? one : two).request(work(i % 2 ? 1 : 2));
                if (count_containing(out, "panic: cycle line") != 1) {
                    failure = "request after start-up " + std::to_string(cycle) + ": " + quote(out);
                }
            }
            /* One thread ends before the shutdown, the other stays idle
             * through it: the module's shutdown closes its connection. */
            one.stop();
            // Done even when a request failed, so the engine is always taken down before the
            // function returns.
            engine_module_shutdown();
            if (failure.empty()) {
                failure = after_module_shutdown();
            }
            // RTLD_NOLOAD loads nothing: it returns a handle only if the library is still in the
            // process. Such a handle adds a reference, which is given back at once so that the
            // test itself does not keep the module loaded.
            void *still = dlopen(options.vynbase.c_str(), RTLD_NOW | RTLD_NOLOAD);
            if (still) {
                dlclose(still);
            }
            callbacks = vyn_test_log_callbacks();
            unloaded = still == nullptr;
            engine_finish();
            two.leave();
        }
        if (!failure.empty()) {
            outcome.failure = failure;
            return outcome;
        }
        // A remaining callback counts as a failure only if the library is gone, because its
        // address then points into unmapped code. While the library is still loaded, the address
        // stays valid.
        if (unloaded && callbacks != 0) {
            outcome.failure = "after shutdown " + std::to_string(cycle) +
                              " the module is unloaded but the client still holds " +
                              std::to_string(callbacks) + " log callback(s) into it";
            return outcome;
        }
        /* A line now must reach no callback of the module that is gone. */
        vyn_test_log(600, nullptr, "after shutdown", 0);
    }
    outcome.details.push_back(std::to_string(options.cycles) +
                              " start-ups, 2 threads and 22 requests each; " +
                              (data_checked ? "stored data read back after each restart"
                                            : "data not checked: VynCluster::blob is missing"));
    return outcome;
}

} // namespace zts
