/*
 * Empties a cluster under its exclusive lock and keeps the process-wide map that gives each
 * identity one shared Cluster.
 */
#include "cluster.h"

namespace vyn {

void Cluster::purge() {
    Entries dropped;
    // Swapping is quick however many entries there are, so other calls are blocked only briefly.
    write([&](Entries &entries) { dropped.swap(entries); });
    // `dropped` is freed here, outside the lock.
}

std::shared_ptr<Cluster> cluster_for(const std::string &identity) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<Cluster>> clusters;
    std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<Cluster> &cluster = clusters[identity];
    if (!cluster) {
        cluster = std::make_shared<Cluster>(identity);
    }
    return cluster;
}

} // namespace vyn
