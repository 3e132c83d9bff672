// What tests of the embedded engine read of its data directly.
#ifndef VYN_EMBEDDED_SUPPORT_H
#define VYN_EMBEDDED_SUPPORT_H

#include "embedded_engine.h"
#include "session.h"

#include <memory>

namespace vyn_testing {

// The embedded cluster a handle is connected to; null when it is not
// connected, or connected to another engine.
inline std::shared_ptr<vyn::Cluster> embedded_cluster(vyn_handle_t handle) {
    std::shared_ptr<vyn::Session> session = vyn::find_session(handle);
    if (!session) {
        return nullptr;
    }
    auto engine = std::dynamic_pointer_cast<vyn::EmbeddedEngine>(vyn::session_engine(*session));
    return engine ? std::shared_ptr<vyn::Cluster>(engine, &engine->cluster()) : nullptr;
}

} // namespace vyn_testing

#endif
