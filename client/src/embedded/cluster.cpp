#include "cluster.h"

namespace vyn {

void Cluster::purge() {
    Entries dropped;
    write([&](Entries &entries) { dropped.swap(entries); });
    // `dropped` is freed here, outside the lock.
}

} // namespace vyn
